// The stand-in driver keeps the driver's rules that the back-end relies on:
// each call's success and its errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "cudadriver.h"
#include "kernelnames.h"
#include "standincontrol.h"
#include "standinsession.h"
#include "tempdir.h"

namespace {

TEST(StandinDevices, InitialisationCountNameCapabilityAndMemory) {
  standin::devicesetup setup;
  setup.count = 2;
  setup.name = std::string(1200, 'n');
  setup.totalmemory = size_t{6} << 30;  // above 2 GiB: an unsigned count
  standin::Reset(setup);
  int count = -1;
  EXPECT_EQ(cuDeviceGetCount(&count), CUDA_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(cuInit(1), CUDA_ERROR_INVALID_VALUE);
  ASSERT_EQ(cuInit(0), CUDA_SUCCESS);
  ASSERT_EQ(cuDeviceGetCount(&count), CUDA_SUCCESS);
  EXPECT_EQ(count, 2);
  CUdevice d = -1;
  EXPECT_EQ(cuDeviceGet(&d, 1), CUDA_SUCCESS);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(cuDeviceGet(&d, 2), CUDA_ERROR_INVALID_DEVICE);
  char name[1000];
  ASSERT_EQ(cuDeviceGetName(name, sizeof name, 0), CUDA_SUCCESS);
  EXPECT_EQ(std::string(name), std::string(999, 'n'));  // cut to the buffer
  EXPECT_EQ(cuDeviceGetName(name, 0, 0), CUDA_ERROR_INVALID_VALUE);
  int major = 0, minor = 0;
  EXPECT_EQ(cuDeviceComputeCapability(&major, &minor, 0), CUDA_SUCCESS);
  EXPECT_EQ(major * 10 + minor, 75);
  size_t bytes = 0;
  EXPECT_EQ(cuDeviceTotalMem(&bytes, 0), CUDA_SUCCESS);
  EXPECT_EQ(bytes, size_t{6} << 30);

  standin::devicesetup none;
  none.count = 0;
  standin::Reset(none);
  EXPECT_EQ(cuInit(0), CUDA_ERROR_NO_DEVICE);
  standin::Reset();
}

TEST(StandinContexts, PushPopAndCallsWithoutAContext) {
  standin::Reset();
  ASSERT_EQ(cuInit(0), CUDA_SUCCESS);
  CUcontext c = nullptr;
  ASSERT_EQ(cuGLCtxCreate(&c, CU_CTX_MAP_HOST, 0), CUDA_SUCCESS);
  CUcontext popped = nullptr;
  ASSERT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);  // the creator held it current
  EXPECT_EQ(popped, c);
  EXPECT_EQ(cuCtxPopCurrent(nullptr), CUDA_ERROR_INVALID_CONTEXT);  // nothing left to pop

  // Without a current context every context call fails.
  CUdeviceptr p = 0;
  EXPECT_EQ(cuMemAlloc(&p, 16), CUDA_ERROR_INVALID_CONTEXT);
  EXPECT_EQ(cuCtxSynchronize(), CUDA_ERROR_INVALID_CONTEXT);
  CUmodule m = nullptr;
  EXPECT_EQ(cuModuleLoad(&m, ModulePath(ORVANE_DIMS).c_str()), CUDA_ERROR_INVALID_CONTEXT);

  EXPECT_EQ(cuCtxPushCurrent(nullptr), CUDA_ERROR_INVALID_VALUE);  // pushing no context
  ASSERT_EQ(cuCtxPushCurrent(c), CUDA_SUCCESS);
  EXPECT_EQ(cuCtxSetCacheConfig(CU_FUNC_CACHE_PREFER_L1), CUDA_SUCCESS);
  EXPECT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);

  // The context is current per thread: another thread sees none until it pushes.
  std::thread other([&] {
    EXPECT_EQ(cuCtxSynchronize(), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuCtxPushCurrent(c), CUDA_SUCCESS);
    EXPECT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    EXPECT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
  });
  other.join();

  // Destroying the context frees what it owns and makes the handle stale.
  ASSERT_EQ(cuMemAlloc(&p, 64), CUDA_SUCCESS);
  void* pinned = nullptr;
  ASSERT_EQ(cuMemHostAlloc(&pinned, 64, CU_MEMHOSTALLOC_DEVICEMAP), CUDA_SUCCESS);
  EXPECT_EQ(standin::LiveDeviceAllocations(), 1u);
  EXPECT_EQ(standin::LivePinnedAllocations(), 1u);
  EXPECT_EQ(cuCtxDestroy(c), CUDA_SUCCESS);
  EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
  EXPECT_EQ(standin::LivePinnedAllocations(), 0u);
  EXPECT_EQ(cuCtxPushCurrent(c), CUDA_ERROR_INVALID_CONTEXT);
  EXPECT_EQ(cuCtxDestroy(c), CUDA_ERROR_INVALID_CONTEXT);
}

TEST(StandinMemory, AllocationCopiesAndPinnedMemory) {
  standin::devicesetup small;
  small.totalmemory = 1 << 20;
  standin::Reset(small);
  ASSERT_EQ(cuInit(0), CUDA_SUCCESS);
  CUcontext c = nullptr;
  ASSERT_EQ(cuGLCtxCreate(&c, 0, 0), CUDA_SUCCESS);

  CUdeviceptr p = 0;
  EXPECT_EQ(cuMemAlloc(&p, 0), CUDA_ERROR_INVALID_VALUE);  // zero-size allocation
  EXPECT_EQ(cuMemAlloc(&p, (1 << 20) + 1), CUDA_ERROR_OUT_OF_MEMORY);
  ASSERT_EQ(cuMemAlloc(&p, 64), CUDA_SUCCESS);
  const char text[] = "device bytes";
  char back[sizeof text] = {};
  EXPECT_EQ(cuMemcpyHtoD(p + 8, text, sizeof text), CUDA_SUCCESS);
  EXPECT_EQ(cuMemcpyDtoH(back, p + 8, sizeof text), CUDA_SUCCESS);
  EXPECT_STREQ(back, text);
  // Copies that leave the block, or start outside any block, fail.
  EXPECT_EQ(cuMemcpyHtoD(p + 60, text, sizeof text), CUDA_ERROR_INVALID_VALUE);
  EXPECT_EQ(cuMemcpyDtoH(back, p + 64, 1), CUDA_ERROR_INVALID_VALUE);
  EXPECT_EQ(cuMemFree(p + 4), CUDA_ERROR_INVALID_VALUE);
  EXPECT_EQ(cuMemFree(p), CUDA_SUCCESS);
  EXPECT_EQ(cuMemFree(p), CUDA_ERROR_INVALID_VALUE);  // freed twice

  // Pinned memory has a device address only with a mapping context and the
  // device-map flag.
  void* pinned = nullptr;
  EXPECT_EQ(cuMemHostAlloc(&pinned, 0, CU_MEMHOSTALLOC_DEVICEMAP), CUDA_ERROR_INVALID_VALUE);
  ASSERT_EQ(cuMemHostAlloc(&pinned, 32, CU_MEMHOSTALLOC_DEVICEMAP), CUDA_SUCCESS);
  CUdeviceptr mapped = 0;
  EXPECT_EQ(cuMemHostGetDevicePointer(&mapped, pinned, 0), CUDA_ERROR_INVALID_VALUE);  // context lacks MAP_HOST
  EXPECT_EQ(cuMemFreeHost(pinned), CUDA_SUCCESS);
  EXPECT_EQ(cuMemFreeHost(pinned), CUDA_ERROR_INVALID_VALUE);
  EXPECT_EQ(cuCtxDestroy(c), CUDA_SUCCESS);

  ASSERT_EQ(cuGLCtxCreate(&c, CU_CTX_MAP_HOST, 0), CUDA_SUCCESS);
  ASSERT_EQ(cuMemHostAlloc(&pinned, 32, CU_MEMHOSTALLOC_DEVICEMAP), CUDA_SUCCESS);
  ASSERT_EQ(cuMemHostGetDevicePointer(&mapped, pinned, 0), CUDA_SUCCESS);
  EXPECT_EQ(cuMemcpyHtoD(mapped, text, sizeof text), CUDA_SUCCESS);
  EXPECT_STREQ(static_cast<char*>(pinned), text);
  void* unmapped = nullptr;
  ASSERT_EQ(cuMemHostAlloc(&unmapped, 32, 0), CUDA_SUCCESS);
  EXPECT_EQ(cuMemHostGetDevicePointer(&mapped, unmapped, 0), CUDA_ERROR_INVALID_VALUE);
  EXPECT_EQ(cuCtxDestroy(c), CUDA_SUCCESS);
  EXPECT_EQ(standin::LivePinnedAllocations(), 0u);
}

TEST(StandinModules, LoadRejectsMissingAndCorruptFilesAndUnknownEntries) {
  standinsession session;
  tempdir dir;
  CUmodule m = nullptr;
  EXPECT_EQ(cuModuleLoad(&m, dir.File("absent.ptx").c_str()), CUDA_ERROR_FILE_NOT_FOUND);
  tempdir::WriteAll(dir.File("corrupt.ptx"), "this is not a kernel module\n.entry _Z3fooPf(\n");
  EXPECT_EQ(cuModuleLoad(&m, dir.File("corrupt.ptx").c_str()), CUDA_ERROR_INVALID_PTX);
  // A PTX file without a kernel the host table knows: its entry is found in
  // the file but has no host form, and names outside the file are not found.
  tempdir::WriteAll(dir.File("other.ptx"), ".version 9.0\n.target sm_75\n.visible .entry _Z5otherv(\n)\n{\n}\n");
  ASSERT_EQ(cuModuleLoad(&m, dir.File("other.ptx").c_str()), CUDA_SUCCESS);
  CUfunction f = nullptr;
  EXPECT_EQ(cuModuleGetFunction(&f, m, "_Z5otherv"), CUDA_ERROR_NOT_FOUND);
  EXPECT_EQ(cuModuleGetFunction(&f, m, kernelname::kRunIterationHfromE), CUDA_ERROR_NOT_FOUND);
  EXPECT_EQ(cuModuleUnload(m), CUDA_SUCCESS);
  EXPECT_EQ(cuModuleUnload(m), CUDA_ERROR_INVALID_HANDLE);

  ASSERT_TRUE(session.LoadModule());
  EXPECT_EQ(cuModuleGetFunction(&f, session.module, "_Z7missingv"), CUDA_ERROR_NOT_FOUND);
  EXPECT_EQ(cuModuleGetFunction(&f, session.module, kernelname::kRunIterationHfromE), CUDA_SUCCESS);
  EXPECT_NE(f, nullptr);
}

TEST(StandinLaunch, LimitsAreEnforcedAndArgumentsReachTheKernel) {
  standinsession session;
  ASSERT_TRUE(session.LoadModule());
  CUfunction f = session.Function(kernelname::kRunIterationHfromE);
  // A grid of void nodes: the kernel reads the record and the node codes.
  CUdeviceptr none = 0;
  float time = 0;
  void* args[] = {&none, &time};
  struct limitcase {
    unsigned int gx, gy, gz, bx, by, bz, shared;
    CUresult expected;
  };
  const limitcase cases[] = {
      {0, 1, 1, 16, 16, 1, 0, CUDA_ERROR_INVALID_VALUE},           // empty grid
      {1, 65536, 1, 16, 16, 1, 0, CUDA_ERROR_INVALID_VALUE},       // grid y above the limit
      {1, 1, 65536, 16, 16, 1, 0, CUDA_ERROR_INVALID_VALUE},       // grid z above the limit
      {1, 1, 1, 1025, 1, 1, 0, CUDA_ERROR_INVALID_VALUE},          // block x above the limit
      {1, 1, 1, 1, 1, 65, 0, CUDA_ERROR_INVALID_VALUE},            // block z above the limit
      {1, 1, 1, 64, 32, 1, 0, CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES}, // 2048 threads in a block
      {1, 1, 1, 16, 16, 1, 64 * 1024, CUDA_ERROR_INVALID_VALUE},   // too much shared memory
  };
  for (const limitcase& c : cases)
    EXPECT_EQ(cuLaunchKernel(f, c.gx, c.gy, c.gz, c.bx, c.by, c.bz, c.shared, nullptr, args, nullptr), c.expected)
        << c.gx << " " << c.gy << " " << c.gz << " / " << c.bx << " " << c.by << " " << c.bz;
  EXPECT_EQ(cuLaunchKernel(nullptr, 1, 1, 1, 1, 1, 1, 0, nullptr, args, nullptr), CUDA_ERROR_INVALID_HANDLE);
  EXPECT_EQ(standin::LaunchCount(), 0u);
}

TEST(StandinFailures, InjectedFailuresHitTheNamedCallOnce) {
  standinsession session;
  standin::InjectFailure("cuMemAlloc", 1, CUDA_ERROR_OUT_OF_MEMORY);
  CUdeviceptr a = 0, b = 0, c = 0;
  EXPECT_EQ(cuMemAlloc(&a, 8), CUDA_SUCCESS);
  EXPECT_EQ(cuMemAlloc(&b, 8), CUDA_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(cuMemAlloc(&c, 8), CUDA_SUCCESS);
  EXPECT_EQ(cuMemFree(a), CUDA_SUCCESS);
  EXPECT_EQ(cuMemFree(c), CUDA_SUCCESS);
}

}  // namespace
