#include "geometryentity.h"
#include "compilerlines.h"
#include "geometrylog.h"
#include "copywalk.h"
#include "paintbounds.h"
#include "runningsum.h"
#include "simgrid.h"
#include "vect3r.h"

namespace {

// A count word that does not scan keeps the default; below 1 becomes 1.
uint32_t ReadCount(const kstring& word) {
    int32_t value = 1;
    ScanInt(word, value);
    return value < 1 ? 1u : static_cast<uint32_t>(value);
}

// A vector word that does not hold three numbers keeps the zero vector.
vect3r ReadStep(const kstring& word) {
    vect3r step{0.0f, 0.0f, 0.0f};
    if (!ScanVector(step, word)) step = vect3r{0.0f, 0.0f, 0.0f};
    return step;
}

void LogVector(const vect3r& v) { GeometryLogVector(v.x, v.y, v.z); }

void MoveTranslation(kmatrix& m, const kmatrix& steps, uint16_t column, float times) {
    for (uint32_t r = 0; r < 3; ++r) m.At(r, 3) = m.At(r, 3) + times * steps.At(r, column);
}

}  // namespace

bool GeometryArray::Parse(FILE* file, const kstring&, uint32_t wordcount, const kstring* words) {
    if (wordcount < 3) {
        if (GeometryVerbose())
            GeometryLog("error : unable to parse array.\n\tYou must at least give 2 parameters for "
                        "a 1D array : size and vector\n");
        return false;
    }
    count1 = count2 = count3 = 1;
    vect3r step1 = ReadStep(words[2]);
    vect3r step2{0.0f, 0.0f, 0.0f};
    vect3r step3{0.0f, 0.0f, 0.0f};
    count1 = ReadCount(words[1]);

    if (wordcount >= 5) {
        count2 = ReadCount(words[3]);
        step2 = ReadStep(words[4]);
        if (wordcount <= 6 && GeometryVerbose()) {
            GeometryLog("created 2D array with (%d, %d) elements. Unit vectors are ",
                        static_cast<int>(count1), static_cast<int>(count2));
            LogVector(step1);
            GeometryLog(" and ");
            LogVector(step2);
            GeometryLog(".\n");
        }
    } else if (GeometryVerbose()) {
        GeometryLog("created 1D array with %d elements. Unit vector is ", static_cast<int>(count1));
        LogVector(step1);
        GeometryLog(".\n");
    }
    if (wordcount >= 7) {
        count3 = ReadCount(words[5]);
        step3 = ReadStep(words[6]);
        if (GeometryVerbose()) {
            GeometryLog("created 3D array with (%d, %d, %d) elements. Unit vectors are ",
                        static_cast<int>(count1), static_cast<int>(count2),
                        static_cast<int>(count3));
            LogVector(step1);
            GeometryLog(", ");
            LogVector(step2);
            GeometryLog(" and ");
            LogVector(step3);
            GeometryLog(".\n");
        }
    }

    steps.Fill(4, 3, 0.0f);
    const vect3r* columns[3] = {&step1, &step2, &step3};
    for (uint32_t c = 0; c < 3; ++c) {
        steps.At(0, c) = columns[c]->x;
        steps.At(1, c) = columns[c]->y;
        steps.At(2, c) = columns[c]->z;
    }
    return ParseBody(file);
}

namespace {

// The box of the body placed at `placement` instead of at `base`. Along
// each axis the copies' boxes lie between those of the extreme placements:
// every placement is a running sum (or a product) that moves monotonically
// with the copy numbers.
paintbounds BoxAt(const paintbounds& body, const kmatrix& base, const kmatrix& placement) {
    return body.Shifted(static_cast<double>(placement.At(0, 3)) - base.At(0, 3),
                        static_cast<double>(placement.At(1, 3)) - base.At(1, 3),
                        static_cast<double>(placement.At(2, 3)) - base.At(2, 3));
}

// m moved by `times` running additions of a step column, as copy after copy
// is placed.
kmatrix Advanced(const kmatrix& m, const kmatrix& steps, uint16_t column, int64_t times) {
    kmatrix moved = m;
    for (uint32_t r = 0; r < 3; ++r) moved.At(r, 3) = RunningSum(m.At(r, 3), steps.At(r, column), times);
    return moved;
}

// Layer i: the base moved by i times the third step at once.
kmatrix Layer(const kmatrix& base, const kmatrix& steps, int64_t i) {
    kmatrix layer = base;
    MoveTranslation(layer, steps, 2, static_cast<float>(i));
    return layer;
}

}  // namespace

// Copy (k, j, i) sits at k step1 + j step2 + i step3 (turned by the parent),
// painted i outermost, then j, then k; the rows and copies are placed by
// running sums, the layers at once.
struct GeometryArray::placements {
    kmatrix base;
    kmatrix steps;  // turned by the parent
    std::vector<paintbounds> parts;  // the box of each child at base
    int64_t count1, count2, count3;

    // The four extreme copies of the layer starting at `layer`.
    copyboxes LayerBox(const kmatrix& layer, size_t part) const {
        const kmatrix rowend = Advanced(layer, steps, 1, count2 - 1);
        return Boxes(part, {layer, Advanced(layer, steps, 0, count1 - 1), rowend,
                            Advanced(rowend, steps, 0, count1 - 1)});
    }
    copyboxes RowBox(const kmatrix& row, size_t part) const {
        return Boxes(part, {row, Advanced(row, steps, 0, count1 - 1)});
    }
    copyboxes CopyBox(const kmatrix& copy, size_t part) const { return Boxes(part, {copy}); }
    copyboxes Boxes(size_t part, std::initializer_list<kmatrix> corners) const {
        copyboxes boxes;
        for (const kmatrix& corner : corners) boxes.Add(BoxAt(parts[part], base, corner));
        return boxes;
    }
    paintbounds AllBox() const {
        paintbounds all;
        for (size_t part = 0; part < parts.size(); ++part)
            for (const kmatrix& layer : {base, Layer(base, steps, count3 - 1)}) {
                const copyboxes corners = LayerBox(layer, part);
                for (int c = 0; c < corners.count; ++c) all.AddBox(corners.box[c]);
            }
        return all;
    }
};

void GeometryArray::Place(const kmatrix* parent, placements& p) const {
    // The step vectors turn with the parent, without its translation (w = 0).
    p.steps = steps;
    p.base = kmatrix(4, 4, 1);
    if (parent != nullptr) {
        p.steps = kmatrix::Product(*parent, steps);
        p.base = *parent;
    }
    p.count1 = count1;
    p.count2 = count2;
    p.count3 = count3;
}

void GeometryArray::Paint(const kmatrix* parent) {
    const simgrid* grid = GeometryGrid();
    if (grid == nullptr) return;
    placements p;
    Place(parent, p);
    if (count1 == 1 && count2 == 1 && count3 == 1) {
        GeometryEntity::Paint(&p.base);  // one copy: nothing to skip
        return;
    }
    const kmatrix composed = ChildTransform(&p.base);
    for (const GeometryFunctor* child : children) {
        p.parts.emplace_back();
        child->Reach(&composed, p.parts.back());
    }
    // Copies that cannot touch the grid, and repeats of what the copy before
    // wrote, are skipped (see PaintCopies): the cost of an array is bounded
    // by the grid, whatever its counts, and its nodes are those of painting
    // every copy.
    copylevel copies;
    copies.count = p.count1;
    copies.runningsum = true;
    copies.tag = 0x1000000000000000ull;
    copies.parts = p.parts.size();
    copies.box = [&](const kmatrix& copy, size_t part) { return p.CopyBox(copy, part); };
    copies.paint = [&](const kmatrix& copy) { GeometryEntity::Paint(&copy); };
    // A row of copies that is this array's whole body, placed from each
    // copy: copies stepping back over it repeat each other as rows do.
    if (const GeometryArray* nested = NestedRow(); nested != nullptr) {
        const kmatrix nestedsteps = kmatrix::Product(composed, nested->steps);
        for (uint32_t r = 0; r < 3; ++r) {
            copies.step[r] = p.steps.At(r, 0);
            copies.innerstep[r] = nestedsteps.At(r, 0);
        }
        copies.innercount = nested->count1;
        copies.innerbox = [nested](const kmatrix& at, size_t) {
            paintbounds box;
            nested->GeometryEntity::Reach(&at, box);
            copyboxes boxes;
            boxes.Add(box);
            return boxes;
        };
    }
    copylevel rows;
    rows.count = p.count2;
    rows.runningsum = true;
    rows.tag = 0x2000000000000000ull;
    rows.parts = p.parts.size();
    rows.box = [&](const kmatrix& row, size_t part) { return p.RowBox(row, part); };
    rows.paint = [&](const kmatrix& row) {
        copylevel level = copies;
        level.place = [&](int64_t k) { return Advanced(row, p.steps, 0, k); };
        PaintCopies(level, *grid);
    };
    // Rows stepping back over their copies, layers over their rows.
    for (uint32_t r = 0; r < 3; ++r) {
        rows.step[r] = p.steps.At(r, 1);
        rows.innerstep[r] = p.steps.At(r, 0);
    }
    rows.innercount = p.count1;
    rows.innerbox = copies.box;
    copylevel layers;
    for (uint32_t r = 0; r < 3; ++r) {
        layers.step[r] = p.steps.At(r, 2);
        layers.innerstep[r] = p.steps.At(r, 1);
    }
    layers.innercount = p.count2;
    layers.innerbox = rows.box;
    layers.count = p.count3;
    layers.tag = 0x3000000000000000ull;
    layers.place = [&](int64_t i) { return Layer(p.base, p.steps, i); };
    layers.parts = p.parts.size();
    layers.box = [&](const kmatrix& layer, size_t part) { return p.LayerBox(layer, part); };
    layers.paint = [&](const kmatrix& layer) {
        copylevel level = rows;
        level.place = [&](int64_t j) { return Advanced(layer, p.steps, 1, j); };
        PaintCopies(level, *grid);
    };
    PaintCopies(layers, *grid);
}

const GeometryArray* GeometryArray::NestedRow() const {
    if (children.size() != 1) return nullptr;
    const auto* nested = dynamic_cast<const GeometryArray*>(children.front());
    if (nested == nullptr || nested->count2 != 1 || nested->count3 != 1) return nullptr;
    // The nested array is placed from each copy as it is: no base position
    // of this array's own in between.
    if (!transform.Empty()) {
        kmatrix identity;
        identity.SetIdentity4();
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                if (transform.At(r, c) != identity.At(r, c)) return nullptr;
    }
    return nested;
}

void GeometryArray::Reach(const kmatrix* parent, paintbounds& bounds) const {
    placements p;
    Place(parent, p);
    p.parts.emplace_back();
    GeometryEntity::Reach(&p.base, p.parts.back());
    bounds.AddBox(p.AllBox());
}
