// PML stretches of any length in 8-node groups, in place (PmlGroupsH/E,
// rowkernels.h), so that a row's PML ends (4, 6, 10, 12 nodes for layers of
// that thickness) take one call each, where a scratch copy of the last
// nodes and a second call of the group loop cost as much as a group:
//   - a multiple of 8 nodes: the whole groups as PmlBlocksH/E run them;
//   - more than 8 nodes: the whole groups and one more group that ends with
//     the stretch, overlapping them (OverlappingGroups);
//   - fewer than 8 (and, without AVX2, the last few nodes): one group whose
//     written floats are loaded and stored under a lane mask.
// On processors with the 512-bit loops (WideRowLoops), whose lane masks are
// cheap, the last nodes of any stretch instead take only the vectors of a
// group that hold them, the last of these under a mask: 12 nodes are a
// whole group and 12 floats (two vectors) where the overlapping group costs
// two whole groups (six vectors), 10 nodes a group and one vector.
// Each lane does the operations of the group loops, so the results are
// theirs bit for bit; the lanes past the stretch compute on zeros and are
// never stored.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "rowgroups.h"
#include "rowkernels.h"

using namespace rowvec;
using namespace rowgroups;

#define GROUPS256 __attribute__((target("avx2")))
#define GROUPSMASKED __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))
#define ROWINLINE_LAMBDA __attribute__((always_inline))

namespace {

// The written floats (field and split memory) of the last group: three
// vectors, of which the first `vectors` hold nodes of the stretch.
struct lastgroup {
  vec field[3], split[3];
};

// The last group's new floats from its old ones.
template <bool hside>
ROWINLINE lastgroup LastGroup(const float* c, const float* px, const float* pz, const lastgroup& old,
                              int32_t vectors, const float* yd, const float* yc, const inversepitches<kLanes>& inv,
                              const rowfactors& r) {
  lastgroup n = old;
  auto one = [&]<int m>() ROWINLINE_LAMBDA {
    const pmllanes v = PmlLanes<hside, m>(c, px, pz, old.field[m], old.split[m], yd, yc, inv, r);
    n.field[m] = v.field;
    n.split[m] = v.split;
  };
  one.template operator()<0>();
  if (vectors > 1) one.template operator()<1>();
  if (vectors > 2) one.template operator()<2>();
  return n;
}

// What the whole groups leave: the last group's first float and its count.
struct lastfloats {
  int64_t o;
  int32_t floats;
};

// The whole groups of a stretch of `nodes` nodes.
template <bool hside>
ROWINLINE lastfloats WholeGroups(const float* c, const float* px, const float* pz, float* out, float* split,
                                 int64_t nodes, const inversepitches<kLanes>& inv, const rowfactors& r,
                                 const pmlfactors& f, int64_t ahead) {
  const int64_t groups = nodes / kRowGroup;
  PmlWholeGroups<hside>(c, px, pz, out, split, groups, inv, r, f, ahead);
  return {3 * kLanes * groups, 3 * static_cast<int32_t>(nodes - groups * kRowGroup)};
}

// A stretch of more than one group whose length is not a multiple of one:
// the last group is the one that ends with the stretch, overlapping the
// whole groups before it. Its lanes are computed first, from the old field
// and split memory, and stored last: the nodes it shares with the whole
// groups get the same bits again, the others theirs, with whole vectors
// only (measured faster than masked loads and stores of the last nodes).
template <bool hside>
ROWINLINE void OverlappingGroups(const float* c, const float* px, const float* pz, float* out, float* split,
                                 int64_t nodes, const inversepitches<kLanes>& inv, const rowfactors& r,
                                 const pmlfactors& f, int64_t ahead) {
  const int64_t o = 3 * (nodes - kRowGroup);
  const float *yd = f.yhalfdecay + o, *yc = f.ycurl + o;
  const float *lc = c + o, *lx = px + o, *lz = pz + o;
  float *lo = out + o, *ls = split + o;
  const pmllanes l0 = PmlLanes<hside, 0>(lc, lx, lz, LoadW<kLanes>(lo), LoadW<kLanes>(ls), yd, yc, inv, r);
  const pmllanes l1 =
      PmlLanes<hside, 1>(lc, lx, lz, LoadW<kLanes>(lo + kLanes), LoadW<kLanes>(ls + kLanes), yd, yc, inv, r);
  const pmllanes l2 =
      PmlLanes<hside, 2>(lc, lx, lz, LoadW<kLanes>(lo + 2 * kLanes), LoadW<kLanes>(ls + 2 * kLanes), yd, yc, inv, r);
  PmlWholeGroups<hside>(c, px, pz, out, split, nodes / kRowGroup, inv, r, f, ahead);
  StoreW<kLanes>(lo, l0.field);
  StoreW<kLanes>(ls, l0.split);
  StoreW<kLanes>(lo + kLanes, l1.field);
  StoreW<kLanes>(ls + kLanes, l1.split);
  StoreW<kLanes>(lo + 2 * kLanes, l2.field);
  StoreW<kLanes>(ls + 2 * kLanes, l2.split);
}

// The stretch with the last group's floats under the lane masks of AVX2
// (on processors with 512-bit units too: their masked 256-bit moves
// measured slower here).
template <bool hside>
GROUPS256 void Groups256(const float* c, const float* px, const float* pz, float* out, float* split, int64_t nodes,
                         float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  const inversepitches<kLanes> inv = InversePitches<kLanes>(ix, iy, iz);
  const rowfactors r = RowFactors(f);
  if (nodes > kRowGroup && nodes % kRowGroup != 0) {
    OverlappingGroups<hside>(c, px, pz, out, split, nodes, inv, r, f, ahead);
    return;
  }
  const lastfloats last = WholeGroups<hside>(c, px, pz, out, split, nodes, inv, r, f, ahead);
  if (last.floats == 0) return;
  const int64_t o = last.o;
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i lanes[3];
  lastgroup old;
  for (int m = 0; m < 3; ++m) {
    lanes[m] = _mm256_cmpgt_epi32(_mm256_set1_epi32(last.floats - kLanes * m), index);
    old.field[m] = (vec)_mm256_maskload_ps(out + o + kLanes * m, lanes[m]);
    old.split[m] = (vec)_mm256_maskload_ps(split + o + kLanes * m, lanes[m]);
  }
  const int32_t vectors = (last.floats + kLanes - 1) / kLanes;
  const lastgroup n = LastGroup<hside>(c + o, px + o, pz + o, old, vectors, f.yhalfdecay + o, f.ycurl + o, inv, r);
  for (int m = 0; m < vectors; ++m) {
    _mm256_maskstore_ps(out + o + kLanes * m, lanes[m], (__m256)n.field[m]);
    _mm256_maskstore_ps(split + o + kLanes * m, lanes[m], (__m256)n.split[m]);
  }
}

// Vector m of the last group of a stretch that ends `floats` floats after
// the group's first, loaded, updated and stored in place under a lane mask.
// (Each vector on its own, straight from its loads to its stores: an array
// of the group's vectors, as the 256-bit form keeps, was copied through the
// stack with 512-bit moves that waited for its 256-bit stores, a fifth of
// this function's time.)
template <bool hside, int m>
GROUPSMASKED inline __attribute__((always_inline)) void MaskedVector(
    const float* c, const float* px, const float* pz, float* out, float* split, int32_t floats, const float* yd,
    const float* yc, const inversepitches<kLanes>& inv, const rowfactors& r) {
  const int o = kLanes * m;
  const __mmask8 lanes = static_cast<__mmask8>((1u << std::min(floats - o, kLanes)) - 1);
  const pmllanes n = PmlLanes<hside, m>(c, px, pz, (vec)_mm256_maskz_loadu_ps(lanes, out + o),
                                        (vec)_mm256_maskz_loadu_ps(lanes, split + o), yd, yc, inv, r);
  _mm256_mask_storeu_ps(out + o, lanes, (__m256)n.field);
  _mm256_mask_storeu_ps(split + o, lanes, (__m256)n.split);
}

// The stretch with the vectors of the last group that hold its last nodes,
// under AVX-512 lane masks (processors with the 512-bit loops), in place.
template <bool hside>
GROUPSMASKED void GroupsMasked(const float* c, const float* px, const float* pz, float* out, float* split,
                               int64_t nodes, float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  const inversepitches<kLanes> inv = InversePitches<kLanes>(ix, iy, iz);
  const rowfactors r = RowFactors(f);
  const lastfloats last = WholeGroups<hside>(c, px, pz, out, split, nodes, inv, r, f, ahead);
  if (last.floats == 0) return;
  const int64_t o = last.o;
  const float *lc = c + o, *lx = px + o, *lz = pz + o, *yd = f.yhalfdecay + o, *yc = f.ycurl + o;
  float *lo = out + o, *ls = split + o;
  MaskedVector<hside, 0>(lc, lx, lz, lo, ls, last.floats, yd, yc, inv, r);
  if (last.floats > kLanes) MaskedVector<hside, 1>(lc, lx, lz, lo, ls, last.floats, yd, yc, inv, r);
  if (last.floats > 2 * kLanes) MaskedVector<hside, 2>(lc, lx, lz, lo, ls, last.floats, yd, yc, inv, r);
}

// Without AVX2: the last group's written floats copied to a local group
// and back.
template <bool hside>
void GroupsPlain(const float* c, const float* px, const float* pz, float* out, float* split, int64_t nodes,
                 float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  const int64_t groups = nodes / kRowGroup;
  if (groups > 0) {
    if constexpr (hside)
      PmlBlocksH(c, px, pz, out, split, groups, ix, iy, iz, f, ahead);
    else
      PmlBlocksE(c, px, pz, out, split, groups, ix, iy, iz, f, ahead);
  }
  const size_t bytes = sizeof(float) * 3 * static_cast<size_t>(nodes - groups * kRowGroup);
  if (bytes == 0) return;
  const int64_t o = 3 * kLanes * groups;
  float field[3 * kRowGroup] = {}, memory[3 * kRowGroup] = {};
  std::memcpy(field, out + o, bytes);
  std::memcpy(memory, split + o, bytes);
  const pmlfactors last{f.xhalfdecay, f.xcurl, f.zhalfdecay, f.zcurl, f.yhalfdecay + o, f.ycurl + o};
  if constexpr (hside)
    PmlBlocksH(c + o, px + o, pz + o, field, memory, 1, ix, iy, iz, last, 0);
  else
    PmlBlocksE(c + o, px + o, pz + o, field, memory, 1, ix, iy, iz, last, 0);
  std::memcpy(out + o, field, bytes);
  std::memcpy(split + o, memory, bytes);
}

using groupsloop = void (*)(const float*, const float*, const float*, float*, float*, int64_t, float, float, float,
                            const pmlfactors&, int64_t);

// The form for processors without the 512-bit loops, chosen once. (Where
// they are, the masked form is called directly: a row's ends call this tens
// of thousands of times a step. It follows WideRowLoops, so that the
// 256-bit form can be tried on processors with both.)
template <bool hside>
groupsloop GroupsLoop() {
  static const groupsloop loop = __builtin_cpu_supports("avx2") ? Groups256<hside> : GroupsPlain<hside>;
  return loop;
}

}  // namespace

void PmlGroupsH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t nodes, float ix,
                float iy, float iz, const pmlfactors& f, int64_t ahead) {
  if (WideRowLoops())
    GroupsMasked<true>(c, px, pz, h, split, nodes, ix, iy, iz, f, ahead);
  else
    GroupsLoop<true>()(c, px, pz, h, split, nodes, ix, iy, iz, f, ahead);
}

void PmlGroupsE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t nodes, float ix,
                float iy, float iz, const pmlfactors& f, int64_t ahead) {
  if (WideRowLoops())
    GroupsMasked<false>(c, px, pz, e, split, nodes, ix, iy, iz, f, ahead);
  else
    GroupsLoop<false>()(c, px, pz, e, split, nodes, ix, iy, iz, f, ahead);
}
