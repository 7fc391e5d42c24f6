#pragma once
// Whether a run's fields still hold numbers. A medium that gains energy (a
// negative conductivity, a pole that grows) makes them grow without bound
// until they become infinite, and then NaN; every later value, measured or
// drawn, is then meaningless.
#include <cstddef>
#include <cstdint>

#include "simgrid.h"

// True when none of `count` floats is infinite or NaN. It tests the
// exponent bits alone, so it costs one read of the values whatever they
// hold.
bool ValuesFinite(const float* values, size_t count);

// The rows along x that a run's periodic look reads: x = 0, 8, 16, ... of
// every plane, an eighth of the fields' bytes. A node that becomes infinite
// makes its neighbours infinite or NaN at the next half steps, so the growth
// reaches such a row a few steps after it starts anywhere.
constexpr int32_t kLookRowStride = 8;

// True when no E or H component of the rows x = 0, rowstride, 2 rowstride,
// ... of every plane is infinite or NaN (planes allocated); with rowstride
// 1, of the whole grid. One read of those rows, on the calling thread.
bool FieldsFinite(const simgrid& grid, int32_t rowstride = 1);
