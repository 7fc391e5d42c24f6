/*
 * Advances the H and E fields of a row in blocks of 16 nodes, each block being 48 floats held as
 * three 16-lane vectors, where lane j is component j % 3 of node j / 3. The constant kernels scale
 * the old field by one decay factor and add or subtract the curl times one curl factor. The PML
 * kernels keep each component as two halves, stored as their sum in the field and their difference
 * in the split memory, and update each half with its own factors.
 */
#include "rowkernels.h"

#include "rowvectors.h"

using namespace rowvec;

namespace {

// First- and second-half factors of the lanes of vector m.
struct halffactors {
  // firstdecay and firstcurl belong to the axis of derivative b, seconddecay and secondcurl to the
  // axis of derivative a; for component 0 these are the z and y factors.
  vfloat firstdecay, firstcurl, seconddecay, secondcurl;
};

// Only the y factors vary per lane, read at the lane's float offset o; the x and z factors are
// broadcast to every lane, and Pick gives each lane the factors of its component.
ROWINLINE halffactors Factors(int m, const pmlfactors& f, int64_t o) {
  const vfloat yd = Load(f.ydecay + o), yc = Load(f.ycurl + o);
  const vfloat xd = Splat(f.xdecay), xc = Splat(f.xcurl), zd = Splat(f.zdecay), zc = Splat(f.zcurl);
  return {Pick(m, zd, xd, yd), Pick(m, zc, xc, yc), Pick(m, yd, zd, xd), Pick(m, yc, zc, xc)};
}

}  // namespace

__attribute__((target_clones("avx512f", "avx2", "default")))
void ConstantBlocksH(const float* c, const float* px, const float* pz, float* h, int64_t blocks, float ix,
                     float iy, float iz, float decay, float curl) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), vd = Splat(decay), vc = Splat(curl);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int m = 0; m < 3; ++m) {
      // Vector m of block b starts at float 48b + 16m; for example, block 2, vector 1 starts at
      // float 112.
      const int64_t o = 48 * b + 16 * m;
      const derivatives d = ForwardDerivatives(m, c + o, px + o, pz + o, vx, vy, vz);
      // H uses forward differences and subtracts the curl; ConstantBlocksE uses backward
      // differences and adds it.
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


__attribute__((target_clones("avx512f", "avx2", "default")))
void PmlBlocksH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t blocks,
                float ix, float iy, float iz, const pmlfactors& f) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), half = Splat(0.5f);
  for (int64_t b = 0; b < blocks; ++b) {
    vfloat s[3];
    // Block b's split memory is 96 floats, six per node; the H halves' difference sits in the last
    // three of each node's six floats, the E halves' difference in the first three.
    GatherSplit(kHSplit, split + 96 * b, s);
    for (int m = 0; m < 3; ++m) {
      const int64_t o = 48 * b + 16 * m;
      const derivatives d = ForwardDerivatives(m, c + o, px + o, pz + o, vx, vy, vz);
      const halffactors k = Factors(m, f, o);
      const vfloat field = Load(h + o);
      // The field holds first + second and the split holds first - second, so halving their sum
      // and their difference recovers each half.
      const vfloat first = (field + s[m]) * half, second = (field - s[m]) * half;
      const vfloat nfirst = k.firstdecay * first + k.firstcurl * d.b;
      const vfloat nsecond = k.seconddecay * second - k.secondcurl * d.a;
      // The new field is the sum of the new halves, and the new split value is their difference,
      // which stays in s until the block is scattered back.
      Store(h + o, nfirst + nsecond);
      s[m] = nfirst - nsecond;
    }
    ScatterSplit(kHSplit, split + 96 * b, s);
  }
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void PmlBlocksE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t blocks,
                float ix, float iy, float iz, const pmlfactors& f) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), half = Splat(0.5f);
  for (int64_t b = 0; b < blocks; ++b) {
    vfloat s[3];
    GatherSplit(kESplit, split + 96 * b, s);
    for (int m = 0; m < 3; ++m) {
      const int64_t o = 48 * b + 16 * m;
      const derivatives d = BackwardDerivatives(m, c + o, px + o, pz + o, vx, vy, vz);
      const halffactors k = Factors(m, f, o);
      const vfloat field = Load(e + o);
      const vfloat first = (field + s[m]) * half, second = (field - s[m]) * half;
      // The signs mirror PmlBlocksH: with equal factors on both halves, the sum reduces to decay *
      // e + curl * (a - b), the ConstantBlocksE update.
      const vfloat nfirst = k.firstdecay * first - k.firstcurl * d.b;
      const vfloat nsecond = k.seconddecay * second + k.secondcurl * d.a;
      Store(e + o, nfirst + nsecond);
      s[m] = nfirst - nsecond;
    }
    ScatterSplit(kESplit, split + 96 * b, s);
  }
}
