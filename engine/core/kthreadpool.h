// kthreadpool: the engine's worker-thread pool.
//
// A fixed set of worker threads and a fixed array of job slots. A job goes
// into the lowest free slot; idle workers take the waiting job with the
// lowest slot index. Every job receives its data, the pool's flags byte
// (pause, cancel, stop), which long jobs poll, and its worker's flags byte.
//
// Locks: `queuelock` guards the slots and the counters, `donelock` the
// all-done wait. `queuelock` may be held while `donelock` is taken, never the
// reverse. Jobs run with no pool lock held, so a job may add further jobs.
//
// Polling: a worker that has just finished a job, and a thread in
// WaitAllDone with a time-out, first poll the counters for a few tens of
// microseconds (with a pause instruction) before they sleep on their
// condition variable; a wait without a time-out polls for up to 20 ms. A
// caller that queues rounds of short jobs back to back then rarely pays for
// waking a sleeping thread. A poller that finds it lost its processor
// meanwhile sleeps at once: on a crowded machine polling only spends the
// thread's share, and it never yields, which there would cost a whole turn
// of every other ready thread.
//
// Slots kept on their workers (KeepSlotsOnWorkers): the job of slot i goes
// to worker i modulo the worker count, which takes its own jobs before any
// other. A caller that queues the same cut of work into the same slots round
// after round then finds each part's data still in the caches of the
// processor its worker ran on last. A job that has waited longer than the
// hand-off grace is taken by whichever thread is free first: an idle worker,
// or a thread in HelpUntilAllDone. On a machine whose other programs keep a
// worker from its processor for milliseconds at a time, a round then waits
// only for the jobs already running, not for every worker to be given a
// processor again.
//
// The grace adapts to the machine. While every poll of the pool's threads
// keeps its processor, it is kHandOffGrace (80 microseconds): longer than a
// worker that had just fallen asleep takes to wake, so on a quiet machine a
// slab stays with its worker and its caches. Once a polling thread of the
// pool finds it lost its processor (another program competes for it), the
// grace is kCrowdedHandOffGrace (10 microseconds) for kCrowdedMemory: a
// worker that is late then most likely waits for a processor for
// milliseconds, and a thread that has one does better to take its job.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

// Callback of a job: its data, the pool's flags byte, its worker's flags byte.
using kjobcallback = void (*)(void* data, std::atomic<uint8_t>* poolflags,
                              std::atomic<uint8_t>* workerflags);
// Deletes owned job data through its real type.
using kjobdeleter = void (*)(void* data);

// CPUs this process may run on (its affinity mask), at least 1.
int ProcessorCount();

class kthreadpool {
public:
  // Bits of the pool's flags byte, as jobs see them.
  static constexpr uint8_t kPause = 1;
  static constexpr uint8_t kCancel = 2;
  static constexpr uint8_t kStop = 4;
  // Bits of a worker's flags byte.
  static constexpr uint8_t kWorkerPaused = 1;
  static constexpr uint8_t kWorkerExited = 4;
  // Time-out of WaitAllDone that never expires.
  static constexpr uint32_t kWaitForever = 0xffffffffu;

  kthreadpool();
  ~kthreadpool();
  kthreadpool(const kthreadpool&) = delete;
  kthreadpool& operator=(const kthreadpool&) = delete;

  // Slot count (-1 = 10 per worker) and worker count (-1 = processor count,
  // 0 = keep). Restarts the threads when the worker count changes, sets up a
  // new empty slot array and starts (or resumes) the pool.
  bool Configure(int32_t slots, int32_t workers);
  // New, empty slot array (-1 = 10 per worker). On a running pool the waiting
  // jobs are dropped and the pool stays paused until Start. Jobs already
  // running keep their own record and finish normally.
  bool SetCapacity(int32_t slots);
  // Creates the threads, or resumes a running pool (clears pause and cancel).
  bool Start();
  // Why the pool failed to start since the last Configure: the error number
  // of a refused thread start (EAGAIN when the system lacked the memory for
  // its stack, or threads), ENOMEM when the pool's own records, or a
  // thread's start record, could not be allocated; 0 when nothing failed.
  int StartFailure() const { return startfailure; }
  // Sets pause and cancel and drops every job not yet started. With wait set,
  // first waits until no job runs (other than the caller's own, when called
  // from one of this pool's jobs).
  void PauseAndClear(bool wait);
  // Queues a job in the lowest free slot. False when the pool is not running
  // or every slot is taken; then nothing is queued and the data is untouched.
  // With a deleter, the pool owns the data and deletes it through the
  // deleter once the job has run or has been dropped.
  bool AddJob(kjobcallback callback, void* data, kjobdeleter deleter);
  template <class T>
  bool AddJob(kjobcallback callback, T* data, bool ownsdata) {
    if constexpr (std::is_void_v<T>) {
      // Untyped data cannot be deleted soundly: use the deleter form.
      if (ownsdata) return false;
      return AddJob(callback, data, kjobdeleter(nullptr));
    } else {
      kjobdeleter deleter = nullptr;
      if (ownsdata) deleter = [](void* p) { delete static_cast<T*>(p); };
      return AddJob(callback, static_cast<void*>(data), deleter);
    }
  }
  // The same into slot `slot` only: false when that slot is taken or out of
  // range. With slots kept on workers this names the worker that runs it.
  bool AddJobToSlot(int32_t slot, kjobcallback callback, void* data, kjobdeleter deleter);
  template <class T>
  bool AddJobToSlot(int32_t slot, kjobcallback callback, T* data) {
    return AddJobToSlot(slot, callback, static_cast<void*>(data), [](void* p) { delete static_cast<T*>(p); });
  }
  // True when the pool is idle or became idle (all-done was signalled)
  // within `ms` milliseconds; kWaitForever waits without limit. A pool that
  // is not running has no jobs and returns true at once. A wait without a
  // time-out from one of this pool's own jobs could only end when that job
  // had ended: it is refused and answers false at once.
  bool WaitAllDone(uint32_t ms);
  // WaitAllDone without a time-out that meanwhile runs, on the calling
  // thread, every job that has waited past the hand-off grace (the lowest
  // slot first), unless the pool is paused or stopping. For a thread whose
  // only business is the end of a round of jobs: it has a processor, which
  // a busy machine may not give the job's worker for a while. Jobs it runs
  // get a flags byte of their own as their worker flags, and the watchdog
  // does not see them. From one of this pool's own jobs: false at once, as
  // WaitAllDone.
  bool HelpUntilAllDone();
  // Stops and joins every thread, drops the jobs left and frees everything.
  // Refused (nothing happens) when called from one of this pool's own jobs,
  // which cannot wait for its own thread to end.
  void Shutdown();

  // Per-job time limit in ms for the watchdog (0: no watchdog). Takes effect
  // at the next Start of a stopped pool; Configure resets it to 0. The
  // watchdog checks every 50 ms and raises the stop bit when a job has run
  // longer than the limit (a paused pool's clock stands still).
  void SetTimeLimit(uint32_t ms) { timelimit = ms; }
  uint32_t TimeLimit() const { return timelimit; }
  // Priority each worker applies when it starts, when >= 0: on Linux the
  // thread's nice value (0 normal to 19 lowest; larger values are taken as
  // 19). Configure resets it to -1 (the default priority).
  // Read by workers as they start, which may be while a later Configure
  // resets it: hence atomic.
  void SetPriority(int32_t value) { priority.store(value); }
  int32_t Priority() const { return priority.load(); }
  // With `keep`, the job in slot i goes to worker i modulo the worker count,
  // and to another thread only once it has waited past the hand-off grace;
  // without it, any idle worker takes the lowest waiting slot. Kept
  // across Configure and Start. The workers are not bound to processors:
  // the system keeps a busy thread on its processor by itself, while a bound
  // worker whose processor is crowded by another program holds up every
  // round (on a machine with eight times more threads ready than processors,
  // bound workers stepped 3 to 6 times slower).
  void KeepSlotsOnWorkers(bool keep);
  bool SlotsKeptOnWorkers() const { return slotsonworkers.load(); }
  bool HasWatchdog() const { return watchdog.joinable(); }
  // How long a kept slot's job waits for its own worker before any free
  // thread may take it.
  static constexpr std::chrono::microseconds kHandOffGrace{80};
  // The grace once one of the pool's polling threads has lost its processor,
  // and how long after that.
  static constexpr std::chrono::microseconds kCrowdedHandOffGrace{10};
  static constexpr std::chrono::milliseconds kCrowdedMemory{20};
  // The grace in force now.
  std::chrono::microseconds HandOffGrace() const;

  // The index of the calling thread among the workers of the pool it works
  // for; -1 on any other thread (a thread in HelpUntilAllDone included).
  static int32_t CurrentWorkerIndex();

  bool IsRunning() const { return running.load(); }
  int32_t WorkerCount() const { return workercount; }
  int32_t SlotCount() const { return slotcount; }
  // Minus (jobs queued + jobs running); 0 = idle.
  int32_t Balance() const { return balance.load(); }
  int32_t RunningJobs() const { return runningjobs.load(); }
  // The flags byte handed to every job. Callers outside the pool may set the
  // pause bit directly to pause running jobs that poll it.
  std::atomic<uint8_t>& Flags() { return flags; }

private:
  struct kjob {
    kjobcallback callback = nullptr;
    void* data = nullptr;
    kjobdeleter deleter = nullptr;  // null: data not owned
    uint32_t submittime = 0;
    uint32_t starttime = 0;
    int64_t queuedns = 0;  // steady clock, for the hand-off grace
    bool used = false;   // slot holds a job
    bool taken = false;  // a worker has started it
  };
  struct kworker {
    std::thread thread;
    std::atomic<int32_t> jobslot{-1};
    std::atomic<uint32_t> jobstart{0};
    std::atomic<uint8_t> flags{0};
    // Jobs waiting in this worker's own slots (i modulo the worker count).
    std::atomic<int32_t> ownwaiting{0};
    // When the oldest of them was queued (steady clock ns), read without the
    // lock by threads looking for a job to take over; 0 when none waits.
    std::atomic<int64_t> oldestwaiting{0};
    // Each worker sleeps on its own condition, so that a job can wake the
    // one worker that is to run it.
    std::condition_variable wake;
    bool sleeping = false;  // under queuelock
  };

  // A job taken from its slot, to run with no lock held.
  struct takenjob {
    kjob job;
    int32_t slot = -1;
    uint32_t generation = 0;
  };

  bool QueueJob(int32_t slot, kjobcallback callback, void* data, kjobdeleter deleter);  // slot -1: lowest free
  void WorkerLoop(int32_t index);
  bool HasWaitingJob() const;  // queuelock held
  bool CanTakeOrStop(int32_t index) const;
  // True when another worker's job has waited past the grace (index -1: any
  // worker's). A hint read without the lock; TakeSlot decides.
  bool HandOffDue(int32_t index, int64_t nowns) const;
  // Nanoseconds until the next job of another worker passes the grace; -1
  // when none waits. queuelock held.
  int64_t NextHandOffIn(int32_t index, int64_t nowns) const;
  // The slot to take: worker `index`'s own lowest waiting slot, else the
  // lowest one past the grace (index -1: a helping thread, which has no
  // slots of its own). queuelock held; -1: none.
  int32_t TakeSlot(int32_t index, int64_t nowns) const;
  // The hand-off grace at `nowns`, in ns (see the adaptive grace above).
  int64_t GraceNs(int64_t nowns) const;
  // Marks the job in `slot` taken and copies it out. queuelock held.
  takenjob Take(int32_t slot);
  // Deletes owned data, frees the slot and counts the job done; takes
  // queuelock itself (`lock`, not held on entry, held on return).
  void Finish(const takenjob& taken, std::unique_lock<std::mutex>& lock);
  void RefreshOldestWaiting(int32_t worker);  // queuelock held
  int32_t OwnerOf(int32_t slot) const { return slot % workercount; }
  int32_t SleepingWorkerFor(int32_t slot);  // queuelock held; -1: none
  void WakeAllWorkers();
  void DropWaitingJobsLocked();  // queuelock held
  void SignalAllDoneIfIdle();  // queuelock held
  bool CalledFromOwnJob() const;
  void StartWatchdog();
  void PauseWatchdog();
  void StopWatchdog();
  void WatchdogLoop();

  std::unique_ptr<kworker[]> workers;
  int32_t workercount = 0;
  std::atomic<bool> running{false};
  int startfailure = 0;
  std::unique_ptr<kjob[]> slots;
  int32_t slotcount = 0;
  // Bumped whenever the slot array is replaced, so a job that finishes after
  // SetCapacity does not free a slot of the new array.
  uint32_t slotgeneration = 0;

  std::mutex queuelock;
  std::mutex donelock;
  std::condition_variable alldone;
  // Bumped under donelock at every all-done; read without it while spinning.
  std::atomic<uint64_t> alldoneepoch{0};

  std::atomic<int32_t> balance{0};
  std::atomic<int32_t> runningjobs{0};
  std::atomic<uint8_t> flags{0};
  // When a polling thread of this pool last found it had lost its processor
  // (steady clock ns); long ago at first.
  std::atomic<int64_t> lastpreempted{INT64_MIN / 2};

  // Watchdog: bits of watchdogflags.
  static constexpr uint8_t kWatchdogPause = 1;
  static constexpr uint8_t kWatchdogStop = 4;
  uint32_t timelimit = 0;
  std::atomic<int32_t> priority{-1};
  std::atomic<bool> slotsonworkers{false};
  std::thread watchdog;
  std::mutex watchdoglock;
  std::condition_variable watchdogwake;
  uint8_t watchdogflags = 0;  // under watchdoglock
};
