/*
 * Reads the parallelogram, cylinder, cone and sphere lines into a material code plus a small
 * matrix of homogeneous columns, paints them into the grid through the rasterisers, and reports a
 * padded box that each shape's samples stay within. Parse stores points with w = 1 and edge
 * vectors with w = 0, so Paint and Reach place a shape under any parent by one matrix product.
 * Parse sets nodespainted to 0 only when the shape's own parameters can paint something. During
 * each Paint, a paintedcount then adds the grid's node writes to that total, but only while it is
 * not negative.
 */
#include "geometryshapes.h"

#include <cmath>
#include <string>

#include "compilerlines.h"
#include "geometryentity.h"
#include "geometrylog.h"
#include "materials.h"
#include "paintbounds.h"
#include "rasterisers.h"
#include "simgrid.h"
#include "vect3r.h"

namespace {

// Cap of the formatted description of cylinders and cones.
constexpr uint32_t kDescriptionCap = 500;

// Starts from the fallback, so a word that ScanFloat leaves unset keeps the default.
float ReadNumber(const kstring& word, float fallback) {
    float value = fallback;
    ScanFloat(word, value);
    return value;
}

// A w of 1 makes the column a point that the parent's translation moves; a w of 0 makes it a
// direction that only the parent's 3x3 part turns and scales.
void SetColumn(kmatrix& m, uint16_t column, const vect3r& v, float w) {
    m.At(0, column) = v.x;
    m.At(1, column) = v.y;
    m.At(2, column) = v.z;
    m.At(3, column) = w;
}

// The points of a shape moved by its parent; point columns divided by w.
kmatrix Placed(const kmatrix& points, const kmatrix* parent) {
    // With no parent the shape's own points are used, so a shape at the root paints exactly where
    // its line put it.
    return parent != nullptr ? kmatrix::Product(*parent, points) : points;
}

vect3r PointColumn(const kmatrix& m, uint16_t column) {
    // Dividing by w undoes any scale a parent left in the bottom row: w = 2 with (4, 6, 8) gives
    // the point (2, 3, 4); under an affine parent w stays 1.
    const float w = m.At(3, column);
    return vect3r{m.At(0, column) / w, m.At(1, column) / w, m.At(2, column) / w};
}

// Edge columns carry w = 0, so they are read without a division.
vect3r VectorColumn(const kmatrix& m, uint16_t column) {
    return vect3r{m.At(0, column), m.At(1, column), m.At(2, column)};
}

void LogVector(const vect3r& v) { GeometryLogVector(v.x, v.y, v.z); }

// A vector's unit direction and length in double precision; (0, 0, 1) and 0
// for the zero vector, as the painters take it.
struct wideaxis {
    double d[3];
    double length;
};

wideaxis WideAxis(const vect3r& v) {
    const double x = v.x, y = v.y, z = v.z;
    // Computed in double so float vectors near the float limit do not overflow their squares; for
    // (3, 4, 0) the length is 5 and the direction is (0.6, 0.8, 0).
    const double length = std::sqrt(x * x + y * y + z * z);
    // The zero vector gets a direction anyway, so Reach of a zero edge still sweeps one unit along
    // z.
    if (length == 0.0) return {{0.0, 0.0, 1.0}, 0.0};
    return {{x / length, y / length, z / length}, length};
}

// The samples of a cylinder or cone: discs of at most `radius` centred on the
// axis from a to one unit beyond b.
void AddAxisReach(const vect3r& a, const vect3r& b, float radius, paintbounds& bounds) {
    const wideaxis g = WideAxis(vect3r{b.x - a.x, b.y - a.y, b.z - a.z});
    // Example: a = (0,0,0), b = (10,0,0) and radius 2 give a pad of 3 and a far end at x = 11, so
    // x runs from -3 to 14 and y and z from -3 to 3. The fabs keeps a negative radius from
    // shrinking the box.
    const double pad = std::fabs(static_cast<double>(radius)) + 1.0;
    const double end = g.length + 1.0;
    bounds.AddPoint(a.x, a.y, a.z, pad);
    bounds.AddPoint(a.x + end * g.d[0], a.y + end * g.d[1], a.z + end * g.d[2], pad);
}

// The echo's opening words by the kind of the material: void (unknown names
// included), constant index or arbitrary.
void LogMaterialLead(const char* voidtext, const char* constanttext, const char* arbitrarytext,
                     int32_t code, const kstring& name) {
    // Void is tested first because unknown names also come back as the void code.
    if (code == NODECODE_VOID) GeometryLog("%s", voidtext);
    else if (IsArbitraryCode(code)) GeometryLog(arbitrarytext, name.c_str());
    else GeometryLog(constanttext, name.c_str());
}

// A name that is no material paints void, which erases what was painted
// before: meant when the name is "void", most likely a misspelt material
// otherwise (its material line skipped, or its name written differently).
void WarnUnknownMaterial(const kstring& name, int32_t code, const char* shape) {
    // Only a void code from a name other than "void" itself is worth a warning.
    if (code != NODECODE_VOID || name == "void") return;
    const std::string known = MaterialNamesText();
    GeometryLog("warning : no material is named \"%s\" (%s) : the %s paints void, which erases what was "
                "painted before (void nodes are never updated; their fields stay zero)\n",
                name.c_str(), known.empty() ? "no material is defined" : ("the materials are " + known).c_str(),
                shape);
}

// Shapes whose own parameters paint nothing are said at their line, and
// left out of the check for shapes off the grid (nodespainted stays -1).
void WarnNegativeRadius(float radius, const char* shape) {
    GeometryLog("warning : expected a radius of 0 or more, found %g : the %s paints nothing\n", radius, shape);
}

// Counts the nodes one painting of a shape writes into its total.
class paintedcount {
public:
    // Takes the grid's write count when the painting starts; the destructor at the end of Paint
    // adds the difference, so every write of the rasteriser call is counted.
    explicit paintedcount(GeometryFunctor& shape) : shape(shape), before(NodeWriteCount()) {}
    ~paintedcount() {
        // A negative total marks a shape that paints nothing by its parameters, and it is left
        // negative so the off-grid check skips it.
        if (shape.nodespainted >= 0) shape.nodespainted += NodeWriteCount() - before;
    }
    // A copy would add the same writes twice.
    paintedcount(const paintedcount&) = delete;
    paintedcount& operator=(const paintedcount&) = delete;

private:
    GeometryFunctor& shape;
    int64_t before;
};

void LogAxisShape(const char* format, const vect3r& a, const vect3r& b, float radius,
                  float beginning) {
    kstring description;
    // The cylinder passes a beginning of 0 that its format has no field for.
    description.Format(format, kDescriptionCap, a.x, a.y, a.z, b.x, b.y, b.z, radius, beginning);
    GeometryLog("%s", description.c_str());
}

}  // namespace

bool GeometryParallelogram::Parse(FILE*, const kstring& line, uint32_t wordcount,
                                  const kstring* words) {
    // Only the material word is required; every geometric word after it has a default.
    if (wordcount < 2) {
        GeometryLog("error : unable to create parallelogram object from command \"%s\"\n",
                    line.c_str());
        return false;
    }
    const simgrid* grid = GeometryGrid();
    // Example: a 50 x 40 x 30 grid gives the corner (0.5, 0.5, 0.5) and the edges (49,0,0),
    // (0,39,0) and (0,0,29). With no grid, every default edge is zero.
    const float nx = grid != nullptr ? static_cast<float>(grid->nnodesx) : 1.0f;
    const float ny = grid != nullptr ? static_cast<float>(grid->nnodesy) : 1.0f;
    const float nz = grid != nullptr ? static_cast<float>(grid->nnodesz) : 1.0f;
    vect3r corner{0.5f, 0.5f, 0.5f};
    vect3r edge1{nx - 1.0f, 0.0f, 0.0f};
    vect3r edge2{0.0f, ny - 1.0f, 0.0f};
    vect3r edge3{0.0f, 0.0f, nz - 1.0f};
    if (wordcount > 2) corner = ReadVector(words[2], corner);
    if (wordcount > 3) edge1 = ReadVector(words[3], edge1);
    if (wordcount > 4) edge2 = ReadVector(words[4], edge2);
    if (wordcount > 5) edge3 = ReadVector(words[5], edge3);
    // Given two edges, a flat shape was most likely meant; the default third
    // edge makes it a box through the grid's whole depth.
    if (wordcount == 5 && nz > 1.0f)
        GeometryLog("warning : the parallelogram gives two of its three edges : the third is taken as %s "
                    "(0;0;nnodesz-1), so it reaches through the grid's depth from its corner\n",
                    Vect3rToText(edge3).c_str());

    // Columns 0 to 2 hold the three edges as directions (w = 0) and column 3 holds the corner as a
    // point (w = 1), the layout that Paint and Reach read back.
    points.Fill(4, 4, 0.0f);
    SetColumn(points, 0, edge1, 0.0f);
    SetColumn(points, 1, edge2, 0.0f);
    SetColumn(points, 2, edge3, 0.0f);
    SetColumn(points, 3, corner, 1.0f);
    materialcode = MaterialCode(words[1]);
    WarnUnknownMaterial(words[1], materialcode, "parallelogram");
    // A parallelogram has no parameter that paints nothing, so it always takes part in the
    // off-grid check.
    nodespainted = 0;

    if (GeometryVerbose()) {
        LogMaterialLead("Created parallelogram of void material ",
                        "created parallelogram of [constant index] material %s ",
                        "created parallelogram of arbitrary material %s ", materialcode, words[1]);
        // With only the material given, the defaults span the whole grid.
        if (wordcount == 2) {
            GeometryLog("on whole grid\n");
        } else {
            GeometryLog("at position ");
            LogVector(corner);
            GeometryLog(" with vectors ");
            LogVector(edge1);
            GeometryLog(", ");
            LogVector(edge2);
            GeometryLog(" and ");
            LogVector(edge3);
            GeometryLog("\n");
        }
    }
    return true;
}

void GeometryParallelogram::Paint(const kmatrix* parent) {
    simgrid* grid = GeometryGrid();
    // A shape whose points were never filled paints nothing.
    if (grid == nullptr || points.Empty()) return;
    // Kept to the end of the scope so that the whole PaintParallelogram call is counted.
    const paintedcount counted(*this);
    const kmatrix placed = Placed(points, parent);
    PaintParallelogram(*grid, MaterialOfCode(*grid, materialcode), materialcode,
                       PointColumn(placed, 3), VectorColumn(placed, 0), VectorColumn(placed, 1),
                       VectorColumn(placed, 2));
}

void GeometryParallelogram::Reach(const kmatrix* parent, paintbounds& bounds) const {
    if (points.Empty()) return;
    const kmatrix placed = Placed(points, parent);
    const vect3r corner = PointColumn(placed, 3);
    // Samples run up to one unit beyond each edge's end; a zero edge is one
    // unit along z, sampled up to two.
    paintbounds box;
    box.AddPoint(corner.x, corner.y, corner.z, 1.0);
    for (uint16_t column = 0; column < 3; ++column) {
        // Example: the edge (3, 4, 0) has length 5 and is swept as (3.6, 4.8, 0), one unit past
        // its end.
        const wideaxis e = WideAxis(VectorColumn(placed, column));
        const double end = e.length + 1.0;
        box.Sweep(vect3r{static_cast<float>(e.d[0] * end), static_cast<float>(e.d[1] * end),
                         static_cast<float>(e.d[2] * end)},
                  1.0);
    }
    // The box is built apart and merged once, so the sweeps do not stretch bounds already gathered
    // from other shapes.
    bounds.AddBox(box);
}

bool GeometryCylinder::Parse(FILE*, const kstring& line, uint32_t wordcount,
                             const kstring* words) {
    if (wordcount < 5) {
        GeometryLog("error : unable to create cylinder object from command \"%s\"\n",
                    line.c_str());
        return false;
    }
    // Missing or unreadable vectors fall back to the origin.
    const vect3r start = ReadVector(words[2], vect3r{0.0f, 0.0f, 0.0f});
    const vect3r end = ReadVector(words[3], vect3r{0.0f, 0.0f, 0.0f});
    radius = ReadNumber(words[4], 0.0f);
    points.Fill(4, 2, 0.0f);
    SetColumn(points, 0, start, 1.0f);
    SetColumn(points, 1, end, 1.0f);
    materialcode = MaterialCode(words[1]);
    WarnUnknownMaterial(words[1], materialcode, "cylinder");
    // A negative radius leaves nodespainted negative, so the shape is warned about here and never
    // reported as off the grid.
    if (radius < 0.0f) WarnNegativeRadius(radius, "cylinder");
    else nodespainted = 0;

    if (GeometryVerbose()) {
        LogMaterialLead("Created cylinder of void material",
                        "created cylinder of [constant index] material %s",
                        "created cylinder of arbitrary material %s", materialcode, words[1]);
        LogAxisShape("\n\tfrom (x, y, z) = (%g, %g, %g) to (%g, %g, %g) with radius %g\n", start,
                     end, radius, 0.0f);
    }
    return true;
}

void GeometryCylinder::Paint(const kmatrix* parent) {
    simgrid* grid = GeometryGrid();
    if (grid == nullptr || points.Empty()) return;
    const paintedcount counted(*this);
    const kmatrix placed = Placed(points, parent);
    PaintCylinder(*grid, MaterialOfCode(*grid, materialcode), materialcode,
                  PointColumn(placed, 0), PointColumn(placed, 1), radius);
}

void GeometryCylinder::Reach(const kmatrix* parent, paintbounds& bounds) const {
    if (points.Empty()) return;
    const kmatrix placed = Placed(points, parent);
    AddAxisReach(PointColumn(placed, 0), PointColumn(placed, 1), radius, bounds);
}

bool GeometryCone::Parse(FILE*, const kstring& line, uint32_t wordcount, const kstring* words) {
    if (wordcount < 5) {
        GeometryLog("error : unable to create cone object from command \"%s\"\n", line.c_str());
        return false;
    }
    const vect3r tip = ReadVector(words[2], vect3r{0.0f, 0.0f, 0.0f});
    const vect3r base = ReadVector(words[3], vect3r{0.0f, 0.0f, 0.0f});
    radius = ReadNumber(words[4], 0.0f);
    // The beginning is optional; 0 starts the discs at the tip.
    beginning = wordcount > 5 ? ReadNumber(words[5], 0.0f) : 0.0f;
    points.Fill(4, 2, 0.0f);
    SetColumn(points, 0, tip, 1.0f);
    SetColumn(points, 1, base, 1.0f);
    materialcode = MaterialCode(words[1]);
    WarnUnknownMaterial(words[1], materialcode, "cone");
    // Discs run from the beginning to one unit beyond the base.
    const double reach = WideAxis(vect3r{base.x - tip.x, base.y - tip.y, base.z - tip.z}).length + 1.0;
    // The radius is checked first, so a cone with a negative radius and too late a beginning gets
    // only the radius warning.
    if (radius < 0.0f) {
        WarnNegativeRadius(radius, "cone");
    } else if (static_cast<double>(beginning) >= reach) {
        GeometryLog("warning : the cone begins %g units from its tip, past its base %g units away : it paints "
                    "nothing\n",
                    beginning, reach - 1.0);
    } else {
        nodespainted = 0;
    }

    if (GeometryVerbose()) {
        LogMaterialLead("Created cone of void material",
                        "created cone of [constant index] material %s",
                        "created cone of arbitrary material %s", materialcode, words[1]);
        LogAxisShape("\n\tfrom (x, y, z) = (%g, %g, %g) to (%g, %g, %g) with radius %g beginning "
                     "%g units away from tip\n",
                     tip, base, radius, beginning);
    }
    return true;
}

void GeometryCone::Paint(const kmatrix* parent) {
    simgrid* grid = GeometryGrid();
    if (grid == nullptr || points.Empty()) return;
    const paintedcount counted(*this);
    const kmatrix placed = Placed(points, parent);
    PaintCone(*grid, MaterialOfCode(*grid, materialcode), materialcode, PointColumn(placed, 0),
              PointColumn(placed, 1), radius, beginning);
}

void GeometryCone::Reach(const kmatrix* parent, paintbounds& bounds) const {
    if (points.Empty()) return;
    const kmatrix placed = Placed(points, parent);
    // The beginning is ignored here, so the box may cover the cut-off part near the tip as well.
    AddAxisReach(PointColumn(placed, 0), PointColumn(placed, 1), radius, bounds);
}

bool GeometrySphere::Parse(FILE*, const kstring& line, uint32_t wordcount,
                           const kstring* words) {
    if (wordcount < 4) {
        GeometryLog("error : unable to create sphere object from command \"%s\"\n", line.c_str());
        return false;
    }
    const vect3r centre = ReadVector(words[2], vect3r{0.0f, 0.0f, 0.0f});
    radius = ReadNumber(words[3], 0.0f);
    // A sphere keeps one point column, its centre.
    points.Fill(4, 1, 0.0f);
    SetColumn(points, 0, centre, 1.0f);
    materialcode = MaterialCode(words[1]);
    WarnUnknownMaterial(words[1], materialcode, "sphere");
    if (radius < 0.0f) WarnNegativeRadius(radius, "sphere");
    else nodespainted = 0;

    if (GeometryVerbose()) {
        LogMaterialLead("created sphere of void material",
                        "created sphere of [constant index] material %s",
                        "created sphere of arbitrary material %s", materialcode, words[1]);
        GeometryLog(" at position (x, y, z) = (%g, %g, %g) with radius r = %g\n", centre.x,
                    centre.y, centre.z, radius);
    }
    return true;
}

void GeometrySphere::Paint(const kmatrix* parent) {
    simgrid* grid = GeometryGrid();
    if (grid == nullptr || points.Empty()) return;
    const paintedcount counted(*this);
    const kmatrix placed = Placed(points, parent);
    PaintSphere(*grid, MaterialOfCode(*grid, materialcode), materialcode, PointColumn(placed, 0),
                radius);
}

void GeometrySphere::Reach(const kmatrix* parent, paintbounds& bounds) const {
    if (points.Empty()) return;
    const vect3r centre = PointColumn(Placed(points, parent), 0);
    const float first = -radius;
    // Floats at or beyond 2^24 are spaced at least 2 apart, so for a radius of 1e8, -radius + 1
    // rounds back to -radius and this branch is taken.
    if (first + 1.0f == first) {
        // A radius so large that the first unit step of the lattice rounds
        // back onto -radius: the lattice is that one offset on every axis,
        // and the sphere paints at most the one corner sample.
        bounds.AddPoint(static_cast<double>(centre.x) + first, static_cast<double>(centre.y) + first,
                        static_cast<double>(centre.z) + first, 1.0);
        return;
    }
    // Otherwise the samples stay within radius + 1 of the centre on every axis.
    bounds.AddPoint(centre.x, centre.y, centre.z, std::fabs(static_cast<double>(radius)) + 1.0);
}
