#include "slabbalance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "kthreadpool.h"
#include "slabschedule.h"
#include "benchclock.h"

namespace {

// A barrier that spins, giving up the processor while it waits (other
// programs may want it): a sleeping wait would add a wake-up to every half
// step.
struct spinbarrier {
  std::atomic<int> arrived{0};
  std::atomic<int> round{0};
  int count;
  void Wait() {
    const int r = round.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
      arrived.store(0, std::memory_order_relaxed);
      round.store(r + 1, std::memory_order_release);
      return;
    }
    while (round.load(std::memory_order_acquire) == r) std::this_thread::yield();
  }
};

// Steps all slabs at once for `steps` steps, one thread each, lead and tail
// separated by the barrier; with `rotate`, thread i runs slab i + s (modulo
// their count) at step s, as the worker pool may hand a slab to another
// processor at every round. Adds each thread's busy seconds to `busy` and
// answers the wall time per step in ms.
double StepTogether(const std::vector<slabtask>& slabs, int steps, bool rotate, std::vector<double>& busy) {
  const int workers = static_cast<int>(slabs.size());
  spinbarrier barrier;
  barrier.count = workers;
  clock_type::time_point start, end;
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i)
    threads.emplace_back([&, i] {
      barrier.Wait();
      if (i == 0) start = clock_type::now();
      for (int s = 0; s < steps; ++s) {
        const slabtask& slab = slabs[rotate ? (i + s) % workers : i];
        auto t0 = clock_type::now();
        RunStepLead(slab);
        busy[i] += Seconds(t0, clock_type::now());
        barrier.Wait();
        t0 = clock_type::now();
        RunStepTail(slab);
        busy[i] += Seconds(t0, clock_type::now());
        barrier.Wait();
      }
      if (i == 0) end = clock_type::now();
    });
  for (std::thread& t : threads) t.join();
  return 1e3 * Seconds(start, end) / steps;
}

}  // namespace

void PrintSlabBalance(simgrid& g, const solverplan& plan, int workers, double seconds) {
  std::vector<slabtask> slabs(workers);
  SplitSlabs(g, workers, slabs.data(), &plan);
  const double nodes = double(g.nnodesx) * g.nnodesy * g.nnodesz;
  std::printf("  slab balance, %d workers (ms per step; best of 5 windows):\n", workers);
  std::vector<double> alone(workers, 1e9);
  for (int w = 0; w < 5; ++w)
    for (int i = 0; i < workers; ++i) {
      const auto t0 = clock_type::now();
      int steps = 0;
      while (steps < 2 || Seconds(t0, clock_type::now()) < seconds / workers) {
        RunStepLead(slabs[i]);
        RunStepTail(slabs[i]);
        ++steps;
      }
      alone[i] = std::min(alone[i], 1e3 * Seconds(t0, clock_type::now()) / steps);
    }
  double sum = 0, most = 0;
  for (int i = 0; i < workers; ++i) {
    sum += alone[i];
    most = std::max(most, alone[i]);
  }
  std::printf("  alone:   ");
  for (double a : alone) std::printf(" %6.2f", a);
  std::printf("   sum %.2f (%.0f M/s), slowest x%d = %.2f: balance %.0f %%\n", sum, nodes / sum / 1e3, workers,
              most * workers, 100.0 * sum / (most * workers));
  // Together: every thread its own slab, busy time summed per thread; in
  // turn with the slabs handed round the threads from step to step, and with
  // the same steps through the worker pool, window by window.
  const int steps = std::max(4, static_cast<int>(seconds * 1e3 / (sum / workers + 1e-9)));
  double bestwall = 1e9, bestrotated = 1e9, bestpool = 1e9;
  std::vector<double> busy(workers, 0);  // of the best window
  kthreadpool pool;
  StartSlabWorkers(pool, workers);
  for (int w = 0; w < 5; ++w) {
    std::vector<double> windowbusy(workers, 0);
    const double wall = StepTogether(slabs, steps, false, windowbusy);
    if (wall < bestwall) {
      bestwall = wall;
      busy = windowbusy;
    }
    std::vector<double> rotatedbusy(workers, 0);
    bestrotated = std::min(bestrotated, StepTogether(slabs, steps, true, rotatedbusy));
    const auto p0 = clock_type::now();
    for (int s = 0; s < steps; ++s) {
      ScheduleStepLead(pool, g, &plan);
      WaitWorkers(pool);
      ScheduleStepTail(pool, g, &plan);
      WaitWorkers(pool);
    }
    bestpool = std::min(bestpool, 1e3 * Seconds(p0, clock_type::now()) / steps);
  }
  std::printf("  together:");
  double busysum = 0;
  for (double b : busy) {
    std::printf(" %6.2f", 1e3 * b / steps);
    busysum += 1e3 * b / steps;
  }
  std::printf("   step %.2f (%.0f M/s): busy %.0f %% of the workers' time, each slab %.2fx its time alone\n",
              bestwall, nodes / bestwall / 1e3, 100.0 * busysum / (bestwall * workers), busysum / sum);
  std::printf("  the same with each slab on the next thread at every step: %.2f ms (%.0f M/s)\n", bestrotated,
              nodes / bestrotated / 1e3);
  std::printf("  the same steps through the worker pool: %.2f ms (%.0f M/s)\n", bestpool, nodes / bestpool / 1e3);
}
