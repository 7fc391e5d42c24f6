#include <cmath>

#include "geometryentity.h"
#include "compilerlines.h"
#include "geometrylog.h"
#include "vect3r.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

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
    return ParseBody(file);
}

void GeometryRotation::Paint(const kmatrix* parent) {
    kmatrix turn(4, 4, 1);  // copy i is turned i times
    for (int32_t i = 0; i < count; ++i) {
        const kmatrix placed = parent != nullptr ? kmatrix::Product(*parent, turn) : turn;
        GeometryEntity::Paint(&placed);
        if (!rotation.Empty()) turn = kmatrix::Product(rotation, turn);
    }
}
