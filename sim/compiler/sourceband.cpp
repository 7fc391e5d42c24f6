#include "sourceband.h"

#include <algorithm>
#include <cmath>

double LargestCarriedFrequency(const simgrid& g, double invspeed) {
  const double dt = g.tpitch, dx = g.xpitch, dy = g.ypitch, dz = g.zpitch;
  double across = 1.0 / (dx * dx) + 1.0 / (dy * dy);
#if ORVANE_DIMS == 3
  across += 1.0 / (dz * dz);
#else
  (void)dz;
#endif
  // Dividing by invspeed multiplies by the phase speed, giving v dt sqrt(sum of 1/da^2).
  const double courant = dt / invspeed * std::sqrt(across);
  // Clamping to 1 keeps asin defined; at or above 1 the result is pi / dt.
  return 2.0 / dt * std::asin(std::min(1.0, courant));
}

double PulseTopFrequency(const simsource& source) {
  return std::fabs(static_cast<double>(source.centre)) + 3.0 * static_cast<double>(source.width);
}
