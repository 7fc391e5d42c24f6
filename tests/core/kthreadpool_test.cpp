#include "kthreadpool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Generous bound for waits that must succeed: a hang becomes a failure.
constexpr uint32_t kLongWaitMs = 20000;

// A one-shot signal that jobs and the test thread wait on.
class Signal {
public:
  void Raise() {
    {
      std::lock_guard<std::mutex> lock(m);
      raised = true;
    }
    cv.notify_all();
  }
  bool Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(kLongWaitMs)) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, [this] { return raised; });
  }

private:
  std::mutex m;
  std::condition_variable cv;
  bool raised = false;
};

// Until a caller's PauseAndClear has set the pause bit.
void WaitForPause(kthreadpool& pool) {
  while (!(pool.Flags().load() & kthreadpool::kPause)) std::this_thread::yield();
}

// Until the thread `tid` of this process sleeps (state S: blocked in the
// kernel, as on a condition variable); false if it never does.
bool WaitUntilAsleep(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses.
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
    std::this_thread::yield();
  }
  return false;
}

// A job that announces it started and then blocks until released.
struct GateJob {
  Signal started;
  Signal release;
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    auto* self = static_cast<GateJob*>(data);
    self->started.Raise();
    self->release.Wait();
  }
};

// Records the order in which jobs ran.
struct OrderLog {
  std::mutex m;
  std::vector<int> order;
};
struct OrderJob {
  OrderLog* log;
  int tag;
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    auto* self = static_cast<OrderJob*>(data);
    std::lock_guard<std::mutex> lock(self->log->m);
    self->log->order.push_back(self->tag);
  }
};

// Owned job data whose destructor counts, so deletion through the real type
// is observable; it also counts runs.
struct CountedData {
  std::atomic<int>* destroyed;
  std::atomic<int>* ran;
  ~CountedData() { destroyed->fetch_add(1); }
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    static_cast<CountedData*>(data)->ran->fetch_add(1);
  }
};

void Nothing(void*, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {}

void WaitUntilNoJobRuns(kthreadpool& pool) {
  for (int i = 0; i < 20000 && pool.RunningJobs() != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(pool.RunningJobs(), 0);
}

TEST(KThreadPool, IdlePoolIsHarmless) {
  kthreadpool pool;
  pool.Shutdown();  // never started: nothing happens
  EXPECT_FALSE(pool.IsRunning());
  EXPECT_FALSE(pool.AddJob(Nothing, static_cast<void*>(nullptr), false));
  EXPECT_TRUE(pool.WaitAllDone(0));
  pool.PauseAndClear(true);
  EXPECT_EQ(pool.Balance(), 0);
}

TEST(KThreadPool, ConfigureResolvesCounts) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(-1, -1));
  EXPECT_EQ(pool.WorkerCount(), ProcessorCount());
  EXPECT_EQ(pool.SlotCount(), 10 * ProcessorCount());

  ASSERT_TRUE(pool.Configure(3, 2));
  EXPECT_EQ(pool.WorkerCount(), 2);
  EXPECT_EQ(pool.SlotCount(), 3);

  // Worker count 0 keeps the threads it had; the slots change.
  ASSERT_TRUE(pool.Configure(5, 0));
  EXPECT_EQ(pool.WorkerCount(), 2);
  EXPECT_EQ(pool.SlotCount(), 5);
  EXPECT_TRUE(pool.IsRunning());

  EXPECT_FALSE(pool.SetCapacity(0));
  EXPECT_EQ(pool.SlotCount(), 0);
  EXPECT_FALSE(pool.AddJob(Nothing, static_cast<void*>(nullptr), false));
}

TEST(KThreadPool, ProcessorCountFollowsAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(ProcessorCount(), CPU_COUNT(&set));
}

TEST(KThreadPool, LowestSlotRunsFirstNotSubmissionOrder) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(4, 1));
  OrderLog log;
  GateJob gate;
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &gate, false));  // slot 0
  ASSERT_TRUE(gate.started.Wait());

  OrderJob a{&log, 1}, b{&log, 2}, c{&log, 3};
  ASSERT_TRUE(pool.AddJob(OrderJob::Run, &a, false));  // slot 1
  ASSERT_TRUE(pool.AddJob(OrderJob::Run, &b, false));  // slot 2
  // Hold the waiting jobs back while the gate's slot 0 frees up.
  pool.Flags().fetch_or(kthreadpool::kPause);
  gate.release.Raise();
  WaitUntilNoJobRuns(pool);
  ASSERT_TRUE(pool.AddJob(OrderJob::Run, &c, false));  // slot 0 again
  ASSERT_TRUE(pool.Start());                           // resume
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(log.order, (std::vector<int>{3, 1, 2}));
}

TEST(KThreadPool, FullSlotsRefuseJobsAndLeaveDataAlone) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(1, 1));
  GateJob gate;
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &gate, false));
  ASSERT_TRUE(gate.started.Wait());

  std::atomic<int> destroyed{0}, ran{0};
  auto* data = new CountedData{&destroyed, &ran};
  EXPECT_FALSE(pool.AddJob(CountedData::Run, data, true));
  EXPECT_EQ(destroyed.load(), 0);  // a refused job's data stays the caller's
  EXPECT_FALSE(pool.WaitAllDone(0));

  gate.release.Raise();
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_TRUE(pool.WaitAllDone(0));
  ASSERT_TRUE(pool.AddJob(CountedData::Run, data, true));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(destroyed.load(), 1);  // owned data deleted once the job ran
}

TEST(KThreadPool, UntypedDataCannotBeOwned) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(2, 1));
  int value = 0;
  EXPECT_FALSE(pool.AddJob(Nothing, static_cast<void*>(&value), true));
  EXPECT_EQ(pool.Balance(), 0);
}

// A job that polls the pool's flags until it sees `until`, then records them.
struct FlagWatcher {
  uint8_t until;
  Signal started;
  std::atomic<int> seen{-1};
  std::atomic<int> workerbits{-1};
  static void Run(void* data, std::atomic<uint8_t>* poolflags,
                  std::atomic<uint8_t>* workerflags) {
    auto* self = static_cast<FlagWatcher*>(data);
    self->started.Raise();
    while ((poolflags->load() & self->until) != self->until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    self->seen.store(poolflags->load());
    self->workerbits.store(workerflags->load());
  }
};

TEST(KThreadPool, RunningJobsSeeTheFlags) {
  enum class Action { PauseBitByCaller, PauseAndClear, Shutdown };
  struct Case {
    Action action;
    uint8_t until;
    uint8_t expected;
  };
  const Case cases[] = {
      {Action::PauseBitByCaller, kthreadpool::kPause, kthreadpool::kPause},
      {Action::PauseAndClear, kthreadpool::kPause | kthreadpool::kCancel,
       kthreadpool::kPause | kthreadpool::kCancel},
      {Action::Shutdown, kthreadpool::kStop, kthreadpool::kStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    kthreadpool pool;
    ASSERT_TRUE(pool.Configure(4, 1));
    FlagWatcher watcher;
    watcher.until = c.until;
    ASSERT_TRUE(pool.AddJob(FlagWatcher::Run, &watcher, false));
    ASSERT_TRUE(watcher.started.Wait());
    switch (c.action) {
      case Action::PauseBitByCaller:
        pool.Flags().fetch_or(kthreadpool::kPause);
        ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
        // Resume clears the bit again.
        ASSERT_TRUE(pool.Start());
        EXPECT_EQ(pool.Flags().load(), 0);
        break;
      case Action::PauseAndClear:
        pool.PauseAndClear(true);  // returns only once the job has finished
        EXPECT_EQ(pool.RunningJobs(), 0);
        EXPECT_NE(watcher.seen.load(), -1);
        break;
      case Action::Shutdown:
        pool.Shutdown();  // joins the worker, so the job has returned
        EXPECT_FALSE(pool.IsRunning());
        break;
    }
    EXPECT_EQ(watcher.seen.load(), c.expected);
    EXPECT_EQ(watcher.workerbits.load(), 0);  // its worker was not paused
  }
}

TEST(KThreadPool, PauseAndClearDropsWaitingJobsUntilResumed) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(8, 1));
  GateJob gate;
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &gate, false));
  ASSERT_TRUE(gate.started.Wait());
  std::atomic<int> destroyed{0}, ran{0};
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));

  // Waiting for all-done must end when the drops and the running job finish.
  std::atomic<bool> waited{false};
  std::thread waiter([&] { waited.store(pool.WaitAllDone(kLongWaitMs)); });
  // The gate opens only once the pause is set: a worker freed before it
  // would take the queued jobs.
  std::thread releaser([&] {
    WaitForPause(pool);
    gate.release.Raise();
  });
  pool.PauseAndClear(true);
  releaser.join();
  waiter.join();
  EXPECT_TRUE(waited.load());
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(destroyed.load(), 3);
  EXPECT_EQ(pool.Balance(), 0);

  // Paused: new jobs wait and do not run until Start resumes the pool.
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));
  EXPECT_FALSE(pool.WaitAllDone(30));
  EXPECT_EQ(ran.load(), 0);
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(destroyed.load(), 4);
}

TEST(KThreadPool, DropsThatEmptyThePoolWakeAllDoneWaiters) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(4, 1));
  pool.Flags().fetch_or(kthreadpool::kPause);  // nothing gets taken
  std::atomic<int> destroyed{0}, ran{0};
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));
  std::atomic<bool> waited{false};
  std::atomic<pid_t> waitertid{0};
  std::thread waiter([&] {
    waitertid.store(static_cast<pid_t>(syscall(SYS_gettid)));
    waited.store(pool.WaitAllDone(kLongWaitMs));
  });
  // The drops must wake a waiter that already sleeps.
  while (waitertid.load() == 0) std::this_thread::yield();
  ASSERT_TRUE(WaitUntilAsleep(waitertid.load()));
  pool.PauseAndClear(false);
  waiter.join();
  EXPECT_TRUE(waited.load());
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_EQ(ran.load(), 0);
}

TEST(KThreadPool, ShutdownDropsQueuedJobsAndCanRestart) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(6, 1));
  FlagWatcher stopper;
  stopper.until = kthreadpool::kStop;
  ASSERT_TRUE(pool.AddJob(FlagWatcher::Run, &stopper, false));
  ASSERT_TRUE(stopper.started.Wait());
  std::atomic<int> destroyed{0}, ran{0};
  for (int i = 0; i < 5; i++)
    ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));

  pool.Shutdown();
  EXPECT_FALSE(pool.IsRunning());
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(destroyed.load(), 5);
  EXPECT_EQ(pool.Balance(), 0);
  EXPECT_EQ(pool.Flags().load(), 0);
  EXPECT_FALSE(pool.AddJob(CountedData::Run, static_cast<CountedData*>(nullptr), false));
  EXPECT_TRUE(pool.WaitAllDone(kthreadpool::kWaitForever));

  // A pool starts again after Shutdown, with 10 slots per worker.
  ASSERT_TRUE(pool.Start());
  EXPECT_EQ(pool.SlotCount(), 10);
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(ran.load(), 1);
}

TEST(KThreadPool, SetCapacityOnARunningPoolLeavesRunningJobsWhole) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(4, 2));
  GateJob gate;
  std::atomic<int> destroyed{0}, ran{0};
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &gate, false));
  ASSERT_TRUE(gate.started.Wait());
  pool.Flags().fetch_or(kthreadpool::kPause);
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));

  ASSERT_TRUE(pool.SetCapacity(2));
  EXPECT_EQ(destroyed.load(), 1);  // the waiting job was dropped
  EXPECT_EQ(pool.Balance(), -1);   // the gate job still counts
  // The new array is empty and paused: two jobs fit, a third does not.
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));
  EXPECT_FALSE(pool.AddJob(Nothing, static_cast<void*>(nullptr), false));

  // The gate job finishing must not free a slot of the new array.
  gate.release.Raise();
  WaitUntilNoJobRuns(pool);
  EXPECT_EQ(pool.Balance(), -2);
  EXPECT_FALSE(pool.AddJob(Nothing, static_cast<void*>(nullptr), false));

  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(destroyed.load(), 3);
}

// Jobs run with no pool lock held: a job may queue another job, pause and
// clear its own pool, and may not shut its own pool down (it would wait for
// its own thread).
struct SelfServiceJob {
  kthreadpool* pool;
  std::atomic<int>* count;
  static void Follow(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    static_cast<SelfServiceJob*>(data)->count->fetch_add(1);
  }
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    auto* self = static_cast<SelfServiceJob*>(data);
    self->pool->AddJob(Follow, new SelfServiceJob{self->pool, self->count}, true);
    self->pool->Shutdown();
    self->count->fetch_add(self->pool->IsRunning() ? 10 : 1000);
  }
  static void Reconfigure(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    auto* self = static_cast<SelfServiceJob*>(data);
    if (!self->pool->Configure(4, 3)) self->count->fetch_add(1);
  }
  static void Clear(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>*) {
    auto* self = static_cast<SelfServiceJob*>(data);
    self->pool->PauseAndClear(true);
    if (*poolflags & kthreadpool::kCancel) self->count->fetch_add(100);
  }
};

TEST(KThreadPool, JobsMayUseTheirOwnPool) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(4, 1));
  std::atomic<int> count{0};
  SelfServiceJob job{&pool, &count};
  ASSERT_TRUE(pool.AddJob(SelfServiceJob::Run, &job, false));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(count.load(), 11);  // follow-up ran once, pool kept running

  count.store(0);
  ASSERT_TRUE(pool.AddJob(SelfServiceJob::Reconfigure, &job, false));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(count.load(), 1);  // refused: it would restart its own threads
  EXPECT_EQ(pool.WorkerCount(), 1);

  ASSERT_TRUE(pool.AddJob(SelfServiceJob::Clear, &job, false));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));  // would hang if it waited on itself
  EXPECT_EQ(count.load(), 101);
}

// Many short jobs on several workers: every job runs exactly once and every
// wait for all-done ends. A lost wake-up shows as a failed long wait.
struct TallyJob {
  std::atomic<int>* tally;
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    static_cast<TallyJob*>(data)->tally->fetch_add(1, std::memory_order_relaxed);
  }
};

// A round of tally jobs, one per tally, queued again and again.
struct tallyround {
  explicit tallyround(int count) : tallies(static_cast<size_t>(count)) {
    for (auto& t : tallies) jobs.push_back(TallyJob{&t});
  }
  // False when a job found no free slot.
  bool Queue(kthreadpool& pool) {
    for (auto& job : jobs)
      if (!pool.AddJob(TallyJob::Run, &job, false)) return false;
    return true;
  }
  std::vector<std::atomic<int>> tallies;
  std::vector<TallyJob> jobs;
};

TEST(KThreadPool, ManyShortJobsNeverHangOrRunTwice) {
  struct Case {
    int workers;
    int slots;
    int jobsperround;
    int rounds;
    bool kept;  // slots kept on their workers
  };
  const Case cases[] = {
      {4, 4, 4, 2000, false},   // one job per worker per round, like half steps
      {3, 30, 30, 300, false},  // more jobs than workers
      {6, 2, 2, 1500, false},   // fewer jobs than workers: most workers stay idle
      {1, 1, 1, 1500, false},   // single worker and slot
      // Kept slots: fewer rounds, as a round waits for each worker's turn
      // on a crowded machine.
      {4, 4, 4, 300, true},     // half steps with each slab on its worker
      {3, 30, 30, 100, true},   // several slots per worker
      {6, 2, 2, 300, true},     // workers without a slot of their own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.workers << (c.kept ? " kept" : ""));
    kthreadpool pool;
    pool.KeepSlotsOnWorkers(c.kept);
    ASSERT_TRUE(pool.Configure(c.slots, c.workers));
    tallyround jobs(c.jobsperround);
    for (int round = 0; round < c.rounds; round++) {
      ASSERT_TRUE(jobs.Queue(pool));
      ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs)) << "round " << round;
      ASSERT_EQ(pool.Balance(), 0);
    }
    for (auto& t : jobs.tallies) EXPECT_EQ(t.load(), c.rounds);
  }
}

// Workers poll for a while after a job before they sleep, and AddJob signals
// only sleeping workers: a job queued at either moment must still start at
// once. A lost job would show only when a worker next wakes by itself (once
// a second), so every round must end well within that second.
TEST(KThreadPool, JobsQueuedWhileWorkersPollOrSleepStartAtOnce) {
  constexpr uint32_t kUnderWorkerWakeMs = 800;
  struct Case {
    const char* name;
    int workers;
    int jobsperround;
    int pauseus;  // between rounds: 0 = workers still polling
    bool kept;    // slots kept on their workers: only the owner may be woken
  };
  const Case cases[] = {
      {"back to back, job per worker", 4, 4, 0, false},
      {"back to back, one job many workers", 6, 1, 0, false},
      {"after the poll, job per worker", 4, 4, 2000, false},
      {"after the poll, one job many workers", 6, 1, 2000, false},
      {"alternating", 3, 2, -1, false},
      {"kept, back to back", 4, 4, 0, true},
      {"kept, after the poll", 4, 4, 2000, true},
      {"kept, after the poll, one job many workers", 6, 1, 2000, true},
      {"kept, alternating", 3, 2, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kthreadpool pool;
    pool.KeepSlotsOnWorkers(c.kept);
    ASSERT_TRUE(pool.Configure(c.jobsperround, c.workers));
    tallyround jobs(c.jobsperround);
    const int rounds = c.pauseus != 0 ? 60 : c.kept ? 300 : 2000;
    for (int round = 0; round < rounds; round++) {
      const int pauseus = c.pauseus >= 0 ? c.pauseus : (round % 2) * 2000;
      if (pauseus > 0) std::this_thread::sleep_for(std::chrono::microseconds(pauseus));
      ASSERT_TRUE(jobs.Queue(pool));
      ASSERT_TRUE(pool.WaitAllDone(kUnderWorkerWakeMs)) << "round " << round;
    }
    for (auto& t : jobs.tallies) EXPECT_EQ(t.load(), rounds);
  }
}

// WaitAllDone polls before it sleeps; neither part may end it early, and a
// pool that became idle while it polled counts even when a new job has
// already made it busy again.
TEST(KThreadPool, WaitAllDoneKeepsItsTimeOutAndSeesShortIdleMoments) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(4, 2));
  for (uint32_t ms : {1u, 5u, 30u}) {
    GateJob gate;
    ASSERT_TRUE(pool.AddJob(GateJob::Run, &gate, false));
    ASSERT_TRUE(gate.started.Wait());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.WaitAllDone(ms)) << ms;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
    gate.release.Raise();
    ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  }
  // An idle moment between two jobs ends the wait, even when the pool is busy
  // again before the waiter looks: the all-done signal tells it.
  GateJob first, second;
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &first, false));
  ASSERT_TRUE(first.started.Wait());
  std::atomic<int> answer{-1};
  std::atomic<pid_t> waitertid{0};
  std::thread waiter([&] {
    waitertid.store(static_cast<pid_t>(syscall(SYS_gettid)));
    answer.store(pool.WaitAllDone(kLongWaitMs) ? 1 : 0);
  });
  // The waiter has read the all-done count once it sleeps in its wait.
  while (waitertid.load() == 0) std::this_thread::yield();
  ASSERT_TRUE(WaitUntilAsleep(waitertid.load()));
  first.release.Raise();
  while (pool.Balance() != 0) std::this_thread::yield();
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &second, false));
  waiter.join();
  EXPECT_EQ(answer.load(), 1);
  second.release.Raise();
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
}

TEST(KThreadPool, SeveralThreadsAddingAndWaitingAtOnce) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(64, 4));
  std::atomic<int> destroyed{0}, ran{0};
  constexpr int kAdders = 3, kJobsEach = 2000;
  std::vector<std::thread> adders;
  std::atomic<int> refused{0};
  for (int a = 0; a < kAdders; a++) {
    adders.emplace_back([&] {
      for (int i = 0; i < kJobsEach; i++) {
        auto* data = new CountedData{&destroyed, &ran};
        while (!pool.AddJob(CountedData::Run, data, true)) {
          refused.fetch_add(1);
          pool.WaitAllDone(1);
        }
      }
    });
  }
  for (auto& t : adders) t.join();
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(ran.load(), kAdders * kJobsEach);
  EXPECT_EQ(destroyed.load(), kAdders * kJobsEach);
}

}  // namespace

namespace {

// A job of the pool that waits for the pool's all-done: never possible for
// it, so the wait must answer false instead of hanging.
struct WaitOnOwnPool {
  kthreadpool* pool;
  uint32_t ms;
  std::atomic<int> answer{-1};
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    auto* self = static_cast<WaitOnOwnPool*>(data);
    self->answer.store(self->pool->WaitAllDone(self->ms) ? 1 : 0);
  }
};

TEST(KThreadPool, AJobWaitingForItsOwnPoolIsRefusedOrTimesOut) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(2, 1));
  for (uint32_t ms : {kthreadpool::kWaitForever, 20u}) {
    WaitOnOwnPool job{&pool, ms};
    ASSERT_TRUE(pool.AddJob(WaitOnOwnPool::Run, &job, false));
    ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
    EXPECT_EQ(job.answer.load(), 0) << ms;
  }
}

// Runs until the pool's stop bit shows (or a long bound passes).
struct OverrunJob {
  std::atomic<bool> stopped{false};
  static void Run(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>*) {
    auto* self = static_cast<OverrunJob*>(data);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
    while (std::chrono::steady_clock::now() < bound) {
      if (*poolflags & kthreadpool::kStop) {
        self->stopped.store(true);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST(KThreadPool, WatchdogStopsAnOverrunningJobAndConfigureTurnsItOff) {
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(1, 1));
  EXPECT_FALSE(pool.HasWatchdog());
  pool.Shutdown();
  pool.SetTimeLimit(100);
  ASSERT_TRUE(pool.Start());
  EXPECT_TRUE(pool.HasWatchdog());
  OverrunJob job;
  ASSERT_TRUE(pool.AddJob(OverrunJob::Run, &job, false));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_TRUE(job.stopped.load());
  pool.Shutdown();
  EXPECT_FALSE(pool.HasWatchdog());

  ASSERT_TRUE(pool.Configure(1, 1));
  EXPECT_EQ(pool.TimeLimit(), 0u);
  EXPECT_FALSE(pool.HasWatchdog());
}

struct NiceProbe {
  std::atomic<int> nice{-100};
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    static_cast<NiceProbe*>(data)->nice.store(errno == 0 ? value : -200);
  }
};

TEST(KThreadPool, WorkersApplyTheirPriorityAtStart) {
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(1, 1));
  EXPECT_EQ(pool.Priority(), -1);
  pool.Shutdown();
  pool.SetPriority(base < 5 ? 5 : base);
  ASSERT_TRUE(pool.Start());
  NiceProbe probe;
  ASSERT_TRUE(pool.AddJob(NiceProbe::Run, &probe, false));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(probe.nice.load(), base < 5 ? 5 : base);

  ASSERT_TRUE(pool.Configure(1, 2));  // new threads, default priority again
  EXPECT_EQ(pool.Priority(), -1);
}

// Which thread ran a job.
struct PlaceProbe {
  std::atomic<bool> ran{false};
  std::thread::id thread;
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    auto* self = static_cast<PlaceProbe*>(data);
    self->thread = std::this_thread::get_id();
    self->ran.store(true);
  }
  void WaitUntilRun() {
    for (int i = 0; i < 20000 && !ran.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

void Queue(kthreadpool& pool, int slot, PlaceProbe& probe) {
  ASSERT_TRUE(pool.AddJobToSlot(slot, PlaceProbe::Run, static_cast<void*>(&probe), kjobdeleter(nullptr)));
}

// A gate that also tells which worker runs it.
struct WorkerGate {
  GateJob gate;
  std::atomic<int32_t> worker{-2};
  static void Run(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>* workerflags) {
    auto* self = static_cast<WorkerGate*>(data);
    self->worker.store(kthreadpool::CurrentWorkerIndex());
    GateJob::Run(&self->gate, poolflags, workerflags);
  }
};

void Hold(kthreadpool& pool, int slot, WorkerGate& gate) {
  ASSERT_TRUE(pool.AddJobToSlot(slot, WorkerGate::Run, static_cast<void*>(&gate), kjobdeleter(nullptr)));
  ASSERT_TRUE(gate.gate.started.Wait());
}

// Kept slots: a worker takes its own waiting jobs before another worker's,
// even one in a lower slot that has waited past the hand-off grace.
TEST(KThreadPool, KeptSlotsGoToTheirOwnWorkerFirst) {
  kthreadpool pool;
  pool.KeepSlotsOnWorkers(true);
  ASSERT_TRUE(pool.Configure(6, 2));
  EXPECT_TRUE(pool.SlotsKeptOnWorkers());
  WorkerGate first, second;
  Hold(pool, 0, first);
  Hold(pool, 1, second);
  WorkerGate& zero = first.worker.load() == 0 ? first : second;
  WorkerGate& one = first.worker.load() == 0 ? second : first;
  ASSERT_EQ(zero.worker.load(), 0);
  ASSERT_EQ(one.worker.load(), 1);

  OrderLog log;
  OrderJob foreign{&log, 3}, own{&log, 4};
  ASSERT_TRUE(pool.AddJobToSlot(3, OrderJob::Run, static_cast<void*>(&foreign), kjobdeleter(nullptr)));  // worker 1's
  ASSERT_TRUE(pool.AddJobToSlot(4, OrderJob::Run, static_cast<void*>(&own), kjobdeleter(nullptr)));      // worker 0's
  EXPECT_FALSE(pool.AddJobToSlot(3, Nothing, nullptr, nullptr)) << "slot 3 is taken";
  EXPECT_FALSE(pool.AddJobToSlot(6, Nothing, nullptr, nullptr)) << "no such slot";
  // Slot 3's job is past the grace once this much has passed, however busy
  // the machine: worker 0 may take either when it is released.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  zero.gate.release.Raise();
  for (int i = 0; i < 20000; i++) {
    {
      std::lock_guard<std::mutex> lock(log.m);
      if (log.order.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::lock_guard<std::mutex> lock(log.m);
    EXPECT_EQ(log.order, (std::vector<int>{4, 3})) << "worker 0 took another's job before its own";
  }
  one.gate.release.Raise();
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
}

// A kept slot's job whose worker is busy does not wait for it: an idle
// worker takes it over (woken for it, as it sleeps), and so does a thread in
// HelpUntilAllDone when every worker is busy. Without kept slots any idle
// worker takes any slot.
TEST(KThreadPool, AJobWhoseWorkerIsBusyIsTakenByAFreeThread) {
  kthreadpool pool;
  pool.KeepSlotsOnWorkers(true);
  ASSERT_TRUE(pool.Configure(6, 2));

  {
    WorkerGate held;
    Hold(pool, 0, held);
    const int32_t busy = held.worker.load();
    ASSERT_GE(busy, 0);
    PlaceProbe probe;
    Queue(pool, busy + 2, probe);  // the busy worker's slot
    probe.WaitUntilRun();
    EXPECT_TRUE(probe.ran.load()) << "the job waited for its busy worker";
    held.gate.release.Raise();
    ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
    EXPECT_NE(probe.thread, std::thread::id{});
  }

  {
    // Both workers held until the job in slot 2 has run: only the thread
    // that waits can run it. Its job is told it runs for the pool, so a
    // wait for the pool from it is refused as from a worker's job.
    struct Helped {
      kthreadpool* pool;
      Signal* release;
      std::thread::id thread;
      int32_t worker = -2;
      bool waitrefused = false;
      static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
        auto* self = static_cast<Helped*>(data);
        self->thread = std::this_thread::get_id();
        self->worker = kthreadpool::CurrentWorkerIndex();
        self->waitrefused = !self->pool->WaitAllDone(kthreadpool::kWaitForever);
        self->release->Raise();
      }
    };
    WorkerGate a, b;
    Hold(pool, 0, a);
    Hold(pool, 1, b);
    Signal done;
    Helped job{&pool, &done};
    ASSERT_TRUE(pool.AddJobToSlot(2, Helped::Run, static_cast<void*>(&job), kjobdeleter(nullptr)));
    std::thread releaser([&] {
      done.Wait();  // at most the long bound: a pool that never hands the job over fails below
      a.gate.release.Raise();
      b.gate.release.Raise();
    });
    EXPECT_TRUE(pool.HelpUntilAllDone());
    releaser.join();
    EXPECT_EQ(job.thread, std::this_thread::get_id()) << "the waiting thread did not run the job";
    EXPECT_EQ(job.worker, -1);
    EXPECT_TRUE(job.waitrefused);
    EXPECT_EQ(pool.Balance(), 0);
  }

  // Off: an idle worker takes another's slot.
  pool.KeepSlotsOnWorkers(false);
  GateJob held;
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &held, false));
  ASSERT_TRUE(held.started.Wait());
  PlaceProbe free;
  Queue(pool, 3, free);
  free.WaitUntilRun();
  EXPECT_TRUE(free.ran.load());
  held.release.Raise();
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
}

// The hand-off grace follows the machine: the full one while the pool's
// threads keep their processors; the short one once a polling thread of the
// pool has lost its processor (here every thread shares one processor with
// a thread that never waits); the full one again once the pool has been left
// alone for a while.
// Pins the calling thread (and every thread it starts from then on) to its
// first processor, beside a thread that never waits; undone on destruction.
class CrowdedProcessor {
public:
  CrowdedProcessor() {
    pinned = sched_getaffinity(0, sizeof(before), &before) == 0;
    if (!pinned) return;
    int cpu = 0;
    while (!CPU_ISSET(cpu, &before)) cpu++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
    if (pinned)
      hog = std::thread([this] {
        while (hogging.load()) {
        }
      });
  }
  ~CrowdedProcessor() {
    Calm();
    if (pinned) sched_setaffinity(0, sizeof(before), &before);
  }
  bool Pinned() const { return pinned; }
  void Calm() {
    hogging.store(false);
    if (hog.joinable()) hog.join();
  }

private:
  cpu_set_t before;
  bool pinned = false;
  std::atomic<bool> hogging{true};
  std::thread hog;
};

TEST(KThreadPool, TheHandOffGraceShortensWhileItsThreadsLoseTheirProcessors) {
  CrowdedProcessor crowded;
  ASSERT_TRUE(crowded.Pinned());
  kthreadpool pool;
  pool.KeepSlotsOnWorkers(true);
  ASSERT_TRUE(pool.Configure(4, 2));
  EXPECT_EQ(pool.HandOffGrace(), kthreadpool::kHandOffGrace) << "a new pool starts with the full grace";

  // Rounds of short jobs, as the half steps queue them, until a poll of the
  // pool has found itself taken off the processor.
  struct Tick {
    static void Run(void*, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {}
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
  while (pool.HandOffGrace() != kthreadpool::kCrowdedHandOffGrace && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(pool.AddJobToSlot(0, Tick::Run, nullptr, nullptr));
    ASSERT_TRUE(pool.AddJobToSlot(1, Tick::Run, nullptr, nullptr));
    ASSERT_TRUE(pool.HelpUntilAllDone());
  }
  EXPECT_EQ(pool.HandOffGrace(), kthreadpool::kCrowdedHandOffGrace)
      << "the pool's threads shared one processor with a busy thread, and the grace stayed the full one";

  crowded.Calm();
  // Idle, the pool's threads sleep: no poll marks the machine crowded again.
  const auto calm = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
  while (pool.HandOffGrace() != kthreadpool::kHandOffGrace && std::chrono::steady_clock::now() < calm)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(pool.HandOffGrace(), kthreadpool::kHandOffGrace) << "the full grace did not come back";
}

// Pause, resume and a restart with kept slots, as the run driver does them.
TEST(KThreadPool, KeptSlotsPauseResumeAndRestart) {
  kthreadpool pool;
  pool.KeepSlotsOnWorkers(true);
  ASSERT_TRUE(pool.Configure(4, 2));
  std::atomic<int> destroyed{0}, ran{0};
  GateJob gate;
  ASSERT_TRUE(pool.AddJob(GateJob::Run, &gate, false));
  ASSERT_TRUE(gate.started.Wait());
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));
  ASSERT_TRUE(pool.AddJob(CountedData::Run, new CountedData{&destroyed, &ran}, true));  // slot 2: worker 0, busy
  std::thread releaser([&] {
    WaitForPause(pool);
    gate.release.Raise();
  });
  pool.PauseAndClear(true);
  releaser.join();
  EXPECT_EQ(destroyed.load(), 2);
  ASSERT_TRUE(pool.Start());
  tallyround jobs(4);
  for (int round = 0; round < 50; round++) {
    ASSERT_TRUE(jobs.Queue(pool));
    ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  }
  ASSERT_TRUE(pool.Configure(4, 3));  // new threads keep the rule
  EXPECT_TRUE(pool.SlotsKeptOnWorkers());
  for (int round = 0; round < 50; round++) {
    ASSERT_TRUE(jobs.Queue(pool));
    ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  }
  for (auto& t : jobs.tallies) EXPECT_EQ(t.load(), 100);
}

// New workers read the priority as they start, while a second Configure
// with the same worker count (which keeps those threads) resets it on the
// calling thread: a race ThreadSanitizer reports when the value is a plain
// field.
TEST(KThreadPool, ReconfiguringWhileWorkersStartHandsThePriorityOverWhole) {
  kthreadpool pool;
  for (int i = 0; i < 100; i++) {
    pool.Shutdown();
    pool.SetPriority(0);
    ASSERT_TRUE(pool.Start());             // new threads read 0 ...
    ASSERT_TRUE(pool.Configure(1, 2));     // ... while this writes -1
    EXPECT_EQ(pool.Priority(), -1);
  }
  tallyround jobs(1);
  ASSERT_TRUE(jobs.Queue(pool));
  ASSERT_TRUE(pool.WaitAllDone(kLongWaitMs));
  EXPECT_EQ(jobs.tallies[0].load(), 1);
}

}  // namespace
