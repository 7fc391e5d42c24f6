/*
 * Computes conservative boxes of space that a geometry object may paint, and uses them to decide
 * whether a box can reach the grid's nodes and which copies of a repeated object can. A box starts
 * inverted (lo = +infinity, hi = -infinity), so the first point added sets it. A NaN input opens
 * the affected axis to all of space, so nothing is excluded. BoundsMeetGrid and CopyRange test
 * against node coordinates 0 to n, with a margin that grows with the magnitudes involved.
 */
#include "paintbounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kmatrix.h"
#include "simgrid.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Margin around the grid: the node a sample lands in is found by flooring its
// coordinates, and the running sums of the painters and of the copies carry
// rounding relative to the size of the numbers involved.
double Margin(double scale) { return 2.0 + 1e-5 * scale; }

// Largest absolute coordinate on axis k; rounding grows with it, so the margin does too. For lo -5
// and hi 3 this gives 5.
double Magnitude(const paintbounds& b, int k) { return std::max(std::fabs(b.lo[k]), std::fabs(b.hi[k])); }

}  // namespace

paintbounds::paintbounds() {
    for (int k = 0; k < 3; ++k) {
        lo[k] = kInfinity;
        hi[k] = -kInfinity;
    }
}

bool paintbounds::Empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }

void paintbounds::AddPoint(double x, double y, double z, double pad) {
    const double p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        // The axis is opened rather than letting a NaN pass through min and max, whose result with
        // NaN depends on argument order.
        if (std::isnan(p[k]) || std::isnan(pad)) {
            lo[k] = -kInfinity;
            hi[k] = kInfinity;
            continue;
        }
        lo[k] = std::min(lo[k], p[k] - pad);
        hi[k] = std::max(hi[k], p[k] + pad);
    }
}

void paintbounds::AddBox(const paintbounds& other) {
    if (other.Empty()) return;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], other.lo[k]);
        hi[k] = std::max(hi[k], other.hi[k]);
    }
}

void paintbounds::Sweep(const vect3r& step, double times) {
    if (Empty()) return;
    const double s[3] = {step.x, step.y, step.z};
    for (int k = 0; k < 3; ++k) {
        // Skipping zeros avoids 0 x infinity, which would give NaN and open the axis for a sweep
        // that moves nothing.
        if (s[k] == 0.0 || times == 0.0) continue;
        const double reach = s[k] * times;
        if (std::isnan(reach)) {
            lo[k] = -kInfinity;
            hi[k] = kInfinity;
            continue;
        }
        // Only the side the sweep moves toward grows: step.x 2 and times 3 give hi[0] += 6, while
        // step.x -2 gives lo[0] -= 6.
        if (reach < 0) lo[k] += reach;
        else hi[k] += reach;
    }
}

paintbounds paintbounds::Shifted(double dx, double dy, double dz) const {
    paintbounds moved = *this;
    // Returning early keeps an empty box empty; an infinite shift would otherwise turn +infinity -
    // infinity into NaN.
    if (Empty()) return moved;
    const double d[3] = {dx, dy, dz};
    for (int k = 0; k < 3; ++k) {
        if (std::isnan(d[k])) {
            moved.lo[k] = -kInfinity;
            moved.hi[k] = kInfinity;
            continue;
        }
        moved.lo[k] += d[k];
        moved.hi[k] += d[k];
    }
    return moved;
}

void paintbounds::AddBall(double cx, double cy, double cz, double radius) {
    AddPoint(cx, cy, cz, radius);
}

double paintbounds::FarthestFrom(double cx, double cy, double cz) const {
    const double c[3] = {cx, cy, cz};
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        // On each axis the farther face counts: centre 0 with lo -1 and hi 3 on all three axes
        // gives sqrt(27).
        const double d = std::max(std::fabs(lo[k] - c[k]), std::fabs(hi[k] - c[k]));
        sum += d * d;
    }
    return std::sqrt(sum);
}

bool BoundsMeetGrid(const paintbounds& bounds, const simgrid& grid) {
    if (bounds.Empty()) return false;
    const double n[3] = {static_cast<double>(grid.nnodesx), static_cast<double>(grid.nnodesy),
                         static_cast<double>(grid.nnodesz)};
    for (int k = 0; k < 3; ++k) {
        // A grid 100 nodes wide and a box reaching 1e6 give a margin of about 12.
        const double margin = Margin(n[k] + Magnitude(bounds, k));
        if (bounds.hi[k] < -margin || bounds.lo[k] > n[k] + margin) return false;
    }
    return true;
}

bool CopyRange(const paintbounds& bounds, const vect3r& step, uint32_t count, const simgrid& grid,
               int64_t& first, int64_t& last) {
    if (bounds.Empty() || count == 0) return false;
    const double n[3] = {static_cast<double>(grid.nnodesx), static_cast<double>(grid.nnodesy),
                         static_cast<double>(grid.nnodesz)};
    const double s[3] = {step.x, step.y, step.z};
    double kfirst = 0.0, klast = static_cast<double>(count) - 1.0;
    for (int k = 0; k < 3; ++k) {
        // The copies' running sums may stray from k x step by about a float's
        // rounding per copy added.
        const double margin = Margin(n[k] + Magnitude(bounds, k)) + 1e-7 * std::fabs(s[k]) * count;
        const double low = -margin, high = n[k] + margin;
        if (s[k] == 0.0 || std::isnan(s[k])) {
            // A NaN step leaves this axis unconstrained.
            if (std::isnan(s[k])) continue;
            if (bounds.hi[k] < low || bounds.lo[k] > high) return false;
            continue;
        }
        // bounds.hi + k s >= low and bounds.lo + k s <= high.
        double a = (low - bounds.hi[k]) / s[k];
        double b = (high - bounds.lo[k]) / s[k];
        // A negative step reverses the order of the two limits.
        if (a > b) std::swap(a, b);
        // Division can give NaN (for example infinity over infinity); such a limit is ignored.
        if (!std::isnan(a)) kfirst = std::max(kfirst, a);
        if (!std::isnan(b)) klast = std::min(klast, b);
    }
    // Written as !(<=) so that NaN limits also answer false.
    if (!(kfirst <= klast)) return false;
    first = static_cast<int64_t>(std::max(0.0, std::floor(kfirst) - 2.0));
    last = static_cast<int64_t>(std::min(static_cast<double>(count) - 1.0, std::ceil(klast) + 2.0));
    return first <= last;
}
