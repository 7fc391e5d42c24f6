// The dispersive row loops at 512 bits, for a side with one pole whose nodes
// hold six floats of pole memory (Pa then Pb, three floats each): the E side
// of a material with one permittivity pole and no permeability poles, or the
// H side of one with one permeability pole only. The field rows go by
// whole-line vectors and lane shifts (widerowvectors.h).
//
// The pole memory runs beside the field: the six floats of node i are pole
// floats 6i .. 6i+5, the three of its field floats 3i .. 3i+2, so the pole
// floats 2b .. 2b+31 (a pole window) belong, up to two floats at each end,
// to the field vector of floats b .. b+15. Each window is loaded once, a
// vector ahead of its field vector, and stored once, a vector behind it:
// its lanes are taken from the loaded windows by lane shifts and two-source
// permutes, and put back from the new states of its own field vector and of
// the ones before and after it. No window is read after it is written.
#include <cstdint>

#include "rowkernels.h"
#include "widerowvectors.h"

using namespace widerows;

namespace {

// The lane tables of a field vector whose lane 0 holds component q.
struct polelanes {
  // Lane l's pole floats Pa (from the 32 floats that start q floats before
  // the window) and Pb (from the 32 that start 3 - q floats into it).
  int32_t gather[16];
  // The window's first and second 16 floats: the lane of this vector's new
  // Pa (index < 16) or Pb (16 and up) for the floats it owns (own masks),
  // and of the neighbour's for the rest (the vector before for the first
  // half, the one after for the second).
  int32_t first[16], firstneighbour[16], second[16], secondneighbour[16];
  uint32_t firstown, secondown;
};

constexpr polelanes MakePoleLanes(int q) {
  polelanes t{};
  for (int l = 0; l < 16; ++l) {
    const int j = (q + l) / 3, k = (q + l) % 3;  // node and component of lane l, from the window's node
    t.gather[l] = 6 * j + k - q;
  }
  for (int p = 0; p < 32; ++p) {
    const int r = 2 * q + p, j = r / 6, within = r % 6;
    const int lane = 3 * j + within % 3 - q;  // field float of pole float p, from the vector's first
    const int32_t source = within < 3 ? 0 : 16;
    const int l = p % 16;
    int32_t& own = p < 16 ? t.first[l] : t.second[l];
    int32_t& neighbour = p < 16 ? t.firstneighbour[l] : t.secondneighbour[l];
    if (lane >= 0 && lane < 16) {
      own = source + lane;
      (p < 16 ? t.firstown : t.secondown) |= 1u << l;
    } else {
      neighbour = source + (lane < 0 ? lane + 16 : lane - 16);
    }
  }
  return t;
}

constexpr polelanes kPoleLanes[3] = {MakePoleLanes(0), MakePoleLanes(1), MakePoleLanes(2)};

WIDEINLINE __m512i Lanes(const int32_t* t) { return _mm512_loadu_si512(t); }

// New pole states of one field vector.
struct polestate {
  __m512 a, b;
};

// Lanes of a window half from the new states of its own vector and of a
// neighbour (`table` and `neighbourtable` of the own vector's phase).
WIDEINLINE __m512 WindowHalf(const polestate& own, const polestate& neighbour, const int32_t* table,
                             const int32_t* neighbourtable, uint32_t ownmask) {
  const __m512 mine = _mm512_permutex2var_ps(own.a, Lanes(table), own.b);
  const __m512 theirs = _mm512_permutex2var_ps(neighbour.a, Lanes(neighbourtable), neighbour.b);
  return _mm512_mask_blend_ps(static_cast<__mmask16>(ownmask), theirs, mine);
}

struct coefficients {
  __m512 k, A, Bv, I, Jc, R, G, curl, rate;
};

template <bool hside>
WIDEINLINE void DispersiveNodes(const float* c, const float* px, const float* pz, float* out, float* poles,
                                int64_t nodes, float ix, float iy, float iz, const dispersivefactors& f,
                                int64_t ahead) {
  const int64_t n = 3 * nodes;
  const inversepitches inv = InversePitches(ix, iy, iz);
  const polecoefficients& s = f.pole[0];
  const coefficients co{_mm512_set1_ps(s.k),  _mm512_set1_ps(s.A), _mm512_set1_ps(s.Bv),
                        _mm512_set1_ps(s.I),  _mm512_set1_ps(s.Jc), _mm512_set1_ps(s.R),
                        _mm512_set1_ps(s.G),  _mm512_set1_ps(f.curl), _mm512_set1_ps(f.rate)};
  readrows<rowstream> rows = ReadRows<rowstream>(c, px, pz, n);
  const window o{out, 0, n}, pw{poles, 0, 2 * n};
  // The loaded windows around the current vector's: the second half of the
  // one before, its own, the one after; and the new states of the vector
  // before (zero before the first: those lanes lie outside the stretch).
  __m512 before1 = _mm512_setzero_ps(), at0 = before1, at1 = before1, next0 = before1, next1 = before1;
  polestate previous{before1, before1};
  bool started = false;
  int64_t lastb = 0;
  int lastq = 0;
  // The pole windows of the next row, about a row's worth of pole memory ahead.
  const int64_t polesahead = 2 * ahead;
  EachVector<hside>(out, n, rows, ahead, [&]<int q, bool whole>(int64_t b) WIDEATTRS {
    const polelanes& t = kPoleLanes[q];
    if (!started) {
      before1 = pw.Load(2 * b - 16);
      at0 = pw.Load(2 * b);
      at1 = pw.Load(2 * b + 16);
    }
    next0 = pw.Load(2 * b + 32);
    next1 = pw.Load(2 * b + 48);
    if (polesahead != 0) {
      __builtin_prefetch(poles + 2 * b + polesahead, 1);
      __builtin_prefetch(poles + 2 * b + 16 + polesahead, 1);
    }
    // Pa from the 32 floats that start q floats before the window, Pb from
    // the 32 that start 3 - q floats into it.
    __m512 pa;
    if constexpr (q == 0)
      pa = _mm512_permutex2var_ps(at0, Lanes(t.gather), at1);
    else
      pa = _mm512_permutex2var_ps(Across<16 - q>(before1, at0), Lanes(t.gather), Across<16 - q>(at0, at1));
    const __m512 pb = _mm512_permutex2var_ps(Across<3 - q>(at0, at1), Lanes(t.gather), Across<3 - q>(at1, next0));
    const derivatives d = Derivatives<hside, q>(rows.c, rows.px, rows.pz, inv);
    __m512 curl = _mm512_sub_ps(d.a, d.b);
    const __m512 term = _mm512_add_ps(pa, _mm512_mul_ps(co.k, _mm512_sub_ps(_mm512_mul_ps(co.A, pa),
                                                                            _mm512_mul_ps(co.Bv, pb))));
    curl = hside ? _mm512_add_ps(curl, term) : _mm512_sub_ps(curl, term);
    const __m512 old = o.Load<whole>(b);
    const __m512 change = _mm512_mul_ps(co.curl, curl);
    const __m512 updated = hside ? _mm512_sub_ps(old, change) : _mm512_add_ps(old, change);
    const __m512 J = _mm512_mul_ps(co.rate, _mm512_sub_ps(updated, old));
    o.Store<whole>(b, updated);
    const polestate now{
        _mm512_add_ps(_mm512_sub_ps(_mm512_mul_ps(co.I, pa), _mm512_mul_ps(co.Jc, pb)), _mm512_mul_ps(co.R, J)),
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(co.I, pb), _mm512_mul_ps(co.Jc, pa)), _mm512_mul_ps(co.G, J))};
    pw.Store(2 * b, WindowHalf(now, previous, t.first, t.firstneighbour, t.firstown));
    if (started) {
      const polelanes& tp = kPoleLanes[(q + 2) % 3];
      pw.Store(2 * b - 16, WindowHalf(previous, now, tp.second, tp.secondneighbour, tp.secondown));
    }
    started = true;
    previous = now;
    before1 = at1;
    at0 = next0;
    at1 = next1;
    lastb = b;
    lastq = q;
  });
  // The last window's second half: its neighbour lanes lie past the stretch.
  const polelanes& t = kPoleLanes[lastq];
  pw.Store(2 * lastb + 16, WindowHalf(previous, previous, t.second, t.secondneighbour, t.secondown));
}

}  // namespace

WIDE void DispersiveNodesE(const float* c, const float* px, const float* pz, float* e, float* poles, int64_t nodes,
                           float ix, float iy, float iz, const dispersivefactors& f, int64_t ahead) {
  DispersiveNodes<false>(c, px, pz, e, poles, nodes, ix, iy, iz, f, ahead);
}

WIDE void DispersiveNodesH(const float* c, const float* px, const float* pz, float* h, float* poles, int64_t nodes,
                           float ix, float iy, float iz, const dispersivefactors& f, int64_t ahead) {
  DispersiveNodes<true>(c, px, pz, h, poles, nodes, ix, iy, iz, f, ahead);
}
