// Blocks whose threads share memory and wait at barriers: the stand-in runs
// them as fibers, so a thread goes past __syncthreads() only once every
// thread of its block has reached it, each block has its own shared memory
// however many blocks run at once, the launch coordinates and the flushed
// subnormals follow each fiber, and a barrier that not every thread reaches
// stops the program naming the kernel. The test kernels are compiled for the
// host as the simulation kernels are (hostshim.h).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <xmmintrin.h>

#include <cstdlib>

#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "addresslimit.h"
#include "blockpool.h"
#include "cudadriver.h"
#include "hostshim.h"
#include "standincontrol.h"
#include "standinsession.h"
#include "tempdir.h"

namespace {

constexpr unsigned kMaxThreads = 1024;

__device__ inline unsigned ThreadInBlock() { return (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x; }
__device__ inline unsigned BlockInGrid() { return (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x; }

// What a thread of ReverseBlock saw after the barrier.
struct aftermark {
  uint32_t samethread;  // 1 when threadIdx and blockIdx were those it had before the barrier
  uint32_t flushes;     // 1 when FTZ and DAZ were on
  uint64_t worker;      // hash of the OS thread that ran the block
};

// Each block reverses its run of values through shared memory: a thread
// writes the value another thread read, so without the barrier (or with one
// shared memory for two blocks at once) values are lost.
__global__ void ReverseBlock(int32_t* values, aftermark* marks) {
  __shared__ int32_t tile[kMaxThreads];
  const unsigned n = blockDim.x * blockDim.y * blockDim.z;
  const unsigned t = ThreadInBlock(), b = BlockInGrid();
  tile[t] = values[b * n + t];
  __syncthreads();
  values[b * n + t] = tile[n - 1 - t];
  aftermark& m = marks[b * n + t];
  m.samethread = ThreadInBlock() == t && BlockInGrid() == b;
  m.flushes = (_mm_getcsr() & 0x8040) == 0x8040;
  m.worker = std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1;
}

// Inclusive prefix sums of each block's run, by doubling steps: every step
// reads a neighbour's partial sum, waits, adds, and waits again before the
// next step reads. Either barrier missing gives wrong sums.
__global__ void PrefixSums(int32_t* values) {
  __shared__ int32_t sums[kMaxThreads];
  const unsigned n = blockDim.x * blockDim.y * blockDim.z;
  const unsigned t = ThreadInBlock(), b = BlockInGrid();
  sums[t] = values[b * n + t];
  __syncthreads();
  for (unsigned offset = 1; offset < n; offset *= 2) {
    const int32_t add = t >= offset ? sums[t - offset] : 0;
    __syncthreads();
    sums[t] += add;
    __syncthreads();
  }
  values[b * n + t] = sums[t];
}

// The odd threads of block 1 leave before the barrier.
__global__ void DivergentBarrier(int32_t* values) {
  if (BlockInGrid() == 1 && ThreadInBlock() % 2 == 1) return;
  __syncthreads();
  values[ThreadInBlock()] = 1;
}

// Waits at a barrier without its table entry saying so.
__global__ void UnmarkedBarrier(int32_t* values) {
  __syncthreads();
  values[ThreadInBlock()] = 1;
}

constexpr const char* kReverse = "_Z12ReverseBlockPiP9aftermark";
constexpr const char* kPrefix = "_Z10PrefixSumsPi";
constexpr const char* kDivergent = "_Z16DivergentBarrierPi";
constexpr const char* kUnmarked = "_Z15UnmarkedBarrierPi";

const hostkernel kBarrierKernels[] = {
    {kReverse, hostkernels::Invoke<&ReverseBlock>, true},
    {kPrefix, hostkernels::Invoke<&PrefixSums>, true},
    {kDivergent, hostkernels::Invoke<&DivergentBarrier>, true},
    {kUnmarked, hostkernels::Invoke<&UnmarkedBarrier>},
};

// A session with the test kernels in a module of their own, registered as
// their own traced forms too, for counted launches.
struct barriersession {
  standinsession session;
  tempdir dir;
  CUmodule module = nullptr;

  barriersession() {
    standin::SetLaunchCheck(nullptr);  // the test kernels take no grid record
    RegisterHostKernels(kBarrierKernels, std::size(kBarrierKernels));
    RegisterTracedHostKernels(kBarrierKernels, std::size(kBarrierKernels));
    std::string ptx = ".version 7.0\n.target sm_75\n";
    for (const hostkernel& k : kBarrierKernels) ptx += std::string(".visible .entry ") + k.name + "(\n)\n{\n}\n";
    tempdir::WriteAll(dir.File("barriers.ptx"), ptx);
    EXPECT_EQ(cuModuleLoad(&module, dir.File("barriers.ptx").c_str()), CUDA_SUCCESS);
  }
  ~barriersession() { EXPECT_EQ(cuModuleUnload(module), CUDA_SUCCESS); }

  CUfunction Function(const char* name) {
    CUfunction f = nullptr;
    EXPECT_EQ(cuModuleGetFunction(&f, module, name), CUDA_SUCCESS) << name;
    return f;
  }
};

template <class T>
CUdeviceptr DeviceCopy(const std::vector<T>& host) {
  CUdeviceptr d = 0;
  EXPECT_EQ(cuMemAlloc(&d, host.size() * sizeof(T)), CUDA_SUCCESS);
  EXPECT_EQ(cuMemcpyHtoD(d, host.data(), host.size() * sizeof(T)), CUDA_SUCCESS);
  return d;
}

template <class T>
std::vector<T> HostCopy(CUdeviceptr d, size_t count) {
  std::vector<T> host(count);
  EXPECT_EQ(cuMemcpyDtoH(host.data(), d, count * sizeof(T)), CUDA_SUCCESS);
  EXPECT_EQ(cuMemFree(d), CUDA_SUCCESS);
  return host;
}

struct shape {
  unsigned gx, gy, gz, bx, by, bz;
  size_t Threads() const { return size_t{gx} * gy * gz * bx * by * bz; }
  size_t BlockThreads() const { return size_t{bx} * by * bz; }
};

// One block; many blocks of 16 x 16 on the pool's threads at once; odd
// sizes on every axis; the largest block; a block smaller than a warp.
const shape kShapes[] = {{1, 1, 1, 16, 16, 1}, {40, 3, 2, 16, 16, 1}, {5, 3, 7, 7, 5, 3}, {9, 1, 1, 1024, 1, 1},
                         {30, 1, 1, 5, 1, 1}};

TEST(StandinBarriers, BlocksReverseThroughSharedMemoryOnEveryWorkerCountedOrNot) {
  barriersession s;
  CUfunction reverse = s.Function(kReverse);
  for (bool counted : {false, true}) {
    standin::SetKernelStats(counted);
    for (const shape& c : kShapes) {
      SCOPED_TRACE(testing::Message() << (counted ? "counted " : "") << c.gx << "x" << c.gy << "x" << c.gz << " / "
                                      << c.bx << "x" << c.by << "x" << c.bz);
      const size_t threads = c.Threads(), n = c.BlockThreads();
      std::vector<int32_t> values(threads);
      for (size_t i = 0; i < threads; ++i) values[i] = static_cast<int32_t>(i * 7 + 3);
      CUdeviceptr dvalues = DeviceCopy(values);
      CUdeviceptr dmarks = DeviceCopy(std::vector<aftermark>(threads, aftermark{0, 0, 0}));
      void* args[] = {&dvalues, &dmarks};
      ASSERT_EQ(cuLaunchKernel(reverse, c.gx, c.gy, c.gz, c.bx, c.by, c.bz, 0, nullptr, args, nullptr),
                CUDA_SUCCESS);
      const std::vector<int32_t> after = HostCopy<int32_t>(dvalues, threads);
      const std::vector<aftermark> marks = HostCopy<aftermark>(dmarks, threads);
      std::set<uint64_t> workers;
      for (size_t i = 0; i < threads; ++i) {
        const size_t block = i / n, t = i % n;
        ASSERT_EQ(after[i], values[block * n + n - 1 - t]) << "thread " << t << " of block " << block;
        ASSERT_EQ(marks[i].samethread, 1u) << "thread " << t << " of block " << block;
        ASSERT_EQ(marks[i].flushes, 1u) << "thread " << t << " of block " << block;
        ASSERT_EQ(marks[i].worker, marks[block * n].worker) << "a block spread over two threads";
        workers.insert(marks[i].worker);
      }
      if (!counted && threads >= 16384 && standin::LaunchThreads() > 1) {
        EXPECT_GT(workers.size(), 1u) << "the blocks all ran on one thread";
      }
    }
  }
  // The counted launches ran through the traced form (the same kernel here,
  // not compiled to report its accesses, so nothing is counted).
  const std::vector<standin::kernelstats> stats = standin::KernelStats();
  standin::SetKernelStats(false);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].launches, std::size(kShapes));
  EXPECT_EQ(_mm_getcsr() & 0x8040, 0u) << "the launching thread keeps its own mode";
}

TEST(StandinBarriers, TwoBarriersInALoopGivePrefixSums) {
  barriersession s;
  CUfunction prefix = s.Function(kPrefix);
  for (const shape& c : kShapes) {
    SCOPED_TRACE(testing::Message() << c.gx << "x" << c.gy << "x" << c.gz << " / " << c.bx << "x" << c.by << "x"
                                    << c.bz);
    const size_t threads = c.Threads(), n = c.BlockThreads();
    std::vector<int32_t> values(threads);
    for (size_t i = 0; i < threads; ++i) values[i] = static_cast<int32_t>(i % 13) - 4;
    CUdeviceptr dvalues = DeviceCopy(values);
    void* args[] = {&dvalues};
    ASSERT_EQ(cuLaunchKernel(prefix, c.gx, c.gy, c.gz, c.bx, c.by, c.bz, 0, nullptr, args, nullptr), CUDA_SUCCESS);
    const std::vector<int32_t> after = HostCopy<int32_t>(dvalues, threads);
    for (size_t block = 0; block < threads / n; ++block) {
      int32_t sum = 0;
      for (size_t t = 0; t < n; ++t) {
        sum += values[block * n + t];
        ASSERT_EQ(after[block * n + t], sum) << "thread " << t << " of block " << block;
      }
    }
  }
}

// A barrier some threads of a block never reach would hang a device; the
// stand-in stops at once and names the kernel, as it does for a kernel that
// waits at a barrier its table entry does not declare.
TEST(StandinBarriersDeathTest, ABarrierNotEveryThreadReachesStopsNamingTheKernel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct fault {
    const char* kernel;
    const char* message;
  };
  for (const fault& f :
       {fault{kDivergent, "kernel _Z16DivergentBarrierPi: a barrier \\(__syncthreads\\) that not every thread of "
                          "block \\(1, 0, 0\\) reached: 128 threads wait at it, 128 have ended"},
        fault{kUnmarked, "__syncthreads in a kernel whose host table entry does not mark it as using barriers"}}) {
    SCOPED_TRACE(f.kernel);
    EXPECT_DEATH(
        {
          barriersession s;
          CUfunction kernel = s.Function(f.kernel);
          CUdeviceptr values = DeviceCopy(std::vector<int32_t>(256, 0));
          void* args[] = {&values};
          cuLaunchKernel(kernel, 3, 1, 1, 16, 16, 1, 0, nullptr, args, nullptr);
        },
        f.message);
  }
}

// Under an address-space limit with no room for the stacks of 1024-thread
// blocks: a launch that needs them answers that memory ran out, having run
// no block; a module whose cooperative kernel bounds its blocks at 1024
// threads is refused the same way, since its stacks are taken when it is
// loaded. With room again both succeed, and once the module is loaded its
// launches need nothing more, however little room is left. Each step's
// failure is its own exit status.
int RunOutOfStacks() {
  barriersession s;
  const std::string bounded = s.dir.File("bounded.ptx");
  tempdir::WriteAll(bounded, std::string(".version 7.0\n.target sm_75\n.visible .entry ") + kReverse +
                                 "(\n)\n.maxntid 1024, 1, 1\n{\n}\n");
  constexpr unsigned kBlocks = 9, kThreads = 1024;
  std::vector<int32_t> values(kBlocks * kThreads), after(values.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i);
  CUdeviceptr dvalues = DeviceCopy(values);
  CUdeviceptr dmarks = DeviceCopy(std::vector<aftermark>(values.size(), aftermark{0, 0, 0}));
  void* args[] = {&dvalues, &dmarks};
  rlimit before{};
  getrlimit(RLIMIT_AS, &before);
  const uint64_t scarce = MappedBytes() + (uint64_t{32} << 20);
  auto launch = [&] {
    return cuLaunchKernel(s.Function(kReverse), kBlocks, 1, 1, kThreads, 1, 1, 0, nullptr, args, nullptr);
  };
  if (!LimitAddressSpace(scarce)) return 10;
  if (launch() != CUDA_ERROR_OUT_OF_MEMORY) return 11;
  if (cuMemcpyDtoH(after.data(), dvalues, after.size() * sizeof(int32_t)) != CUDA_SUCCESS || after != values)
    return 12;  // a block ran
  CUmodule module = nullptr;
  if (cuModuleLoad(&module, bounded.c_str()) != CUDA_ERROR_OUT_OF_MEMORY) return 13;
  if (setrlimit(RLIMIT_AS, &before) != 0) return 14;
  if (cuModuleLoad(&module, bounded.c_str()) != CUDA_SUCCESS) return 15;
  if (!LimitAddressSpace(MappedBytes() + (uint64_t{32} << 20))) return 16;
  if (launch() != CUDA_SUCCESS) return 17;
  if (cuMemcpyDtoH(after.data(), dvalues, after.size() * sizeof(int32_t)) != CUDA_SUCCESS) return 18;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != values[i / kThreads * kThreads + kThreads - 1 - i % kThreads]) return 19;
  setrlimit(RLIMIT_AS, &before);
  cuModuleUnload(module);
  cuMemFree(dvalues);
  cuMemFree(dmarks);
  return 0;
}

TEST(StandinBarriersDeathTest, StacksTheSystemRefusesAreAnsweredAsOutOfMemory) {
#ifdef ORVANE_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "the sanitizer runtimes cannot run under an address-space limit";
#else
  // A process of its own, whose stand-in has not mapped stacks before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(RunOutOfStacks()), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
