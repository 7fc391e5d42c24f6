#include "rasterisers.h"

#include <cmath>

#include "kmatrix.h"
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

void WriteNodeAt(simgrid& grid, simmaterial* material, int32_t code, int32_t x, int32_t y,
                 int32_t z) {
    if (x < 0 || x >= grid.nnodesx || y < 0 || y >= grid.nnodesy || z < 0 || z >= grid.nnodesz)
        return;
    if (grid.nodes == nullptr || grid.nodes[z] == nullptr) return;
    gridnode& node = grid.nodes[z][NodeEntry(grid, x, y)];
    ChangeNodeMaterial(node.nodecode, grid, code);
    node.nodecode = code;
    node.data = material;
}

namespace {

// Node index of a coordinate along an axis of n nodes; -1 when outside
// (NaN included). Done in floats so that huge values never overflow.
int32_t NodeIndexOf(float coordinate, int32_t n) {
    const float index = std::floor(coordinate);
    if (!(index >= 0.0f && index < static_cast<float>(n))) return -1;
    return static_cast<int32_t>(index);
}

struct unitedge {
    vect3r direction;
    float length;
};

// An edge of length 0 becomes the unit z vector of length 1.
unitedge UnitEdge(const vect3r& edge) {
    const float length = std::sqrt(edge.x * edge.x + edge.y * edge.y + edge.z * edge.z);
    if (length == 0.0f) return {vect3r{0.0f, 0.0f, 1.0f}, 1.0f};
    return {vect3r{edge.x / length, edge.y / length, edge.z / length}, length};
}

// Steps a float loop counter. Answers false once the step no longer changes
// the counter (a huge shape): the loop would otherwise never end.
bool Advance(float& counter, float step) {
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

// One disc across the axis: centre c, radius r, spanned by d1 and d2.
void PaintDisc(simgrid& grid, simmaterial* material, int32_t code, const vect3r& c, float r,
               const vect3r& d1, const vect3r& d2) {
    const double r2 = static_cast<double>(r) * static_cast<double>(r);
    for (float y = -r; y <= r;) {
        const float half = static_cast<float>(std::sqrt(r2 - static_cast<double>(y * y)));
        for (float x = -half; x <= half;) {
            WriteNodeAtPoint(grid, material, code, c.x + x * d1.x + y * d2.x,
                             c.y + x * d1.y + y * d2.y, c.z + x * d1.z + y * d2.z);
            if (!Advance(x, 0.4f)) break;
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
    vect3r g{b.x - a.x, b.y - a.y, b.z - a.z};
    const float length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    if (length == 0.0f) g = vect3r{0.0f, 0.0f, 1.0f};
    else g = vect3r{g.x / length, g.y / length, g.z / length};
    kmatrix column(3, 1);
    column.Element(0) = g.x;
    column.Element(1) = g.y;
    column.Element(2) = g.z;
    kmatrix basis;
    kmatrix::MakeBasis(basis, column);
    return {g, length, vect3r{basis.At(0, 1), basis.At(1, 1), basis.At(2, 1)},
            vect3r{basis.At(0, 2), basis.At(1, 2), basis.At(2, 2)}};
}

// The sphere's lattice runs from -radius in unit steps; sums of unit steps
// are exact below 2^24, so the offset -radius + k can be computed directly.
// Answers the first lattice offset whose sample can reach the grid (node
// coordinate 0 or above along this axis), a few steps early for safety.
float FirstLatticeOffset(float radius, float centre) {
    const double skip = std::floor(-static_cast<double>(centre) + radius) - 2.0;
    if (!(skip > 0.0) || radius >= 16777216.0f) return -radius;
    return static_cast<float>(-static_cast<double>(radius) + skip);
}

}  // namespace

void WriteNodeAtPoint(simgrid& grid, simmaterial* material, int32_t code, float x, float y,
                      float z) {
    const int32_t ix = NodeIndexOf(x, grid.nnodesx);
    const int32_t iy = NodeIndexOf(y, grid.nnodesy);
    const int32_t iz = NodeIndexOf(z, grid.nnodesz);
    if (ix < 0 || iy < 0 || iz < 0) return;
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
    // The sample point is a running single-precision sum of half steps.
    vect3r pa = corner;
    for (float a = 0.0f; a < end1;) {
        vect3r pb = pa;
        for (float b = 0.0f; b < end2;) {
            vect3r pc = pb;
            for (float c = 0.0f; c < end3;) {
                WriteNodeAtPoint(grid, material, code, pc.x, pc.y, pc.z);
                AddScaled(pc, u3.direction, 0.5f);
                if (!Advance(c, 0.5f)) break;
            }
            AddScaled(pb, u2.direction, 0.5f);
            if (!Advance(b, 0.5f)) break;
        }
        AddScaled(pa, u1.direction, 0.5f);
        if (!Advance(a, 0.5f)) break;
    }
}

void PaintCylinder(simgrid& grid, simmaterial* material, int32_t code, const vect3r& start,
                   const vect3r& end, float radius) {
    const axisframe frame = AxisFrame(start, end);
    const float extent = frame.length + 1.0f;
    for (float t = 0.0f; t < extent;) {
        vect3r centre = start;
        AddScaled(centre, frame.direction, t);
        PaintDisc(grid, material, code, centre, radius, frame.across1, frame.across2);
        if (!Advance(t, 0.7f)) break;
    }
}

void PaintCone(simgrid& grid, simmaterial* material, int32_t code, const vect3r& tip,
               const vect3r& base, float radius, float beginning) {
    const axisframe frame = AxisFrame(tip, base);
    const float extent = frame.length + 1.0f;
    for (float t = beginning; t < extent;) {
        vect3r centre = tip;
        AddScaled(centre, frame.direction, t);
        PaintDisc(grid, material, code, centre, t * radius / extent, frame.across1,
                  frame.across2);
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
