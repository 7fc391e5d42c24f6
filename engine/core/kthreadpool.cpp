#include "kthreadpool.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <system_error>

namespace {

// The pool whose job the current thread runs, if any: lets the pool refuse
// waits that could only end when the calling job itself had ended.
thread_local const kthreadpool* currentpool = nullptr;

// Milliseconds on a monotonic clock, as a 32-bit tick that may wrap.
uint32_t TicksMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr auto kWorkerWakeInterval = std::chrono::milliseconds(1000);
constexpr auto kPausePollInterval = std::chrono::milliseconds(10);
constexpr auto kWatchdogInterval = std::chrono::milliseconds(50);
constexpr auto kWatchdogPausedWait = std::chrono::milliseconds(1000);
constexpr int kLowestNice = 19;

// Applies a worker priority to the calling thread (its own nice value).
void ApplyPriority(int32_t priority) {
  if (priority < 0) return;
  const int nice = priority > kLowestNice ? kLowestNice : priority;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);  // best effort
}

}  // namespace

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

kthreadpool::kthreadpool() = default;

kthreadpool::~kthreadpool() { Shutdown(); }

bool kthreadpool::CalledFromOwnJob() const { return currentpool == this; }

bool kthreadpool::Configure(int32_t slots, int32_t workers) {
  if (workers < -1) return false;
  // A job cannot restart the threads of its own pool (it would wait for its
  // own thread to end).
  if (workers != workercount && CalledFromOwnJob()) return false;
  if (workers != workercount) {
    Shutdown();
    if (workers != 0) workercount = workers == -1 ? ProcessorCount() : workers;
  }
  SetCapacity(slots);
  StopWatchdog();
  timelimit = 0;
  priority = -1;
  return Start();
}

bool kthreadpool::SetCapacity(int32_t count) {
  std::unique_lock<std::mutex> lock(queuelock, std::defer_lock);
  if (running.load()) {
    // Paused until Start; waiting jobs are dropped under the same lock hold
    // that replaces the array, so none can slip in between.
    flags.fetch_or(kPause | kCancel);
    PauseWatchdog();
    lock.lock();
    DropWaitingJobsLocked();
  }
  // Jobs still running copied what they need when they were taken; the
  // generation bump keeps them from touching the new array.
  slots.reset();
  slotgeneration++;
  slotcount = count == -1 ? 10 * workercount : count;
  if (slotcount <= 0) {
    slotcount = 0;
    return false;
  }
  slots.reset(new (std::nothrow) kjob[static_cast<size_t>(slotcount)]);
  if (!slots) {
    slotcount = 0;
    return false;
  }
  return true;
}

bool kthreadpool::Start() {
  if (running.load()) {
    {
      std::lock_guard<std::mutex> lock(queuelock);
      flags.fetch_and(static_cast<uint8_t>(~(kPause | kCancel)));
      const uint32_t now = TicksMs();
      for (int32_t i = 0; i < workercount; i++)
        if (workers[i].jobslot.load() != -1) workers[i].jobstart.store(now);
    }
    {
      std::lock_guard<std::mutex> lock(watchdoglock);
      watchdogflags = 0;
    }
    watchdogwake.notify_all();
    jobavailable.notify_all();
    return true;
  }

  if (workercount <= 0) workercount = ProcessorCount();
  if (slotcount == 0 && !SetCapacity(-1)) return false;

  workers.reset(new (std::nothrow) kworker[static_cast<size_t>(workercount)]);
  if (!workers) return false;
  balance.store(0);
  runningjobs.store(0);
  flags.store(0);

  for (int32_t i = 0; i < workercount; i++) {
    try {
      workers[i].thread = std::thread(&kthreadpool::WorkerLoop, this, i);
    } catch (const std::system_error&) {
      // Undo: stop and join what was started.
      {
        std::lock_guard<std::mutex> lock(queuelock);
        flags.fetch_or(kStop);
      }
      jobavailable.notify_all();
      for (int32_t j = 0; j < i; j++) workers[j].thread.join();
      workers.reset();
      flags.store(0);
      return false;
    }
  }
  running.store(true);
  if (timelimit != 0) StartWatchdog();
  return true;
}

void kthreadpool::PauseWatchdog() {
  std::lock_guard<std::mutex> lock(watchdoglock);
  if (watchdog.joinable()) watchdogflags |= kWatchdogPause;
}

void kthreadpool::StartWatchdog() {
  {
    std::lock_guard<std::mutex> lock(watchdoglock);
    watchdogflags = 0;
  }
  try {
    watchdog = std::thread(&kthreadpool::WatchdogLoop, this);
  } catch (const std::system_error&) {
    // No watchdog: jobs are then trusted to return, as without a limit.
  }
}

void kthreadpool::StopWatchdog() {
  if (!watchdog.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(watchdoglock);
    watchdogflags |= kWatchdogStop;
  }
  watchdogwake.notify_all();
  watchdog.join();
}

void kthreadpool::WatchdogLoop() {
  std::unique_lock<std::mutex> lock(watchdoglock);
  while (!(watchdogflags & kWatchdogStop)) {
    if (watchdogflags & kWatchdogPause) {
      // Paused: no job's clock runs; wait for resume or stop.
      watchdogwake.wait_for(lock, kWatchdogPausedWait,
                            [this] { return watchdogflags != kWatchdogPause; });
      continue;
    }
    watchdogwake.wait_for(lock, kWatchdogInterval,
                          [this] { return (watchdogflags & kWatchdogStop) != 0; });
    if (watchdogflags & (kWatchdogStop | kWatchdogPause)) continue;
    const uint32_t now = TicksMs();
    for (int32_t i = 0; i < workercount; i++) {
      const uint32_t start = workers[i].jobstart.load();
      if (start == 0 || workers[i].jobslot.load() == -1) continue;
      if (now - start > timelimit) flags.fetch_or(kStop);
    }
  }
  watchdogflags = 0;
}

bool kthreadpool::HasWaitingJob() const {
  return balance.load() + runningjobs.load() < 0;
}

void kthreadpool::WorkerLoop(int32_t index) {
  currentpool = this;
  ApplyPriority(priority);
  kworker& self = workers[index];
  self.flags.store(0);
  self.jobslot.store(-1);

  std::unique_lock<std::mutex> lock(queuelock);
  for (;;) {
    if ((flags.load() & kStop) == 0 && (!HasWaitingJob() || (flags.load() & kPause))) {
      // A predicate wait: a wake-up cannot be lost; the time-out only makes
      // a waiting worker look at the bits at least once a second.
      jobavailable.wait_for(lock, kWorkerWakeInterval, [this] {
        const uint8_t f = flags.load();
        return (f & kStop) || (HasWaitingJob() && !(f & kPause));
      });
    }
    const uint8_t poolflags = flags.load();
    if (poolflags & kStop) break;
    if (poolflags & kPause) {
      self.flags.fetch_or(kWorkerPaused);
      continue;
    }
    self.flags.fetch_and(static_cast<uint8_t>(~kWorkerPaused));

    // Take the waiting job with the lowest slot index.
    int32_t slot = -1;
    for (int32_t i = 0; i < slotcount; i++) {
      if (slots[i].used && !slots[i].taken) {
        slot = i;
        break;
      }
    }
    if (slot < 0) continue;
    const uint32_t starttime = TicksMs();
    slots[slot].taken = true;
    slots[slot].starttime = starttime;
    const kjob job = slots[slot];
    const uint32_t generation = slotgeneration;
    runningjobs.fetch_add(1);
    lock.unlock();

    self.jobstart.store(starttime);
    self.jobslot.store(slot);
    job.callback(job.data, &flags, &self.flags);
    self.jobstart.store(0);
    self.jobslot.store(-1);
    // Owned data goes before the job counts as finished, so whoever waits
    // for all-done sees it deleted.
    if (job.deleter) job.deleter(job.data);

    lock.lock();
    if (generation == slotgeneration) slots[slot] = kjob{};
    runningjobs.fetch_sub(1);
    balance.fetch_add(1);
    SignalAllDoneIfIdle();
  }
  lock.unlock();
  self.flags.fetch_or(kWorkerExited);
  currentpool = nullptr;
}

void kthreadpool::SignalAllDoneIfIdle() {
  if (balance.load() != 0) return;
  {
    std::lock_guard<std::mutex> done(donelock);
    alldoneepoch++;
  }
  alldone.notify_all();
}

bool kthreadpool::AddJob(kjobcallback callback, void* data, kjobdeleter deleter) {
  if (!callback || !running.load()) return false;
  {
    std::lock_guard<std::mutex> lock(queuelock);
    int32_t slot = -1;
    for (int32_t i = 0; i < slotcount; i++) {
      if (!slots[i].used) {
        slot = i;
        break;
      }
    }
    if (slot < 0) return false;
    kjob& job = slots[slot];
    job.callback = callback;
    job.data = data;
    job.deleter = deleter;
    job.submittime = TicksMs();
    job.starttime = 0;
    job.used = true;
    job.taken = false;
    balance.fetch_sub(1);
  }
  jobavailable.notify_one();
  return true;
}

bool kthreadpool::WaitAllDone(uint32_t ms) {
  if (!running.load() || balance.load() == 0) return true;
  // The caller's own job counts as not done: without a time-out this wait
  // could never end.
  if (ms == kWaitForever && CalledFromOwnJob()) return false;
  std::unique_lock<std::mutex> done(donelock);
  const uint64_t epoch = alldoneepoch;
  auto woken = [&] { return balance.load() == 0 || alldoneepoch != epoch; };
  if (ms == kWaitForever) {
    alldone.wait(done, woken);
    return true;
  }
  return alldone.wait_for(done, std::chrono::milliseconds(ms), woken);
}

void kthreadpool::DropWaitingJobsLocked() {
  int32_t dropped = 0;
  for (int32_t i = 0; i < slotcount; i++) {
    kjob& job = slots[i];
    if (!job.used || job.taken) continue;
    // Owned data is deleted under the lock so that no waiter sees the pool
    // idle before the data is gone.
    if (job.deleter) job.deleter(job.data);
    job = kjob{};
    dropped++;
  }
  if (dropped == 0) return;
  balance.fetch_add(dropped);
  SignalAllDoneIfIdle();
}

void kthreadpool::PauseAndClear(bool wait) {
  if (!running.load() || slotcount == 0) return;
  flags.fetch_or(kPause | kCancel);
  PauseWatchdog();
  if (wait) {
    // The caller's own job, when it is one of ours, cannot finish meanwhile.
    const int32_t own = CalledFromOwnJob() ? 1 : 0;
    while (runningjobs.load() > own) std::this_thread::sleep_for(kPausePollInterval);
  }
  std::lock_guard<std::mutex> lock(queuelock);
  DropWaitingJobsLocked();
}

void kthreadpool::Shutdown() {
  if (!running.load() || CalledFromOwnJob()) return;
  StopWatchdog();
  {
    std::lock_guard<std::mutex> lock(queuelock);
    flags.fetch_or(kStop);
  }
  jobavailable.notify_all();
  for (int32_t i = 0; i < workercount; i++)
    if (workers[i].thread.joinable()) workers[i].thread.join();

  {
    std::lock_guard<std::mutex> lock(queuelock);
    DropWaitingJobsLocked();
    slots.reset();
    slotcount = 0;
    slotgeneration++;
    workers.reset();
    runningjobs.store(0);
    flags.store(0);
    running.store(false);
  }
}
