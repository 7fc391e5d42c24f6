#pragma once
// The PML and constant loops over 8-node groups (rowkernels.cpp) and their
// form with a partial last group (pmlgroups.cpp): the split factors of a
// group's lanes, the requests for the next row's lines and one vector of the
// PML update, each lane with exactly the operations of the per-node
// functions (pmlupdate.h).
#include <cstdint>

#include "rowkernels.h"
#include "rowvectors.h"

namespace rowgroups {

using namespace rowvec;

// Lanes per vector of the constant and PML loops (see rowvectors.h): a group
// of kRowGroup nodes is three vectors.
constexpr int kLanes = kRowGroup;
using vec = vf<kLanes>;

// The split factors of the lanes of vector m: the first half of component 0,
// 1, 2 is driven by axis z, x, y and the second by y, z, x. The x and z
// factors are the same along a row and are selected once per call of a loop;
// the y factors come per node and are merged into their lanes per block.
// The decay factors are halved (pmlaxis in pmlupdate.h).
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
  const vec xd = SplatW<kLanes>(f.xhalfdecay), xc = SplatW<kLanes>(f.xcurl);
  const vec zd = SplatW<kLanes>(f.zhalfdecay), zc = SplatW<kLanes>(f.zcurl);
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

// The new field and split memory of the lanes of vector m of a group of
// the node updates of PmlHFromDifferences / PmlEFromDifferences, from the
// lanes' old field and split memory (this side's halves, three floats per
// node like the field); yd, yc: the y factors of the group's lanes. The old
// vectors come by reference: the masked form (pmlgroups.cpp), compiled for
// AVX-512, calls this one, and a vector passed by value between code built
// for different instruction sets would not be passed the same way.
struct pmllanes {
  vec field, split;
};

template <bool hside, int m>
ROWINLINE pmllanes PmlLanes(const float* c, const float* px, const float* pz, const vec& field, const vec& split0,
                            const float* yd, const float* yc, const inversepitches<kLanes>& inv,
                            const rowfactors& r) {
  const int o = kLanes * m;
  const derivatives<kLanes> d = Derivatives<kLanes, hside, m>(c, px, pz, inv);
  const vec ydecay = LoadW<kLanes>(yd + o), ycurl = LoadW<kLanes>(yc + o);
  const vec firstdecay = Take<kLanes, m, 2>(ydecay, r.firstdecay[m]);
  const vec firstcurl = Take<kLanes, m, 2>(ycurl, r.firstcurl[m]);
  const vec seconddecay = Take<kLanes, m, 0>(ydecay, r.seconddecay[m]);
  const vec secondcurl = Take<kLanes, m, 0>(ycurl, r.secondcurl[m]);
  const vec first = field + split0, second = field - split0;  // twice the halves
  vec nfirst, nsecond;
  if constexpr (hside) {
    nfirst = firstdecay * first + firstcurl * d.b;
    nsecond = seconddecay * second - secondcurl * d.a;
  } else {
    nfirst = firstdecay * first - firstcurl * d.b;
    nsecond = seconddecay * second + secondcurl * d.a;
  }
  return {nfirst + nsecond, nfirst - nsecond};
}

// Vector m of a whole group, in place.
template <bool hside, int m>
ROWINLINE void PmlVector(const float* c, const float* px, const float* pz, float* out, float* split,
                         const float* yd, const float* yc, const inversepitches<kLanes>& inv,
                         const rowfactors& r) {
  const int o = kLanes * m;
  const pmllanes n =
      PmlLanes<hside, m>(c, px, pz, LoadW<kLanes>(out + o), LoadW<kLanes>(split + o), yd, yc, inv, r);
  StoreW<kLanes>(out + o, n.field);
  StoreW<kLanes>(split + o, n.split);
}

// PML over `groups` whole groups from the first node, in place, with the
// lanes' inverse pitches and x and z factors.
template <bool hside>
ROWINLINE void PmlWholeGroups(const float* c, const float* px, const float* pz, float* out, float* split,
                              int64_t groups, const inversepitches<kLanes>& inv, const rowfactors& r,
                              const pmlfactors& f, int64_t ahead) {
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t o = 3 * kLanes * g;
    const float *yd = f.yhalfdecay + o, *yc = f.ycurl + o;
    AskNextRow<hside>(px, pz, out, o, ahead);
    PmlVector<hside, 0>(c + o, px + o, pz + o, out + o, split + o, yd, yc, inv, r);
    PmlVector<hside, 1>(c + o, px + o, pz + o, out + o, split + o, yd, yc, inv, r);
    PmlVector<hside, 2>(c + o, px + o, pz + o, out + o, split + o, yd, yc, inv, r);
  }
}

}  // namespace rowgroups
