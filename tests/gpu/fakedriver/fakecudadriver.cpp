// A driver library for the tests of the driver choice, exporting the
// vendor's names of every entry point the programs call. It finds
// FAKE_CUDA_DEVICES devices (1 when unset) named "Fake test device", its
// cuInit answers FAKE_CUDA_INIT_ERROR (0 when unset), and it refuses all
// context work. Built once complete and once with one entry point renamed
// away by a definition on the command line.
#define ORVANE_CUDA_LIST_ONLY
#include <cstdlib>
#include <cstring>

#include "cudadriver.h"

namespace {

int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

}  // namespace

extern "C" {

CUresult cuInit(unsigned int) { return static_cast<CUresult>(EnvironmentNumber("FAKE_CUDA_INIT_ERROR", 0)); }

CUresult cuDeviceGetCount(int* count) {
  *count = EnvironmentNumber("FAKE_CUDA_DEVICES", 1);
  return CUDA_SUCCESS;
}

CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int length, CUdevice) {
  std::strncpy(name, "Fake test device", static_cast<size_t>(length));
  name[length - 1] = '\0';
  return CUDA_SUCCESS;
}

CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice) {
  *major = 7;
  *minor = 5;
  return CUDA_SUCCESS;
}

CUresult cuDeviceTotalMem_v2(size_t* bytes, CUdevice) {
  *bytes = size_t{1} << 30;
  return CUDA_SUCCESS;
}

#define FAKE_REFUSED(name, symbol, parameters, arguments) \
  CUresult symbol parameters { return CUDA_ERROR_NOT_SUPPORTED; }
ORVANE_CUDA_CONTEXT_ENTRY_POINTS(FAKE_REFUSED)
#undef FAKE_REFUSED

}  // extern "C"
