#include "rowkernels.h"

#include <cstring>

#include "hostdevice.h"

// The vector helpers below are internal to this file; their calling
// convention differs between the clones of each loop, which is harmless as
// long as they are inlined into every clone.
#pragma GCC diagnostic ignored "-Wpsabi"

// Every helper that takes or returns a vector is forced inline. Each loop is
// compiled once per instruction set, but an out-of-line helper is compiled
// only for the default set: an unoptimised build (the Debug and sanitizer
// builds) would call it from the AVX-512 clone with 64-byte vectors in
// registers while it expects them in memory, and read and write garbage.
#define VECTOR_HELPER inline __attribute__((always_inline))

namespace {

// 16 floats or lane masks, loaded and stored without alignment.
typedef float vfloat __attribute__((vector_size(64)));
typedef int32_t vint __attribute__((vector_size(64)));

VECTOR_HELPER vfloat Load(const float* p) {
  vfloat v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

VECTOR_HELPER void Store(float* p, vfloat v) { std::memcpy(p, &v, sizeof v); }

VECTOR_HELPER vfloat Splat(float f) {
  vfloat v;
  for (int l = 0; l < 16; ++l) v[l] = f;
  return v;
}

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

constexpr componentmasks kMasks = MakeMasks();

VECTOR_HELPER vint LoadMask(const int32_t* p) {
  vint v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lane's value from a (component 0), b (component 1) or c (component 2).
VECTOR_HELPER vfloat Pick(int m, vfloat a, vfloat b, vfloat c) {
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

VECTOR_HELPER derivatives ForwardDerivatives(int m, const float* c, const float* px, const float* pz, vfloat ix,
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

VECTOR_HELPER derivatives BackwardDerivatives(int m, const float* c, const float* px, const float* pz, vfloat ix,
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

}  // namespace

__attribute__((target_clones("avx512f", "avx2", "default")))
void ConstantBlocksH(const float* c, const float* px, const float* pz, float* h, int64_t blocks, float ix,
                     float iy, float iz, float decay, float curl) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), vd = Splat(decay), vc = Splat(curl);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int m = 0; m < 3; ++m) {
      const int64_t o = 48 * b + 16 * m;
      const derivatives d = ForwardDerivatives(m, c + o, px + o, pz + o, vx, vy, vz);
      Store(h + o, vd * Load(h + o) - vc * (d.a - d.b));
    }
  }
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void ConstantBlocksE(const float* c, const float* px, const float* pz, float* e, int64_t blocks, float ix,
                     float iy, float iz, float decay, float curl) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), vd = Splat(decay), vc = Splat(curl);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int m = 0; m < 3; ++m) {
      const int64_t o = 48 * b + 16 * m;
      const derivatives d = BackwardDerivatives(m, c + o, px + o, pz + o, vx, vy, vz);
      Store(e + o, vd * Load(e + o) + vc * (d.a - d.b));
    }
  }
}
