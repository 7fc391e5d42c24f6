#pragma once
// Float sums that are exact: every value a multiple of one power of two u
// and no larger than 2^24 u fits a float's 24 bits, so adding such values
// never rounds while the results stay within that bound. Arrays use this to
// tell when copies placed by running sums are exactly k steps apart.

#include <cstdint>

// The exponent of the lowest set bit of v (v = odd x 2^exponent); a large
// number for 0, which every power of two divides.
int LowestBitExponent(float v);

// The whole number q >= 1 with outer == -q x inner on every axis, when
// there is one (an axis where inner is 0 needs outer 0 there); 0 otherwise.
int64_t WholeStepsBack(const float outer[3], const float inner[3]);
