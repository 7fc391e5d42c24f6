#pragma once
// Helpers of the 512-bit row loops (rowkernelswide.cpp, dispersivewide.cpp):
// every load of the row that is written, and of the rows that are read where
// they share its alignment (as the field planes do), is a whole cache line,
// and each lane's neighbours come from the vectors before and after it by
// lane shifts in registers. So are the x neighbour's where its row sits half
// a line off (rows 8 mod 16 floats long, as with 200 nodes). An unaligned
// 512-bit load crosses a cache line every time; three of them per
// derivative cost more than the arithmetic once the fields stream from
// memory. The first and last vectors of a stretch are masked, so a stretch
// may start and end at any node. Each lane does the operations of the
// per-node functions in the same order.
//
// Everything is always inlined into functions compiled with WIDE.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#define WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw")))
#define WIDEATTRS __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), always_inline))
#define WIDEINLINE inline WIDEATTRS

namespace widerows {
// Lanes l of a vector whose lane 0 is component q (the floats of a row cycle
// through the components of their nodes) that hold component k.
constexpr __mmask16 ComponentLanes(int q, int k) {
  unsigned bits = 0;
  for (int l = 0; l < 16; ++l)
    if ((q + l) % 3 == k) bits |= 1u << l;
  return static_cast<__mmask16>(bits);
}

// Lanes of component k from `a`, the others from `rest`.
template <int q, int k>
WIDEINLINE __m512 Take(__m512 a, __m512 rest) {
  return _mm512_mask_blend_ps(ComponentLanes(q, k), rest, a);
}

// The lane's value from a (component 0), b (component 1) or c (component 2).
template <int q>
WIDEINLINE __m512 Pick(__m512 a, __m512 b, __m512 c) {
  return Take<q, 0>(a, Take<q, 1>(b, c));
}

// Lanes 0 .. k-1 (k clamped to 0 .. 16).
WIDEINLINE uint32_t LowLanes(int64_t k) { return k <= 0 ? 0u : k >= 16 ? 0xffffu : (1u << k) - 1; }

// Lanes l with from <= l < to.
WIDEINLINE __mmask16 LaneRange(int64_t from, int64_t to) {
  return static_cast<__mmask16>(LowLanes(to) & ~LowLanes(from));
}

// Floats lo .. hi-1 around a stretch's first float p, read (and written)
// 16 at a time from float b on; lanes outside lo .. hi-1 are not touched.
// With `whole`, the caller knows floats b .. b+15 to lie inside.
struct window {
  float* p;
  int64_t lo, hi;

  WIDEINLINE bool Whole(int64_t b) const { return b >= lo && b + 16 <= hi; }
  template <bool whole = false>
  WIDEINLINE __m512 Load(int64_t b) const {
    if (whole || Whole(b)) [[likely]]
      return _mm512_loadu_ps(p + b);
    return _mm512_maskz_loadu_ps(LaneRange(lo - b, hi - b), p + b);
  }
  template <bool whole = false>
  WIDEINLINE void Store(int64_t b, __m512 v) const {
    if (whole || Whole(b)) [[likely]]
      _mm512_storeu_ps(p + b, v);
    else
      _mm512_mask_storeu_ps(p + b, LaneRange(lo - b, hi - b), v);
  }
};

// Lanes s .. s+15 of the 32 lanes of `low` then `high` (one lane shift;
// the zero-masking form with every lane kept, as the plain one's undefined
// pass-through draws a false warning from some compilers).
template <int s>
WIDEINLINE __m512 Across(__m512 low, __m512 high) {
  return _mm512_castsi512_ps(
      _mm512_maskz_alignr_epi32(static_cast<__mmask16>(0xffff), _mm512_castps_si512(high), _mm512_castps_si512(low), s));
}

// Lane l of the result is float l + s of the row, from the vectors holding
// floats -16 .. -1, 0 .. 15 and 16 .. 31.
template <int s>
WIDEINLINE __m512 Shifted(__m512 before, __m512 at, __m512 after) {
  if constexpr (s < 0)
    return Across<16 + s>(before, at);
  else
    return Across<s>(at, after);
}

// Three consecutive vectors of a read row, moved along by one each vector.
struct rowstream {
  window w;
  __m512 before, at, after;

  WIDEINLINE void Start(int64_t b) {
    before = w.Load(b - 16);
    at = w.Load(b);
    after = w.Load(b + 16);
  }
  template <bool whole>
  WIDEINLINE void Advance(int64_t b) {  // b: the new `at`
    before = at;
    at = after;
    after = w.Load<whole>(b + 16);
  }
};

// The x neighbour's row where it sits half a cache line off the written one
// (as in planes whose rows are 8 mod 16 floats long): two vectors holding
// floats b-8 .. b+7 and b+8 .. b+23, each a whole line, in place of three
// that would each cross one.
struct halfstream {
  window w;
  __m512 low, high;

  WIDEINLINE void Start(int64_t b) {
    low = w.Load(b - 8);
    high = w.Load(b + 8);
  }
  template <bool whole>
  WIDEINLINE void Advance(int64_t b) {  // b: the new vector
    low = high;
    high = w.Load<whole>(b + 8);
  }
  // Floats b-1 .. b+14 and b+1 .. b+16.
  WIDEINLINE __m512 Minus1() const { return Across<7>(low, high); }
  WIDEINLINE __m512 Plus1() const { return Across<9>(low, high); }
};

// The same two shifts from a stream of three vectors.
WIDEINLINE __m512 Minus1(const rowstream& r) { return Shifted<-1>(r.before, r.at, r.after); }
WIDEINLINE __m512 Plus1(const rowstream& r) { return Shifted<1>(r.before, r.at, r.after); }
WIDEINLINE __m512 Minus1(const halfstream& r) { return r.Minus1(); }
WIDEINLINE __m512 Plus1(const halfstream& r) { return r.Plus1(); }

struct inversepitches {
  __m512 a[3], b[3];  // by the component of lane 0
};

template <int q>
WIDEINLINE void InversePitchesOf(inversepitches& inv, __m512 x, __m512 y, __m512 z) {
  inv.a[q] = Pick<q>(y, z, x);  // a is along y, z, x for components 0, 1, 2
  inv.b[q] = Pick<q>(z, x, y);  // b along z, x, y
}

WIDEINLINE inversepitches InversePitches(float ix, float iy, float iz) {
  const __m512 x = _mm512_set1_ps(ix), y = _mm512_set1_ps(iy), z = _mm512_set1_ps(iz);
  inversepitches inv;
  InversePitchesOf<0>(inv, x, y, z);
  InversePitchesOf<1>(inv, x, y, z);
  InversePitchesOf<2>(inv, x, y, z);
  return inv;
}

struct derivatives {
  __m512 a, b;
};

// The two derivatives of the lanes of the current vectors, as Derivatives in
// rowvectors.h: forward differences on the H side, backward ones on the E
// side; the 2D builds have no z derivatives (those lanes are 0).
template <bool hside, int q, typename XStream>
WIDEINLINE derivatives Derivatives(const rowstream& c, const XStream& px, const rowstream& pz,
                                   const inversepitches& inv) {
  const __m512 cm1 = Shifted<-1>(c.before, c.at, c.after), cp1 = Shifted<1>(c.before, c.at, c.after);
#if ORVANE_DIMS == 3
  const __m512 zm1 = Shifted<-1>(pz.before, pz.at, pz.after), zp1 = Shifted<1>(pz.before, pz.at, pz.after);
#else
  (void)pz;
  const __m512 zm1 = cm1, zp1 = cp1;  // lanes replaced by 0 below
#endif
  const __m512 xm1 = Minus1(px), xp1 = Plus1(px);
  const __m512 cp2 = Shifted<2>(c.before, c.at, c.after), cm2 = Shifted<-2>(c.before, c.at, c.after);
  __m512 a, b;
  if constexpr (hside) {
    const __m512 cp5 = Shifted<5>(c.before, c.at, c.after);
    a = _mm512_mul_ps(_mm512_sub_ps(Pick<q>(cp5, zm1, xm1), Take<q, 0>(cp2, cm1)), inv.a[q]);
    b = _mm512_mul_ps(_mm512_sub_ps(Pick<q>(zp1, xp1, cp1), Take<q, 2>(cm2, cp1)), inv.b[q]);
  } else {
    const __m512 cm5 = Shifted<-5>(c.before, c.at, c.after);
    a = _mm512_mul_ps(_mm512_sub_ps(Take<q, 0>(cp2, cm1), Pick<q>(cm1, zm1, xm1)), inv.a[q]);
    b = _mm512_mul_ps(_mm512_sub_ps(Take<q, 2>(cm2, cp1), Pick<q>(zp1, xp1, cm5)), inv.b[q]);
  }
#if ORVANE_DIMS != 3
  const __m512 zero = _mm512_setzero_ps();
  a = Take<q, 1>(zero, a);
  b = Take<q, 0>(zero, b);
#endif
  return {a, b};
}

// The read rows of a stretch of n floats: the lanes read up to five floats
// before and after the ones they update.
template <typename XStream>
struct readrows {
  rowstream c;
  XStream px;
  rowstream pz;
};

template <typename XStream>
WIDEINLINE readrows<XStream> ReadRows(const float* c, const float* px, const float* pz, int64_t n) {
  readrows<XStream> r;
  r.c.w = {const_cast<float*>(c), -5, n + 5};
  r.px.w = {const_cast<float*>(px), -1, n + 1};
#if ORVANE_DIMS == 3
  r.pz.w = {const_cast<float*>(pz), -1, n + 1};
#else
  (void)pz;
  r.pz.w = {const_cast<float*>(c), 0, 0};  // never read
#endif
  return r;
}

// Runs the vectors b = from, from + 16, .. below `to` (see EachVector), all
// of whose loads and stores lie inside their windows if `whole`; answers
// the vector after the last one run.
template <bool hside, bool whole, typename Rows, typename Vector>
WIDEINLINE int64_t VectorSpan(const float* out, Rows& rows, int64_t ahead, int64_t from, int64_t to,
                              Vector&& vector) {
  auto step = [&]<int q>(int64_t b) WIDEATTRS {
    if (ahead != 0) {
      if constexpr (hside) {
        __builtin_prefetch(rows.px.w.p + b + ahead);
        __builtin_prefetch(out + b + ahead, 1);
      }
#if ORVANE_DIMS == 3
      __builtin_prefetch(rows.pz.w.p + b + ahead);
#endif
    }
    vector.template operator()<q, whole>(b);
    rows.c.template Advance<whole>(b + 16);
    rows.px.template Advance<whole>(b + 16);
#if ORVANE_DIMS == 3
    rows.pz.template Advance<whole>(b + 16);
#endif
  };
  auto loop = [&]<int q0>() WIDEATTRS {
    for (int64_t b = from; b < to; b += 48) {
      step.template operator()<q0>(b);
      if (b + 16 >= to) break;
      step.template operator()<(q0 + 1) % 3>(b + 16);
      if (b + 32 >= to) break;
      step.template operator()<(q0 + 2) % 3>(b + 32);
    }
  };
  switch ((from % 3 + 3) % 3) {  // lane 0 of vector b holds component b mod 3
    case 0: loop.template operator()<0>(); break;
    case 1: loop.template operator()<1>(); break;
    default: loop.template operator()<2>(); break;
  }
  return to > from ? from + 16 * ((to - from + 15) / 16) : from;
}

// Runs `vector.template operator()<q, whole>(b)` over the vectors of a
// stretch of n floats written at `out`, from the one holding its first
// float, vector b holding floats b .. b+15 (b is a multiple of 16 less the
// misalignment of `out`), lane 0 of component q = b mod 3; the read rows
// advance with it. The vectors whose loads and stores all lie inside their
// windows (all but a few at each end) run with `whole`, in a loop apart
// that tests no window.
//
// With `ahead` (floats to the same node of the row the walk updates next on
// this side; 0 for none), each vector asks for the lines of that row which
// no row before it brings into the cache: on the H side the next x row of
// the read plane and of the written one, on both sides the next row of the
// z neighbour's plane. With its compute halved, a single worker waited for
// those lines as often as it computed.
template <bool hside, typename Rows, typename Vector>
WIDEINLINE void EachVector(const float* out, int64_t n, Rows& rows, int64_t ahead, Vector&& vector) {
  const int64_t first = -static_cast<int64_t>((reinterpret_cast<uintptr_t>(out) / sizeof(float)) % 16);
  rows.c.Start(first);
  rows.px.Start(first);
#if ORVANE_DIMS == 3
  rows.pz.Start(first);
#endif
  // Whole vectors: b >= 0 for the written row, and the read rows' loads
  // after them (floats up to b + 47, inside the x and z rows' windows that
  // end one float past the stretch) inside theirs.
  const int64_t wholefrom = first < 0 ? first + 16 : first;
  const int64_t wholeto = n + 1 - 48 >= wholefrom ? wholefrom + 16 * ((n + 1 - 48 - wholefrom) / 16 + 1) : wholefrom;
  int64_t b = VectorSpan<hside, false>(out, rows, ahead, first, std::min(wholefrom, n), vector);
  b = VectorSpan<hside, true>(out, rows, ahead, b, wholeto, vector);
  VectorSpan<hside, false>(out, rows, ahead, b, n, vector);
}

// Runs `body.template operator()<XStream>()` with the stream type of the x
// neighbour's row: half a line off the written row, or any other way.
template <typename Body>
WIDEINLINE void WithXStream(const float* px, const float* out, Body&& body) {
  if (((reinterpret_cast<uintptr_t>(px) - reinterpret_cast<uintptr_t>(out)) / sizeof(float)) % 16 == 8)
    body.template operator()<halfstream>();
  else
    body.template operator()<rowstream>();
}

}  // namespace widerows
