#pragma once
// Placements and turns compared copy to copy: NaN counts as equal to NaN,
// since a value that has become NaN stays NaN for every later copy.
inline bool SameValue(float a, float b) { return a == b || (a != a && b != b); }
