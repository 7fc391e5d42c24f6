// The stand-in runs the blocks of a launch on its threads: every thread of
// every block exactly once, with subnormals flushed on whichever thread runs
// it, on more than one thread when the process may use more than one
// processor.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "blockpool.h"
#include "cudadriver.h"
#include "hostkernel.h"
#include "standinsession.h"
#include "tempdir.h"

namespace {

// What each thread of the test kernel leaves in its slot.
struct threadmark {
  uint32_t runs;     // times the thread ran
  uint32_t flushes;  // 1 when FTZ and DAZ were on
  uint64_t worker;   // hash of the OS thread that ran it
};

constexpr const char* kMarkName = "_Z10MarkThreadP9threadmark";

// Thread 0 of block 0 waits (up to two seconds) until a block has run on
// another thread than the first to run one: with more than one thread in
// the pool, some other thread takes blocks meanwhile, however loaded the
// machine is.
std::atomic<uint64_t> firstworker{0};
std::atomic<bool> othersran{false};

void WaitForAnotherThread(uint64_t self) {
  uint64_t first = 0;
  if (!firstworker.compare_exchange_strong(first, self) && first != self) othersran = true;
  if (gridDim.x * gridDim.y * gridDim.z > 1 && blockIdx.x == 0 && blockIdx.y == 0 && blockIdx.z == 0 &&
      threadIdx.x == 0 && threadIdx.y == 0 &&
      threadIdx.z == 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!othersran && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  }
}

void MarkThread(void** parameters) {
  threadmark* marks = *static_cast<threadmark**>(parameters[0]);
  const uint64_t block = (static_cast<uint64_t>(blockIdx.z) * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
  const uint64_t thread = (static_cast<uint64_t>(threadIdx.z) * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
  threadmark& m = marks[block * blockDim.x * blockDim.y * blockDim.z + thread];
  m.runs += 1;
  m.flushes = (_mm_getcsr() & 0x8040) == 0x8040;
  m.worker = std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1;
  WaitForAnotherThread(m.worker);
}

TEST(StandinBlocks, EveryThreadRunsOnceFlushedAndBlocksSpreadOverTheThreads) {
  standinsession session;
  const hostkernel table[] = {{kMarkName, &MarkThread}};
  RegisterHostKernels(table, 1);
  tempdir dir;
  tempdir::WriteAll(dir.File("mark.ptx"),
                    std::string(".version 7.0\n.target sm_75\n.visible .entry ") + kMarkName + "(\n)\n{\n}\n");
  CUmodule module = nullptr;
  ASSERT_EQ(cuModuleLoad(&module, dir.File("mark.ptx").c_str()), CUDA_SUCCESS);
  CUfunction mark = nullptr;
  ASSERT_EQ(cuModuleGetFunction(&mark, module, kMarkName), CUDA_SUCCESS);

  struct shape {
    unsigned gx, gy, gz, bx, by, bz;
  };
  // One block, a grid of many small blocks, odd sizes on every axis.
  for (const shape& c : {shape{1, 1, 1, 16, 16, 1}, shape{300, 7, 3, 4, 2, 1}, shape{13, 11, 5, 3, 5, 7}}) {
    SCOPED_TRACE(testing::Message() << c.gx << "x" << c.gy << "x" << c.gz << " / " << c.bx << "x" << c.by << "x"
                                    << c.bz);
    const size_t threads = size_t{c.gx} * c.gy * c.gz * c.bx * c.by * c.bz;
    std::vector<threadmark> zero(threads, threadmark{0, 0, 0});
    firstworker = 0;
    othersran = false;
    CUdeviceptr marks = 0;
    ASSERT_EQ(cuMemAlloc(&marks, threads * sizeof(threadmark)), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyHtoD(marks, zero.data(), threads * sizeof(threadmark)), CUDA_SUCCESS);
    void* args[] = {&marks};
    ASSERT_EQ(cuLaunchKernel(mark, c.gx, c.gy, c.gz, c.bx, c.by, c.bz, 0, nullptr, args, nullptr), CUDA_SUCCESS);
    std::vector<threadmark> after(threads);
    ASSERT_EQ(cuMemcpyDtoH(after.data(), marks, threads * sizeof(threadmark)), CUDA_SUCCESS);
    std::set<uint64_t> workers;
    for (size_t i = 0; i < threads; ++i) {
      ASSERT_EQ(after[i].runs, 1u) << "thread " << i;
      ASSERT_EQ(after[i].flushes, 1u) << "thread " << i << " ran with subnormals kept";
      workers.insert(after[i].worker);
    }
    if (c.gx > 1 && standin::LaunchThreads() > 1) {
      EXPECT_GT(workers.size(), 1u) << "the blocks all ran on one thread";
    }
    EXPECT_EQ(cuMemFree(marks), CUDA_SUCCESS);
  }
  // The launching thread keeps its own mode.
  EXPECT_EQ(_mm_getcsr() & 0x8040, 0u);
  EXPECT_EQ(cuModuleUnload(module), CUDA_SUCCESS);
}

}  // namespace
