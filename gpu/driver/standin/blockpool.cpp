// The stand-in's pool of block threads (blockpool.h).
#include "blockpool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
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

// Takes chunks of blocks until none is left, the cooperative ones on
// `fibers` (reserved for the launch's blocks).
void RunChunks(launchjob& job, blockfibers& fibers) {
  gridDim = job.grid;
  blockDim = job.block;
  for (;;) {
    const uint64_t first = job.next.fetch_add(job.chunk);
    if (first >= job.blocks) return;
    const uint64_t last = std::min(job.blocks, first + job.chunk);
    for (uint64_t b = first; b < last; ++b) {
      if (job.kernel.barriers)
        RunCooperativeBlock(fibers, job.kernel.name, job.kernel.invoke, job.parameters, b, job.grid, job.block);
      else
        ForEachThreadOfBlock(b, job.grid, job.block, [&](uint64_t) { job.kernel.invoke(job.parameters); });
    }
  }
}

class blockpool {
public:
  ~blockpool() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }

  // Starts `workers` threads, each with its fibers. False when the system
  // refuses one: those started are then stopped by the destructor.
  bool Start(unsigned workers) {
    try {
      fibers.reserve(workers + 1);
      threads.reserve(workers);
      fibers.push_back(std::make_unique<blockfibers>());
      for (unsigned i = 0; i < workers; ++i) {
        fibers.push_back(std::make_unique<blockfibers>());
        blockfibers* own = fibers.back().get();
        threads.emplace_back([this, own] { Work(*own); });
      }
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  unsigned Threads() const { return static_cast<unsigned>(threads.size()) + 1; }

  bool Reserve(size_t cooperativethreads) {
    std::lock_guard<std::mutex> turn(launching);
    return ReserveTaken(cooperativethreads);
  }

  bool Run(launchjob& job) {
    std::lock_guard<std::mutex> turn(launching);
    if (job.kernel.barriers && !ReserveTaken(uint64_t{job.block.x} * job.block.y * job.block.z)) return false;
    // The launching thread's turn: whichever thread launches runs on them.
    blockfibers& own = *fibers[0];
    if (threads.empty() || job.blocks * job.block.x * job.block.y * job.block.z < kLeastParallelThreads) {
      RunChunks(job, own);
      return true;
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      current = &job;
      pending = threads.size();
      ++generation;
    }
    wake.notify_all();
    RunChunks(job, own);
    std::unique_lock<std::mutex> hold(lock);
    finished.wait(hold, [&] { return pending == 0; });
    current = nullptr;
    return true;
  }

private:
  // Stacks for blocks of `cooperativethreads` threads on every thread's
  // fibers, under the launching turn. When the system refuses one, those
  // this call mapped are given back: the room is the caller's again, to
  // report the failure and go on.
  bool ReserveTaken(size_t cooperativethreads) {
    std::vector<size_t> before;
    try {
      before.reserve(fibers.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (auto& f : fibers) {
      before.push_back(f->Reserved());
      if (f->Reserve(cooperativethreads)) continue;
      for (size_t i = 0; i < before.size(); ++i) fibers[i]->Release(before[i]);
      return false;
    }
    return true;
  }

  void Work(blockfibers& own) {
    // The rounding of the device kernels, for the life of the thread.
    const flushdenormals ftz;
    uint64_t seen = 0;
    for (;;) {
      launchjob* job = nullptr;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return generation != seen || stopping; });
        if (stopping) return;
        seen = generation;
        job = current;
      }
      RunChunks(*job, own);
      std::lock_guard<std::mutex> hold(lock);
      if (--pending == 0) finished.notify_one();
    }
  }

  std::vector<std::thread> threads;
  // [0] for the launching thread, [i] for worker i.
  std::vector<std::unique_ptr<blockfibers>> fibers;
  std::mutex launching;  // one launch at a time
  std::mutex lock;
  std::condition_variable wake, finished;
  launchjob* current = nullptr;
  uint64_t generation = 0;
  size_t pending = 0;
  bool stopping = false;
};

// The pool lives as long as the process once started: its threads wait for
// work at exit, and no launch can find it gone while static objects are
// destroyed. One that could not start is given up, and the next call tries
// again: memory may have been freed meanwhile.
blockpool* Pool() {
  static std::atomic<blockpool*> pool{nullptr};
  static std::mutex starting;
  if (blockpool* started = pool.load(std::memory_order_acquire)) return started;
  std::lock_guard<std::mutex> hold(starting);
  if (blockpool* started = pool.load(std::memory_order_acquire)) return started;
  auto* fresh = new (std::nothrow) blockpool;
  if (!fresh) return nullptr;
  if (!fresh->Start(AffinityProcessors() - 1)) {
    delete fresh;
    return nullptr;
  }
  pool.store(fresh, std::memory_order_release);
  return fresh;
}

}  // namespace

bool ReserveLaunches(size_t cooperativethreads) {
  blockpool* pool = Pool();
  return pool && pool->Reserve(cooperativethreads);
}

unsigned LaunchThreads() {
  const blockpool* pool = Pool();
  return pool ? pool->Threads() : 1;
}

bool RunLaunch(const launchedkernel& kernel, void** parameters, dim3 grid, dim3 block) {
  blockpool* pool = Pool();
  if (!pool) return false;
  launchjob job;
  job.kernel = kernel;
  job.parameters = parameters;
  job.grid = grid;
  job.block = block;
  job.blocks = static_cast<uint64_t>(grid.x) * grid.y * grid.z;
  // Several chunks per thread even out blocks of unequal cost (PML, sources)
  // without handing out one block at a time.
  job.chunk = std::max<uint64_t>(1, job.blocks / (8 * uint64_t{pool->Threads()}));
  return pool->Run(job);
}

}  // namespace standin
