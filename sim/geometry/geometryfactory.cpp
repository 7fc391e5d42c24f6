/*
 * Turns the first word of a geometry line into a new, default-built object of the matching class;
 * the object then reads its own parameters through its Parse.
 */
#include "geometryentity.h"
#include "geometryimage.h"
#include "geometryshapes.h"

GeometryFunctor* CreateGeometryObject(uint32_t wordcount, const kstring* words) {
    // No word gives null, the same answer as an unknown keyword, so callers test a single case.
    if (wordcount == 0 || words == nullptr) return nullptr;
    const kstring& keyword = words[0];
    if (keyword == "parallelogram") return new GeometryParallelogram;
    if (keyword == "cylinder") return new GeometryCylinder;
    if (keyword == "cone") return new GeometryCone;
    if (keyword == "sphere") return new GeometrySphere;
    if (keyword == "image") return new GeometryImage;
    if (keyword == "entity") return new GeometryEntity;
    if (keyword == "array") return new GeometryArray;
    if (keyword == "rotation") return new GeometryRotation;
    return nullptr;
}
