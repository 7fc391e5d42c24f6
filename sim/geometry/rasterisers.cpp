#include "rasterisers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kmatrix.h"
#include "paintwork.h"
#include "runningsum.h"
#include "simgrid.h"

void ChangeNodeMaterial(int32_t oldcode, simgrid& grid, int32_t newcode) {
    if (IsArbitraryCode(oldcode)) {
        const int32_t index = NodeIndex(oldcode);
        if (index < grid.narbitrary) grid.arbitrary[index].nnodes -= 1;
    }
    if (IsArbitraryCode(newcode)) {
        const int32_t index = NodeIndex(newcode);
        if (index < grid.narbitrary) grid.arbitrary[index].nnodes += 1;
    }
}

simmaterial* MaterialOfCode(const simgrid& grid, int32_t code) {
    if (code >= 0 && code <= 0xFFFF && code < grid.nmaterials && grid.materials != nullptr)
        return &grid.materials[code];
    return nullptr;
}

namespace {

// The recording that node writes go to instead of the grid; null when they
// reach the grid. One compilation at a time runs on a thread.
thread_local paintrecording* activerecording = nullptr;
thread_local int64_t nodewrites = 0;

uint64_t MixBits(uint64_t v) {
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

int32_t Clamped(int32_t index, int32_t n) { return index < 0 ? -1 : index > n ? n : index; }

}  // namespace

paintrecording::paintrecording() : outer(activerecording) { activerecording = this; }

paintrecording::~paintrecording() { activerecording = outer; }

void paintrecording::Add(uint64_t value) {
    digest.first = MixBits(digest.first ^ value) + digest.count;
    digest.second = (digest.second ^ value) * 0x100000001B3ull + MixBits(digest.count);
    digest.count += 1;
}

int64_t NodeWriteCount() { return nodewrites; }

void MarkPaintRecording(uint64_t value) {
    if (activerecording != nullptr) activerecording->Add(MixBits(value) ^ 0x5A5A5A5A5A5A5A5Aull);
}

void WriteNodeAt(simgrid& grid, simmaterial* material, int32_t code, int32_t x, int32_t y,
                 int32_t z) {
    if (activerecording != nullptr) {
        AddPaintWork(2);  // noting a write costs about two samples more
        // Outside nodes are noted by side (clamped), so that two placements
        // noting the same writes have every sample on the same node or on
        // the same side of the grid.
        const uint64_t place = (static_cast<uint64_t>(static_cast<uint32_t>(Clamped(x, grid.nnodesx))) << 32) ^
                               (static_cast<uint64_t>(static_cast<uint32_t>(Clamped(y, grid.nnodesy))) << 16) ^
                               static_cast<uint32_t>(Clamped(z, grid.nnodesz));
        activerecording->Add(place);
        activerecording->Add(static_cast<uint32_t>(code));
        return;
    }
    if (x < 0 || x >= grid.nnodesx || y < 0 || y >= grid.nnodesy || z < 0 || z >= grid.nnodesz)
        return;
    if (grid.nodes == nullptr || grid.nodes[z] == nullptr) return;
    gridnode& node = grid.nodes[z][NodeEntry(grid, x, y)];
    ++nodewrites;
    ChangeNodeMaterial(node.nodecode, grid, code);
    node.nodecode = code;
    node.data = material;
}

namespace {

// Node index of a coordinate along an axis of n nodes; -1 below the grid,
// n above it, -2 for NaN. Done in floats so that huge values never overflow.
int32_t NodeIndexOf(float coordinate, int32_t n) {
    const float index = std::floor(coordinate);
    if (index != index) return -2;
    if (index < 0.0f) return -1;
    if (index >= static_cast<float>(n)) return n;
    return static_cast<int32_t>(index);
}

struct unitedge {
    vect3r direction;
    float length;
};

// Euclidean length in single precision; when the squares overflow to
// infinity (or underflow to 0) the length comes from double precision, so a
// huge vector keeps its direction instead of collapsing to the zero vector.
struct measuredvector {
    vect3r direction;  // the vector over its length; the vector itself for length 0
    float length;
};

measuredvector Measure(const vect3r& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (std::isfinite(length) && (length != 0.0f || (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f))) {
        if (length == 0.0f) return {v, 0.0f};
        return {vect3r{v.x / length, v.y / length, v.z / length}, length};
    }
    const double x = v.x, y = v.y, z = v.z;
    const double wide = std::sqrt(x * x + y * y + z * z);
    if (!(wide > 0.0) || !std::isfinite(wide)) return {v, length};  // NaN stays NaN
    return {vect3r{static_cast<float>(x / wide), static_cast<float>(y / wide),
                   static_cast<float>(z / wide)},
            static_cast<float>(wide)};
}

// An edge of length 0 becomes the unit z vector of length 1.
unitedge UnitEdge(const vect3r& edge) {
    const measuredvector m = Measure(edge);
    if (m.length == 0.0f) return {vect3r{0.0f, 0.0f, 1.0f}, 1.0f};
    return {m.direction, m.length};
}

// Steps a float loop counter, one unit of painting work (paintwork.h): every
// loop of the painters steps this way. Answers false once the step no
// longer changes the counter (a huge shape): the loop would otherwise never
// end; and once the budget of painting work is overrun.
bool Advance(float& counter, float step) {
    AddPaintWork(1);
    if (PaintWorkOverrun()) return false;
    const float next = counter + step;
    if (next == counter) return false;
    counter = next;
    return true;
}

void AddScaled(vect3r& p, const vect3r& v, float s) {
    p.x += s * v.x;
    p.y += s * v.y;
    p.z += s * v.z;
}

// Skips of up to this many steps repeat the running sums one step at a time,
// so the samples are exactly those of the plain walk; longer skips (a shape
// reaching far beyond the grid) place the counter, and the point, directly,
// which differs from the running sums by their rounding only. Either way a
// shape costs what its part near the grid costs.
constexpr double kExactSkip = 65536.0;

// Where a long skip of `steps` steps from t lands: in the last step before
// `target`. Far from zero the double sum keeps only about 16 digits: a
// counter starting 1e30 units away (a disc of that radius) would land some
// 1e14 units from the target, past the grid or far short of it, and a shape
// would paint the grid or not by the luck of that rounding. Such a landing
// is placed at the target.
double LongSkip(float t, float step, double steps, double target) {
    const double moved = static_cast<double>(t) + steps * step;
    if (moved >= target - 2.0 * step && moved <= target + step) return moved;
    return target;
}

// Moves the counter t, stepping by `step`, forward to the last step before
// `target`.
void SkipCounter(float& t, float step, double target) {
    const double steps = std::floor((target - static_cast<double>(t)) / step);
    if (!(steps >= 1.0)) return;
    if (steps <= kExactSkip) {
        for (double k = 0; k < steps; ++k)
            if (!Advance(t, step)) return;
        return;
    }
    t = static_cast<float>(LongSkip(t, step, steps, target));
}

// The same for a counter t that carries a running point p = start + t d.
void SkipSample(float& t, vect3r& p, const vect3r& start, const vect3r& d, float step,
                double target) {
    const double steps = std::floor((target - static_cast<double>(t)) / step);
    if (!(steps >= 1.0)) return;
    if (steps <= kExactSkip) {
        for (double k = 0; k < steps; ++k) {
            AddScaled(p, d, step);
            if (!Advance(t, step)) return;
        }
        return;
    }
    const double moved = LongSkip(t, step, steps, target);
    t = static_cast<float>(moved);
    p = vect3r{static_cast<float>(start.x + moved * d.x), static_cast<float>(start.y + moved * d.y),
               static_cast<float>(start.z + moved * d.z)};
}

// Shapes much larger than the grid would spend almost all their samples
// outside it. Samples outside are dropped, so whole rows, discs and faces
// whose samples cannot reach the grid are skipped; the samples that are
// taken, and so the nodes written, stay exactly the same. The grid's box is
// widened by a margin that covers the rounding of the running sums.
constexpr double kReachMargin = 2.0;

struct reachbox {
    double lo[3];
    double hi[3];
};

reachbox ReachBox(const simgrid& grid) {
    return {{-kReachMargin, -kReachMargin, -kReachMargin},
            {grid.nnodesx + kReachMargin, grid.nnodesy + kReachMargin,
             grid.nnodesz + kReachMargin}};
}

// The parameter interval [first, last] over which p + t d lies in the box;
// false when the line misses it. Unknown (NaN) values never exclude anything.
bool LineInBox(const reachbox& box, const vect3r& p, const vect3r& d, double& first,
               double& last) {
    const double point[3] = {p.x, p.y, p.z};
    const double direction[3] = {d.x, d.y, d.z};
    first = -std::numeric_limits<double>::infinity();
    last = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (direction[k] == 0.0) {
            if (point[k] < box.lo[k] || point[k] > box.hi[k]) return false;
            continue;
        }
        double enter = (box.lo[k] - point[k]) / direction[k];
        double leave = (box.hi[k] - point[k]) / direction[k];
        if (enter > leave) std::swap(enter, leave);
        if (enter > first) first = enter;
        if (leave < last) last = leave;
    }
    return !(first > last);
}

// Whether some point within distance `reach` of p can lie in the box.
bool NearBox(const reachbox& box, const vect3r& p, double reach) {
    const double point[3] = {p.x, p.y, p.z};
    double distance2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        double outside = 0.0;
        if (point[k] < box.lo[k]) outside = box.lo[k] - point[k];
        else if (point[k] > box.hi[k]) outside = point[k] - box.hi[k];
        distance2 += outside * outside;
    }
    return !(distance2 > reach * reach);
}

// The box grown by the segment [0, 1] x span in every direction.
reachbox Widened(const reachbox& box, const vect3r& span) {
    const double extent[3] = {std::fabs(static_cast<double>(span.x)),
                              std::fabs(static_cast<double>(span.y)),
                              std::fabs(static_cast<double>(span.z))};
    reachbox grown = box;
    for (int k = 0; k < 3; ++k) {
        grown.lo[k] -= extent[k];
        grown.hi[k] += extent[k];
    }
    return grown;
}

// The vector reached at distance `end` along a unit direction; a component
// of 0 stays 0 even when the distance is infinite.
vect3r Span(const vect3r& direction, float end) {
    const auto along = [end](float d) { return d == 0.0f ? 0.0f : end * d; };
    return {along(direction.x), along(direction.y), along(direction.z)};
}

// Whether the bounding box of the face p + [0, 1] span2 + [0, 1] span3 meets the box.
bool FaceMeetsBox(const reachbox& box, const vect3r& p, const vect3r& span2, const vect3r& span3) {
    const double point[3] = {p.x, p.y, p.z};
    const double s2[3] = {span2.x, span2.y, span2.z};
    const double s3[3] = {span3.x, span3.y, span3.z};
    for (int k = 0; k < 3; ++k) {
        const double lo = point[k] + std::min(0.0, s2[k]) + std::min(0.0, s3[k]);
        const double hi = point[k] + std::max(0.0, s2[k]) + std::max(0.0, s3[k]);
        if (hi < box.lo[k] || lo > box.hi[k]) return false;
    }
    return true;
}

// The interval of distances along the unit direction d, measured from p,
// that the box covers.
void BoxAlong(const reachbox& box, const vect3r& p, const vect3r& d, double& first,
              double& last) {
    const double direction[3] = {d.x, d.y, d.z};
    const double offset = static_cast<double>(p.x) * d.x + static_cast<double>(p.y) * d.y +
                          static_cast<double>(p.z) * d.z;
    first = -offset;
    last = -offset;
    for (int k = 0; k < 3; ++k) {
        const double a = box.lo[k] * direction[k], b = box.hi[k] * direction[k];
        first += std::min(a, b);
        last += std::max(a, b);
    }
}

// Whether the plane through p across the unit normal n meets the box.
bool PlaneMeetsBox(const reachbox& box, const vect3r& p, const vect3r& n) {
    double first = 0.0, last = 0.0;
    BoxAlong(box, p, n, first, last);
    return !(first > 1.0 || last < -1.0);
}

// One disc across the axis g: centre c, radius r, spanned by d1 and d2.
void PaintDisc(simgrid& grid, simmaterial* material, int32_t code, const vect3r& c, float r,
               const vect3r& g, const vect3r& d1, const vect3r& d2) {
    const reachbox box = ReachBox(grid);
    if (!NearBox(box, c, std::fabs(static_cast<double>(r)) + 1.0)) return;
    if (!PlaneMeetsBox(box, c, g)) return;
    // Rows lie at distance y from the centre along d2 (d1 and d2 are
    // orthonormal), so only the rows in the box's extent along d2 can reach it.
    double yfirst = 0.0, ylast = 0.0;
    BoxAlong(box, c, d2, yfirst, ylast);
    const double r2 = static_cast<double>(r) * static_cast<double>(r);
    for (float y = -r; y <= r;) {
        if (y > ylast + 1.0) break;
        if (y < yfirst - 1.0) {
            SkipCounter(y, 0.4f, yfirst - 1.0);
            if (!Advance(y, 0.4f)) break;
            continue;
        }
        const float half = static_cast<float>(std::sqrt(r2 - static_cast<double>(y * y)));
        const vect3r rowstart{c.x + y * d2.x, c.y + y * d2.y, c.z + y * d2.z};
        double first = 0.0, last = 0.0;
        if (LineInBox(box, rowstart, d1, first, last) && !(last < -half - 1.0) &&
            !(first > half + 1.0)) {
            float x = -half;
            SkipCounter(x, 0.4f, first - 1.0);
            for (; x <= half;) {
                if (x > last + 1.0) break;  // beyond the grid for the rest of the row
                WriteNodeAtPoint(grid, material, code, c.x + x * d1.x + y * d2.x,
                                 c.y + x * d1.y + y * d2.y, c.z + x * d1.z + y * d2.z);
                if (!Advance(x, 0.4f)) break;
            }
        }
        if (!Advance(y, 0.4f)) break;
    }
}

// Unit axis from a to b (the z axis when they coincide), its length, and the
// two cross-section directions.
struct axisframe {
    vect3r direction;
    float length;
    vect3r across1;
    vect3r across2;
};

axisframe AxisFrame(const vect3r& a, const vect3r& b) {
    const measuredvector m = Measure(vect3r{b.x - a.x, b.y - a.y, b.z - a.z});
    const float length = m.length;
    const vect3r g = length == 0.0f ? vect3r{0.0f, 0.0f, 1.0f} : m.direction;
    kmatrix column(3, 1);
    column.Element(0) = g.x;
    column.Element(1) = g.y;
    column.Element(2) = g.z;
    kmatrix basis;
    kmatrix::MakeBasis(basis, column);
    return {g, length, vect3r{basis.At(0, 1), basis.At(1, 1), basis.At(2, 1)},
            vect3r{basis.At(0, 2), basis.At(1, 2), basis.At(2, 2)}};
}

// The interval of distances t along the axis from `start` at which a disc of
// at most this radius can touch the grid; false when none can.
bool DiscsReach(const simgrid& grid, const vect3r& start, const vect3r& axis, float radius,
                double& first, double& last) {
    const double reach = std::fabs(static_cast<double>(radius)) + 1.0;
    reachbox box = ReachBox(grid);
    for (int k = 0; k < 3; ++k) {
        box.lo[k] -= reach;
        box.hi[k] += reach;
    }
    if (std::isnan(reach)) {
        first = -std::numeric_limits<double>::infinity();
        last = std::numeric_limits<double>::infinity();
        return true;
    }
    if (!LineInBox(box, start, axis, first, last)) return false;
    // Whatever its radius, a disc lies in the plane across the axis at t,
    // which meets the grid only over the grid's extent along the axis.
    double planefirst = 0.0, planelast = 0.0;
    BoxAlong(ReachBox(grid), start, axis, planefirst, planelast);
    first = std::max(first, planefirst - 1.0);
    last = std::min(last, planelast + 1.0);
    return !(first > last);
}

// The sphere's lattice runs from -radius in unit steps; below 2^24 the
// offset -radius + k is computed directly. Answers the first lattice offset
// whose sample can reach the grid (node coordinate 0 or above along this
// axis), a few steps early for safety.
float FirstLatticeOffset(float radius, float centre) {
    const double skip = std::floor(-static_cast<double>(centre) + radius) - 2.0;
    if (!(skip > 0.0) || !std::isfinite(radius)) return -radius;
    if (radius < 16777216.0f) return static_cast<float>(-static_cast<double>(radius) + skip);
    // From 2^24 on the unit steps round (by two, or not at all), so the
    // offset is the walk's own running sum, jumped to: the last one whose
    // sample still lies two nodes below the grid. Walking there step by step
    // would take up to 2^24 steps per axis.
    const auto below = [&](int64_t k) {
        return static_cast<double>(centre) + RunningSum(-radius, 1.0f, k) <= -2.0;
    };
    // The walk stalls for good before 2^26 steps: from 2^25 on a unit step
    // rounds to nothing.
    int64_t good = 0, bad = static_cast<int64_t>(std::min(2.0 * static_cast<double>(radius), 67108864.0)) + 4;
    if (!below(0)) return -radius;
    if (below(bad)) return RunningSum(-radius, 1.0f, bad);
    while (bad - good > 1) {
        const int64_t middle = good + (bad - good) / 2;
        if (below(middle)) good = middle;
        else bad = middle;
    }
    return RunningSum(-radius, 1.0f, good);
}

}  // namespace

void WriteNodeAtPoint(simgrid& grid, simmaterial* material, int32_t code, float x, float y,
                      float z) {
    const int32_t ix = NodeIndexOf(x, grid.nnodesx);
    const int32_t iy = NodeIndexOf(y, grid.nnodesy);
    const int32_t iz = NodeIndexOf(z, grid.nnodesz);
    WriteNodeAt(grid, material, code, ix, iy, iz);
}

void PaintParallelogram(simgrid& grid, simmaterial* material, int32_t code, const vect3r& corner,
                        const vect3r& edge1, const vect3r& edge2, const vect3r& edge3) {
    const unitedge u1 = UnitEdge(edge1);
    const unitedge u2 = UnitEdge(edge2);
    const unitedge u3 = UnitEdge(edge3);
    const float end1 = u1.length + 1.0f;
    const float end2 = u2.length + 1.0f;
    const float end3 = u3.length + 1.0f;
    const reachbox box = ReachBox(grid);
    // The lines along edge3 (fixed a and b) reach the grid only from corners
    // in the box widened by that edge; the faces (fixed a) only when their
    // bounding box meets the grid's.
    const vect3r span2 = Span(u2.direction, end2);
    const vect3r span3 = Span(u3.direction, end3);
    const reachbox linebox = Widened(box, span3);
    // The sample point is a running single-precision sum of half steps.
    // Only the faces whose span can reach the grid are walked.
    double afirst = 0.0, alast = 0.0;
    if (!LineInBox(Widened(linebox, span2), corner, u1.direction, afirst, alast)) return;
    vect3r pa = corner;
    float a0 = 0.0f;
    SkipSample(a0, pa, corner, u1.direction, 0.5f, afirst - 1.0);
    for (float a = a0; a < end1;) {
        if (a > alast + 1.0) break;  // no later face reaches the grid
        double bfirst = 0.0, blast = 0.0;
        if (FaceMeetsBox(box, pa, span2, span3) &&
            LineInBox(linebox, pa, u2.direction, bfirst, blast)) {
            vect3r pb = pa;
            float b0 = 0.0f;
            SkipSample(b0, pb, pa, u2.direction, 0.5f, bfirst - 1.0);
            for (float b = b0; b < end2;) {
                if (b > blast + 1.0) break;  // no later line reaches the grid
                double first = 0.0, last = 0.0;
                if (!(b < bfirst - 1.0) && LineInBox(box, pb, u3.direction, first, last) &&
                    !(last < -1.0) && !(first > end3 + 1.0)) {
                    vect3r pc = pb;
                    float c0 = 0.0f;
                    SkipSample(c0, pc, pb, u3.direction, 0.5f, first - 1.0);
                    for (float c = c0; c < end3;) {
                        if (c > last + 1.0) break;  // beyond the grid for the rest of the line
                        WriteNodeAtPoint(grid, material, code, pc.x, pc.y, pc.z);
                        AddScaled(pc, u3.direction, 0.5f);
                        if (!Advance(c, 0.5f)) break;
                    }
                }
                AddScaled(pb, u2.direction, 0.5f);
                if (!Advance(b, 0.5f)) break;
            }
        }
        AddScaled(pa, u1.direction, 0.5f);
        if (!Advance(a, 0.5f)) break;
    }
}

void PaintCylinder(simgrid& grid, simmaterial* material, int32_t code, const vect3r& start,
                   const vect3r& end, float radius) {
    const axisframe frame = AxisFrame(start, end);
    const float extent = frame.length + 1.0f;
    double tfirst = 0.0, tlast = 0.0;
    if (!DiscsReach(grid, start, frame.direction, radius, tfirst, tlast)) return;
    float t = 0.0f;
    SkipCounter(t, 0.7f, tfirst - 1.0);
    for (; t < extent;) {
        if (t > tlast + 1.0) break;
        vect3r centre = start;
        AddScaled(centre, frame.direction, t);
        PaintDisc(grid, material, code, centre, radius, frame.direction, frame.across1,
                  frame.across2);
        if (!Advance(t, 0.7f)) break;
    }
}

void PaintCone(simgrid& grid, simmaterial* material, int32_t code, const vect3r& tip,
               const vect3r& base, float radius, float beginning) {
    const axisframe frame = AxisFrame(tip, base);
    const float extent = frame.length + 1.0f;
    double tfirst = 0.0, tlast = 0.0;
    // A disc's radius never exceeds the cone's: t stays below the extent.
    if (!DiscsReach(grid, tip, frame.direction, radius, tfirst, tlast)) return;
    float t = beginning;
    SkipCounter(t, 0.7f, tfirst - 1.0);
    for (; t < extent;) {
        if (t > tlast + 1.0) break;
        vect3r centre = tip;
        AddScaled(centre, frame.direction, t);
        PaintDisc(grid, material, code, centre, t * radius / extent, frame.direction,
                  frame.across1, frame.across2);
        if (!Advance(t, 0.7f)) break;
    }
}

void PaintSphere(simgrid& grid, simmaterial* material, int32_t code, const vect3r& centre,
                 float radius) {
    if (radius < 0.0f) return;
    const float r2 = radius * radius;
    const float firstz = FirstLatticeOffset(radius, centre.z);
    const float firsty = FirstLatticeOffset(radius, centre.y);
    const float firstx = FirstLatticeOffset(radius, centre.x);
    for (float dz = firstz; dz <= radius && centre.z + dz < grid.nnodesz;) {
        for (float dy = firsty; dy <= radius && centre.y + dy < grid.nnodesy;) {
            for (float dx = firstx; dx <= radius && centre.x + dx < grid.nnodesx;) {
                if (dx * dx + dy * dy + dz * dz <= r2)
                    WriteNodeAtPoint(grid, material, code, centre.x + dx, centre.y + dy,
                                     centre.z + dz);
                if (!Advance(dx, 1.0f)) break;
            }
            if (!Advance(dy, 1.0f)) break;
        }
        if (!Advance(dz, 1.0f)) break;
    }
}
