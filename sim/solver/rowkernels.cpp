#include "rowkernels.h"

#include "rowvectors.h"

using namespace rowvec;

namespace {

// First- and second-half factors of the lanes of vector m.
struct halffactors {
  vfloat firstdecay, firstcurl, seconddecay, secondcurl;
};

// The x and z factors, the same for every lane of a row; made once per call
// of a loop, outside its blocks.
struct rowfactors {
  vfloat xd, xc, zd, zc;
};

ROWINLINE rowfactors RowFactors(const pmlfactors& f) {
  return {Splat(f.xdecay), Splat(f.xcurl), Splat(f.zdecay), Splat(f.zcurl)};
}

ROWINLINE halffactors Factors(int m, const rowfactors& r, const pmlfactors& f, int64_t o) {
  const vfloat yd = Load(f.ydecay + o), yc = Load(f.ycurl + o);
  return {Pick(m, r.zd, r.xd, yd), Pick(m, r.zc, r.xc, yc), Pick(m, yd, r.zd, r.xd), Pick(m, yc, r.zc, r.xc)};
}

// The node updates of ConstantUpdateH/E, 16 nodes at a time:
// H := decay * H - curl * curl E, E := decay * E + curl * curl H.
template <bool hside>
ROWINLINE void ConstantBlocks(const float* c, const float* px, const float* pz, float* out, int64_t blocks,
                              float ix, float iy, float iz, float decay, float curl) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), vd = Splat(decay), vc = Splat(curl);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int m = 0; m < 3; ++m) {
      const int64_t o = 48 * b + 16 * m;
      const derivatives d = Derivatives<hside>(m, c + o, px + o, pz + o, vx, vy, vz);
      if constexpr (hside)
        Store(out + o, vd * Load(out + o) - vc * (d.a - d.b));
      else
        Store(out + o, vd * Load(out + o) + vc * (d.a - d.b));
    }
  }
}

// The node updates of PmlHFromDifferences / PmlEFromDifferences, 16 nodes at a
// time; split: this side's halves, three floats per node like the field.
template <bool hside>
ROWINLINE void PmlBlocks(const float* c, const float* px, const float* pz, float* out, float* split,
                         int64_t blocks, float ix, float iy, float iz, const pmlfactors& f) {
  const vfloat vx = Splat(ix), vy = Splat(iy), vz = Splat(iz), half = Splat(0.5f);
  const rowfactors r = RowFactors(f);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int m = 0; m < 3; ++m) {
      const int64_t o = 48 * b + 16 * m;
      const vfloat split0 = Load(split + o);
      const derivatives d = Derivatives<hside>(m, c + o, px + o, pz + o, vx, vy, vz);
      const halffactors k = Factors(m, r, f, o);
      const vfloat field = Load(out + o);
      const vfloat first = (field + split0) * half, second = (field - split0) * half;
      vfloat nfirst, nsecond;
      if constexpr (hside) {
        nfirst = k.firstdecay * first + k.firstcurl * d.b;
        nsecond = k.seconddecay * second - k.secondcurl * d.a;
      } else {
        nfirst = k.firstdecay * first - k.firstcurl * d.b;
        nsecond = k.seconddecay * second + k.secondcurl * d.a;
      }
      Store(out + o, nfirst + nsecond);
      Store(split + o, nfirst - nsecond);
    }
  }
}

}  // namespace

// The constant loops stop at 256-bit vectors: their many unaligned loads
// cross cache lines at every 512-bit load, and on processors that run 512-bit
// operations as two halves the narrower clone is faster. The PML and
// dispersive loops, with more arithmetic per load, measure faster at 512 bits.
__attribute__((target_clones("avx2", "default")))
void ConstantBlocksH(const float* c, const float* px, const float* pz, float* h, int64_t blocks, float ix,
                     float iy, float iz, float decay, float curl) {
  ConstantBlocks<true>(c, px, pz, h, blocks, ix, iy, iz, decay, curl);
}

__attribute__((target_clones("avx2", "default")))
void ConstantBlocksE(const float* c, const float* px, const float* pz, float* e, int64_t blocks, float ix,
                     float iy, float iz, float decay, float curl) {
  ConstantBlocks<false>(c, px, pz, e, blocks, ix, iy, iz, decay, curl);
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void PmlBlocksH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t blocks,
                float ix, float iy, float iz, const pmlfactors& f) {
  PmlBlocks<true>(c, px, pz, h, split, blocks, ix, iy, iz, f);
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void PmlBlocksE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t blocks,
                float ix, float iy, float iz, const pmlfactors& f) {
  PmlBlocks<false>(c, px, pz, e, split, blocks, ix, iy, iz, f);
}
