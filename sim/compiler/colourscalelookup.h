#pragma once
// Colour of a scalar value on the grid's colour scale, the per-pixel lookup
// shared by the renderer and the GPU draw kernels.
#include <cmath>
#include <cstdint>

#include "colourpoint.h"
#include "hostdevice.h"
#include "simgrid.h"

// Control point i (0 to 2) of the default scale: black, red, white.
ORVANE_HOSTDEVICE inline colourpoint DefaultScalePoint(int32_t i) {
  const colourpoint points[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}};
  return points[i < 0 ? 0 : (i > 2 ? 2 : i)];
}

// Below colourmin: the first point; from colourmax up: the last; between: the
// blend of the two nearest points. Safe for every scale: no points uses the
// default scale, one point is that colour everywhere, equal bounds and NaN
// never divide or index out of range.
ORVANE_HOSTDEVICE inline colourpoint ColourScaleLookup(const simgrid& grid, float value) {
  const colourpoint* points = grid.colourpoints;
  int32_t n = grid.ncolourpoints;
  colourpoint defaults[3];
  if (!points || n <= 0) {
    for (int32_t i = 0; i < 3; ++i) defaults[i] = DefaultScalePoint(i);
    points = defaults;
    n = 3;
  }
  const float lo = grid.colourmin, hi = grid.colourmax;
  if (n == 1 || value < lo || value != value) return points[0];
  if (value >= hi) return points[n - 1];
  // Here lo <= value < hi, so hi > lo and the fraction lies in [0, 1).
  const float v = (value - lo) / (hi - lo) * static_cast<float>(n - 1);
  int32_t i = static_cast<int32_t>(floorf(v));
  if (i < 0) i = 0;
  if (i > n - 2) i = n - 2;
  const float f = v - static_cast<float>(i);
  const colourpoint& a = points[i];
  const colourpoint& b = points[i + 1];
  return {a.r * (1 - f) + b.r * f, a.g * (1 - f) + b.g * f, a.b * (1 - f) + b.b * f, a.a * (1 - f) + b.a * f};
}
