#include <algorithm>
#include <cmath>

#include "geometryentity.h"
#include "compilerlines.h"
#include "geometrylog.h"
#include "paintbounds.h"
#include "paintwork.h"
#include "samevalue.h"
#include "simgrid.h"
#include "vect3r.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Past about a million running products the turns have drifted by several
// per cent from rotations (their scale grows or shrinks steadily), and later
// copies no longer lie on the circle they were meant for.
constexpr int32_t kMaxRotationCopies = 1 << 20;

}  // namespace

bool GeometryRotation::Parse(FILE* file, const kstring&, uint32_t wordcount, const kstring* words) {
    if (wordcount < 2) {
        GeometryLog("error : unable to parse rotation.\n\tYou must at least give 1 parameter for a "
                    "rotation : an angle\n");
        return false;
    }
    float angle = 0.0f;
    ScanFloat(words[1], angle);
    count = 2;
    vect3r origin{0.0f, 0.0f, 0.0f};
    vect3r axis{0.0f, 0.0f, 1.0f};

    // Whole turns removed: the angle lies in [-pi, pi).
    const double turns = std::floor(angle / kTwoPi + 0.5);
    angle = static_cast<float>(angle - kTwoPi * turns);

    if (wordcount > 2) {
        ScanInt(words[2], count);
    }
    if (count > kMaxRotationCopies) {
        GeometryLog("warning : rotation count %d is above %d : each copy is turned by a running "
                    "product of the rotation, whose rounding grows with every copy, so only the "
                    "first %d copies are painted\n",
                    count, kMaxRotationCopies, kMaxRotationCopies);
        count = kMaxRotationCopies;
    }
    if (wordcount > 3) origin = ReadVector(words[3], origin);
    if (wordcount > 4) axis = ReadVector(words[4], axis);

    if (GeometryVerbose()) {
        GeometryLog("Created rotation of angle %g around axis ", angle);
        GeometryLogVector(axis.x, axis.y, axis.z);
        GeometryLog(" and origin ");
        GeometryLogVector(origin.x, origin.y, origin.z);
        GeometryLog(".\n\tRotation will be repeated %d time(s).", count);
    }

    // A zero axis leaves the rotation empty: every copy then paints unturned.
    kmatrix::MakeRotation(rotation, angle, Column3(origin), Column3(axis));
    pivot = origin;
    turnaxis = axis;
    return ParseBody(file);
}

namespace {

// The axis of the copies in world space: the pivot and the unit axis moved
// by the parent. False when the axis has no direction.
bool WorldAxis(const kmatrix* parent, const vect3r& pivot, const vect3r& axis, double point[3],
               double direction[3]) {
    const double p[3] = {pivot.x, pivot.y, pivot.z};
    const double a[3] = {axis.x, axis.y, axis.z};
    for (uint32_t r = 0; r < 3; ++r) {
        if (parent == nullptr) {
            point[r] = p[r];
            direction[r] = a[r];
            continue;
        }
        point[r] = parent->At(r, 3);
        direction[r] = 0.0;
        for (uint32_t c = 0; c < 3; ++c) {
            point[r] += static_cast<double>(parent->At(r, c)) * p[c];
            direction[r] += static_cast<double>(parent->At(r, c)) * a[c];
        }
    }
    const double length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    for (int k = 0; k < 3; ++k) direction[k] /= length;
    return std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
}

// Distance along the axis and distance from it, of every corner of a box:
// their ranges, the distance's lower end only a safe bound (the centre's
// distance less the half diagonal).
struct axialranges {
    double along[2];
    double across[2];
};

axialranges RangesAbout(const double lo[3], const double hi[3], const double point[3],
                        const double direction[3]) {
    axialranges r{{INFINITY, -INFINITY}, {0.0, 0.0}};
    double centre[3], half2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        centre[k] = 0.5 * (lo[k] + hi[k]);
        half2 += 0.25 * (hi[k] - lo[k]) * (hi[k] - lo[k]);
    }
    const auto distance = [&](const double q[3], double& along) {
        double v[3], dot = 0.0;
        for (int k = 0; k < 3; ++k) {
            v[k] = q[k] - point[k];
            dot += v[k] * direction[k];
        }
        along = dot;
        double across2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double w = v[k] - dot * direction[k];
            across2 += w * w;
        }
        return std::sqrt(across2);
    };
    for (int corner = 0; corner < 8; ++corner) {
        const double q[3] = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
        double along = 0.0;
        const double across = distance(q, along);
        r.along[0] = std::min(r.along[0], along);
        r.along[1] = std::max(r.along[1], along);
        r.across[1] = std::max(r.across[1], across);
    }
    double along = 0.0;
    r.across[0] = std::max(0.0, distance(centre, along) - std::sqrt(half2));
    return r;
}

// Every copy of a rotation keeps the first copy's distances along and
// across the axis, so the copies miss the grid when those ranges miss the
// grid's (widened for the drift of the running products over many copies).
bool CopiesMissGrid(const paintbounds& first, const simgrid& grid, const double point[3],
                    const double direction[3], int32_t count) {
    if (first.Empty()) return true;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(first.lo[k]) || !std::isfinite(first.hi[k])) return false;
    const double glo[3] = {-2.0, -2.0, -2.0};
    const double ghi[3] = {grid.nnodesx + 2.0, grid.nnodesy + 2.0, grid.nnodesz + 2.0};
    const axialranges body = RangesAbout(first.lo, first.hi, point, direction);
    const axialranges box = RangesAbout(glo, ghi, point, direction);
    const double scale = std::max({std::fabs(body.along[0]), std::fabs(body.along[1]), body.across[1],
                                   std::fabs(box.along[0]), std::fabs(box.along[1]), box.across[1]});
    // Measured drift of the running products: well below 1e-7 of the scale
    // per copy.
    const double slack = 2.0 + scale * (1e-5 + 1e-7 * count);
    return body.along[1] + slack < box.along[0] || body.along[0] - slack > box.along[1] ||
           body.across[1] + slack < box.across[0] || body.across[0] - slack > box.across[1];
}

bool SameMatrix(const kmatrix& a, const kmatrix& b) {
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            if (!SameValue(a.At(r, c), b.At(r, c))) return false;
    return true;
}

}  // namespace

void GeometryRotation::Paint(const kmatrix* parent) {
    const simgrid* grid = GeometryGrid();
    if (grid == nullptr || count <= 0) return;
    if (count == 1) {
        GeometryEntity::Paint(parent);  // one unturned copy: nothing to skip
        return;
    }
    // Copies that cannot touch the grid are skipped without painting; when
    // the turn no longer changes (an empty rotation, an angle of 0) every
    // later copy repeats the one just painted and changes nothing.
    paintbounds all;
    Reach(parent, all);
    if (!BoundsMeetGrid(all, *grid)) return;
    double point[3], direction[3];
    // Only a true rotation keeps those distances: an axis whose squared
    // length overflows makes the turn a scaling instead.
    const float axislength = std::sqrt(turnaxis.x * turnaxis.x + turnaxis.y * turnaxis.y +
                                       turnaxis.z * turnaxis.z);
    if (!rotation.Empty() && std::isfinite(axislength) &&
        WorldAxis(parent, pivot, turnaxis, point, direction)) {
        paintbounds first;
        GeometryEntity::Reach(parent, first);
        if (CopiesMissGrid(first, *grid, point, direction, count)) return;
    }
    // Copy i is turned i times, by running products of the turn. Equal
    // products repeat: once a product equals an earlier one, the copies from
    // then on repeat the cycle between the two, and painting a cycle again
    // over itself changes nothing. Only the remainder of the last cycle is
    // then painted, so a turn that comes back onto itself costs one cycle
    // (found by Brent's method, with one product kept).
    kmatrix turn(4, 4, 1);
    kmatrix kept = turn;
    int32_t keptat = 0, stride = 1;
    int32_t last = count - 1;  // the last copy to paint
    // Each copy turned is charged as painting work (paintwork.h).
    for (int32_t i = 0; i <= last && ChargePaintWork(); ++i) {
        if (i > 0) {
            if (SameMatrix(turn, kept)) {
                const int32_t cycle = i - keptat;
                last = i - 1 + (count - i) % cycle;
                if (i > last) break;
            } else if (i - keptat == stride) {
                kept = turn;
                keptat = i;
                stride *= 2;
            }
        }
        const kmatrix placed = parent != nullptr ? kmatrix::Product(*parent, turn) : turn;
        paintbounds copy;
        GeometryEntity::Reach(&placed, copy);
        if (BoundsMeetGrid(copy, *grid)) GeometryEntity::Paint(&placed);
        if (rotation.Empty()) break;
        turn = kmatrix::Product(rotation, turn);
    }
}

void GeometryRotation::Reach(const kmatrix* parent, paintbounds& bounds) const {
    if (count <= 0) return;
    paintbounds first;
    GeometryEntity::Reach(parent, first);
    if (first.Empty()) return;
    bounds.AddBox(first);
    if (count == 1 || rotation.Empty()) return;
    // Every copy is the first one turned about an axis through the pivot, so
    // all of them stay within the first one's farthest distance from it. The
    // turns are running products, whose rounding may drift a little with the
    // number of copies: the ball is widened accordingly.
    double c[3] = {pivot.x, pivot.y, pivot.z};
    if (parent != nullptr) {
        double moved[3];
        for (uint32_t r = 0; r < 3; ++r)
            moved[r] = static_cast<double>(parent->At(r, 0)) * c[0] + parent->At(r, 1) * c[1] +
                       parent->At(r, 2) * c[2] + parent->At(r, 3);
        for (int k = 0; k < 3; ++k) c[k] = moved[k];
    }
    const double radius = first.FarthestFrom(c[0], c[1], c[2]);
    bounds.AddBall(c[0], c[1], c[2], radius * (1.0 + 1e-7 * count) + 2.0);
}
