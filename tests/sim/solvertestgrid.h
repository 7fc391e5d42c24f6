#pragma once
// A grid filled by hand for the solver tests: planes, tables, split and pole
// memory are owned by the fixture (the grid's pointers are cleared before it
// goes, so the grid's own release functions never see them).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kthreadpool.h"
#include "simgrid.h"
#include "slabschedule.h"
#include "solverconstants.h"
#include "solverplan.h"

class solvertestgrid {
public:
  simgrid g{};

  // nz is forced to 1 in the 2D builds. dt 0 takes 0.99 of the 3D Courant limit.
  solvertestgrid(int32_t nx, int32_t ny, int32_t nz, float pitch = 1e-3f, float dt = 0.0f) {
#if ORVANE_DIMS == 2
    nz = 1;
#endif
    g.nnodesx = nx;
    g.nnodesy = ny;
    g.nnodesz = nz;
    g.planestride = ORVANE_DIMS == 3 ? ny * nz : ny;
    g.xpitch = g.ypitch = g.zpitch = pitch;
    g.tpitch = dt > 0 ? dt : static_cast<float>(0.99 * pitch / (std::sqrt(3.0) * 299792448.0));
    g.invtpitch = 1.0f / g.tpitch;
    g.invxpitch = 1.0f / g.xpitch;
    g.invypitch = 1.0f / g.ypitch;
    g.invzpitch = 1.0f / g.zpitch;
    g.omega = 6.2831855f / g.tpitch;
    g.invomega = 1.0f / g.omega;
    const size_t per = static_cast<size_t>(nx) * ny;
    nodes.assign(per * nz, gridnode{0x40000, nullptr});
    e.assign(per * nz * 3, 0.0f);
    h.assign(per * nz * 3, 0.0f);
    split.assign(per * nz * 6, 0.0f);
    for (int32_t z = 0; z < nz; ++z) {
      nodeplanes.push_back(nodes.data() + per * z);
      eplanes.push_back(e.data() + per * z * 3);
      hplanes.push_back(h.data() + per * z * 3);
    }
    g.nodes = nodeplanes.data();
    g.efield = eplanes.data();
    g.hfield = hplanes.data();
    materials.reserve(kMaxTables);
    arbitrary.reserve(kMaxTables);
    pmls.reserve(kMaxTables);
    sources.reserve(kMaxTables);
    polearrays.reserve(kMaxTables);
  }
  ~solvertestgrid() {
    g.nodes = nullptr;
    g.efield = g.hfield = nullptr;
    g.materials = nullptr;
    g.arbitrary = nullptr;
    g.pmls = nullptr;
    g.sources = nullptr;
    g.nmaterials = g.narbitrary = g.npmls = g.nsources = 0;
  }
  solvertestgrid(const solvertestgrid&) = delete;
  solvertestgrid& operator=(const solvertestgrid&) = delete;

  int64_t Index(int32_t x, int32_t y, int32_t z) const {
    return (static_cast<int64_t>(z) * g.nnodesx + x) * g.nnodesy + y;
  }
  gridnode& Node(int32_t x, int32_t y, int32_t z) { return nodes[Index(x, y, z)]; }
  float* E(int32_t x, int32_t y, int32_t z) { return &e[3 * Index(x, y, z)]; }
  float* H(int32_t x, int32_t y, int32_t z) { return &h[3 * Index(x, y, z)]; }
  // Split memory as the limits section lays it out: the E halves of every
  // node, then their H halves (the regions' hsplitoffset).
  float* Split(int32_t x, int32_t y, int32_t z) { return &split[3 * Index(x, y, z)]; }
  float* HSplit(int32_t x, int32_t y, int32_t z) { return Split(x, y, z) + HSplitOffset(); }
  int64_t HSplitOffset() const { return static_cast<int64_t>(split.size() / 2); }

  // A constant material by the formulas of the materials section; its index.
  int32_t AddMaterial(double er, double sigma = 0, double mur = 1, double nu = 0) {
    simmaterial m{};
    const double dt = g.tpitch;
    m.invepsilon = static_cast<float>(1.0 / (er * kEpsilon0));
    m.ecurl = static_cast<float>(1.0 / (sigma / 2 + 1.0 / (dt * m.invepsilon)));
    m.edecay = static_cast<float>((1.0 / (dt * m.invepsilon) - sigma / 2) * m.ecurl);
    m.invmu = static_cast<float>(1.0 / (mur * kMu0));
    m.hcurl = static_cast<float>(1.0 / (nu / 2 + 1.0 / (m.invmu * dt)));
    m.hdecay = static_cast<float>((1.0 / (m.invmu * dt) - nu / 2) * m.hcurl);
    materials.push_back(m);
    Sync();
    return static_cast<int32_t>(materials.size() - 1);
  }

  // Paints constant material `index` on a node: kind 1 on the outer faces,
  // kind 0 inside, or the given kind (0 to 3).
  void PaintConstant(int32_t x, int32_t y, int32_t z, int32_t index, int32_t kind = -1) {
    if (kind < 0) kind = OnFace(x, y, z) ? 1 : 0;
    Node(x, y, z) = gridnode{kind * 0x10000 + index, &materials[index]};
  }
  void PaintConstantAll(int32_t index) {
    for (int32_t z = 0; z < g.nnodesz; ++z)
      for (int32_t x = 0; x < g.nnodesx; ++x)
        for (int32_t y = 0; y < g.nnodesy; ++y) PaintConstant(x, y, z, index);
  }

  // One pole: a and c (rad/s), as written in a description file.
  struct pole {
    double apr, api, cpr, cpi;
  };

  // An arbitrary material (epsilon_r, mu_r relative) with the given electric
  // and magnetic poles, with its derived fields as the limits section leaves
  // them; its index.
  int32_t AddArbitrary(double er, double mur, double sigma, double nu, const std::vector<pole>& eps,
                       const std::vector<pole>& mu) {
    simarbitrarymaterial a{};
    a.neps = static_cast<int32_t>(eps.size());
    a.nmu = static_cast<int32_t>(mu.size());
    a.epsilon_r = static_cast<float>(er);
    a.mu = static_cast<float>(mur * kMu0);
    a.invepsilon_r = 1.0f / a.epsilon_r;
    a.invmu = 1.0f / a.mu;
    a.sigma = a.neps == 0 ? static_cast<float>(sigma) : 0.0f;
    a.nu = a.nmu == 0 ? static_cast<float>(nu) : 0.0f;
    const float dt = g.tpitch;
    // Pole-free coefficients match a constant material of the same constants.
    simmaterial m{};
    m.invepsilon = static_cast<float>(1.0 / (er * kEpsilon0));
    m.ecurl = static_cast<float>(1.0 / (a.sigma / 2.0 + 1.0 / (dt * static_cast<double>(m.invepsilon))));
    m.edecay = static_cast<float>((1.0 / (dt * static_cast<double>(m.invepsilon)) - a.sigma / 2.0) * m.ecurl);
    m.invmu = static_cast<float>(1.0 / (mur * kMu0));
    m.hcurl = static_cast<float>(1.0 / (a.nu / 2.0 + 1.0 / (m.invmu * static_cast<double>(dt))));
    m.hdecay = static_cast<float>((1.0 / (m.invmu * static_cast<double>(dt)) - a.nu / 2.0) * m.hcurl);
    a.ecurl = m.ecurl;
    a.edecay = m.edecay;
    a.hcurl = m.hcurl;
    a.hdecay = m.hdecay;
    polearrays.emplace_back();
    std::vector<float>* arrays = polearrays.back().data();
    const float w = g.omega;
    float sumeps = 0, summu = 0;
    for (size_t p = 0; p < eps.size() + mu.size(); ++p) {
      const pole& q = p < eps.size() ? eps[p] : mu[p - eps.size()];
      arrays[0].push_back(static_cast<float>(q.apr) / w);
      arrays[1].push_back(static_cast<float>(q.api) / w);
      arrays[2].push_back(static_cast<float>(q.cpr) / w);
      arrays[3].push_back(static_cast<float>(q.cpi) / w);
      const float u = 1.0f / (w * dt) - arrays[0].back() / 2;
      const float v = arrays[1].back() / 2;
      const float k = 1.0f / (u * u + v * v);
      arrays[4].push_back(k);
      const float share = k * u * arrays[2].back() - k * v * arrays[3].back();
      (p < eps.size() ? sumeps : summu) += share;
    }
    a.apr = arrays[0].data();
    a.api = arrays[1].data();
    a.cpr = arrays[2].data();
    a.cpi = arrays[3].data();
    a.polefactor = arrays[4].data();
    a.epolecurl = (dt / kEpsilon0) / (a.epsilon_r + sumeps);
    a.hpolecurl = (dt / kMu0) / (static_cast<float>(mur) + summu);
    arrays[5].assign(nodes.size() * 6 * (eps.size() + mu.size()) + 1, 0.0f);
    arrybase.push_back(0);
    arbitrary.push_back(a);
    Sync();
    return static_cast<int32_t>(arbitrary.size() - 1);
  }

  void PaintArbitrary(int32_t x, int32_t y, int32_t z, int32_t index) {
    const simarbitrarymaterial& a = arbitrary[index];
    const int32_t kind = 5 + (a.neps > 0 ? 1 : 0) + (a.nmu > 0 ? 2 : 0);
    void* slot = nullptr;
    if (a.neps + a.nmu > 0) {
      std::vector<float>& memory = polearrays[index][5];
      slot = &memory[arrybase[index]];
      arrybase[index] += 6 * (a.neps + a.nmu);
    }
    Node(x, y, z) = gridnode{kind * 0x10000 + index, slot};
  }

  // A PML region of the given extents with profiles for the axes that have a
  // face (sigmamax not 0): n layers each, E and H factors from a cubic grading.
  int32_t AddPml(int32_t startx, int32_t endx, int32_t starty, int32_t endy, int32_t startz, int32_t endz,
                 bool facex, bool facey, bool facez, double epsinf = 1, double muinf = 1) {
    simpml r{};
    r.pmleps = static_cast<float>(epsinf * kEpsilon0);
    r.pmlmu = static_cast<float>(muinf * kMu0);
    r.pmlinveps = 1.0f / r.pmleps;
    r.pmlinvmu = 1.0f / r.pmlmu;
    r.startx = startx, r.endx = endx, r.starty = starty, r.endy = endy, r.startz = startz, r.endz = endz;
    const bool face[3] = {facex, facey, facez};
    const int32_t n[3] = {std::abs(endx - startx) + 1, std::abs(endy - starty) + 1, std::abs(endz - startz) + 1};
    const float pitch[3] = {g.xpitch, g.ypitch, g.zpitch};
    profiles.emplace_back();
    for (int a = 0; a < 3; ++a) {
      if (!face[a]) continue;
      const float smax = 2.0f / (std::sqrt(r.pmlmu / r.pmleps) * pitch[a]);
      (a == 0 ? r.sigmamaxx : a == 1 ? r.sigmamaxy : r.sigmamaxz) = smax;
      std::vector<float>* p = &profiles.back()[4 * a];
      for (int32_t i = 0; i < n[a]; ++i) {
        const float q = (i + 1.0f) / n[a], qh = (i + 0.5f) / n[a];
        const float s = smax * q * q * q, ss = smax * qh * qh * qh * r.pmlmu * r.pmlinveps;
        const float ce = 1.0f / (s / 2 + r.pmleps / g.tpitch), ch = 1.0f / (ss / 2 + r.pmlmu / g.tpitch);
        p[0].push_back(ce);
        p[1].push_back(ce * (r.pmleps / g.tpitch - s / 2));
        p[2].push_back(ch);
        p[3].push_back(ch * (r.pmlmu / g.tpitch - ss / 2));
      }
      r.ecurlprofile[a] = p[0].data();
      r.edecayprofile[a] = p[1].data();
      r.hcurlprofile[a] = p[2].data();
      r.hdecayprofile[a] = p[3].data();
    }
    r.hsplitoffset = HSplitOffset();
    pmls.push_back(r);
    Sync();
    return static_cast<int32_t>(pmls.size() - 1);
  }

  // Codes the nodes of region `r` with `kind` (9 by default) and their split memory.
  void PaintPml(int32_t r, int32_t kind = 9) {
    const simpml& p = pmls[r];
    for (int32_t z = std::min(p.startz, p.endz); z <= std::max(p.startz, p.endz); ++z)
      for (int32_t x = std::min(p.startx, p.endx); x <= std::max(p.startx, p.endx); ++x)
        for (int32_t y = std::min(p.starty, p.endy); y <= std::max(p.starty, p.endy); ++y)
          Node(x, y, z) = gridnode{kind * 0x10000 + r, Split(x, y, z)};
  }

  // A source slot over `basecode` with a Gaussian-enveloped cosine pulse:
  // unit propagation k, field e (made normal to k), the normal signs n.
  int32_t AddSource(int32_t basecode, const float k[3], const float efield[3], const float normal[3], float centre,
                    float width, float start, float phase = 0) {
    simsource s{};
    s.basecode = basecode;
    s.centre = centre, s.width = width, s.start = start, s.phase = phase;
    float kn = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    float ku[3] = {k[0] / kn, k[1] / kn, k[2] / kn};
    float b[3] = {ku[1] * efield[2] - ku[2] * efield[1], ku[2] * efield[0] - ku[0] * efield[2],
                  ku[0] * efield[1] - ku[1] * efield[0]};
    float bn = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (float& v : b) v /= bn;
    float ev[3] = {b[1] * ku[2] - b[2] * ku[1], b[2] * ku[0] - b[0] * ku[2], b[0] * ku[1] - b[1] * ku[0]};
    const float pitch[3] = {g.xpitch, g.ypitch, g.zpitch};
    for (int a = 0; a < 3; ++a) {
      s.direction[a] = ku[a] * pitch[a];
      s.edirection[a] = ev[a];
      s.hdirection[a] = b[a];
      s.facesign[a] = static_cast<float>((normal[a] > 0) - (normal[a] < 0)) / pitch[a];
    }
    s.samplestep = g.tpitch * 0.25f;
    const float D = std::sqrt(80.0f * std::log(10.0f)), a = D * 1.1f / width;
    s.firstsample = start - a;
    const float last = start + a;
    s.nsamples = static_cast<uint32_t>((last - s.firstsample) / s.samplestep);
    pulses.emplace_back();
    for (uint32_t i = 0; i < s.nsamples; ++i) {
      const float t = s.firstsample + i * s.samplestep, f = t - start;
      pulses.back().push_back(std::exp(-0.5f * (width * f) * (width * f)) * std::cos(centre * f + phase));
    }
    s.samples = pulses.back().data();
    s.ownership = 1;
    sources.push_back(s);
    Sync();
    return static_cast<int32_t>(sources.size() - 1);
  }

  // Makes node (x, y, z) a node of source slot `slot`, keeping its pointer.
  void PaintSource(int32_t x, int32_t y, int32_t z, int32_t slot) { Node(x, y, z).nodecode = 0x130000 + slot; }

  void RandomFields(uint32_t seed, float scale = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-scale, scale);
    for (float& v : e) v = u(rng);
    for (float& v : h) v = u(rng) / 377.0f;
  }

  // Every float the solver writes: E, H, split memory and pole memory.
  std::vector<float> State() const {
    std::vector<float> s(e);
    s.insert(s.end(), h.begin(), h.end());
    s.insert(s.end(), split.begin(), split.end());
    for (const auto& arrays : polearrays) s.insert(s.end(), arrays[5].begin(), arrays[5].end());
    return s;
  }

  bool OnFace(int32_t x, int32_t y, int32_t z) const {
    return x == 0 || y == 0 || x == g.nnodesx - 1 || y == g.nnodesy - 1 ||
           (ORVANE_DIMS == 3 && (z == 0 || z == g.nnodesz - 1));
  }

  std::vector<simmaterial> materials;
  std::vector<simarbitrarymaterial> arbitrary;
  std::vector<simpml> pmls;
  std::vector<simsource> sources;

private:
  static constexpr size_t kMaxTables = 64;
  void Sync() {
    g.materials = materials.data();
    g.nmaterials = static_cast<int32_t>(materials.size());
    g.arbitrary = arbitrary.data();
    g.narbitrary = static_cast<int32_t>(arbitrary.size());
    g.pmls = pmls.data();
    g.npmls = static_cast<int32_t>(pmls.size());
    g.sources = sources.data();
    g.nsources = static_cast<int32_t>(sources.size());
  }
  std::vector<gridnode> nodes;
  std::vector<float> e, h, split;
  std::vector<gridnode*> nodeplanes;
  std::vector<float*> eplanes, hplanes;
  std::vector<std::array<std::vector<float>, 6>> polearrays;  // apr, api, cpr, cpi, polefactor, memory
  std::vector<size_t> arrybase;
  std::vector<std::array<std::vector<float>, 12>> profiles;
  std::vector<std::vector<float>> pulses;
};

// One full step of the grid: the H half step, then the E half step, on the
// pool when one is given, through the plan when one is given.
inline bool StepSolverGrid(simgrid& g, kthreadpool* pool = nullptr, const solverplan* plan = nullptr) {
  g.step += 1;
  bool ok = true;
  if (pool != nullptr) {
    ok = ScheduleHfromE(*pool, g, plan) && ok;
    WaitWorkers(*pool);
    ok = ScheduleEfromH(*pool, g, plan) && ok;
    WaitWorkers(*pool);
  } else {
    RunHfromE(WholeGrid(g, plan));
    RunEfromH(WholeGrid(g, plan));
  }
  g.time += g.tpitch;
  return ok;
}
