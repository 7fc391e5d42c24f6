#include "sourcerecords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <set>
#include <unordered_set>

#include "gridbudget.h"
#include "gridpoint.h"
#include "sourceupdate.h"

namespace {

// Column-vector arithmetic with the rounding of the engine's kmatrix columns:
// dot products accumulate in order in a float, normalising divides by the length.
float Dot(const vect3r& a, const vect3r& b) {
  float s = 0.0f;
  s += a.x * b.x;
  s += a.y * b.y;
  s += a.z * b.z;
  return s;
}

float Length(const vect3r& a) { return std::sqrt(Dot(a, a)); }

vect3r Cross(const vect3r& a, const vect3r& b) {
  return vect3r{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Divides by the length; a vector of length 0 is left as it is.
vect3r Normalized(const vect3r& a) {
  const float len = Length(a);
  if (len == 0.0f) return a;
  return vect3r{a.x / len, a.y / len, a.z / len};
}

bool Finite(const vect3r& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// Nodes of the absorbing layers, on the grid's faces or inside.
bool IsPmlCode(int32_t code) {
  const int32_t kind = NodeKind(code);
  return kind == NODEKIND_PML || kind == NODEKIND_PML_E_ONLY || kind == NODEKIND_PML_H_ONLY ||
         kind == NODEKIND_PML_NONE;
}

// A node takes a source when it is neither void nor a source already.
bool TakesSource(int32_t code) {
  const int32_t kind = NodeKind(code);
  return kind != NODEKIND_VOID && kind != NODEKIND_SOURCE;
}

// The code a node brings into its slot: constant materials inside the grid
// become their outer-face kind, which the source update knows how to apply.
int32_t BaseCode(int32_t code) {
  if (NodeKind(code) == NODEKIND_CONSTANT)
    return MakeNodeCode(NODEKIND_CONSTANT_FACE, NodeIndex(code));
  return code;
}

// The inverse phase speed of the wave a source node of this base code
// launches, as the source update takes it; the vacuum's where the code
// names no medium of the grid, or one of no finite speed.
double InverseSpeedAt(const simgrid& g, const gridnode& node, int32_t code) {
  const int32_t kind = NodeKind(code), index = NodeIndex(code);
  const bool known = kind <= NODEKIND_CONSTANT_NO_H ? node.data != nullptr
                     : kind >= NODEKIND_ARBITRARY && kind <= NODEKIND_ARBITRARY_BOTH
                         ? g.arbitrary && index < g.narbitrary
                         : g.pmls && index < g.npmls;
  const double invspeed = known ? SourceMedium(g, node, code).invspeed : kInvLightSpeed;
  return std::isfinite(invspeed) && invspeed > 0.0 ? invspeed : kInvLightSpeed;
}

// The real interval [first, last] as whole steps within [0, lastindex],
// widened by one step each way. False when it holds no step.
bool WidenedSteps(double first, double last, int64_t lastindex, int64_t& lo, int64_t& hi) {
  if (!(first <= last)) return false;
  lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(first)) - 1);
  hi = std::min<int64_t>(lastindex, static_cast<int64_t>(std::ceil(last)) + 1);
  return lo <= hi;
}

// The range of integer steps t in [0, last] for which base + t dir may come
// within the grid. The range is generous (float rounding of the points is
// covered by `margin`); every point is tested exactly afterwards. It only
// keeps far-away rows from costing one iteration per sample.
bool StepRange(const double base[3], const double dir[3], const double margin[3], const int32_t n[3],
               int64_t last, int64_t& lo, int64_t& hi) {
  double tlo = 0.0, thi = static_cast<double>(last);
  for (int a = 0; a < 3; ++a) {
    const double low = -1.0 - margin[a];
    const double high = static_cast<double>(n[a]) + margin[a];
    if (dir[a] == 0.0) {
      if (!(base[a] > low && base[a] < high)) return false;
      continue;
    }
    double t1 = (low - base[a]) / dir[a];
    double t2 = (high - base[a]) / dir[a];
    if (t1 > t2) std::swap(t1, t2);
    tlo = std::max(tlo, t1);
    thi = std::min(thi, t2);
  }
  return WidenedSteps(tlo, thi, last, lo, hi);
}

// The rows i in [0, lasti] of the surface o + i u + j w (0 <= j <= lastj)
// that can meet the grid widened by `margin`: the extent along i of the
// polygon those constraints cut from the (i, j) plane, found from its
// corners (every pair of constraint lines that meet inside all the others).
bool RowRange(const double o[3], const double u[3], const double w[3], const double margin[3],
              const int32_t n[3], int64_t lasti, int64_t lastj, int64_t& lo, int64_t& hi) {
  // Constraints a i + b j <= c.
  struct halfplane {
    double a, b, c;
  };
  halfplane h[10];
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    const double low = -1.0 - margin[k], high = static_cast<double>(n[k]) + margin[k];
    h[count++] = {u[k], w[k], high - o[k]};
    h[count++] = {-u[k], -w[k], o[k] - low};
  }
  h[count++] = {-1.0, 0.0, 0.0};
  h[count++] = {1.0, 0.0, static_cast<double>(lasti)};
  h[count++] = {0.0, -1.0, 0.0};
  h[count++] = {0.0, 1.0, static_cast<double>(lastj)};
  double first = INFINITY, last = -INFINITY;
  for (int p = 0; p < count; ++p) {
    for (int q = p + 1; q < count; ++q) {
      const double det = h[p].a * h[q].b - h[p].b * h[q].a;
      if (det == 0.0 || !std::isfinite(det)) continue;
      const double i = (h[p].c * h[q].b - h[p].b * h[q].c) / det;
      const double j = (h[p].a * h[q].c - h[p].c * h[q].a) / det;
      if (!std::isfinite(i) || !std::isfinite(j)) continue;
      bool inside = true;
      for (int r = 0; r < count && inside; ++r) {
        const double value = h[r].a * i + h[r].b * j;
        const double slack = 1e-9 * (std::fabs(h[r].a * i) + std::fabs(h[r].b * j) + std::fabs(h[r].c)) + 1e-9;
        inside = value <= h[r].c + slack;
      }
      if (!inside) continue;
      first = std::min(first, i);
      last = std::max(last, i);
    }
  }
  return WidenedSteps(first, last, lasti, lo, hi);
}

// Number of samples along a vector of length L: ceil(L + 1), at least 1.
int64_t SampleCountAlong(float length) {
  const float n = std::ceil(length + 1.0f);
  if (!(n >= 1.0f)) return 1;
  if (n >= 4.0e18f) return static_cast<int64_t>(4.0e18);
  return static_cast<int64_t>(n);
}

// A surface vector over its length. When the squared length overflows the
// float range the direction comes from double precision: the vector still
// points somewhere, it does not collapse to zero.
vect3r SurfaceDirection(const vect3r& v) {
  if (std::isfinite(Length(v))) return Normalized(v);
  const double x = v.x, y = v.y, z = v.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  return vect3r{static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

// The next step count after i whose float differs from i's. Beyond 2^24
// consecutive counts share a float, so they address the same points; the
// first of them has already done whatever visiting them again could do (a
// node registers its code once and becomes a source once).
int64_t NextDistinctStep(int64_t i) {
  const float fi = static_cast<float>(i);
  if (std::fabs(fi) < 16777216.0f) return i + 1;
  const double up = static_cast<double>(std::nextafter(fi, INFINITY));
  int64_t next = static_cast<int64_t>(0.5 * (static_cast<double>(fi) + up));
  if (next <= i) next = i + 1;
  while (static_cast<float>(next) == fi) ++next;
  return next;
}

// Walks the surface points in order (rows along w inside the loop over u),
// calling visit(node, address) for every point that addresses a node inside
// the grid.
template <typename Visit>
void WalkSurface(const simgrid& g, const vect3r& o, const vect3r& u, const vect3r& w, int64_t n1,
                 int64_t n2, Visit visit) {
  const int32_t n[3] = {g.nnodesx, g.nnodesy, g.nnodesz};
  const double od[3] = {o.x, o.y, o.z};
  const double ud[3] = {u.x, u.y, u.z};
  const double wd[3] = {w.x, w.y, w.z};
  // The margins cover the float rounding of the points that can come near
  // the grid, so they scale with the coordinates there (the origin and the
  // grid), never with the lengths of u and w: a huge vector must not make
  // every row look close.
  double margin[3];
  for (int a = 0; a < 3; ++a) margin[a] = 1.0 + 1e-5 * (2.0 * std::fabs(od[a]) + n[a]);
  int64_t ilo, ihi;
  if (!RowRange(od, ud, wd, margin, n, n1 - 1, n2 - 1, ilo, ihi)) return;
  // Along a zero vector every row (every point of a row) is the same, and a
  // point visited again changes nothing.
  const bool urows = ud[0] != 0.0 || ud[1] != 0.0 || ud[2] != 0.0;
  const bool wsteps = wd[0] != 0.0 || wd[1] != 0.0 || wd[2] != 0.0;
  if (!urows) ihi = ilo;
  for (int64_t i = ilo; i <= ihi; i = NextDistinctStep(i)) {
    const float fi = static_cast<float>(i);
    const vect3r row{o.x + fi * u.x, o.y + fi * u.y, o.z + fi * u.z};
    const double rowd[3] = {row.x, row.y, row.z};
    double rowmargin[3];
    for (int a = 0; a < 3; ++a) rowmargin[a] = 1.0 + 1e-5 * (2.0 * std::fabs(rowd[a]) + n[a]);
    int64_t jlo, jhi;
    if (!StepRange(rowd, wd, rowmargin, n, n2 - 1, jlo, jhi)) continue;
    if (!wsteps) jhi = jlo;
    for (int64_t j = jlo; j <= jhi; j = NextDistinctStep(j)) {
      const float fj = static_cast<float>(j);
      nodeaddress at;
      if (!AddressOf(g, row.x + fj * w.x, row.y + fj * w.y, row.z + fj * w.z, at)) continue;
      visit(g.nodes[at.z][NodeEntry(g, at.x, at.y)], at);
    }
  }
}

}  // namespace

float PulseSpan() { return std::sqrt(80.0f * std::log(10.0f)); }

float DefaultPulseStart(float width, float finaltime) {
  const float d = PulseSpan();
  if (2.0f * d / width > 1.1f * finaltime) return finaltime / 2.0f;
  return 1.1f * d / width;
}

bool SourceVectorsUsable(const vect3r& k, const vect3r& e) {
  if (!Finite(k) || !Finite(e)) return false;
  if (!(Length(k) > 0.0f) || !(Length(e) > 0.0f)) return false;
  const float blen = Length(Cross(Normalized(k), e));
  return blen > 0.0f && std::isfinite(blen);
}

bool Perpendicular(const vect3r& a, const vect3r& b) {
  return std::fabs(Dot(Normalized(a), Normalized(b))) <= 1e-5f;
}

vect3r PropagationDirection(const simsource& prototype, const simgrid& grid) {
  return Normalized(vect3r{prototype.direction[0] / grid.xpitch, prototype.direction[1] / grid.ypitch,
                           prototype.direction[2] / grid.zpitch});
}

vect3r UsedFieldDirection(const simsource& prototype) {
  return vect3r{prototype.edirection[0], prototype.edirection[1], prototype.edirection[2]};
}

uint64_t PulseSampleCount(float firstsample, float last, float samplestep) {
  if (!(last > firstsample)) return 0;
  const float q = std::floor((last - firstsample) / samplestep);
  if (!(q >= 0.0f)) return 0;
  if (q >= 1.8e19f) return UINT64_MAX;
  return static_cast<uint64_t>(q);
}

bool TabulateSourcePulse(const simgrid& grid, simsource& source) {
  return TabulateSourcePulse(grid, source, -0.05f * grid.finaltime, 1.05f * grid.finaltime);
}

bool TabulateSourcePulse(const simgrid& grid, simsource& source, float tablefirst, float tablelast) {
  source.samplestep = grid.tpitch * 0.25f;
  const float a = PulseSpan() * 1.1f / source.width;
  source.firstsample = std::max(source.start - a, tablefirst);
  const float last = std::min(source.start + a, tablelast);
  source.samples = nullptr;
  source.nsamples = 0;

  const uint64_t count = PulseSampleCount(source.firstsample, last, source.samplestep);
  if (count == 0) return true;
  // A table larger than the memory a grid may take is refused before it is
  // allocated and filled (a vanishing width over a long run asks for that).
  if (count > UINT32_MAX || static_cast<double>(count) * sizeof(float) > GridMemoryBudget()) return false;
  auto* samples = static_cast<float*>(std::malloc(static_cast<size_t>(count) * sizeof(float)));
  if (!samples) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(static_cast<double>(source.firstsample) +
                                       static_cast<double>(i) * source.samplestep);
    const float f = t - source.start;
    const float wf = source.width * f;
    const float envelope = std::exp(-0.5f * (wf * wf));
    const float carrier = std::cos(source.centre * f + source.phase);
    samples[i] = envelope * carrier;
  }
  source.samples = samples;
  source.nsamples = static_cast<uint32_t>(count);
  return true;
}

bool MakeSource(const vect3r& k, simsource& prototype, const simgrid& grid, const vect3r& e,
                float centre, float width, float start, float phase) {
  prototype = simsource{};
  prototype.basecode = -1;
  prototype.centre = centre;
  prototype.width = width;
  prototype.start = start;
  prototype.phase = phase;

  const vect3r kunit = Normalized(k);
  const vect3r b = Normalized(Cross(kunit, e));
  const vect3r eunit = Normalized(Cross(b, kunit));
  prototype.direction[0] = kunit.x * grid.xpitch;
  prototype.direction[1] = kunit.y * grid.ypitch;
  prototype.direction[2] = kunit.z * grid.zpitch;
  prototype.edirection[0] = eunit.x;
  prototype.edirection[1] = eunit.y;
  prototype.edirection[2] = eunit.z;
  prototype.hdirection[0] = b.x;
  prototype.hdirection[1] = b.y;
  prototype.hdirection[2] = b.z;
  prototype.facesign[0] = kunit.x / grid.xpitch;
  prototype.facesign[1] = kunit.y / grid.ypitch;
  prototype.facesign[2] = kunit.z / grid.zpitch;

  const bool tabulated = TabulateSourcePulse(grid, prototype);
  prototype.ownership = SOURCE_OWNS_SAMPLES;
  return tabulated;
}

int32_t sourceidlist::Find(int32_t code) const {
  const auto found = ids.find(code);
  return found == ids.end() ? -1 : found->second;
}

void RegisterSourceId(sourceidlist& list, int32_t code) {
  if (list.Find(code) >= 0) return;
  list.ids.emplace(code, static_cast<int32_t>(list.codes.size()));
  list.codes.push_back(code);
}

void CopySourceToSlot(simsource& slot, simsource& prototype, const simgrid& grid,
                      const float normal[3], int32_t code) {
  slot = simsource{};
  slot.basecode = code;
  slot.centre = prototype.centre;
  slot.width = prototype.width;
  slot.start = prototype.start;
  slot.phase = prototype.phase;
  for (int a = 0; a < 3; ++a) {
    slot.direction[a] = prototype.direction[a];
    slot.edirection[a] = prototype.edirection[a];
    slot.hdirection[a] = prototype.hdirection[a];
  }
  slot.facesign[0] = Sign(normal[0]) / grid.xpitch;
  slot.facesign[1] = Sign(normal[1]) / grid.ypitch;
  slot.facesign[2] = Sign(normal[2]) / grid.zpitch;
  slot.nsamples = prototype.nsamples;
  slot.samples = prototype.samples;
  slot.firstsample = prototype.firstsample;
  slot.samplestep = prototype.samplestep;
  if (prototype.ownership == SOURCE_OWNS_SAMPLES) {
    prototype.ownership = SOURCE_SHARES_SAMPLES;
    slot.ownership = SOURCE_OWNS_SAMPLES;
  } else {
    slot.ownership = SOURCE_SHARES_SAMPLES;
  }
}

sourceplacement PutSurfaceSource(const vect3r& origin, simgrid& grid, simsource& prototype,
                                 const vect3r& u, const vect3r& w, int32_t firstslot) {
  sourceplacement result;
  grid.bandmin = prototype.centre - 3.0f * prototype.width;
  grid.bandmax = prototype.centre + 3.0f * prototype.width;
  if (!grid.nodes || !Finite(origin) || !Finite(u) || !Finite(w)) return result;

  const float l1 = Length(u), l2 = Length(w);
  const vect3r unitu = l1 == 0.0f ? vect3r{0.0f, 0.0f, 1.0f} : SurfaceDirection(u);
  const vect3r unitw = l2 == 0.0f ? vect3r{0.0f, 0.0f, 1.0f} : SurfaceDirection(w);
  const int64_t n1 = SampleCountAlong(l1), n2 = SampleCountAlong(l2);
  // The corners of the sampled surface: when one lies off the grid, so do
  // some of its points, and the put does less than the line says.
  const float lastu = static_cast<float>(n1 - 1), lastw = static_cast<float>(n2 - 1);
  vect3r corners[4];
  for (int c = 0; c < 4; ++c) {
    const float fi = (c & 1) ? lastu : 0.0f, fj = (c & 2) ? lastw : 0.0f;
    const vect3r row{origin.x + fi * unitu.x, origin.y + fi * unitu.y, origin.z + fi * unitu.z};
    corners[c] = vect3r{row.x + fj * unitw.x, row.y + fj * unitw.y, row.z + fj * unitw.z};
  }
  const int off = FirstCornerOffGrid(grid, corners, 4);
  result.offgrid = off >= 0;
  if (result.offgrid) result.offgridpoint = corners[off];
  const vect3r normal = Normalized(Cross(unitu, unitw));
  result.normal = normal;
  const float normalf[3] = {normal.x, normal.y, normal.z};
  // The 2D builds inject across x and y only: a normal along z is no normal there.
  result.nonormal = normal.x == 0.0f && normal.y == 0.0f && (ORVANE_DIMS == 2 || normal.z == 0.0f);

  // First pass: the distinct codes of the covered nodes, in order of meeting,
  // and the nodes that earlier puts hold (a node may be met twice).
  sourceidlist ids;
  std::unordered_set<int64_t> held;
  std::set<int32_t> heldslots;
  const int64_t planenodes = static_cast<int64_t>(grid.nnodesx) * grid.nnodesy;
  WalkSurface(grid, origin, unitu, unitw, n1, n2, [&](gridnode& node, const nodeaddress& at) {
    ++result.points;
    if (NodeKind(node.nodecode) == NODEKIND_VOID) ++result.voidpoints;
    if (IsPmlCode(node.nodecode)) ++result.pmlpoints;
    if (NodeKind(node.nodecode) == NODEKIND_SOURCE &&
        held.insert(at.z * planenodes + NodeEntry(grid, at.x, at.y)).second)
      heldslots.insert(NodeIndex(node.nodecode));
    if (TakesSource(node.nodecode)) RegisterSourceId(ids, BaseCode(node.nodecode));
  });
  result.heldnodes = static_cast<int64_t>(held.size());
  result.heldslots.assign(heldslots.begin(), heldslots.end());
  result.count = static_cast<int64_t>(ids.codes.size());
  if (result.count == 0) return result;
  if (static_cast<int64_t>(firstslot) + result.count > MAX_SOURCE_SLOTS) {
    result.toomany = true;
    result.count = 0;
    return result;
  }
  result.slots = static_cast<simsource*>(
      std::calloc(static_cast<size_t>(result.count), sizeof(simsource)));
  if (!result.slots) throw std::bad_alloc();

  // Second pass: each slot is filled once, when its code is first met, so the
  // pulse table's ownership moves exactly once; then the node becomes a source
  // node and keeps its pointer.
  // The source nodes' distances along k tell when the pulse passes them.
  std::vector<uint8_t> filled(ids.codes.size(), 0);
  const double d[3] = {prototype.direction[0], prototype.direction[1], prototype.direction[2]};
  bool first = true;
  WalkSurface(grid, origin, unitu, unitw, n1, n2, [&](gridnode& node, const nodeaddress& at) {
    if (!TakesSource(node.nodecode)) return;
    const int32_t code = BaseCode(node.nodecode);
    const int32_t id = ids.Find(code);
    if (id < 0) return;
    if (!filled[id]) {
      CopySourceToSlot(result.slots[id], prototype, grid, normalf, code);
      filled[id] = 1;
      const double invspeed = InverseSpeedAt(grid, node, code);
      result.leastinvspeed = first ? invspeed : std::min(result.leastinvspeed, invspeed);
      result.greatestinvspeed = first ? invspeed : std::max(result.greatestinvspeed, invspeed);
    }
    node.nodecode = MakeNodeCode(NODEKIND_SOURCE, firstslot + id);
    ++result.sourcenodes;
    const double along = at.x * d[0] + at.y * d[1] + (ORVANE_DIMS == 2 ? 0.0 : at.z * d[2]);
    result.nearest = first ? along : std::min(result.nearest, along);
    result.farthest = first ? along : std::max(result.farthest, along);
    first = false;
  });
  return result;
}
