#pragma once
// How much memory a grid may take. A description can ask for any node count;
// one whose node, E and H planes cannot fit is refused before anything is
// allocated, instead of failing (or thrashing) inside the allocation.
#include <cstdint>

#include "memorylimits.h"

struct simgrid;

// Bytes that one node costs once the run has allocated its fields: its node
// record and three floats of E and of H.
constexpr double GRID_BYTES_PER_NODE = 16.0 + 12.0 + 12.0;

// Bytes of the node, E and H planes of the grid (in double: the product of
// three 32-bit counts does not fit in 64 bits). 2D grids count one plane.
double GridPlaneBytes(const simgrid& grid);

// The most a grid may take, and which limit sets it: the least of the
// machine's physical memory, the room left under the address-space limit
// and the control group's memory limit (memorylimits.h), unless a budget
// was set (the fuzzer keeps its grids small this way).
memorylimit GridMemoryLimit();
double GridMemoryBudget();

// Sets the budget in bytes; 0 returns to the process's limits.
void SetGridMemoryBudget(double bytes);
