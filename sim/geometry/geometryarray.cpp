#include "geometryentity.h"
#include "compilerlines.h"
#include "geometrylog.h"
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

void GeometryArray::Paint(const kmatrix* parent) {
    // The step vectors turn with the parent, without its translation (w = 0).
    kmatrix turnedsteps = steps;
    kmatrix base(4, 4, 1);
    if (parent != nullptr) {
        turnedsteps = kmatrix::Product(*parent, steps);
        base = *parent;
    }
    // Copy (k, j, i) sits at k step1 + j step2 + i step3; i outermost.
    for (uint32_t i = 0; i < count3; ++i) {
        kmatrix layer = base;
        MoveTranslation(layer, turnedsteps, 2, static_cast<float>(i));
        for (uint32_t j = 0; j < count2; ++j) {
            kmatrix copy = layer;
            for (uint32_t k = 0; k < count1; ++k) {
                GeometryEntity::Paint(&copy);
                MoveTranslation(copy, turnedsteps, 0, 1.0f);
            }
            MoveTranslation(layer, turnedsteps, 1, 1.0f);
        }
    }
}
