#include "rowkernels.h"

#include "rowgroups.h"
#include "rowvectors.h"
#include "targetclones.h"

using namespace rowvec;
using namespace rowgroups;

namespace {

// Vector m of a group of the node updates of ConstantUpdateH/E:
// H := decay * H - curl * curl E, E := decay * E + curl * curl H.
template <bool hside, int m>
ROWINLINE void ConstantVector(const float* c, const float* px, const float* pz, float* out,
                              const inversepitches<kLanes>& inv, vec decay, vec curl) {
  const derivatives<kLanes> d = Derivatives<kLanes, hside, m>(c, px, pz, inv);
  out += kLanes * m;
  if constexpr (hside)
    StoreW<kLanes>(out, decay * LoadW<kLanes>(out) - curl * (d.a - d.b));
  else
    StoreW<kLanes>(out, decay * LoadW<kLanes>(out) + curl * (d.a - d.b));
}

template <bool hside>
ROWINLINE void ConstantBlocks(const float* c, const float* px, const float* pz, float* out, int64_t groups,
                              float ix, float iy, float iz, float decay, float curl, int64_t ahead) {
  const inversepitches<kLanes> inv = InversePitches<kLanes>(ix, iy, iz);
  const vec vd = SplatW<kLanes>(decay), vc = SplatW<kLanes>(curl);
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t o = 3 * kLanes * g;
    AskNextRow<hside>(px, pz, out, o, ahead);
    ConstantVector<hside, 0>(c + o, px + o, pz + o, out + o, inv, vd, vc);
    ConstantVector<hside, 1>(c + o, px + o, pz + o, out + o, inv, vd, vc);
    ConstantVector<hside, 2>(c + o, px + o, pz + o, out + o, inv, vd, vc);
  }
}

}  // namespace

// The constant and PML loops here stop at 256-bit vectors: with unaligned
// loads a 512-bit vector crosses a cache line every time, which cost more
// than the wider arithmetic saved once the fields come from memory. Their
// 512-bit form (rowkernelswide.cpp) loads whole lines and shifts lanes in
// registers instead. The dispersive loops, with more arithmetic per load,
// measure faster at 512 bits as they are.
// The clones stay inside this file, called through plain functions: clang
// gives a cloned function's outside callers no symbol of its plain name.
namespace {

ORVANE_TARGET_CLONES("avx2", "default")
void ConstantBlocksHClones(const float* c, const float* px, const float* pz, float* h, int64_t groups, float ix,
                           float iy, float iz, float decay, float curl, int64_t ahead) {
  ConstantBlocks<true>(c, px, pz, h, groups, ix, iy, iz, decay, curl, ahead);
}

ORVANE_TARGET_CLONES("avx2", "default")
void ConstantBlocksEClones(const float* c, const float* px, const float* pz, float* e, int64_t groups, float ix,
                           float iy, float iz, float decay, float curl, int64_t ahead) {
  ConstantBlocks<false>(c, px, pz, e, groups, ix, iy, iz, decay, curl, ahead);
}

ORVANE_TARGET_CLONES("avx2", "default")
void PmlBlocksHClones(const float* c, const float* px, const float* pz, float* h, float* split, int64_t groups,
                      float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  PmlWholeGroups<true>(c, px, pz, h, split, groups, InversePitches<kLanes>(ix, iy, iz), RowFactors(f), f, ahead);
}

ORVANE_TARGET_CLONES("avx2", "default")
void PmlBlocksEClones(const float* c, const float* px, const float* pz, float* e, float* split, int64_t groups,
                      float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  PmlWholeGroups<false>(c, px, pz, e, split, groups, InversePitches<kLanes>(ix, iy, iz), RowFactors(f), f, ahead);
}

}  // namespace

void ConstantBlocksH(const float* c, const float* px, const float* pz, float* h, int64_t groups, float ix,
                     float iy, float iz, float decay, float curl, int64_t ahead) {
  ConstantBlocksHClones(c, px, pz, h, groups, ix, iy, iz, decay, curl, ahead);
}

void ConstantBlocksE(const float* c, const float* px, const float* pz, float* e, int64_t groups, float ix,
                     float iy, float iz, float decay, float curl, int64_t ahead) {
  ConstantBlocksEClones(c, px, pz, e, groups, ix, iy, iz, decay, curl, ahead);
}

void PmlBlocksH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t groups,
                float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  PmlBlocksHClones(c, px, pz, h, split, groups, ix, iy, iz, f, ahead);
}

void PmlBlocksE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t groups,
                float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  PmlBlocksEClones(c, px, pz, e, split, groups, ix, iy, iz, f, ahead);
}
