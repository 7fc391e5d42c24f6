#pragma once
// Vector helpers of the row loops (rowkernels.cpp, dispersiveblocks.cpp):
// 16-lane float vectors over the flat float runs of a row, the lane
// selections by field component and the two derivatives of each lane.
//
// Every helper is always inlined into each instruction-set clone of the loops
// (also in unoptimised builds): a 64-byte vector passed between functions
// compiled for different instruction sets would not arrive intact.
#include <algorithm>
#include <cstdint>
#include <cstring>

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

ROWINLINE vfloat Load(const float* p) { return *reinterpret_cast<const vfloatunaligned*>(p); }

ROWINLINE void Store(float* p, vfloat v) { *reinterpret_cast<vfloatunaligned*>(p) = v; }

// Written as one initialiser so that it compiles to a single broadcast (a
// lane-by-lane fill goes through the stack and stalls the loads after it).
ROWINLINE vfloat Splat(float f) { return vfloat{f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f}; }

// Lane masks of the 48 lanes of a block: all ones where the lane holds
// component 0 (first table) or component 1 (second table) of its node.
struct componentmasks {
  int32_t k[2][48];
};

constexpr componentmasks MakeMasks() {
  componentmasks t{};
  for (int j = 0; j < 48; ++j) {
    t.k[0][j] = j % 3 == 0 ? -1 : 0;
    t.k[1][j] = j % 3 == 1 ? -1 : 0;
  }
  return t;
}

inline constexpr componentmasks kMasks = MakeMasks();

ROWINLINE vint LoadMask(const int32_t* p) {
  vint v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lane's value from a (component 0), b (component 1) or c (component 2).
ROWINLINE vfloat Pick(int m, vfloat a, vfloat b, vfloat c) {
  const vint ia = (vint)a, ib = (vint)b, ic = (vint)c;
  const vint k0 = LoadMask(kMasks.k[0] + 16 * m), k1 = LoadMask(kMasks.k[1] + 16 * m);
  const vint r = (k0 & ia) | (k1 & ib) | (~(k0 | k1) & ic);
  return (vfloat)r;
}

// The two derivatives whose difference is the curl component of each lane,
// for the 16 lanes starting at `c` (vector m of a block):
//   component 0: a = dFz/dy, b = dFy/dz
//   component 1: a = dFx/dz, b = dFz/dx
//   component 2: a = dFy/dx, b = dFx/dy
// Forward differences (neighbour minus node) for H, backward ones for E.
struct derivatives {
  vfloat a, b;
};

ROWINLINE derivatives ForwardDerivatives(int m, const float* c, const float* px, const float* pz, vfloat ix,
                                      vfloat iy, vfloat iz) {
  const vfloat cm1 = Load(c - 1), cp1 = Load(c + 1);
  const vfloat dyz = (Load(c + 5) - Load(c + 2)) * iy;
  const vfloat dxy = (Load(px - 1) - cm1) * ix;
  const vfloat dxz = (Load(px + 1) - cp1) * ix;
  const vfloat dyx = (cp1 - Load(c - 2)) * iy;
#if ORVANE_DIMS == 3
  const vfloat dzx = (Load(pz - 1) - cm1) * iz;
  const vfloat dzy = (Load(pz + 1) - cp1) * iz;
#else
  (void)pz;
  (void)iz;
  const vfloat dzx = Splat(0.0f), dzy = Splat(0.0f);
#endif
  return {Pick(m, dyz, dzx, dxy), Pick(m, dzy, dxz, dyx)};
}

ROWINLINE derivatives BackwardDerivatives(int m, const float* c, const float* px, const float* pz, vfloat ix,
                                       vfloat iy, vfloat iz) {
  const vfloat cm1 = Load(c - 1), cp1 = Load(c + 1);
  const vfloat dyz = (Load(c + 2) - cm1) * iy;
  const vfloat dxy = (cm1 - Load(px - 1)) * ix;
  const vfloat dxz = (cp1 - Load(px + 1)) * ix;
  const vfloat dyx = (Load(c - 2) - Load(c - 5)) * iy;
#if ORVANE_DIMS == 3
  const vfloat dzx = (cm1 - Load(pz - 1)) * iz;
  const vfloat dzy = (cp1 - Load(pz + 1)) * iz;
#else
  (void)pz;
  (void)iz;
  const vfloat dzx = Splat(0.0f), dzy = Splat(0.0f);
#endif
  return {Pick(m, dyz, dzx, dxy), Pick(m, dzy, dxz, dyx)};
}

// Forward differences on the H side (which reads E), backward ones on the E side.
template <bool hside>
ROWINLINE derivatives Derivatives(int m, const float* c, const float* px, const float* pz, vfloat ix, vfloat iy,
                                  vfloat iz) {
  if constexpr (hside) return ForwardDerivatives(m, c, px, pz, ix, iy, iz);
  return BackwardDerivatives(m, c, px, pz, ix, iy, iz);
}

}  // namespace rowvec
