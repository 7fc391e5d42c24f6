#pragma once
// Bounds of one worker's step, run by the solver bench only when asked
// (solverbench3d SCALE SCENARIO bounds):
//
//   access pattern  the rows of a whole step walked in the step's own order
//                   (H of a row, then E of the row before; the tail's rows
//                   last), reading and writing exactly the plane rows and
//                   the PML split memory the step touches, with trivial
//                   arithmetic: what the memory system allows for these
//                   streams. Taken with the split memory where the grid has
//                   it, with it packed in walk order (one block per region,
//                   each row's E halves followed by its H halves), and with
//                   no split memory at all.
//   in-L1 arithmetic  each row of the solver's own walk run five times in a
//                   row, the last four finding its fields in the first-level
//                   cache: the cost of the loops alone, for the grid's mix
//                   of rows.
//
// The solver's step and its in-L1 arithmetic come with the 8-node groups
// and, where the processor has them, the 512-bit loops (rowkernels.h).
#include "simgrid.h"
#include "solverplan.h"

// Prints both bounds for `grid` (fields allocated and seeded) and its plan
// beside the solver's own step, each the best of five windows of about
// `seconds` on the calling thread, as rates and as shares of `triad` (bytes
// per second on one thread) at `traffic` bytes per node-update. The fields
// are left meaningless (the repeated rows step them unstably).
void PrintStepBounds(simgrid& grid, const solverplan& plan, double seconds, double traffic, double triad);
