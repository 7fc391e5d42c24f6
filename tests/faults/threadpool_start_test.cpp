// A thread pool whose start meets an allocation that fails (its records, or
// a thread's start record inside std::thread) refuses the start, naming
// memory, and leaves no thread behind, whichever allocation it is; the same
// pool starts later. Every allocation of the start is made to fail in turn
// by this binary's operator new (allocationfaults.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "allocationfaults.h"
#include "kthreadpool.h"

namespace {

TEST(ThreadPoolStart, EachAllocationThatFailsRefusesTheStartAndLeavesNoThread) {
  int refused = 0;
  for (int allowed = 0;; ++allowed) {
    ASSERT_LT(allowed, 1000) << "the start never succeeded";
    kthreadpool pool;
    bool started = false;
    {
      const failingallocations failing(allowed);
      started = pool.Configure(8, 4);
    }
    if (!started) {
      EXPECT_EQ(pool.StartFailure(), ENOMEM) << "with " << allowed << " allocations";
      EXPECT_FALSE(pool.IsRunning()) << "with " << allowed << " allocations";
      refused++;
    }
    // Refused or not, the pool serves once memory allows.
    ASSERT_TRUE(pool.Configure(8, 4)) << "with " << allowed << " allocations";
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.AddJob([](void* count, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
      static_cast<std::atomic<int>*>(count)->fetch_add(1);
    }, static_cast<void*>(&ran), kjobdeleter(nullptr)));
    ASSERT_TRUE(pool.WaitAllDone(kthreadpool::kWaitForever));
    EXPECT_EQ(ran.load(), 1);
    pool.Shutdown();
    if (started) break;
  }
  // The records, then each of the four threads' start records.
  EXPECT_GE(refused, 5);
}

}  // namespace
