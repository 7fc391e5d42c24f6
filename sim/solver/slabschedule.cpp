#include "slabschedule.h"

#include <algorithm>
#include <vector>

#include "flushtozero.h"
#include "nodedispatch.h"
#include "solverplan.h"

namespace {

// Slab i of `count` along an axis of n nodes: the first count - n mod count
// slabs get n / count nodes, the others one more.
void SplitAxis(int32_t n, int32_t count, int32_t i, int32_t& first, int32_t& size) {
  const int32_t base = n / count;
  const int32_t thinner = count - n % count;
  size = base + (i >= thinner ? 1 : 0);
  first = i * base + (i > thinner ? i - thinner : 0);
}

// The bounds of `count` slabs along an axis whose planes (or columns) hold
// the work of `before` (running sums, one entry more than the axis has
// nodes): slab i is nodes bounds[i] .. bounds[i+1]-1, each ending where the
// work before its end comes nearest to i+1 count-ths of the whole, and
// holding at least one node. False (bounds untouched) when the axis has
// fewer nodes than slabs or holds no work.
bool SplitAxisByWork(const std::vector<double>& before, int32_t count, std::vector<int32_t>& bounds) {
  const int32_t n = static_cast<int32_t>(before.size()) - 1;
  if (n < count || !(before[n] > 0)) return false;
  bounds.assign(count + 1, 0);
  bounds[count] = n;
  for (int32_t j = 1; j < count; ++j) {
    const double target = before[n] * j / count;
    int32_t b = static_cast<int32_t>(std::lower_bound(before.begin(), before.end(), target) - before.begin());
    if (b > 0 && target - before[b - 1] <= before[b] - target) --b;
    bounds[j] = std::clamp(b, bounds[j - 1] + 1, n - (count - j));
  }
  return true;
}

// A plan made for a grid of other dimensions is not used.
bool PlanFits(const solverplan& plan, const simgrid& grid) {
  return plan.nnodesx == grid.nnodesx && plan.nnodesy == grid.nnodesy && plan.nnodesz == grid.nnodesz &&
         static_cast<int64_t>(plan.rowstart.size()) == static_cast<int64_t>(grid.nnodesx) * grid.nnodesz + 1 &&
         plan.hrunstart.size() == plan.rowstart.size() && plan.erunstart.size() == plan.rowstart.size();
}

// The slabs of `workers` workers: along z when the grid has at least as many
// planes as workers, else along x; with a plan that fits the grid, of about
// equal work (see solverplan::zworkbefore), else of equal counts of nodes.
std::vector<slabtask> Slabs(simgrid& grid, int32_t workers, const solverplan* plan) {
  const bool alongz = grid.nnodesz >= workers;
  std::vector<int32_t> bounds;
  const bool byweight = plan != nullptr && PlanFits(*plan, grid) &&
                        SplitAxisByWork(alongz ? plan->zworkbefore : plan->xworkbefore, workers, bounds);
  std::vector<slabtask> slabs(workers);
  for (int32_t i = 0; i < workers; ++i) {
    slabtask& s = slabs[i];
    s.grid = &grid;
    s.plan = plan;
    s.nx = grid.nnodesx;
    s.ny = grid.nnodesy;
    s.nz = grid.nnodesz;
    int32_t& first = alongz ? s.z0 : s.x0;
    int32_t& size = alongz ? s.nz : s.nx;
    if (byweight) {
      first = bounds[i];
      size = bounds[i + 1] - bounds[i];
    } else {
      SplitAxis(alongz ? grid.nnodesz : grid.nnodesx, workers, i, first, size);
    }
  }
  return slabs;
}

using slabbody = void (*)(void*, std::atomic<uint8_t>*, std::atomic<uint8_t>*);

bool Schedule(kthreadpool& pool, simgrid& grid, const solverplan* plan, slabbody body) {
  const int32_t workers = pool.WorkerCount() > 0 ? pool.WorkerCount() : 1;
  const std::vector<slabtask> slabs = Slabs(grid, workers, plan);
  for (int32_t i = 0; i < workers; ++i) {
    const slabtask& slab = slabs[i];
    if (slab.nx <= 0 || slab.ny <= 0 || slab.nz <= 0) continue;  // nothing to update
    slabtask* job = new slabtask(slab);
    // Slab i always in slot i, even when an earlier slab of this round has
    // already finished and freed a lower slot: with slots kept on workers
    // (StartSlabWorkers) the slab then stays on its worker.
    if (!pool.AddJobToSlot(i, body, job)) {
      delete job;
      return false;
    }
  }
  return true;
}


// Row (x, z) of a half step over the slab's nodes along y: through the plan
// when it fits the grid, else node by node.
template <bool hside>
void SlabRow(const slabtask& s, bool planned, int32_t x, int32_t z) {
  const simgrid& g = *s.grid;
  if (planned) {
    if (hside)
      RunPlannedRowH(*s.plan, g, x, z, s.y0, s.y0 + s.ny);
    else
      RunPlannedRowE(*s.plan, g, x, z, s.y0, s.y0 + s.ny);
    return;
  }
  const gridnode* row = g.nodes[z] + static_cast<int64_t>(x) * g.nnodesy;
  for (int32_t y = s.y0; y < s.y0 + s.ny; ++y) {
    if (hside)
      UpdateNodeH(g, row[y], x, y, z);
    else
      UpdateNodeE(g, row[y], x, y, z);
  }
}

bool Planned(const slabtask& s) { return s.plan != nullptr && PlanFits(*s.plan, *s.grid); }

// Within a half step every node depends only on the other field and on its
// own state, so the rows may be visited in any order: z, then x, then y
// along consecutive entries of the planes.
template <bool hside>
void HalfStep(const slabtask& s) {
  const bool planned = Planned(s);
  for (int32_t z = s.z0; z < s.z0 + s.nz; ++z)
    for (int32_t x = s.x0; x < s.x0 + s.nx; ++x) SlabRow<hside>(s, planned, x, z);
}

// The order of a whole step over a slab. The rows are walked by an outer
// index a (the axis the slab is cut along) and an inner index b, and E of a
// row is updated as soon as every H it reads is new: E of row (a, b) reads H
// of rows (a, b), (a - 1, b) and (a, b - 1), H of row (a, b) reads E of rows
// (a, b), (a + 1, b) and (a, b + 1), all with wrap-around. So the lead walk
// updates H of row (a, b), then E of it unless a is the slab's first outer
// index or b is 0; E of row (a, 0) follows the last b. The E rows of the
// slab's first outer index wait for the tail, after every slab's lead, as
// they read H of the slab before (or, at the grid's first, of the last).
// No row's E is updated before an H that reads its old value, so the
// results are those of the two half steps, bit for bit, while each row's
// fields are read from memory once per step instead of once per half step.
struct stepwalk {
  bool fused;   // false: the lead is the H half step, the tail the E half step
  bool zouter;  // a is z and b is x (else a is x and b is z)
  int32_t a0, na, nb;
};

stepwalk StepWalk(const slabtask& s) {
  const simgrid& g = *s.grid;
  stepwalk w{false, false, 0, 0, 0};
  if (s.y0 != 0 || s.ny != g.nnodesy) return w;
  // Planes one after another when the slab holds whole planes, as their rows
  // follow each other in memory; in the 2D builds the single plane's rows.
  if (ORVANE_DIMS == 3 && s.x0 == 0 && s.nx == g.nnodesx)
    w = {true, true, s.z0, s.nz, g.nnodesx};
  else if (s.z0 == 0 && s.nz == g.nnodesz)
    w = {true, false, s.x0, s.nx, g.nnodesz};
  return w;
}

// The split memory of the row after (a, b) in the lead walk, while (a, b)
// is updated.
void PrefetchNextRow(const slabtask& s, const stepwalk& w, int32_t a, int32_t b) {
  const bool last = b + 1 == w.nb;
  const int32_t na = last ? a + 1 : a, nb = last ? 0 : b + 1;
  if (na >= w.a0 + w.na) return;
  if (w.zouter)
    PrefetchRowSplitMemory(*s.plan, *s.grid, nb, na);
  else
    PrefetchRowSplitMemory(*s.plan, *s.grid, na, nb);
}

template <bool hside>
void StepRow(const slabtask& s, bool planned, const stepwalk& w, int32_t a, int32_t b) {
  if (w.zouter)
    SlabRow<hside>(s, planned, b, a);
  else
    SlabRow<hside>(s, planned, a, b);
}

}  // namespace

void RunStepLead(const slabtask& slab) {
  const flushtozeroscope flush;
  const stepwalk w = StepWalk(slab);
  if (!w.fused) {
    HalfStep<true>(slab);
    return;
  }
  const bool planned = Planned(slab);
  for (int32_t a = w.a0; a < w.a0 + w.na; ++a) {
    const bool esideready = a > w.a0;
    for (int32_t b = 0; b < w.nb; ++b) {
      if (planned) PrefetchNextRow(slab, w, a, b);
      StepRow<true>(slab, planned, w, a, b);
      if (esideready && b > 0) StepRow<false>(slab, planned, w, a, b);
    }
    if (esideready) StepRow<false>(slab, planned, w, a, 0);
  }
}

void RunStepTail(const slabtask& slab) {
  const flushtozeroscope flush;
  const stepwalk w = StepWalk(slab);
  if (!w.fused) {
    HalfStep<false>(slab);
    return;
  }
  const bool planned = Planned(slab);
  for (int32_t b = 0; b < w.nb; ++b) StepRow<false>(slab, planned, w, w.a0, b);
}

void SplitSlabs(const simgrid& grid, int32_t workers, slabtask* slabs, const solverplan* plan) {
  if (workers < 1) workers = 1;
  const std::vector<slabtask> split = Slabs(const_cast<simgrid&>(grid), workers, plan);
  std::copy(split.begin(), split.end(), slabs);
}

slabtask WholeGrid(simgrid& grid, const solverplan* plan) { return Slabs(grid, 1, plan)[0]; }

// Subnormals are flushed to zero (flushtozero.h), whichever thread runs the slab.
void RunHfromE(const slabtask& slab) {
  const flushtozeroscope flush;
  HalfStep<true>(slab);
}

void RunEfromH(const slabtask& slab) {
  const flushtozeroscope flush;
  HalfStep<false>(slab);
}

void UpdateHfromE(void* task, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
  RunHfromE(*static_cast<const slabtask*>(task));
}

void UpdateEfromH(void* task, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
  RunEfromH(*static_cast<const slabtask*>(task));
}

bool ScheduleHfromE(kthreadpool& pool, simgrid& grid, const solverplan* plan) {
  return Schedule(pool, grid, plan, UpdateHfromE);
}

bool ScheduleEfromH(kthreadpool& pool, simgrid& grid, const solverplan* plan) {
  return Schedule(pool, grid, plan, UpdateEfromH);
}

void StepLeadJob(void* task, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
  RunStepLead(*static_cast<const slabtask*>(task));
}

void StepTailJob(void* task, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
  RunStepTail(*static_cast<const slabtask*>(task));
}

bool ScheduleStepLead(kthreadpool& pool, simgrid& grid, const solverplan* plan) {
  return Schedule(pool, grid, plan, StepLeadJob);
}

bool ScheduleStepTail(kthreadpool& pool, simgrid& grid, const solverplan* plan) {
  return Schedule(pool, grid, plan, StepTailJob);
}

// The waiting thread steps the slabs that their workers have not taken in
// time: on a busy machine a worker may wait milliseconds for a processor
// that this thread already has. Each slab sets the flush mode on whatever
// thread runs it, so the fields do not depend on which one did.
void WaitWorkers(kthreadpool& pool) { pool.HelpUntilAllDone(); }

bool StartSlabWorkers(kthreadpool& pool, int32_t workers) {
  pool.KeepSlotsOnWorkers(true);
  return pool.Configure(workers, workers);
}
