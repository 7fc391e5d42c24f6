#include "kthreadpool.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "steadyclock.h"

namespace {

// The pool whose job the current thread runs, if any: lets the pool refuse
// waits that could only end when the calling job itself had ended.
thread_local const kthreadpool* currentpool = nullptr;
// This thread's index among its pool's workers; -1 on other threads.
thread_local int32_t currentworker = -1;

// Milliseconds on a monotonic clock, as a 32-bit tick that may wrap.
uint32_t TicksMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Nanoseconds on the steady clock, never 0 (0 marks "no job waits").
int64_t NowNs() {
  const int64_t ns = SteadyNanoseconds();
  return ns > 0 ? ns : 1;
}

constexpr int64_t kGraceNs = std::chrono::nanoseconds(kthreadpool::kHandOffGrace).count();
constexpr int64_t kCrowdedGraceNs = std::chrono::nanoseconds(kthreadpool::kCrowdedHandOffGrace).count();
constexpr int64_t kCrowdedMemoryNs = std::chrono::nanoseconds(kthreadpool::kCrowdedMemory).count();

constexpr auto kWorkerWakeInterval = std::chrono::milliseconds(1000);
// A thread in HelpUntilAllDone that has slept this long looks again for a
// job that its worker has not taken.
constexpr auto kHelperLookInterval = std::chrono::milliseconds(1);
constexpr auto kPausePollInterval = std::chrono::milliseconds(10);
constexpr auto kWatchdogInterval = std::chrono::milliseconds(50);
constexpr auto kWatchdogPausedWait = std::chrono::milliseconds(1000);
constexpr int kLowestNice = 19;
// How long a thread polls before it sleeps on a condition variable: longer
// than a wake-up through the scheduler costs, short enough that an idle or
// crowded machine hardly notices.
constexpr auto kSpinBound = std::chrono::microseconds(50);
// A wait without a time-out has nothing else to do: it polls through a whole
// round of slab jobs (a few milliseconds), as waking a sleeping thread costs
// about a hundred microseconds on a virtual machine, a few per cent of a round.
constexpr auto kIdleWaitSpinBound = std::chrono::milliseconds(20);
// A lock is held for a short pass only: after this long its holder has most
// likely lost its processor, and sleeping is the better wait.
constexpr auto kLockSpinBound = std::chrono::microseconds(10);
// Pause instructions between two looks at the clock.
constexpr int kPausesPerLook = 32;
// A gap this long between two looks means the spinner was taken off its
// processor: far longer than 32 pauses take.
constexpr int64_t kPreemptedGapNs = std::chrono::nanoseconds(std::chrono::microseconds(200)).count();

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The clock of a polling loop: looked at once every kPausesPerLook polls
// (a clock read costs more than a poll), it tells when the loop's bound has
// passed, and when the poller was taken off its processor between two looks:
// the machine then has more threads ready than processors, and polling on
// would only spend this thread's share.
class pollclock {
public:
  enum class look { pollon, preempted, expired };

  explicit pollclock(std::chrono::steady_clock::duration bound)
      : bound(std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count()) {
    Restart();
  }
  // After work done between polls: its length is neither a gap nor spent
  // polling.
  void Restart() {
    last = NowNs();
    end = last + bound;
  }
  // One poll's pause, then, every kPausesPerLook polls, a look at the clock.
  look Next() {
    CpuPause();
    if (++polls % kPausesPerLook != 0) return look::pollon;
    const int64_t now = NowNs();
    if (now - last > kPreemptedGapNs) {
      last = now;
      return look::preempted;
    }
    if (now >= end) return look::expired;
    last = now;
    return look::pollon;
  }
  // When the last look was taken (the time a preemption was seen).
  int64_t LastLookNs() const { return last; }

private:
  int64_t bound;
  int64_t last = 0;
  int64_t end = 0;
  int polls = 0;
};

// Polls `ready` for at most `bound`; true as soon as it holds. A spinner
// that finds it lost its processor stops (and notes when in `preemptedat`,
// if given). It never yields: on a crowded machine a yield hands the
// processor to every other ready thread before this one runs again, which
// costs milliseconds, not microseconds.
template <class Ready>
bool SpinBriefly(Ready ready, std::chrono::steady_clock::duration bound,
                 std::atomic<int64_t>* preemptedat = nullptr) {
  pollclock clock(bound);
  for (;;) {
    if (ready()) return true;
    const pollclock::look look = clock.Next();
    if (look == pollclock::look::pollon) continue;
    if (look == pollclock::look::preempted && preemptedat) preemptedat->store(clock.LastLookNs());
    return ready();
  }
}

// Applies a worker priority to the calling thread (its own nice value).
void ApplyPriority(int32_t priority) {
  if (priority < 0) return;
  const int nice = priority > kLowestNice ? kLowestNice : priority;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);  // best effort
}

// Takes a lock held by another thread for a short pass (the pool's locks
// guard slot scans and counters): trying again for a moment is far cheaper
// than sleeping in the kernel and being woken when it is released.
void LockSoon(std::unique_lock<std::mutex>& lock) {
  if (!SpinBriefly([&] { return lock.try_lock(); }, kLockSpinBound)) lock.lock();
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

int32_t kthreadpool::CurrentWorkerIndex() { return currentworker; }

bool kthreadpool::Configure(int32_t slots, int32_t workers) {
  if (workers < -1) return false;
  startfailure = 0;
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
  priority.store(-1);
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
    startfailure = ENOMEM;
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
    WakeAllWorkers();
    return true;
  }

  if (workercount <= 0) workercount = ProcessorCount();
  if (slotcount == 0 && !SetCapacity(-1)) return false;

  workers.reset(new (std::nothrow) kworker[static_cast<size_t>(workercount)]);
  if (!workers) {
    startfailure = ENOMEM;
    return false;
  }
  balance.store(0);
  runningjobs.store(0);
  flags.store(0);

  for (int32_t i = 0; i < workercount; i++) {
    // A thread is refused by the system (its stack, or threads), or before
    // that for the memory of its start record: either way the workers
    // started so far are stopped and joined before their records go.
    int refusal = 0;
    try {
      workers[i].thread = std::thread(&kthreadpool::WorkerLoop, this, i);
    } catch (const std::system_error& refused) {
      refusal = refused.code().value();
    } catch (const std::bad_alloc&) {
      refusal = ENOMEM;
    }
    if (refusal != 0) {
      startfailure = refusal;
      {
        std::lock_guard<std::mutex> lock(queuelock);
        flags.fetch_or(kStop);
      }
      WakeAllWorkers();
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

void kthreadpool::KeepSlotsOnWorkers(bool keep) {
  {
    // Under the lock: a worker about to sleep has either seen the new rule
    // or is already waiting when it is woken below.
    std::lock_guard<std::mutex> lock(queuelock);
    if (slotsonworkers.exchange(keep) == keep) return;
  }
  WakeAllWorkers();  // to look again at which jobs are theirs
}

void kthreadpool::WakeAllWorkers() {
  if (!workers) return;
  for (int32_t i = 0; i < workercount; i++) workers[i].wake.notify_all();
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
  } catch (const std::bad_alloc&) {
    // The same, without the memory for the thread's start record.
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

bool kthreadpool::CanTakeOrStop(int32_t index) const {
  const uint8_t f = flags.load();
  if (f & kStop) return true;
  if (f & kPause) return false;
  if (!slotsonworkers.load()) return HasWaitingJob();
  if (workers[index].ownwaiting.load() > 0) return true;
  return HasWaitingJob() && HandOffDue(index, NowNs());
}

bool kthreadpool::HandOffDue(int32_t index, int64_t nowns) const {
  const int64_t grace = GraceNs(nowns);
  for (int32_t w = 0; w < workercount; w++) {
    if (w == index || workers[w].ownwaiting.load() <= 0) continue;
    const int64_t since = workers[w].oldestwaiting.load();
    if (since != 0 && nowns - since >= grace) return true;
  }
  return false;
}

int64_t kthreadpool::NextHandOffIn(int32_t index, int64_t nowns) const {
  int64_t next = -1;
  const int64_t grace = GraceNs(nowns);
  for (int32_t w = 0; w < workercount; w++) {
    if (w == index || workers[w].ownwaiting.load() <= 0) continue;
    const int64_t since = workers[w].oldestwaiting.load();
    if (since == 0) continue;
    const int64_t in = std::max<int64_t>(0, since + grace - nowns);
    if (next < 0 || in < next) next = in;
  }
  return next;
}

int64_t kthreadpool::GraceNs(int64_t nowns) const {
  const bool crowded = nowns - lastpreempted.load(std::memory_order_relaxed) < kCrowdedMemoryNs;
  return crowded ? kCrowdedGraceNs : kGraceNs;
}

std::chrono::microseconds kthreadpool::HandOffGrace() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(GraceNs(NowNs())));
}

int32_t kthreadpool::TakeSlot(int32_t index, int64_t nowns) const {
  auto waiting = [this](int32_t i) { return slots[i].used && !slots[i].taken; };
  if (index >= 0 && !slotsonworkers.load()) {
    for (int32_t i = 0; i < slotcount; i++)
      if (waiting(i)) return i;
    return -1;
  }
  // Own jobs first: their data is most likely in this worker's caches.
  if (index >= 0)
    for (int32_t i = index; i < slotcount; i += workercount)
      if (waiting(i)) return i;
  const int64_t grace = GraceNs(nowns);
  for (int32_t i = 0; i < slotcount; i++)
    if (waiting(i) && nowns - slots[i].queuedns >= grace) return i;
  return -1;
}

kthreadpool::takenjob kthreadpool::Take(int32_t slot) {
  kjob& job = slots[slot];
  job.taken = true;
  job.starttime = TicksMs();
  const int32_t owner = OwnerOf(slot);
  workers[owner].ownwaiting.fetch_sub(1);
  RefreshOldestWaiting(owner);
  runningjobs.fetch_add(1);
  return takenjob{job, slot, slotgeneration};
}

void kthreadpool::Finish(const takenjob& taken, std::unique_lock<std::mutex>& lock) {
  // Owned data goes before the job counts as finished, so whoever waits
  // for all-done sees it deleted.
  if (taken.job.deleter) taken.job.deleter(taken.job.data);
  LockSoon(lock);
  if (taken.generation == slotgeneration) slots[taken.slot] = kjob{};
  runningjobs.fetch_sub(1);
  balance.fetch_add(1);
  SignalAllDoneIfIdle();
}

void kthreadpool::RefreshOldestWaiting(int32_t worker) {
  int64_t oldest = 0;
  for (int32_t i = worker; i < slotcount; i += workercount)
    if (slots[i].used && !slots[i].taken && (oldest == 0 || slots[i].queuedns < oldest)) oldest = slots[i].queuedns;
  workers[worker].oldestwaiting.store(oldest);
}

void kthreadpool::WorkerLoop(int32_t index) {
  currentpool = this;
  currentworker = index;
  ApplyPriority(priority.load());
  kworker& self = workers[index];
  self.flags.store(0);
  self.jobslot.store(-1);

  auto cantakeorstop = [this, index] { return CanTakeOrStop(index); };
  bool finishedjob = false;
  std::unique_lock<std::mutex> lock(queuelock, std::defer_lock);
  LockSoon(lock);
  for (;;) {
    if (finishedjob && !cantakeorstop()) {
      // Right after a job the next one often follows within microseconds
      // (rounds of slab jobs): look for it without the lock before sleeping.
      // The counters read here are only a hint; the lock decides below.
      lock.unlock();
      SpinBriefly(cantakeorstop, kSpinBound, &lastpreempted);
      LockSoon(lock);
    }
    finishedjob = false;
    if (!cantakeorstop()) {
      // A wake-up cannot be lost: AddJob, which wakes only a worker marked
      // sleeping here, needs the lock this wait holds until it sleeps. The
      // time-out makes a waiting worker look at the bits at least once a
      // second. Another worker's job that is not yet past the grace may be
      // this worker's to take later: it then sleeps no longer than that
      // (unless paused).
      std::chrono::nanoseconds bound = kWorkerWakeInterval;
      if (slotsonworkers.load() && !(flags.load() & kPause)) {
        const int64_t due = NextHandOffIn(index, NowNs());
        if (due >= 0) bound = std::min(bound, std::chrono::nanoseconds(due) + std::chrono::microseconds(1));
      }
      // One wait, then a look from the top: a worker woken for a job that
      // another thread took over meanwhile must be marked sleeping again
      // before it waits again, or the next job would not wake it.
      self.sleeping = true;
      self.wake.wait_for(lock, bound);
      self.sleeping = false;
    }
    const uint8_t poolflags = flags.load();
    if (poolflags & kStop) break;
    if (poolflags & kPause) {
      self.flags.fetch_or(kWorkerPaused);
      continue;
    }
    self.flags.fetch_and(static_cast<uint8_t>(~kWorkerPaused));

    // Take the waiting job with the lowest slot index (of this worker's own
    // slots first, when slots are kept on workers).
    const int32_t slot = TakeSlot(index, NowNs());
    if (slot < 0) continue;
    const takenjob taken = Take(slot);
    lock.unlock();

    self.jobstart.store(taken.job.starttime);
    self.jobslot.store(slot);
    taken.job.callback(taken.job.data, &flags, &self.flags);
    self.jobstart.store(0);
    self.jobslot.store(-1);
    Finish(taken, lock);
    finishedjob = true;
  }
  lock.unlock();
  self.flags.fetch_or(kWorkerExited);
  currentpool = nullptr;
  currentworker = -1;
}

void kthreadpool::SignalAllDoneIfIdle() {
  if (balance.load() != 0) return;
  {
    std::unique_lock<std::mutex> done(donelock, std::defer_lock);
    LockSoon(done);
    alldoneepoch.fetch_add(1);
  }
  alldone.notify_all();
}

bool kthreadpool::AddJob(kjobcallback callback, void* data, kjobdeleter deleter) {
  return QueueJob(-1, callback, data, deleter);
}

bool kthreadpool::AddJobToSlot(int32_t slot, kjobcallback callback, void* data, kjobdeleter deleter) {
  return slot >= 0 && QueueJob(slot, callback, data, deleter);
}

bool kthreadpool::QueueJob(int32_t wanted, kjobcallback callback, void* data, kjobdeleter deleter) {
  if (!callback || !running.load()) return false;
  int32_t towake = -1;
  {
    std::unique_lock<std::mutex> lock(queuelock, std::defer_lock);
    LockSoon(lock);
    int32_t slot = -1;
    if (wanted >= 0) {
      if (wanted < slotcount && !slots[wanted].used) slot = wanted;
    } else {
      for (int32_t i = 0; i < slotcount; i++) {
        if (!slots[i].used) {
          slot = i;
          break;
        }
      }
    }
    if (slot < 0) return false;
    kjob& job = slots[slot];
    job.callback = callback;
    job.data = data;
    job.deleter = deleter;
    job.submittime = TicksMs();
    job.starttime = 0;
    job.queuedns = NowNs();
    job.used = true;
    job.taken = false;
    balance.fetch_sub(1);
    kworker& owner = workers[OwnerOf(slot)];
    if (owner.ownwaiting.fetch_add(1) == 0) owner.oldestwaiting.store(job.queuedns);
    // A worker not marked sleeping looks at the counters before it sleeps,
    // under this lock: it cannot miss this job.
    towake = SleepingWorkerFor(slot);
  }
  if (towake >= 0) workers[towake].wake.notify_one();
  return true;
}

int32_t kthreadpool::SleepingWorkerFor(int32_t slot) {
  int32_t chosen = -1;
  if (slotsonworkers.load()) {
    const int32_t owner = OwnerOf(slot);
    if (workers[owner].sleeping) {
      chosen = owner;
    } else if (workers[owner].jobslot.load() != -1) {
      // The owner is busy with another job: a sleeping worker wakes to take
      // this one over once it has waited past the grace.
      for (int32_t i = 0; i < workercount && chosen < 0; i++)
        if (workers[i].sleeping) chosen = i;
    }
  } else {
    for (int32_t i = 0; i < workercount && chosen < 0; i++)
      if (workers[i].sleeping) chosen = i;
  }
  // Marked awake at once, so that the next job wakes another worker.
  if (chosen >= 0) workers[chosen].sleeping = false;
  return chosen;
}

bool kthreadpool::WaitAllDone(uint32_t ms) {
  if (!running.load() || balance.load() == 0) return true;
  // The caller's own job counts as not done: without a time-out this wait
  // could never end.
  if (ms == kWaitForever && CalledFromOwnJob()) return false;
  using std::chrono::steady_clock;
  const auto start = steady_clock::now();
  const uint64_t epoch = alldoneepoch.load();
  auto woken = [&] { return balance.load() == 0 || alldoneepoch.load() != epoch; };
  // A short round of jobs is often done before a sleep could even begin.
  const auto limit = std::chrono::milliseconds(ms);
  const auto spin = ms == kWaitForever ? steady_clock::duration(kIdleWaitSpinBound)
                                       : std::min<steady_clock::duration>(kSpinBound, limit);
  if (spin.count() > 0 && SpinBriefly(woken, spin)) return true;
  std::unique_lock<std::mutex> done(donelock, std::defer_lock);
  LockSoon(done);
  if (ms == kWaitForever) {
    alldone.wait(done, woken);
    return true;
  }
  return alldone.wait_until(done, start + limit, woken);
}

bool kthreadpool::HelpUntilAllDone() {
  if (!running.load() || balance.load() == 0) return true;
  if (CalledFromOwnJob()) return false;
  const uint64_t epoch = alldoneepoch.load();
  auto woken = [&] { return balance.load() == 0 || alldoneepoch.load() != epoch; };
  std::atomic<uint8_t> helperflags{0};
  // Runs one job past the grace; false when there was none to take.
  auto helponce = [&] {
    const uint8_t f = flags.load();
    if ((f & (kPause | kStop)) || !HasWaitingJob() || !HandOffDue(-1, NowNs())) return false;
    std::unique_lock<std::mutex> lock(queuelock, std::defer_lock);
    LockSoon(lock);
    if (flags.load() & (kPause | kStop)) return false;
    const int32_t slot = TakeSlot(-1, NowNs());
    if (slot < 0) return false;
    const takenjob taken = Take(slot);
    lock.unlock();
    // The caller may itself be a job of another pool: that stays its pool
    // once this job is done.
    const kthreadpool* outer = currentpool;
    currentpool = this;
    taken.job.callback(taken.job.data, &flags, &helperflags);
    currentpool = outer;
    Finish(taken, lock);
    return true;
  };

  // As WaitAllDone: poll through a round of short jobs before sleeping,
  // unless the machine is crowded (as SpinBriefly).
  pollclock clock(kIdleWaitSpinBound);
  for (;;) {
    if (woken()) return true;
    if (helponce()) {
      clock.Restart();
      continue;
    }
    const pollclock::look look = clock.Next();
    if (look == pollclock::look::pollon) continue;
    if (look == pollclock::look::preempted) lastpreempted.store(clock.LastLookNs());
    break;
  }
  std::unique_lock<std::mutex> done(donelock, std::defer_lock);
  for (;;) {
    LockSoon(done);
    if (alldone.wait_for(done, kHelperLookInterval, woken)) return true;
    done.unlock();
    helponce();
  }
}

void kthreadpool::DropWaitingJobsLocked() {
  int32_t dropped = 0;
  for (int32_t i = 0; i < slotcount; i++) {
    kjob& job = slots[i];
    if (!job.used || job.taken) continue;
    if (workers) {
      workers[OwnerOf(i)].ownwaiting.fetch_sub(1);
      workers[OwnerOf(i)].oldestwaiting.store(0);  // every waiting job goes
    }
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
  WakeAllWorkers();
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
