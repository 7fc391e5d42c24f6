#pragma once
// A stand-in driver session for the GPU tests: a fresh stand-in with one
// device, a context made current on the test thread, and the simulation
// module of this build's dimensionality loaded with its update kernels,
// every launch checked to reach device memory only. The
// session ends with the context destroyed and checks that the stand-in has
// nothing alive left.
#include <gtest/gtest.h>

#include <string>

#include "cudadriver.h"
#include "devicereach.h"
#include "hostkernels.h"
#include "standincontrol.h"

inline std::string ModulePath(int dims) {
  return std::string(ORVANE_PTX_DIR) + "/main_simulation_kernel_" + std::to_string(dims) + "D.ptx";
}

class standinsession {
public:
  standinsession() {
    standin::Reset();
    RegisterSimulationKernels();
    InstallLaunchReachCheck();
    EXPECT_EQ(cuInit(0), CUDA_SUCCESS);
    CUdevice device = -1;
    EXPECT_EQ(cuDeviceGet(&device, 0), CUDA_SUCCESS);
    EXPECT_EQ(cuGLCtxCreate(&context, CU_CTX_MAP_HOST, device), CUDA_SUCCESS);
  }
  ~standinsession() {
    if (module) {
      EXPECT_EQ(cuModuleUnload(module), CUDA_SUCCESS);
    }
    EXPECT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);
    EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
    EXPECT_EQ(standin::LivePinnedAllocations(), 0u);
    EXPECT_EQ(standin::LiveContexts(), 0u);
  }
  standinsession(const standinsession&) = delete;
  standinsession& operator=(const standinsession&) = delete;

  // Loads this build's module; false when it cannot be loaded.
  bool LoadModule() {
    return cuModuleLoad(&module, ModulePath(ORVANE_DIMS).c_str()) == CUDA_SUCCESS;
  }
  CUfunction Function(const char* name) {
    CUfunction f = nullptr;
    EXPECT_EQ(cuModuleGetFunction(&f, module, name), CUDA_SUCCESS) << name;
    return f;
  }

  CUcontext context = nullptr;
  CUmodule module = nullptr;
};
