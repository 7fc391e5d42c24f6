#pragma once
// The half steps of the CPU solver as jobs of a worker pool: the grid is cut
// into one slab of whole planes (or of whole x columns) per worker.
#include <atomic>
#include <cstdint>

#include "kthreadpool.h"
#include "simgrid.h"

struct solverplan;

// One slab of a half step: nodes x0 .. x0+nx-1, y0 .. y0+ny-1, z0 .. z0+nz-1
// of `grid`. Owned and freed by the worker pool once its job has run.
struct slabtask {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t z0 = 0;
  int32_t nx = 0;
  int32_t ny = 0;
  int32_t nz = 0;
  simgrid* grid = nullptr;
  // Row segments of the grid (solverplan.h); null walks node by node.
  const solverplan* plan = nullptr;
};

// Cuts the grid into `workers` slabs, written to slabs[0 .. workers-1]: along z
// when the grid has at least as many planes as workers, else along x (always
// in the 2D builds with more than one worker). Without a plan (or with one
// made for another grid) slabs differ in thickness by at most one node, the
// thicker ones last, and a slab is empty when the cut axis has fewer nodes
// than there are workers. With a plan of the grid, whose planes and columns
// carry their work (solverplan::zworkbefore), each slab holds about the same
// work and at least one node (where the axis has as many nodes as workers):
// the slabs over PML-through planes are thinner. The half step schedulers
// split as this does, the slabs' plan set to `plan`.
void SplitSlabs(const simgrid& grid, int32_t workers, slabtask* slabs, const solverplan* plan = nullptr);

// Queue one job per non-empty slab on `pool` (one slab per worker): the H half
// step (H from E) or the E half step (E from H). False when a slab could not
// be queued (the pool is not running or has no free slot): the half step is
// then incomplete, the caller must wait for the pool and end the run.
bool ScheduleHfromE(kthreadpool& pool, simgrid& grid, const solverplan* plan = nullptr);
bool ScheduleEfromH(kthreadpool& pool, simgrid& grid, const solverplan* plan = nullptr);

// A whole step (both half steps) in two rounds of slab jobs: queue the lead,
// wait for the pool, then queue the tail and wait again. The results are
// those of ScheduleHfromE then ScheduleEfromH, bit for bit; the lead updates
// E of most rows right after the H they read, while both are in cache (see
// RunStepLead). H is final once the lead is done; E only after the tail.
bool ScheduleStepLead(kthreadpool& pool, simgrid& grid, const solverplan* plan = nullptr);
bool ScheduleStepTail(kthreadpool& pool, simgrid& grid, const solverplan* plan = nullptr);

// Returns when the pool has no job queued or running; meanwhile the calling
// thread runs the jobs that have waited for their worker past the pool's
// hand-off grace (kthreadpool::HelpUntilAllDone).
void WaitWorkers(kthreadpool& pool);

// Configures `pool` for the half steps: `workers` workers and as many slots,
// and each slot kept on its worker (kthreadpool::KeepSlotsOnWorkers). The
// schedulers queue slab i into slot i at every round, so each slab is
// stepped by the same worker from step to step and finds its planes in the
// caches of the processor that worker stays on, unless that worker has not
// taken it within the pool's hand-off grace. False when the threads could
// not be started.
bool StartSlabWorkers(kthreadpool& pool, int32_t workers);

// Job bodies (kthreadpool callbacks; `task` is a slabtask). The flag bytes
// are not read: a half step always runs to its end.
void UpdateHfromE(void* task, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>* workerflags);
void UpdateEfromH(void* task, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>* workerflags);
void StepLeadJob(void* task, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>* workerflags);
void StepTailJob(void* task, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>* workerflags);

// The same half steps over one slab on the calling thread, with subnormals
// flushed to zero meanwhile (flushtozero.h).
void RunHfromE(const slabtask& slab);
void RunEfromH(const slabtask& slab);

// The two rounds of a whole step over one slab on the calling thread. Every
// slab's lead must be done before any slab's tail starts; with the whole grid
// as one slab, RunStepLead then RunStepTail is one step.
void RunStepLead(const slabtask& slab);
void RunStepTail(const slabtask& slab);

// A slab covering the whole grid.
slabtask WholeGrid(simgrid& grid, const solverplan* plan = nullptr);
