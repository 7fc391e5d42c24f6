#pragma once
// Rasterisers of the geometry shapes: each samples points inside its shape at
// a fixed spacing and writes the node that contains each sample (node (i, j,
// k) is the cell [i, i + 1) x [j, j + 1) x [k, k + 1)). Samples outside the
// grid are dropped; the last write decides a node's code.

#include <cstdint>

#include "vect3r.h"

struct simgrid;
struct simmaterial;

// Keeps the node counts of the arbitrary materials equal to the number of
// nodes holding each arbitrary code when a node goes from oldcode to newcode.
void ChangeNodeMaterial(int32_t oldcode, simgrid& grid, int32_t newcode);

// The record a node of this code points at: the constant material for codes
// 0 to 0xFFFF, null for every other code.
simmaterial* MaterialOfCode(const simgrid& grid, int32_t code);

// While one of these lives (the innermost one on this thread), node writes
// are not made but noted in it, in order: two recordings compare equal when
// they noted the same writes (by a 128-bit digest and the count), so a
// placement can be compared with another without painting either.
struct paintdigest {
    uint64_t first = 0, second = 0, count = 0;
    bool operator==(const paintdigest& other) const = default;
};

class paintrecording {
public:
    paintrecording();
    ~paintrecording();
    paintrecording(const paintrecording&) = delete;
    paintrecording& operator=(const paintrecording&) = delete;
    void Add(uint64_t value);
    const paintdigest& Digest() const { return digest; }

private:
    paintrecording* outer;
    paintdigest digest;
};

// Notes a value in the active recording, if any (marks of which copies a
// group painted, so that the structure of what it painted is compared too).
void MarkPaintRecording(uint64_t value);

// Number of node writes made so far on this thread (recorded writes and
// samples off the grid are not made, so not counted): the difference over a
// shape's painting tells whether it reached the grid.
int64_t NodeWriteCount();

// Writes node (x, y, z) when it lies inside the grid.
void WriteNodeAt(simgrid& grid, simmaterial* material, int32_t code, int32_t x, int32_t y,
                 int32_t z);
// Writes the node that contains the point (x, y, z), when it lies inside the grid.
void WriteNodeAtPoint(simgrid& grid, simmaterial* material, int32_t code, float x, float y,
                      float z);

// Parallelepiped with a corner and three edges, sampled every half unit up
// to one unit beyond each edge's end.
void PaintParallelogram(simgrid& grid, simmaterial* material, int32_t code, const vect3r& corner,
                        const vect3r& edge1, const vect3r& edge2, const vect3r& edge3);
// Discs of the radius every 0.7 along the axis, from the start to less than
// one unit beyond the end; 0.4 between samples across a disc.
void PaintCylinder(simgrid& grid, simmaterial* material, int32_t code, const vect3r& start,
                   const vect3r& end, float radius);
// As the cylinder from `beginning` along the axis, the disc radius growing
// from 0 at the tip to `radius` one unit beyond the base.
void PaintCone(simgrid& grid, simmaterial* material, int32_t code, const vect3r& tip,
               const vect3r& base, float radius, float beginning);
// Unit lattice offset by -radius from the centre, kept within the radius.
void PaintSphere(simgrid& grid, simmaterial* material, int32_t code, const vect3r& centre,
                 float radius);
