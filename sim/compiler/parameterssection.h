#pragma once
// The $$parameters section: grid size, steps, time span, output base, echo
// switch and colour scale.
#include <functional>

#include "kstring.h"
#include "simcompiler.h"

// Completes tpitch, finaltime and ntimesteps; false (with its message) when
// they make no step to run: neither ntimesteps nor finaltime is known, or the
// final time is shorter than one step. `saywhy`, when given, is called just
// before that message, to name the line that caused it.
bool ResolveTimespan(simcompiler& compiler, const std::function<void()>& saywhy = nullptr);

// Writes the parameter echo to the log.
void EchoParameters(simcompiler& compiler);

// True when a file named base + "_foo" exists or can be created (and is then removed).
bool CheckOutputBase(const kstring& base);

// Largest stable time step of the grid's space steps (3D: all three axes; 2D: x and y).
double StabilityLimit(const simgrid& grid);

// Largest stable time step in a medium of relative eps_r and mu_r: waves there
// travel at c / sqrt(eps_r mu_r), so a medium faster than light lowers the bound.
double MediumStabilityLimit(const simgrid& grid, double epsilon_r, double mu_r);

// True when the grid's step passes the bound of that medium but not the
// vacuum one, which the parameters section reports by itself.
bool StepTooLongForMedium(const simgrid& grid, double epsilon_r, double mu_r);

// Logs that the step is too long for the medium described by `medium` (as
// "the PML medium (...)" or "arbitrary material #2 (glass)") when it is: the
// run would diverge there.
void WarnStepTooLongForMedium(simcompiler& compiler, double epsilon_r, double mu_r, const char* medium);
