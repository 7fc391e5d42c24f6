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

// True when no E or H component of the grid is infinite or NaN (planes
// allocated). One read of both fields, on the calling thread.
bool FieldsFinite(const simgrid& grid);
