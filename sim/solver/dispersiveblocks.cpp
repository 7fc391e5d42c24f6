#include "rowkernels.h"
#include "rowvectors.h"
#include "targetclones.h"

using namespace rowvec;

namespace {

// Lanes of a block of 16 records of six floats (96 floats, six vectors), the
// pole memory of a material with one pole: lane j (node j / 3, component
// j % 3) of the second half (Pb) is float 6 (j / 3) + 3 + j % 3, of the first
// half (Pa) 6 (j / 3) + j % 3. Each vector of 16 lanes is gathered from three
// consecutive memory vectors starting at `first`, with two two-source
// shuffles, and scattered back the same way.
struct recordlanes {
  int32_t first[3];         // first memory vector of lane vector m
  int32_t gather1[3][16];   // lanes from memory vectors first, first + 1
  int32_t gather2[3][16];   // then the rest from memory vector first + 2
  int32_t lastlane[6];      // first lane vector feeding memory vector q
  int32_t scatter1[6][16];  // memory vector q with lane vector lastlane
  int32_t scatter2[6][16];  // then with lane vector lastlane + 1
};

constexpr recordlanes MakeRecordLanes(int32_t offset) {
  recordlanes t{};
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

inline constexpr recordlanes kSecondHalf = MakeRecordLanes(3);
inline constexpr recordlanes kFirstHalf = MakeRecordLanes(0);

// Lane l of the result is lane mask[l] of a (below 16) or of b (16 and up).
// Clang, which builds the compiler fuzzer, has no two-vector shuffle with a
// run-time mask: there the lanes are picked one by one.
ROWINLINE vfloat Shuffle(vfloat a, vfloat b, vint mask) {
#if defined(__clang__)
  vfloat r;
  for (int l = 0; l < 16; ++l) {
    const int32_t i = mask[l] & 31;
    r[l] = i < 16 ? a[i] : b[i - 16];
  }
  return r;
#else
  return __builtin_shuffle(a, b, mask);
#endif
}

// Both halves of a block of records: one set of loads for the gather; the
// scatter builds each memory vector from the two halves' lanes alone (every
// float of a record belongs to one of them), with no loads.
ROWINLINE void GatherRecords(const float* records, vfloat first[3], vfloat second[3]) {
  vfloat mem[6];
  for (int q = 0; q < 6; ++q) mem[q] = LoadW<16>(records + 16 * q);
  for (int half = 0; half < 2; ++half) {
    const recordlanes& t = half == 0 ? kFirstHalf : kSecondHalf;
    vfloat* out = half == 0 ? first : second;
    for (int m = 0; m < 3; ++m) {
      const int b = t.first[m];
      const vfloat pair = Shuffle(mem[b], mem[b + 1], LoadMask(t.gather1[m]));
      out[m] = Shuffle(pair, mem[b + 2], LoadMask(t.gather2[m]));
    }
  }
}

ROWINLINE void ScatterRecords(float* records, const vfloat first[3], const vfloat second[3]) {
  for (int q = 0; q < 6; ++q) {
    vfloat v = second[kSecondHalf.lastlane[q]];
    for (int half = 1; half >= 0; --half) {
      const recordlanes& t = half == 0 ? kFirstHalf : kSecondHalf;
      const vfloat* in = half == 0 ? first : second;
      const int m = t.lastlane[q];
      v = Shuffle(v, in[m], LoadMask(t.scatter1[q]));
      v = Shuffle(v, in[m + 1], LoadMask(t.scatter2[q]));
    }
    StoreW<16>(records + 16 * q, v);
  }
}

// Pole states as lanes: lane j of vector m belongs to component (16m + j) % 3
// of node (16m + j) / 3 and comes from float `at` + component of that node's
// memory, gathered through a small lane buffer (any stride).
ROWINLINE void GatherPoleLanes(const float* memory, int32_t stride, int32_t at, vfloat out[3]) {
  float lanes[48];
  for (int n = 0; n < 16; ++n)
    for (int k = 0; k < 3; ++k) lanes[3 * n + k] = memory[n * stride + at + k];
  for (int m = 0; m < 3; ++m) out[m] = LoadW<16>(lanes + 16 * m);
}

ROWINLINE void ScatterPoleLanes(float* memory, int32_t stride, int32_t at, const vfloat in[3]) {
  float lanes[48];
  for (int m = 0; m < 3; ++m) StoreW<16>(lanes + 16 * m, in[m]);
  for (int n = 0; n < 16; ++n)
    for (int k = 0; k < 3; ++k) memory[n * stride + at + k] = lanes[3 * n + k];
}

struct polelanes {
  vfloat k, A, Bv, I, Jc, R, G;
};

// Vector m of a block: the field of its 16 lanes and their pole states pa,
// pb (lane vectors m of each pole).
template <bool hside, int npoles, int m>
ROWINLINE void DispersiveVector(const float* c, const float* px, const float* pz, float* out,
                                const inversepitches<16>& inv, vfloat vcurl, vfloat vrate, const polelanes* q,
                                vfloat (&pa)[npoles][3], vfloat (&pb)[npoles][3]) {
  const int o = 16 * m;
  const derivatives<16> d = Derivatives<16, hside, m>(c, px, pz, inv);
  vfloat curl = d.a - d.b;
  for (int p = 0; p < npoles; ++p) {
    const vfloat term = pa[p][m] + q[p].k * (q[p].A * pa[p][m] - q[p].Bv * pb[p][m]);
    curl = hside ? curl + term : curl - term;
  }
  const vfloat old = LoadW<16>(out + o);
  const vfloat updated = hside ? old - vcurl * curl : old + vcurl * curl;
  const vfloat J = vrate * (updated - old);
  StoreW<16>(out + o, updated);
  for (int p = 0; p < npoles; ++p) {
    const vfloat a = pa[p][m], s = pb[p][m];
    pa[p][m] = q[p].I * a - q[p].Jc * s + q[p].R * J;
    pb[p][m] = q[p].I * s + q[p].Jc * a + q[p].G * J;
  }
}

// The node updates of DispersiveEFromDifferences / DispersiveHFromDifferences,
// 16 nodes at a time, operation for operation, for a side with `npoles`
// poles (a compile-time count, so that the pole states stay in registers).
template <bool hside, int npoles, bool sixfloats>
ROWINLINE void DispersiveBlocks(const float* c, const float* px, const float* pz, float* out, float* poles,
                                int64_t blocks, float ix, float iy, float iz, const dispersivefactors& f) {
  const inversepitches<16> inv = InversePitches<16>(ix, iy, iz);
  const vfloat vcurl = SplatW<16>(f.curl), vrate = SplatW<16>(f.rate);
  polelanes q[npoles];
  for (int p = 0; p < npoles; ++p) {
    const polecoefficients& s = f.pole[p];
    q[p] = {SplatW<16>(s.k),  SplatW<16>(s.A), SplatW<16>(s.Bv), SplatW<16>(s.I),
            SplatW<16>(s.Jc), SplatW<16>(s.R), SplatW<16>(s.G)};
  }
  for (int64_t b = 0; b < blocks; ++b) {
    float* memory = poles + 16 * static_cast<int64_t>(f.stride) * b;
    vfloat pa[npoles][3], pb[npoles][3];
    if constexpr (sixfloats) {
      GatherRecords(memory, pa[0], pb[0]);
    } else {
      for (int p = 0; p < npoles; ++p) {
        GatherPoleLanes(memory, f.stride, f.first + 3 * p, pa[p]);
        GatherPoleLanes(memory, f.stride, f.first + 3 * (npoles + p), pb[p]);
      }
    }
    const int64_t o = 48 * b;
    DispersiveVector<hside, npoles, 0>(c + o, px + o, pz + o, out + o, inv, vcurl, vrate, q, pa, pb);
    DispersiveVector<hside, npoles, 1>(c + o, px + o, pz + o, out + o, inv, vcurl, vrate, q, pa, pb);
    DispersiveVector<hside, npoles, 2>(c + o, px + o, pz + o, out + o, inv, vcurl, vrate, q, pa, pb);
    if constexpr (sixfloats) {
      ScatterRecords(memory, pa[0], pb[0]);
    } else {
      for (int p = 0; p < npoles; ++p) {
        ScatterPoleLanes(memory, f.stride, f.first + 3 * p, pa[p]);
        ScatterPoleLanes(memory, f.stride, f.first + 3 * (npoles + p), pb[p]);
      }
    }
  }
}

template <bool hside>
ROWINLINE void DispersiveBlocksOf(const float* c, const float* px, const float* pz, float* out, float* poles,
                                  int64_t blocks, float ix, float iy, float iz, const dispersivefactors& f) {
  static_assert(kRowPoles == 4, "one case per pole count");
  switch (f.npoles) {
    case 1:
      // Six floats per node: one pole on the whole material.
      if (f.stride == 6)
        DispersiveBlocks<hside, 1, true>(c, px, pz, out, poles, blocks, ix, iy, iz, f);
      else
        DispersiveBlocks<hside, 1, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f);
      return;
    case 2: DispersiveBlocks<hside, 2, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f); return;
    case 3: DispersiveBlocks<hside, 3, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f); return;
    case 4: DispersiveBlocks<hside, 4, false>(c, px, pz, out, poles, blocks, ix, iy, iz, f); return;
    default: return;  // the plan gives these loops only sides with 1 to kRowPoles poles
  }
}

}  // namespace

// The clones stay inside this file, called through plain functions: clang
// gives a cloned function's outside callers no symbol of its plain name.
namespace {

ORVANE_TARGET_CLONES("avx512f", "avx2", "default")
void DispersiveBlocksEClones(const float* c, const float* px, const float* pz, float* e, float* poles,
                             int64_t blocks, float ix, float iy, float iz, const dispersivefactors& f) {
  DispersiveBlocksOf<false>(c, px, pz, e, poles, blocks, ix, iy, iz, f);
}

ORVANE_TARGET_CLONES("avx512f", "avx2", "default")
void DispersiveBlocksHClones(const float* c, const float* px, const float* pz, float* h, float* poles,
                             int64_t blocks, float ix, float iy, float iz, const dispersivefactors& f) {
  DispersiveBlocksOf<true>(c, px, pz, h, poles, blocks, ix, iy, iz, f);
}

}  // namespace

void DispersiveBlocksE(const float* c, const float* px, const float* pz, float* e, float* poles, int64_t blocks,
                       float ix, float iy, float iz, const dispersivefactors& f) {
  DispersiveBlocksEClones(c, px, pz, e, poles, blocks, ix, iy, iz, f);
}

void DispersiveBlocksH(const float* c, const float* px, const float* pz, float* h, float* poles, int64_t blocks,
                       float ix, float iy, float iz, const dispersivefactors& f) {
  DispersiveBlocksHClones(c, px, pz, h, poles, blocks, ix, iy, iz, f);
}
