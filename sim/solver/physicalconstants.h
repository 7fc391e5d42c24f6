#pragma once
// Physical constants of the simulation, as the single-precision literals the
// solver, the compiler and the writers share.

constexpr float EPSILON0 = 8.854188e-12f;       // F/m
constexpr float MU0 = 1.256637e-6f;             // H/m
constexpr float SPEED_OF_LIGHT = 299792448.0f;  // m/s, the float nearest to 299792458
constexpr float TWO_PI = 6.2831855f;            // the float nearest to 2 pi
