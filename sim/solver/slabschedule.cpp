#include "slabschedule.h"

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

slabtask SlabOf(simgrid& grid, int32_t workers, int32_t i) {
  slabtask s;
  s.grid = &grid;
  s.nx = grid.nnodesx;
  s.ny = grid.nnodesy;
  s.nz = grid.nnodesz;
  if (grid.nnodesz < workers)
    SplitAxis(grid.nnodesx, workers, i, s.x0, s.nx);
  else
    SplitAxis(grid.nnodesz, workers, i, s.z0, s.nz);
  return s;
}

using slabbody = void (*)(void*, std::atomic<uint8_t>*, std::atomic<uint8_t>*);

bool Schedule(kthreadpool& pool, simgrid& grid, const solverplan* plan, slabbody body) {
  const int32_t workers = pool.WorkerCount() > 0 ? pool.WorkerCount() : 1;
  for (int32_t i = 0; i < workers; ++i) {
    slabtask slab = SlabOf(grid, workers, i);
    if (slab.nx <= 0 || slab.ny <= 0 || slab.nz <= 0) continue;  // nothing to update
    slab.plan = plan;
    slabtask* job = new slabtask(slab);
    if (!pool.AddJob(body, job, true)) {
      delete job;
      return false;
    }
  }
  return true;
}

template <bool hside>
void WalkNodes(const slabtask& s) {
  const simgrid& g = *s.grid;
  for (int32_t z = s.z0; z < s.z0 + s.nz; ++z) {
    const gridnode* plane = g.nodes[z];
    for (int32_t x = s.x0; x < s.x0 + s.nx; ++x) {
      const gridnode* row = plane + static_cast<int64_t>(x) * g.nnodesy;
      for (int32_t y = s.y0; y < s.y0 + s.ny; ++y) {
        if (hside)
          UpdateNodeH(g, row[y], x, y, z);
        else
          UpdateNodeE(g, row[y], x, y, z);
      }
    }
  }
}

// A plan made for a grid of other dimensions is not used.
bool PlanFits(const solverplan& plan, const simgrid& grid) {
  return plan.nnodesx == grid.nnodesx && plan.nnodesy == grid.nnodesy && plan.nnodesz == grid.nnodesz &&
         static_cast<int64_t>(plan.rowstart.size()) == static_cast<int64_t>(grid.nnodesx) * grid.nnodesz + 1;
}

}  // namespace

void SplitSlabs(const simgrid& grid, int32_t workers, slabtask* slabs) {
  if (workers < 1) workers = 1;
  for (int32_t i = 0; i < workers; ++i) slabs[i] = SlabOf(const_cast<simgrid&>(grid), workers, i);
}

slabtask WholeGrid(simgrid& grid, const solverplan* plan) {
  slabtask s = SlabOf(grid, 1, 0);
  s.plan = plan;
  return s;
}

// Within a half step every node depends only on the other field and on its
// own state, so the nodes may be visited in any order: y runs innermost, along
// consecutive entries of the planes. Subnormals are flushed to zero
// (flushtozero.h), whichever thread runs the slab.
void RunHfromE(const slabtask& slab) {
  const flushtozeroscope flush;
  if (slab.plan != nullptr && PlanFits(*slab.plan, *slab.grid))
    RunPlannedH(*slab.plan, slab);
  else
    WalkNodes<true>(slab);
}

void RunEfromH(const slabtask& slab) {
  const flushtozeroscope flush;
  if (slab.plan != nullptr && PlanFits(*slab.plan, *slab.grid))
    RunPlannedE(*slab.plan, slab);
  else
    WalkNodes<false>(slab);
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

void WaitWorkers(kthreadpool& pool) { pool.WaitAllDone(kthreadpool::kWaitForever); }
