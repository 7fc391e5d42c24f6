// The stand-in's pool of block threads (blockpool.h).
#include "blockpool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "blockfibers.h"
#include "denormalmode.h"

namespace standin {

namespace {

// Processors of the process's affinity set: a process confined to fewer
// processors than the machine has gets no more threads than it may use.
unsigned AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

// Launches of fewer threads run on the launching thread alone: waking the
// pool would cost more than it saves.
constexpr uint64_t kLeastParallelThreads = 8192;

struct launchjob {
  launchedkernel kernel;
  void** parameters;
  dim3 grid, block;
  uint64_t blocks;
  uint64_t chunk;  // blocks taken at a time
  std::atomic<uint64_t> next{0};
};

// Takes chunks of blocks until none is left.
void RunChunks(launchjob& job) {
  gridDim = job.grid;
  blockDim = job.block;
  for (;;) {
    const uint64_t first = job.next.fetch_add(job.chunk);
    if (first >= job.blocks) return;
    const uint64_t last = std::min(job.blocks, first + job.chunk);
    for (uint64_t b = first; b < last; ++b) {
      if (job.kernel.barriers)
        RunCooperativeBlock(job.kernel.name, job.kernel.invoke, job.parameters, b, job.grid, job.block);
      else
        ForEachThreadOfBlock(b, job.grid, job.block, [&](uint64_t) { job.kernel.invoke(job.parameters); });
    }
  }
}

class blockpool {
public:
  explicit blockpool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
  }

  unsigned Threads() const { return static_cast<unsigned>(threads.size()) + 1; }

  void Run(launchjob& job) {
    std::lock_guard<std::mutex> turn(launching);
    if (threads.empty() || job.blocks * job.block.x * job.block.y * job.block.z < kLeastParallelThreads) {
      RunChunks(job);
      return;
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      current = &job;
      pending = threads.size();
      ++generation;
    }
    wake.notify_all();
    RunChunks(job);
    std::unique_lock<std::mutex> hold(lock);
    finished.wait(hold, [&] { return pending == 0; });
    current = nullptr;
  }

private:
  void Work() {
    // The rounding of the device kernels, for the life of the thread.
    const flushdenormals ftz;
    uint64_t seen = 0;
    for (;;) {
      launchjob* job = nullptr;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return generation != seen; });
        seen = generation;
        job = current;
      }
      RunChunks(*job);
      std::lock_guard<std::mutex> hold(lock);
      if (--pending == 0) finished.notify_one();
    }
  }

  std::vector<std::thread> threads;
  std::mutex launching;  // one launch at a time
  std::mutex lock;
  std::condition_variable wake, finished;
  launchjob* current = nullptr;
  uint64_t generation = 0;
  size_t pending = 0;
};

// The pool lives as long as the process: its threads wait for work at exit,
// and no launch can find it gone while static objects are destroyed.
blockpool& Pool() {
  static blockpool* pool = new blockpool(AffinityProcessors() - 1);
  return *pool;
}

}  // namespace

unsigned LaunchThreads() { return Pool().Threads(); }

void RunLaunch(const launchedkernel& kernel, void** parameters, dim3 grid, dim3 block) {
  launchjob job;
  job.kernel = kernel;
  job.parameters = parameters;
  job.grid = grid;
  job.block = block;
  job.blocks = static_cast<uint64_t>(grid.x) * grid.y * grid.z;
  // Several chunks per thread even out blocks of unequal cost (PML, sources)
  // without handing out one block at a time.
  job.chunk = std::max<uint64_t>(1, job.blocks / (8 * uint64_t{Pool().Threads()}));
  Pool().Run(job);
}

}  // namespace standin
