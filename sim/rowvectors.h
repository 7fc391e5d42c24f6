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

ROWINLINE vfloat Load(const float* p) {
  vfloat v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

ROWINLINE void Store(float* p, vfloat v) { std::memcpy(p, &v, sizeof v); }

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


// Lanes of the split memory of a block of 16 nodes (96 floats, six vectors):
// lane j (node j / 3, component j % 3) of the H halves is float
// 6 (j / 3) + 3 + j % 3, of the E halves 6 (j / 3) + j % 3. Each vector of 16
// lanes is gathered from three consecutive memory vectors starting at
// `first`, with two two-source shuffles, and scattered back the same way.
struct splitlanes {
  int32_t first[3];         // first memory vector of lane vector m
  int32_t gather1[3][16];   // lanes from memory vectors first, first + 1
  int32_t gather2[3][16];   // then the rest from memory vector first + 2
  int32_t lastlane[6];      // first lane vector feeding memory vector q
  int32_t scatter1[6][16];  // memory vector q with lane vector lastlane
  int32_t scatter2[6][16];  // then with lane vector lastlane + 1
};

constexpr splitlanes MakeSplitLanes(int32_t offset) {
  splitlanes t{};
  for (int m = 0; m < 3; ++m) {
    int32_t lowest = 96;
    for (int l = 0; l < 16; ++l) {
      const int j = 16 * m + l;
      lowest = std::min(lowest, 6 * (j / 3) + offset + j % 3);
    }
    t.first[m] = std::min(lowest / 16, 3);
    for (int l = 0; l < 16; ++l) {
      const int j = 16 * m + l;
      const int32_t at = 6 * (j / 3) + offset + j % 3 - 16 * t.first[m];
      t.gather1[m][l] = at < 32 ? at : 0;
      t.gather2[m][l] = at < 32 ? l : 16 + at - 32;
    }
  }
  for (int q = 0; q < 6; ++q) {
    int32_t lowest = 48;
    for (int l = 0; l < 16; ++l) {
      const int i = 16 * q + l, part = i % 6 - offset;
      if (part >= 0 && part < 3) lowest = std::min(lowest, 3 * (i / 6) + part);
    }
    t.lastlane[q] = std::min(lowest / 16, 1);
    for (int l = 0; l < 16; ++l) {
      const int i = 16 * q + l, part = i % 6 - offset;
      const int32_t j = part >= 0 && part < 3 ? 3 * (i / 6) + part - 16 * t.lastlane[q] : -1;
      t.scatter1[q][l] = j >= 0 && j < 16 ? 16 + j : l;
      t.scatter2[q][l] = j >= 16 ? 16 + j - 16 : l;
    }
  }
  return t;
}

inline constexpr splitlanes kHSplit = MakeSplitLanes(3);
inline constexpr splitlanes kESplit = MakeSplitLanes(0);

ROWINLINE vint Mask(const int32_t* p) { return LoadMask(p); }

ROWINLINE void GatherSplit(const splitlanes& t, const float* split, vfloat out[3]) {
  vfloat mem[6];
  for (int q = 0; q < 6; ++q) mem[q] = Load(split + 16 * q);
  for (int m = 0; m < 3; ++m) {
    const int b = t.first[m];
    const vfloat pair = __builtin_shuffle(mem[b], mem[b + 1], Mask(t.gather1[m]));
    out[m] = __builtin_shuffle(pair, mem[b + 2], Mask(t.gather2[m]));
  }
}

ROWINLINE void ScatterSplit(const splitlanes& t, float* split, const vfloat in[3]) {
  for (int q = 0; q < 6; ++q) {
    const int m = t.lastlane[q];
    const vfloat once = __builtin_shuffle(Load(split + 16 * q), in[m], Mask(t.scatter1[q]));
    Store(split + 16 * q, __builtin_shuffle(once, in[m + 1], Mask(t.scatter2[q])));
  }
}

}  // namespace rowvec
