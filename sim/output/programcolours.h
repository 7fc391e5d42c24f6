#pragma once
// The vector colour variant of the program being built. The simulation
// library serves every CPU program of one dimensionality, so the choice is
// made in the program's own entry source, never in the library: the clamped
// programs (orvane2d_cpu_clamp, orvane3d_cpu_clamp) compile that source with
// ORVANE_CLAMPED_COLOURS defined, and the entry stores the constant in its
// simulation model's `vectorvariant` once, when it creates the model.
#include "vectorcolours.h"

#ifdef ORVANE_CLAMPED_COLOURS
constexpr vectorcolours PROGRAM_VECTOR_COLOURS = vectorcolours::clamped;
#else
constexpr vectorcolours PROGRAM_VECTOR_COLOURS = vectorcolours::halved;
#endif
