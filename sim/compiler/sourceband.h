#pragma once
// Whether the grid and its time step can carry what a source launches. A
// Yee grid carries a plane wave of angular frequency w only where its
// dispersion relation, sin(w dt / 2) / (v dt) = |sum over the axes of
// sin(k_a da / 2)^2 / da^2|^(1/2), has a real k: no direction carries w above
//   w_max = (2 / dt) asin(min(1, v dt sqrt(1/dx^2 + 1/dy^2 [+ 1/dz^2])))
// (v the medium's phase speed). A source whose spectrum reaches past it
// launches next to nothing, or a wave that lags and smears, whatever its
// table holds.
#include "simgrid.h"
#include "simsource.h"

// w_max of the grid in a medium of inverse phase speed `invspeed` (s/m).
double LargestCarriedFrequency(const simgrid& grid, double invspeed);

// The highest angular frequency at which a source's spectrum stands above
// 1 % of its peak: the carrier plus 3 envelope widths (the spectrum of
// exp(-(width t)^2 / 2) is exp(-(w / width)^2 / 2), at 1 % for w = 3.03 width).
double PulseTopFrequency(const simsource& source);
