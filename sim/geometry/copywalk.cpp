#include "copywalk.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "exactsteps.h"
#include "paintwork.h"
#include "rasterisers.h"
#include "runningsum.h"
#include "samevalue.h"
#include "simgrid.h"

namespace {

// Copies whose placements differ by more than this along an axis are taken
// to write different nodes (a sample moves with its copy) and are not
// compared; below it, a sample that writes no node at either end (outside
// the grid, clipped by its painter) cannot have crossed the grid between.
constexpr double kComparableSpread = 0.5;

// Every copy placed, whether to be painted, compared or tested against the
// grid, is charged as painting work (paintwork.h).
kmatrix Placed(const copylevel& level, int64_t i) {
    ChargePaintWork();
    return level.place(i);
}

// Every copy painted has been placed (and charged) first.
void PaintOne(const copylevel& level, const kmatrix& placed) {
    if (!PaintWorkSpent()) level.paint(placed);
}

bool SamePlace(const kmatrix& a, const kmatrix& b) {
    return SameValue(a.At(0, 3), b.At(0, 3)) && SameValue(a.At(1, 3), b.At(1, 3)) &&
           SameValue(a.At(2, 3), b.At(2, 3));
}

// The largest distance along an axis between two placements (infinite for
// a NaN against a number).
double Spread(const kmatrix& a, const kmatrix& b) {
    double widest = 0.0;
    for (uint32_t r = 0; r < 3; ++r) {
        if (SameValue(a.At(r, 3), b.At(r, 3))) continue;
        const double d = std::fabs(static_cast<double>(a.At(r, 3)) - b.At(r, 3));
        widest = std::fmax(widest, std::isnan(d) ? INFINITY : d);
    }
    return widest;
}

// Whether a box can reach the grid from one side along one axis: above its
// low end (side 0) or below its high end (side 1), with the margin of
// BoundsMeetGrid for the painters' rounding, which grows with the size of
// their numbers. The margin changes far more slowly than the box moves, so
// the answer stays monotonic in the placement.
bool ReachesSide(const paintbounds& b, int axis, int side, double n) {
    if (b.Empty()) return false;
    const double size = std::fmax(std::fabs(b.lo[axis]), std::fabs(b.hi[axis]));
    const double margin = 2.0 + 1e-5 * (n + size);
    return side == 0 ? b.hi[axis] >= -margin : b.lo[axis] <= n + margin;
}

// The same for a group: some copy of it reaches that side. The margin
// moves far more slowly than the box, so the copy nearest that side is the
// one to ask, and it is one of the extreme copies.
bool ReachesSide(const copyboxes& group, int axis, int side, double n) {
    for (int c = 0; c < group.count; ++c)
        if (ReachesSide(group.box[c], axis, side, n)) return true;
    return false;
}

// The copies whose boxes can meet the grid: placements move monotonically,
// so along each axis and side the test holds for a prefix or a suffix of
// the copies, found by bisection; their intersection is the range.
bool MeetingRange(const copylevel& level, size_t part, const simgrid& grid, int64_t& first, int64_t& last) {
    const int64_t end = level.count - 1;
    const copyboxes head = level.box(Placed(level, 0), part);
    const copyboxes tail = end > 0 ? level.box(Placed(level, end), part) : head;
    if (head.Empty() && tail.Empty()) return false;
    const double n[3] = {static_cast<double>(grid.nnodesx), static_cast<double>(grid.nnodesy),
                         static_cast<double>(grid.nnodesz)};
    first = 0;
    last = end;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const auto holds = [&](int64_t i) {
                return ReachesSide(i == 0 ? head : i == end ? tail : level.box(Placed(level, i), part), axis, side,
                                   n[axis]);
            };
            const bool atfirst = holds(0), atlast = holds(end);
            if (atfirst && atlast) continue;
            if (!atfirst && !atlast) return false;
            // Bisect for the change between `good` (holds) and `bad`.
            int64_t good = atfirst ? 0 : end, bad = atfirst ? end : 0;
            while (std::llabs(bad - good) > 1) {
                const int64_t middle = good + (bad - good) / 2;
                if (holds(middle)) good = middle;
                else bad = middle;
            }
            if (atfirst) last = std::min(last, good);
            else first = std::max(first, good);
        }
    }
    return first <= last && !PaintWorkSpent();
}

paintdigest Recorded(const copylevel& level, const kmatrix& placed) {
    paintrecording recording;
    PaintOne(level, placed);
    return recording.Digest();
}

// The number m <= limit of copies after `i` that write what copy i writes
// (its recording `digest`): found by doubling, then bisection.
int64_t AlikeRun(const copylevel& level, int64_t i, const kmatrix& placed, const paintdigest& digest,
                 int64_t limit) {
    const auto alike = [&](int64_t m) {
        const kmatrix other = Placed(level, i + m);
        return Spread(placed, other) <= kComparableSpread && Recorded(level, other) == digest;
    };
    int64_t good = 0, bad = limit + 1;
    for (int64_t m = 1;; m = std::min(limit, 2 * m)) {
        if (!alike(m)) {
            bad = m;
            break;
        }
        good = m;
        if (m == limit) break;
    }
    while (bad - good > 1) {
        const int64_t middle = good + (bad - good) / 2;
        if (alike(middle)) good = middle;
        else bad = middle;
    }
    return good;
}

}  // namespace

bool copyboxes::Empty() const {
    for (int c = 0; c < count; ++c)
        if (!box[c].Empty()) return false;
    return true;
}

namespace {

// Paints copies first to last (each of which may meet the grid).
void PaintRange(const copylevel& level, int64_t first, int64_t last) {
    int64_t i = first;
    kmatrix placed = Placed(level, i);
    while (i <= last && !PaintWorkSpent()) {
        if (i == last) {
            MarkPaintRecording(level.tag ^ static_cast<uint64_t>(i));
            PaintOne(level, placed);
            return;
        }
        kmatrix next = Placed(level, i + 1);
        if (level.runningsum && SamePlace(placed, next)) {
            // Every later copy lands on this one.
            MarkPaintRecording(level.tag ^ static_cast<uint64_t>(i) ^ 0x0800000000000000ull);
            PaintOne(level, placed);
            return;
        }
        int64_t run = 0;
        if (Spread(placed, next) <= kComparableSpread) {
            const paintdigest digest = Recorded(level, placed);
            run = AlikeRun(level, i, placed, digest, last - i);
            if (run > 0 && i + run + 1 <= last) next = Placed(level, i + run + 1);
        }
        MarkPaintRecording(level.tag ^ static_cast<uint64_t>(i));
        MarkPaintRecording(static_cast<uint64_t>(run));
        PaintOne(level, placed);
        i += run + 1;
        placed = next;
    }
}

}  // namespace

namespace {

// Whether, from inner copy j of `copy` on, the inner copies of every part
// are past the grid: beyond it along an axis that the inner step moves
// them away on, so that every later one is too.
bool InnerPast(const copylevel& level, const kmatrix& copy, int64_t j, const simgrid& grid) {
    ChargePaintWork();
    kmatrix inner = copy;
    for (uint32_t r = 0; r < 3; ++r) inner.At(r, 3) = RunningSum(copy.At(r, 3), level.innerstep[r], j);
    const double n[3] = {static_cast<double>(grid.nnodesx), static_cast<double>(grid.nnodesy),
                         static_cast<double>(grid.nnodesz)};
    for (size_t part = 0; part < level.parts; ++part) {
        const copyboxes boxes = level.innerbox(inner, part);
        bool past = false;
        for (int r = 0; r < 3 && !past; ++r)
            past = level.innerstep[r] != 0.0f && !ReachesSide(boxes, r, level.innerstep[r] < 0.0f ? 0 : 1, n[r]);
        if (!past) return false;
    }
    return true;
}

// Whether `m` lies exactly `times` steps from `from` (no rounding on the way).
bool ExactlyStepped(const kmatrix& m, const kmatrix& from, const float step[3], int64_t times) {
    for (uint32_t r = 0; r < 3; ++r)
        if (static_cast<double>(m.At(r, 3)) != static_cast<double>(from.At(r, 3)) + static_cast<double>(times) * step[r])
            return false;
    return true;
}

// The first copy of [from, last] that needs painting. Copies stepping back
// over whole inner steps (see copylevel::step) are skipped up to the last
// copy b whose sums are all exact: per axis, the first copy's place and
// both steps are multiples of one power of two u, and the places of the
// copies up to b and of b's inner copies up to where those leave the grid
// stay within 2^24 u. Those places are then sums without rounding, and
// copy k + 1's inner copy j + q is copy k's inner copy j: everything copy
// k paints, copy k + 1 paints again afterwards, and so does b.
int64_t FirstUnrepeated(const copylevel& level, int64_t from, int64_t last, const simgrid& grid) {
    if (last <= from || level.innercount <= 0 || !level.innerbox) return from;
    if (WholeStepsBack(level.step, level.innerstep) == 0) return from;
    const kmatrix origin = Placed(level, 0);
    double bound[3];
    int64_t b = last;  // the last copy placed within the bounds
    for (uint32_t r = 0; r < 3; ++r) {
        const double start = std::fabs(static_cast<double>(origin.At(r, 3)));
        const int unit = std::min({LowestBitExponent(origin.At(r, 3)), LowestBitExponent(level.step[r]),
                                   LowestBitExponent(level.innerstep[r])});
        bound[r] = unit >= (1 << 20) ? INFINITY : std::ldexp(1.0, 24 + unit);  // all zero: no bound
        if (!(start <= bound[r])) return from;
        if (level.step[r] != 0.0f)
            b = std::min(b, static_cast<int64_t>(std::floor((bound[r] - start) / std::fabs(level.step[r]))));
    }
    // Products i x step take a float i: whole numbers up to 2^24 only.
    if (!level.runningsum) b = std::min<int64_t>(b, 16777216);
    if (b <= from) return from;
    const kmatrix end = Placed(level, b);
    if (!ExactlyStepped(end, origin, level.step, b)) {
        // A running sum that stalled: the copies from `stalled` on all sit
        // at b's place, and those before it must be exact.
        if (!level.runningsum || !SamePlace(Placed(level, b - 1), end)) return from;
        int64_t moving = from - 1, stalled = b;
        while (stalled - moving > 1) {
            const int64_t middle = moving + (stalled - moving) / 2;
            if (SamePlace(Placed(level, middle), end)) stalled = middle;
            else moving = middle;
        }
        if (!ExactlyStepped(end, origin, level.step, stalled)) return from;
    }
    // b's inner copies leave the grid before their count runs out, at
    // inner copy `leaving`, exactly stepped and within the bounds.
    if (!InnerPast(level, end, level.innercount - 1, grid)) return from;
    int64_t before = -1, leaving = level.innercount - 1;
    while (leaving - before > 1) {
        const int64_t middle = before + (leaving - before) / 2;
        if (InnerPast(level, end, middle, grid)) leaving = middle;
        else before = middle;
    }
    kmatrix left = end;
    for (uint32_t r = 0; r < 3; ++r) left.At(r, 3) = RunningSum(end.At(r, 3), level.innerstep[r], leaving);
    if (!ExactlyStepped(left, end, level.innerstep, leaving)) return from;
    for (uint32_t r = 0; r < 3; ++r)
        if (!(std::fabs(static_cast<double>(left.At(r, 3))) <= bound[r])) return from;
    return b;
}

}  // namespace

void PaintCopies(const copylevel& level, const simgrid& grid) {
    if (level.count <= 0 || PaintWorkSpent()) return;
    // The copies that some part may paint into the grid: one range per part,
    // merged where they overlap, painted in order.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (size_t part = 0; part < level.parts; ++part) {
        int64_t first = 0, last = -1;
        if (MeetingRange(level, part, grid, first, last)) ranges.emplace_back(first, last);
    }
    std::sort(ranges.begin(), ranges.end());
    int64_t painted = -1;  // the last copy painted so far
    for (const auto& [first, last] : ranges) {
        if (last <= painted) continue;
        const int64_t from = FirstUnrepeated(level, std::max(first, painted + 1), last, grid);
        PaintRange(level, from, last);
        painted = last;
    }
}
