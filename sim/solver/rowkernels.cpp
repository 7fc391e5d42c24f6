#include "rowkernels.h"

#include "rowvectors.h"
#include "targetclones.h"

using namespace rowvec;

namespace {

// Lanes per vector of the constant and PML loops (see rowvectors.h): a group
// of kRowGroup nodes is three vectors.
constexpr int kLanes = kRowGroup;
using vec = vf<kLanes>;

// The split factors of the lanes of vector m: the first half of component 0,
// 1, 2 is driven by axis z, x, y and the second by y, z, x. The x and z
// factors are the same along a row and are selected once per call of a loop;
// the y factors come per node and are merged into their lanes per block.
struct rowfactors {
  vec firstdecay[3], firstcurl[3], seconddecay[3], secondcurl[3];
};

template <int m>
ROWINLINE void RowFactorsOf(rowfactors& r, vec xd, vec xc, vec zd, vec zc) {
  r.firstdecay[m] = Pick<kLanes, m>(zd, xd, xd);  // component 2 takes y
  r.firstcurl[m] = Pick<kLanes, m>(zc, xc, xc);
  r.seconddecay[m] = Pick<kLanes, m>(zd, zd, xd);  // component 0 takes y
  r.secondcurl[m] = Pick<kLanes, m>(zc, zc, xc);
}

ROWINLINE rowfactors RowFactors(const pmlfactors& f) {
  const vec xd = SplatW<kLanes>(f.xdecay), xc = SplatW<kLanes>(f.xcurl);
  const vec zd = SplatW<kLanes>(f.zdecay), zc = SplatW<kLanes>(f.zcurl);
  rowfactors r;
  RowFactorsOf<0>(r, xd, xc, zd, zc);
  RowFactorsOf<1>(r, xd, xc, zd, zc);
  RowFactorsOf<2>(r, xd, xc, zd, zc);
  return r;
}

// The lines of the group at `o` in the row the walk updates next on this
// side (`ahead` floats on; 0: none) that no row before it brings in: on the H
// side the next x row of the read plane and of the written one, on both
// sides the next row of the z neighbour's plane. A group is 96 bytes: two
// addresses 48 bytes apart touch every line.
template <bool hside>
ROWINLINE void AskNextRow(const float* px, const float* pz, const float* out, int64_t o, int64_t ahead) {
  if (ahead == 0) return;
  for (int64_t at = o + ahead; at < o + ahead + 3 * kLanes; at += 12) {
    if constexpr (hside) {
      __builtin_prefetch(px + at);
      __builtin_prefetch(out + at, 1);
    }
#if ORVANE_DIMS == 3
    __builtin_prefetch(pz + at);
#else
    (void)pz;
#endif
  }
}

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

// Vector m of a group of the node updates of PmlHFromDifferences /
// PmlEFromDifferences; split: this side's halves, three floats per node like
// the field; yd, yc: the y factors of the group's lanes.
template <bool hside, int m>
ROWINLINE void PmlVector(const float* c, const float* px, const float* pz, float* out, float* split,
                         const float* yd, const float* yc, const inversepitches<kLanes>& inv,
                         const rowfactors& r) {
  const int o = kLanes * m;
  const vec half = SplatW<kLanes>(0.5f);
  const vec split0 = LoadW<kLanes>(split + o);
  const derivatives<kLanes> d = Derivatives<kLanes, hside, m>(c, px, pz, inv);
  const vec ydecay = LoadW<kLanes>(yd + o), ycurl = LoadW<kLanes>(yc + o);
  const vec firstdecay = Take<kLanes, m, 2>(ydecay, r.firstdecay[m]);
  const vec firstcurl = Take<kLanes, m, 2>(ycurl, r.firstcurl[m]);
  const vec seconddecay = Take<kLanes, m, 0>(ydecay, r.seconddecay[m]);
  const vec secondcurl = Take<kLanes, m, 0>(ycurl, r.secondcurl[m]);
  const vec field = LoadW<kLanes>(out + o);
  const vec first = (field + split0) * half, second = (field - split0) * half;
  vec nfirst, nsecond;
  if constexpr (hside) {
    nfirst = firstdecay * first + firstcurl * d.b;
    nsecond = seconddecay * second - secondcurl * d.a;
  } else {
    nfirst = firstdecay * first - firstcurl * d.b;
    nsecond = seconddecay * second + secondcurl * d.a;
  }
  StoreW<kLanes>(out + o, nfirst + nsecond);
  StoreW<kLanes>(split + o, nfirst - nsecond);
}

template <bool hside>
ROWINLINE void PmlBlocks(const float* c, const float* px, const float* pz, float* out, float* split,
                         int64_t groups, float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  const inversepitches<kLanes> inv = InversePitches<kLanes>(ix, iy, iz);
  const rowfactors r = RowFactors(f);
  const float *ydecay = f.ydecay, *ycurl = f.ycurl;
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t o = 3 * kLanes * g;
    const float *yd = ydecay + o, *yc = ycurl + o;
    AskNextRow<hside>(px, pz, out, o, ahead);
    PmlVector<hside, 0>(c + o, px + o, pz + o, out + o, split + o, yd, yc, inv, r);
    PmlVector<hside, 1>(c + o, px + o, pz + o, out + o, split + o, yd, yc, inv, r);
    PmlVector<hside, 2>(c + o, px + o, pz + o, out + o, split + o, yd, yc, inv, r);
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
  PmlBlocks<true>(c, px, pz, h, split, groups, ix, iy, iz, f, ahead);
}

ORVANE_TARGET_CLONES("avx2", "default")
void PmlBlocksEClones(const float* c, const float* px, const float* pz, float* e, float* split, int64_t groups,
                      float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  PmlBlocks<false>(c, px, pz, e, split, groups, ix, iy, iz, f, ahead);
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
