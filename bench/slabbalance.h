#pragma once
// How evenly the slabs of an all-worker step share its work, run by the
// solver bench only when asked (solverbench3d SCALE SCENARIO slabs):
//
//   alone     each worker's slab stepped on its own, one after the other on
//             the calling thread: the work each slab holds, with the whole
//             memory bus to itself.
//   together  all slabs stepped at once, one thread each, lead and tail
//             separated by a barrier as the worker pool separates them:
//             each thread's busy time per step beside the step's wall time,
//             so that waiting at the barrier shows apart from the slowdown
//             of a worker sharing the bus; in turn, window by window, the
//             same with the slabs handed round the threads at every step
//             (what a slab loses when it leaves the processor whose caches
//             hold it: the pool lets any worker take any slab), and the same
//             steps through the worker pool, as the bench runs them.
#include "simgrid.h"
#include "solverplan.h"

void PrintSlabBalance(simgrid& grid, const solverplan& plan, int workers, double seconds);
