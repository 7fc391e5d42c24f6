#pragma once
// The box of space that a geometry object may paint under a transform. It is
// conservative (a little larger than the samples can reach) and lets the
// arrays and rotations skip copies that cannot touch the grid, so that their
// cost is bounded by the grid rather than by their counts.

#include <cstdint>
#include <vector>

#include "vect3r.h"

class kmatrix;

struct simgrid;

struct paintbounds {
    // Empty until something is added; unknown values (NaN) make it the whole space.
    double lo[3];
    double hi[3];

    paintbounds();
    bool Empty() const;
    // The point grown by `pad` in every direction.
    void AddPoint(double x, double y, double z, double pad);
    // Grows the box by another's box.
    void AddBox(const paintbounds& other);
    // Grows the box by the segment from 0 to `times` x `step` (a sweep).
    void Sweep(const vect3r& step, double times);
    // The box moved by (dx, dy, dz).
    paintbounds Shifted(double dx, double dy, double dz) const;
    // The box of every point within `radius` of `centre` (a whole rotation).
    void AddBall(double cx, double cy, double cz, double radius);
    // The largest distance from (cx, cy, cz) to the box.
    double FarthestFrom(double cx, double cy, double cz) const;
};

// Whether the box can meet the grid's nodes (with a margin for rounding).
bool BoundsMeetGrid(const paintbounds& bounds, const simgrid& grid);

// The copies k in [0, count) for which bounds + k x step may meet the grid;
// false when none can. Generous by a few copies: each copy is still tested
// against the grid before it paints.
bool CopyRange(const paintbounds& bounds, const vect3r& step, uint32_t count, const simgrid& grid,
               int64_t& first, int64_t& last);
