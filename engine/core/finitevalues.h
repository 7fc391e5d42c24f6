#pragma once
// Whether read sizes and positions are finite. A stored record may hold any
// bits; a NaN or an infinity taken as a size or a position reaches integer
// conversions (pixel sizes, glyph counts) whose result is undefined, so the
// item readers refuse such a record.

#include <cmath>
#include <initializer_list>

#include "rect2r.h"
#include "vect2r.h"
#include "vect3r.h"

inline bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
inline bool IsFinite(const vect2r& v) { return AllFinite({v.x, v.y}); }
inline bool IsFinite(const vect3r& v) { return AllFinite({v.x, v.y, v.z}); }
inline bool IsFinite(const rect2r& r) { return IsFinite(r.position); }
