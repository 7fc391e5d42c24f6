#include "rowkernels.h"
#include "rowvectors.h"

using namespace rowvec;

namespace {

// Pole states as lanes: lane j of vector m belongs to component (16m + j) % 3
// of node (16m + j) / 3 and comes from float `at` + component of that node's
// memory. Records of six floats (one pole on the material) go through the
// shuffles of the split memory; other strides through a small lane buffer.
template <bool sixfloats>
ROWINLINE void GatherPoleLanes(const float* memory, int32_t stride, int32_t at, vfloat out[3]) {
  if constexpr (sixfloats) {
    GatherSplit(at == 0 ? kESplit : kHSplit, memory, out);
  } else {
    float lanes[48];
    for (int n = 0; n < 16; ++n)
      for (int k = 0; k < 3; ++k) lanes[3 * n + k] = memory[n * stride + at + k];
    for (int m = 0; m < 3; ++m) out[m] = Load(lanes + 16 * m);
  }
}

template <bool sixfloats>
ROWINLINE void ScatterPoleLanes(float* memory, int32_t stride, int32_t at, const vfloat in[3]) {
  if constexpr (sixfloats) {
    ScatterSplit(at == 0 ? kESplit : kHSplit, memory, in);
  } else {
    float lanes[48];
    for (int m = 0; m < 3; ++m) Store(lanes + 16 * m, in[m]);
    for (int n = 0; n < 16; ++n)
      for (int k = 0; k < 3; ++k) memory[n * stride + at + k] = lanes[3 * n + k];
  }
}

struct polelanes {
  vfloat k, A, Bv, I, Jc, R, G;
};

// The node updates of DispersiveEFromDifferences / DispersiveHFromDifferences,
// 16 nodes at a time, operation for operation, for a side with `npoles`
// poles (a compile-time count, so that the pole states stay in registers).
template <bool hside, int npoles, bool sixfloats>
ROWINLINE void DispersiveBlocks(const float* c, const float* px, const float* pz, float* out, float* poles,
                                int64_t blocks, float ix, float iy, float iz, const dispersivefactors& f) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), vcurl = Splat(f.curl), vrate = Splat(f.rate);
  polelanes q[npoles];
  for (int p = 0; p < npoles; ++p) {
    const polecoefficients& s = f.pole[p];
    q[p] = {Splat(s.k), Splat(s.A), Splat(s.Bv), Splat(s.I), Splat(s.Jc), Splat(s.R), Splat(s.G)};
  }
  for (int64_t b = 0; b < blocks; ++b) {
    float* memory = poles + 16 * static_cast<int64_t>(f.stride) * b;
    vfloat pa[npoles][3], pb[npoles][3];
    for (int p = 0; p < npoles; ++p) {
      GatherPoleLanes<sixfloats>(memory, f.stride, f.first + 3 * p, pa[p]);
      GatherPoleLanes<sixfloats>(memory, f.stride, f.first + 3 * (npoles + p), pb[p]);
    }
    for (int m = 0; m < 3; ++m) {
      const int64_t o = 48 * b + 16 * m;
      const derivatives d = hside ? ForwardDerivatives(m, c + o, px + o, pz + o, vx, vy, vz)
                                  : BackwardDerivatives(m, c + o, px + o, pz + o, vx, vy, vz);
      vfloat curl = d.a - d.b;
      for (int p = 0; p < npoles; ++p) {
        const vfloat term = pa[p][m] + q[p].k * (q[p].A * pa[p][m] - q[p].Bv * pb[p][m]);
        curl = hside ? curl + term : curl - term;
      }
      const vfloat old = Load(out + o);
      const vfloat updated = hside ? old - vcurl * curl : old + vcurl * curl;
      const vfloat J = vrate * (updated - old);
      Store(out + o, updated);
      for (int p = 0; p < npoles; ++p) {
        const vfloat a = pa[p][m], s = pb[p][m];
        pa[p][m] = q[p].I * a - q[p].Jc * s + q[p].R * J;
        pb[p][m] = q[p].I * s + q[p].Jc * a + q[p].G * J;
      }
    }
    for (int p = 0; p < npoles; ++p) {
      ScatterPoleLanes<sixfloats>(memory, f.stride, f.first + 3 * p, pa[p]);
      ScatterPoleLanes<sixfloats>(memory, f.stride, f.first + 3 * (npoles + p), pb[p]);
    }
  }
}

template <bool hside>
ROWINLINE void DispersiveBlocksOf(const float* c, const float* px, const float* pz, float* out, float* poles,
                                  int64_t blocks, float ix, float iy, float iz, const dispersivefactors& f) {
  static_assert(kRowPoles == 4, "one case per pole count");
  switch (f.npoles) {
    case 1:
      // Six floats per node: one pole on the whole material, records like the split memory.
      if (f.stride == 6)
        DispersiveBlocks<hside, 1, true>(c, px, pz, out, poles, blocks, ix, iy, iz, f);
      else
        DispersiveBlocks<hside, 1, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f);
      return;
    case 2: DispersiveBlocks<hside, 2, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f); return;
    case 3: DispersiveBlocks<hside, 3, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f); return;
    case 4: DispersiveBlocks<hside, 4, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f); return;
    default: return;  // the plan gives these loops only sides with 1 to kRowPoles poles
  }
}

}  // namespace

__attribute__((target_clones("avx512f", "avx2", "default")))
void DispersiveBlocksE(const float* c, const float* px, const float* pz, float* e, float* poles, int64_t blocks,
                       float ix, float iy, float iz, const dispersivefactors& f) {
  DispersiveBlocksOf<false>(c, px, pz, e, poles, blocks, ix, iy, iz, f);
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void DispersiveBlocksH(const float* c, const float* px, const float* pz, float* h, float* poles, int64_t blocks,
                       float ix, float iy, float iz, const dispersivefactors& f) {
  DispersiveBlocksOf<true>(c, px, pz, h, poles, blocks, ix, iy, iz, f);
}
