// The constant and PML row loops at 512 bits on processors that have them
// (rowkernels.h), on the whole-line vectors and lane shifts of
// widerowvectors.h.
//
// Each lane does exactly the operations of the 256-bit loops and of the
// per-node functions, in the same order. The first and last vectors of a
// stretch read and write only the floats of the stretch (and of its reading
// window): the rest of their lanes is masked, so a stretch may start and end
// at any node and share its cache lines with stretches that other workers
// update at the same time.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "rowkernels.h"
#include "widerowvectors.h"

using namespace widerows;

namespace {

template <bool hside>
WIDEINLINE void ConstantNodes(const float* c, const float* px, const float* pz, float* out, int64_t nodes,
                              float ix, float iy, float iz, float decay, float curl, int64_t ahead) {
  const int64_t n = 3 * nodes;
  const inversepitches inv = InversePitches(ix, iy, iz);
  const __m512 vd = _mm512_set1_ps(decay), vc = _mm512_set1_ps(curl);
  const window o{out, 0, n};
  WithXStream(px, out, [&]<typename XStream>() WIDEATTRS {
    readrows<XStream> rows = ReadRows<XStream>(c, px, pz, n);
    EachVector<hside>(out, n, rows, ahead, [&]<int q, bool whole>(int64_t b) WIDEATTRS {
      const derivatives d = Derivatives<hside, q>(rows.c, rows.px, rows.pz, inv);
      const __m512 old = o.Load<whole>(b), curlterm = _mm512_mul_ps(vc, _mm512_sub_ps(d.a, d.b));
      const __m512 decayed = _mm512_mul_ps(vd, old);
      o.Store<whole>(b, hside ? _mm512_sub_ps(decayed, curlterm) : _mm512_add_ps(decayed, curlterm));
    });
  });
}

// The x and z split factors of the lanes by the component of lane 0 (see
// rowfactors in rowkernels.cpp).
struct rowfactors {
  __m512 firstdecay[3], firstcurl[3], seconddecay[3], secondcurl[3];
};

template <int q>
WIDEINLINE void RowFactorsOf(rowfactors& r, __m512 xd, __m512 xc, __m512 zd, __m512 zc) {
  r.firstdecay[q] = Pick<q>(zd, xd, xd);  // component 2 takes y
  r.firstcurl[q] = Pick<q>(zc, xc, xc);
  r.seconddecay[q] = Pick<q>(zd, zd, xd);  // component 0 takes y
  r.secondcurl[q] = Pick<q>(zc, zc, xc);
}

// With the y factors the same for every node, the lanes that take them
// (component 2 of the first half, component 0 of the second) get them here.
template <int q>
WIDEINLINE void TakeUniformY(rowfactors& r, __m512 yd, __m512 yc) {
  r.firstdecay[q] = Take<q, 2>(yd, r.firstdecay[q]);
  r.firstcurl[q] = Take<q, 2>(yc, r.firstcurl[q]);
  r.seconddecay[q] = Take<q, 0>(yd, r.seconddecay[q]);
  r.secondcurl[q] = Take<q, 0>(yc, r.secondcurl[q]);
}

template <bool hside>
WIDEINLINE void PmlNodes(const float* c, const float* px, const float* pz, float* out, float* split,
                         int64_t nodes, float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  const int64_t n = 3 * nodes;
  const bool yuniform = f.yuniform;
  const inversepitches inv = InversePitches(ix, iy, iz);
  rowfactors r;
  {
    const __m512 xd = _mm512_set1_ps(f.xhalfdecay), xc = _mm512_set1_ps(f.xcurl);
    const __m512 zd = _mm512_set1_ps(f.zhalfdecay), zc = _mm512_set1_ps(f.zcurl);
    RowFactorsOf<0>(r, xd, xc, zd, zc);
    RowFactorsOf<1>(r, xd, xc, zd, zc);
    RowFactorsOf<2>(r, xd, xc, zd, zc);
    if (yuniform) {
      const __m512 yd = _mm512_set1_ps(f.yhalfdecay[0]), yc = _mm512_set1_ps(f.ycurl[0]);
      TakeUniformY<0>(r, yd, yc);
      TakeUniformY<1>(r, yd, yc);
      TakeUniformY<2>(r, yd, yc);
    }
  }
  const window o{out, 0, n}, s{split, 0, n};
  const window yd{const_cast<float*>(f.yhalfdecay), 0, n}, yc{const_cast<float*>(f.ycurl), 0, n};
  WithXStream(px, out, [&]<typename XStream>() WIDEATTRS {
    readrows<XStream> rows = ReadRows<XStream>(c, px, pz, n);
    EachVector<hside>(out, n, rows, ahead, [&]<int q, bool whole>(int64_t b) WIDEATTRS {
      const __m512 split0 = s.Load<whole>(b);
      const derivatives d = Derivatives<hside, q>(rows.c, rows.px, rows.pz, inv);
      __m512 firstdecay = r.firstdecay[q], firstcurl = r.firstcurl[q];
      __m512 seconddecay = r.seconddecay[q], secondcurl = r.secondcurl[q];
      // (A test per vector rather than a second copy of the loops: the
      // branch always goes the same way, and the sanitizer build compiles
      // each copy of these loops for minutes.)
      if (!yuniform) {
        const __m512 ydecay = yd.Load<whole>(b), ycurl = yc.Load<whole>(b);
        firstdecay = Take<q, 2>(ydecay, firstdecay);
        firstcurl = Take<q, 2>(ycurl, firstcurl);
        seconddecay = Take<q, 0>(ydecay, seconddecay);
        secondcurl = Take<q, 0>(ycurl, secondcurl);
      }
      const __m512 field = o.Load<whole>(b);
      // Twice the halves; the decay factors are halved.
      const __m512 first = _mm512_add_ps(field, split0), second = _mm512_sub_ps(field, split0);
      const __m512 firstdecayed = _mm512_mul_ps(firstdecay, first), firstdriven = _mm512_mul_ps(firstcurl, d.b);
      const __m512 seconddecayed = _mm512_mul_ps(seconddecay, second), seconddriven = _mm512_mul_ps(secondcurl, d.a);
      __m512 nfirst, nsecond;
      if constexpr (hside) {
        nfirst = _mm512_add_ps(firstdecayed, firstdriven);
        nsecond = _mm512_sub_ps(seconddecayed, seconddriven);
      } else {
        nfirst = _mm512_sub_ps(firstdecayed, firstdriven);
        nsecond = _mm512_add_ps(seconddecayed, seconddriven);
      }
      o.Store<whole>(b, _mm512_add_ps(nfirst, nsecond));
      s.Store<whole>(b, _mm512_sub_ps(nfirst, nsecond));
    });
  });
}

}  // namespace

namespace {

bool ProcessorHasWideLoops() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

}  // namespace

std::atomic<bool> gWideRowLoops{ProcessorHasWideLoops()};

bool UseWideRowLoops(bool on) {
  gWideRowLoops.store(on && ProcessorHasWideLoops(), std::memory_order_relaxed);
  return WideRowLoops();
}

WIDE void ConstantNodesH(const float* c, const float* px, const float* pz, float* h, int64_t nodes, float ix,
                         float iy, float iz, float decay, float curl, int64_t ahead) {
  ConstantNodes<true>(c, px, pz, h, nodes, ix, iy, iz, decay, curl, ahead);
}

WIDE void ConstantNodesE(const float* c, const float* px, const float* pz, float* e, int64_t nodes, float ix,
                         float iy, float iz, float decay, float curl, int64_t ahead) {
  ConstantNodes<false>(c, px, pz, e, nodes, ix, iy, iz, decay, curl, ahead);
}

WIDE void PmlNodesH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t nodes,
                    float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  PmlNodes<true>(c, px, pz, h, split, nodes, ix, iy, iz, f, ahead);
}

WIDE void PmlNodesE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t nodes,
                    float ix, float iy, float iz, const pmlfactors& f, int64_t ahead) {
  PmlNodes<false>(c, px, pz, e, split, nodes, ix, iy, iz, f, ahead);
}
