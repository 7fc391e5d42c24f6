#include "geometryentity.h"
#include "compilerlines.h"
#include "geometrylog.h"
#include "paintbounds.h"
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
    if (!Vect3rFromText(step, word)) step = vect3r{0.0f, 0.0f, 0.0f};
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

vect3r StepColumn(const kmatrix& steps, uint16_t column) {
    return vect3r{steps.At(0, column), steps.At(1, column), steps.At(2, column)};
}

// NaN counts as equal to NaN: a translation that has become NaN stays NaN.
bool SameValue(float a, float b) { return a == b || (a != a && b != b); }

bool SameTranslation(const kmatrix& a, const kmatrix& b) {
    return SameValue(a.At(0, 3), b.At(0, 3)) && SameValue(a.At(1, 3), b.At(1, 3)) &&
           SameValue(a.At(2, 3), b.At(2, 3));
}

// Moves m forward by `times` steps of one column, as `times` running
// additions would; a long skip is placed directly (see kExactCopySkip).
constexpr int64_t kExactCopySkip = 65536;

void SkipCopies(kmatrix& m, const kmatrix& steps, uint16_t column, int64_t times) {
    if (times <= 0) return;
    if (times > kExactCopySkip) {
        MoveTranslation(m, steps, column, static_cast<float>(times));
        return;
    }
    for (int64_t k = 0; k < times; ++k) MoveTranslation(m, steps, column, 1.0f);
}

// The body's box for a copy whose transform differs from `base` by its
// translation only.
paintbounds MovedBounds(const paintbounds& body, const kmatrix& copy, const kmatrix& base) {
    return body.Shifted(static_cast<double>(copy.At(0, 3)) - base.At(0, 3),
                        static_cast<double>(copy.At(1, 3)) - base.At(1, 3),
                        static_cast<double>(copy.At(2, 3)) - base.At(2, 3));
}

// Copies that paint alike: the number m <= limit of steps beyond `copy`
// after which the painters still get the same inputs. Rounding is monotone in
// the translation, so every copy between two alike ones is alike too: a run
// of copies too close to tell apart (a tiny step) costs a few look-ups.
int64_t AlikeRun(const GeometryArray& array, const kmatrix& copy, const kmatrix& steps,
                 const std::vector<uint32_t>& inputs, int64_t limit) {
    const auto alike = [&](int64_t m) {
        kmatrix moved = copy;
        MoveTranslation(moved, steps, 0, static_cast<float>(m));
        paintbounds there;
        array.GeometryEntity::Reach(&moved, there);
        return there.inputs == inputs;
    };
    int64_t good = 0, bad = limit + 1;
    for (int64_t m = 1; m <= limit; m *= 2) {
        if (!alike(m)) {
            bad = m;
            break;
        }
        good = m;
    }
    if (bad > limit) {
        if (good == limit || alike(limit)) return limit;
        bad = limit;
    }
    while (bad - good > 1) {
        const int64_t middle = good + (bad - good) / 2;
        if (alike(middle)) good = middle;
        else bad = middle;
    }
    return good;
}

}  // namespace

void GeometryArray::Paint(const kmatrix* parent) {
    // The step vectors turn with the parent, without its translation (w = 0).
    kmatrix turnedsteps = steps;
    kmatrix base(4, 4, 1);
    if (parent != nullptr) {
        turnedsteps = kmatrix::Product(*parent, steps);
        base = *parent;
    }
    const simgrid* grid = GeometryGrid();
    if (grid == nullptr) return;
    if (count1 == 1 && count2 == 1 && count3 == 1) {
        GeometryEntity::Paint(&base);  // one copy: nothing to skip
        return;
    }
    // Copies that cannot touch the grid are skipped without painting, and
    // so are repeats of the copy just painted (a step too small to move it):
    // painting the same thing twice in a row changes nothing. The cost of
    // an array is thus bounded by the grid, whatever its counts.
    paintbounds body;
    GeometryEntity::Reach(&base, body);
    const vect3r step1 = StepColumn(turnedsteps, 0), step2 = StepColumn(turnedsteps, 1),
                 step3 = StepColumn(turnedsteps, 2);
    paintbounds rows = body;
    rows.Sweep(step1, static_cast<double>(count1) - 1.0);
    paintbounds layers = rows;
    layers.Sweep(step2, static_cast<double>(count2) - 1.0);
    int64_t ifirst = 0, ilast = -1;
    if (!CopyRange(layers, step3, count3, *grid, ifirst, ilast)) return;
    const bool layersmove = step3.x != 0.0f || step3.y != 0.0f || step3.z != 0.0f;
    if (!layersmove) ilast = ifirst;

    // Copy (k, j, i) sits at k step1 + j step2 + i step3; i outermost.
    for (int64_t i = ifirst; i <= ilast; ++i) {
        kmatrix layer = base;
        MoveTranslation(layer, turnedsteps, 2, static_cast<float>(i));
        int64_t jfirst = 0, jlast = -1;
        if (!CopyRange(MovedBounds(rows, layer, base), step2, count2, *grid, jfirst, jlast)) continue;
        SkipCopies(layer, turnedsteps, 1, jfirst);
        for (int64_t j = jfirst; j <= jlast; ++j) {
            kmatrix copy = layer;
            int64_t kfirst = 0, klast = -1;
            if (CopyRange(MovedBounds(body, copy, base), step1, count1, *grid, kfirst, klast)) {
                SkipCopies(copy, turnedsteps, 0, kfirst);
                paintbounds previous;
                for (int64_t k = kfirst; k <= klast; ++k) {
                    paintbounds here;
                    GeometryEntity::Reach(&copy, here);
                    if (k > kfirst && here.inputs == previous.inputs) {
                        // Alike with the copy before: skip the whole run.
                        const int64_t run = AlikeRun(*this, copy, turnedsteps, here.inputs, klast - k);
                        MoveTranslation(copy, turnedsteps, 0, static_cast<float>(run));
                        k += run;
                    } else if (BoundsMeetGrid(here, *grid)) {
                        GeometryEntity::Paint(&copy);
                    }
                    previous = std::move(here);
                    const kmatrix before = copy;
                    MoveTranslation(copy, turnedsteps, 0, 1.0f);
                    if (SameTranslation(before, copy)) break;
                }
            }
            const kmatrix before = layer;
            MoveTranslation(layer, turnedsteps, 1, 1.0f);
            if (SameTranslation(before, layer)) break;
        }
    }
}

void GeometryArray::Reach(const kmatrix* parent, paintbounds& bounds) const {
    kmatrix turnedsteps = steps;
    kmatrix base(4, 4, 1);
    if (parent != nullptr) {
        turnedsteps = kmatrix::Product(*parent, steps);
        base = *parent;
    }
    // The copies' placements follow from the parent by running sums, so
    // only an identical parent promises identical painting.
    bounds.Note(parent);
    bounds.Note(&steps);
    for (const uint32_t count : {count1, count2, count3}) bounds.Note(static_cast<int32_t>(count));
    paintbounds body;
    bounds.LendInputs(body);
    GeometryEntity::Reach(&base, body);
    bounds.TakeInputs(body);
    body.Sweep(StepColumn(turnedsteps, 0), static_cast<double>(count1) - 1.0);
    body.Sweep(StepColumn(turnedsteps, 1), static_cast<double>(count2) - 1.0);
    body.Sweep(StepColumn(turnedsteps, 2), static_cast<double>(count3) - 1.0);
    bounds.AddBox(body);
}
