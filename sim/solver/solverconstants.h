#pragma once
// Constants of the solver's updates, as the single-precision literals that the
// results depend on.
#include "physicalconstants.h"

constexpr float kEpsilon0 = EPSILON0;              // F/m
constexpr float kMu0 = MU0;                        // H/m
constexpr float kInvLightSpeed = 3.3356409e-9f;    // s/m, used by the source updates
constexpr float kInvEpsilon0 = 112940908544.0f;    // 1 / eps0 as the source updates use it
