#include <cstdlib>

#include "materials.h"
#include "physicalconstants.h"

simmaterial LossyMediumCoefficients(float epsilon_r, float sigma, float mu_r, float nu, float tpitch) {
  using real = long double;
  const real dt = tpitch;
  simmaterial m;
  // The inverses are rounded to single precision before they enter the update factors.
  m.invepsilon = static_cast<float>(1.0L / (static_cast<real>(epsilon_r) * static_cast<real>(EPSILON0)));
  m.invmu = static_cast<float>(1.0L / (static_cast<real>(mu_r) * static_cast<real>(MU0)));
  const real halfsigma = static_cast<real>(sigma) / 2;
  const real halfnu = static_cast<real>(nu) / 2;
  const real estore = 1.0L / (dt * static_cast<real>(m.invepsilon));
  const real hstore = 1.0L / (static_cast<real>(m.invmu) * dt);
  const real ecurl = 1.0L / (halfsigma + estore);
  const real hcurl = 1.0L / (halfnu + hstore);
  m.ecurl = static_cast<float>(ecurl);
  m.edecay = static_cast<float>((estore - halfsigma) * ecurl);
  m.hcurl = static_cast<float>(hcurl);
  m.hdecay = static_cast<float>((hstore - halfnu) * hcurl);
  return m;
}

void SetConstantMaterialCoefficients(simgrid& grid, int32_t index, float epsilon_r, float sigma,
                                     float mu_r, float nu) {
  if (!grid.materials || index < 0 || index >= grid.nmaterials) return;
  grid.materials[index] = LossyMediumCoefficients(epsilon_r, sigma, mu_r, nu, grid.tpitch);
}

namespace {

void FreeChunks(simarbitrarymaterial& m) {
  if (m.chunks)
    for (int32_t c = 0; c < m.nchunks; ++c) std::free(m.chunks[c]);
  std::free(m.chunks);
  m.chunks = nullptr;
}

// Blocks of pole memory: full blocks of chunksize nodes, the last one holding
// lastchunk nodes when that is not 0. Sizes in 64 bits.
bool AllocateChunks(simarbitrarymaterial& m) {
  const int64_t poles = PoleCount(m);
  if (poles <= 0 || m.nchunks == 0) return true;
  m.chunks = static_cast<float**>(std::calloc(static_cast<size_t>(m.nchunks), sizeof(float*)));
  if (!m.chunks) return false;
  for (int32_t c = 0; c < m.nchunks; ++c) {
    const bool partial = c == m.nchunks - 1 && m.lastchunk != 0;
    const int64_t nodes = partial ? m.lastchunk : m.chunksize;
    const uint64_t bytes = static_cast<uint64_t>(nodes) * static_cast<uint64_t>(poles) * POLE_SLOT_BYTES;
    if (bytes / POLE_SLOT_BYTES / static_cast<uint64_t>(poles) != static_cast<uint64_t>(nodes) ||
        bytes > SIZE_MAX) {
      FreeChunks(m);
      return false;
    }
    m.chunks[c] = static_cast<float*>(std::malloc(static_cast<size_t>(bytes)));
    if (!m.chunks[c]) {
      FreeChunks(m);
      return false;
    }
  }
  return true;
}

}  // namespace

bool AllocatePoleMemory(int32_t index, simgrid& grid) {
  if (!grid.arbitrary || index < 0 || index >= grid.narbitrary) return false;
  simarbitrarymaterial& m = grid.arbitrary[index];
  const float dt = grid.tpitch;
  const float omega = grid.omega;

  const int32_t nnodes = m.nnodes > 0 ? m.nnodes : 0;
  m.chunksize = POLE_CHUNK_NODES;
  m.nchunks = nnodes / POLE_CHUNK_NODES;
  m.lastchunk = nnodes % POLE_CHUNK_NODES;
  if (m.lastchunk != 0) ++m.nchunks;
  // Materials without poles own no pole memory at all.
  if (!AllocateChunks(m)) return false;

  const float mu_r = m.mu;
  m.mu = mu_r * MU0;
  // Without poles on a side, that side updates exactly like a constant
  // material of the same constants: the same coefficients, from the relative values.
  const simmaterial lossy = LossyMediumCoefficients(m.epsilon_r, m.sigma, mu_r, m.nu, dt);
  m.ecurl = lossy.ecurl;
  m.edecay = lossy.edecay;
  m.hcurl = lossy.hcurl;
  m.hdecay = lossy.hdecay;
  m.invepsilon_r = 1.0f / m.epsilon_r;
  m.invmu = 1.0f / m.mu;

  const int32_t poles = PoleCount(m);
  std::free(m.polefactor);
  m.polefactor = nullptr;
  float sumeps = 0, summu = 0;
  if (poles > 0) {
    m.polefactor = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(poles)));
    if (!m.polefactor) {
      FreeChunks(m);
      return false;
    }
    const float w0 = 1.0f / (omega * dt);
    for (int32_t p = 0; p < poles; ++p) {
      m.apr[p] /= omega;
      m.api[p] /= omega;
      m.cpr[p] /= omega;
      m.cpi[p] /= omega;
      const float u = w0 - m.apr[p] / 2;
      const float v = m.api[p] / 2;
      const float k = 1.0f / (u * u + v * v);
      m.polefactor[p] = k;
      const float share = k * u * m.cpr[p] - k * v * m.cpi[p];
      if (p < m.neps) sumeps += share;
      else summu += share;
    }
  }
  // Both pole curl factors work on relative constants; the vacuum constants are outside.
  m.epolecurl = (dt / EPSILON0) / (m.epsilon_r + sumeps);
  m.hpolecurl = (dt / MU0) / (mu_r + summu);
  return true;
}
