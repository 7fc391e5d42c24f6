#pragma once
// Vector helpers of the row loops (rowkernels.cpp, dispersiveblocks.cpp):
// 16-lane float vectors over the flat float runs of a row, the lane
// selections by field component and the two derivatives of each lane. The
// vector index m of a block is a template argument wherever lanes are
// selected, so that the lane masks are constants.
//
// Every helper is always inlined into each instruction-set clone of the loops
// (also in unoptimised builds): a 64-byte vector passed between functions
// compiled for different instruction sets would not arrive intact.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#pragma GCC diagnostic ignored "-Wpsabi"
#define ROWINLINE inline __attribute__((always_inline))

namespace rowvec {

// 16 floats or lane masks, loaded and stored without alignment.
typedef float vfloat __attribute__((vector_size(64)));
typedef int32_t vint __attribute__((vector_size(64)));

// The same vector at the alignment of a float: loads and stores through it
// compile to plain unaligned vector moves in every clone (a copy through
// memcpy went through the stack in the 256-bit clones).
typedef float vfloatunaligned __attribute__((vector_size(64), aligned(4), may_alias));

ROWINLINE vint LoadMask(const int32_t* p) {
  vint v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The row loops take 8 or 16 lanes per vector (W). The constant and PML
// loops here take eight: 256-bit vectors, whose unaligned loads cross a cache
// line half as often as 512-bit ones (their 512-bit form, with whole-line
// loads and lane shifts, is rowkernelswide.cpp); the dispersive ones take 16.
typedef float vfloat8 __attribute__((vector_size(32)));
typedef int32_t vint8 __attribute__((vector_size(32)));
typedef float vfloat8unaligned __attribute__((vector_size(32), aligned(4), may_alias));

template <int W>
struct lanetypes;
template <>
struct lanetypes<16> {
  using f = vfloat;
  using i = vint;
  using unaligned = vfloatunaligned;
};
template <>
struct lanetypes<8> {
  using f = vfloat8;
  using i = vint8;
  using unaligned = vfloat8unaligned;
};

template <int W>
using vf = typename lanetypes<W>::f;
template <int W>
using vi = typename lanetypes<W>::i;

template <int W>
ROWINLINE vf<W> LoadW(const float* p) {
  return *reinterpret_cast<const typename lanetypes<W>::unaligned*>(p);
}

template <int W>
ROWINLINE void StoreW(float* p, vf<W> v) {
  *reinterpret_cast<typename lanetypes<W>::unaligned*>(p) = v;
}

// Written as one initialiser so that it compiles to a single broadcast (a
// lane-by-lane fill goes through the stack and stalls the loads after it);
// unlike an addition to a zero vector it keeps the sign of a zero.
template <int W, std::size_t... l>
ROWINLINE vf<W> SplatOf(float f, std::index_sequence<l...>) {
  return vf<W>{(static_cast<void>(l), f)...};
}

template <int W>
ROWINLINE vf<W> SplatW(float f) {
  return SplatOf<W>(f, std::make_index_sequence<W>());
}

// Lane l of vector m of a block holds float W m + l of the block, component
// (W m + l) mod 3 of its node. Selections by component use compile-time
// lane patterns: a two-source shuffle of lanes l (first source) and W + l
// (second source) with 8 lanes, which compiles to one blend with an
// immediate; a bitwise select with 16 lanes, one instruction at 512 bits
// (the 256-bit clones split it into three).
template <int W, int m, int k, std::size_t... l>
constexpr vi<W> ComponentMask(std::index_sequence<l...>) {
  return vi<W>{((W * m + static_cast<int>(l)) % 3 == k ? -1 : 0)...};
}

template <int W, int m, int k, std::size_t... l>
constexpr vi<W> ComponentShuffle(std::index_sequence<l...>) {
  return vi<W>{((W * m + static_cast<int>(l)) % 3 == k ? W + static_cast<int>(l) : static_cast<int>(l))...};
}

// Lanes of component k from `a`, the others from `rest`.
template <int W, int m, int k>
ROWINLINE vf<W> Take(vf<W> a, vf<W> rest) {
#if !defined(__clang__)  // clang has no __builtin_shuffle; it turns the select below into blends itself
  if constexpr (W == 8) {
    // A constant, not a call: unoptimised, a call would return the vector
    // through the plain instruction set's convention to an AVX clone.
    constexpr vi<W> order = ComponentShuffle<W, m, k>(std::make_index_sequence<W>());
    return __builtin_shuffle(rest, a, order);
  }
#endif
  constexpr vi<W> mask = ComponentMask<W, m, k>(std::make_index_sequence<W>());
  return (vf<W>)((mask & (vi<W>)a) | (~mask & (vi<W>)rest));
}

// The lane's value from a (component 0), b (component 1) or c (component 2).
template <int W, int m>
ROWINLINE vf<W> Pick(vf<W> a, vf<W> b, vf<W> c) {
  return Take<W, m, 0>(a, Take<W, m, 1>(b, c));
}

// The two derivatives whose difference is the curl component of each lane:
//   component 0: a = dFz/dy, b = dFy/dz
//   component 1: a = dFx/dz, b = dFz/dx
//   component 2: a = dFy/dx, b = dFx/dy
// Forward differences (neighbour minus node) for H, backward ones for E. Each
// lane is (minuend - subtrahend) * reciprocal pitch like the per-node
// functions; the operands are selected per lane before the subtraction, so a
// vector takes two subtractions and two products for all its lanes.
template <int W>
struct derivatives {
  vf<W> a, b;
};

// The reciprocal pitch of derivative a and of derivative b of each lane of
// vector m: a is along y, z, x and b along z, x, y for components 0, 1, 2.
template <int W>
struct inversepitches {
  vf<W> a[3], b[3];
};

template <int W>
ROWINLINE inversepitches<W> InversePitches(float ix, float iy, float iz) {
  const vf<W> x = SplatW<W>(ix), y = SplatW<W>(iy), z = SplatW<W>(iz);
  return {{Pick<W, 0>(y, z, x), Pick<W, 1>(y, z, x), Pick<W, 2>(y, z, x)},
          {Pick<W, 0>(z, x, y), Pick<W, 1>(z, x, y), Pick<W, 2>(z, x, y)}};
}

// The derivatives of the lanes of vector m of a block; c, px and pz point
// at the block's first float in the read field's row, the x neighbour's row
// and the z neighbour's row (forward neighbours on the H side, backward ones
// on the E side). The 2D builds have no z derivatives: those lanes are 0 and
// pz is not read.
template <int W, bool hside, int m>
ROWINLINE derivatives<W> Derivatives(const float* c, const float* px, const float* pz,
                                     const inversepitches<W>& inv) {
  c += W * m;
  px += W * m;
  pz += W * m;
  const vf<W> cm1 = LoadW<W>(c - 1), cp1 = LoadW<W>(c + 1);
#if ORVANE_DIMS == 3
  const vf<W> zm1 = LoadW<W>(pz - 1), zp1 = LoadW<W>(pz + 1);
#else
  (void)pz;
  const vf<W> zm1 = cm1, zp1 = cp1;  // lanes replaced by 0 below
#endif
  vf<W> a, b;
  if constexpr (hside) {
    a = (Pick<W, m>(LoadW<W>(c + 5), zm1, LoadW<W>(px - 1)) - Take<W, m, 0>(LoadW<W>(c + 2), cm1)) * inv.a[m];
    b = (Pick<W, m>(zp1, LoadW<W>(px + 1), cp1) - Take<W, m, 2>(LoadW<W>(c - 2), cp1)) * inv.b[m];
  } else {
    a = (Take<W, m, 0>(LoadW<W>(c + 2), cm1) - Pick<W, m>(cm1, zm1, LoadW<W>(px - 1))) * inv.a[m];
    b = (Take<W, m, 2>(LoadW<W>(c - 2), cp1) - Pick<W, m>(zp1, LoadW<W>(px + 1), LoadW<W>(c - 5))) * inv.b[m];
  }
#if ORVANE_DIMS != 3
  const vf<W> zero = SplatW<W>(0.0f);
  a = Take<W, m, 1>(zero, a);
  b = Take<W, m, 0>(zero, b);
#endif
  return {a, b};
}

}  // namespace rowvec
