/*
 * Drives the CUDA driver for devicemanager: InitDevices enumerates the devices and picks device 0,
 * AllocateContexts gives one empty slot, CreateGlContext fills slot 0 and leaves it current on no
 * thread, and CurrentContext hands it to contextpush for each piece of work. contexts and
 * contextflags run in parallel, a flag of 1 meaning the slot holds a live context.
 */
#include "devicemanager.h"

#include "devicereach.h"
#include "hostkernels.h"

devicemanager::~devicemanager() {
  {
    // The modules unload while their context is current, so the push is scoped to end before
    // ReleaseDevices destroys that context.
    const contextpush push(*this);
    modules.clear();  // each entry unloads its module in the context
  }
  ReleaseDevices();
}

bool devicemanager::InitDevices() {
  // The stand-in runs the host form of the kernels the modules name (the
  // table is only read by the stand-in: harmless with the vendor's driver).
  RegisterSimulationKernels();
  InstallLaunchReachCheck();
  if (cuInit(0) != CUDA_SUCCESS) return false;
  int count = 0;
  if (cuDeviceGetCount(&count) != CUDA_SUCCESS || count < 1) return false;
  ndevices = count;
  devices.assign(static_cast<size_t>(count), 0);
  bool ok = true;
  // The call comes before && ok, so every ordinal is queried even after one fails, while any
  // failure still makes the result false.
  for (int i = 0; i < count; ++i) ok = cuDeviceGet(&devices[i], i) == CUDA_SUCCESS && ok;
  if (!ok) return false;
  chosen = 0;
  initialised = 1;
  return true;
}

void devicemanager::AllocateContexts() {
  DestroyContexts();
  contexts.assign(1, nullptr);
  contextflags.assign(1, 0);
}

bool devicemanager::CreateGlContext() {
  if (contexts.empty() || !initialised) return false;
  // Destroying first means a repeated call does not keep the previous context; if the new creation
  // then fails, slot 0 stays empty and false is answered.
  if (contextflags[0]) {
    cuCtxDestroy(contexts[0]);
    contextflags[0] = 0;
  }
  CUcontext context = nullptr;
  if (cuGLCtxCreate(&context, CU_CTX_MAP_HOST, devices[chosen]) == CUDA_SUCCESS) {
    contexts[0] = context;
    contextflags[0] = 1;
    cuCtxPopCurrent(nullptr);  // current on no thread from now on
  }
  return contextflags[0] != 0;
}

void devicemanager::DestroyContexts() {
  for (size_t i = 0; i < contexts.size(); ++i)
    if (contextflags[i]) cuCtxDestroy(contexts[i]);
  contexts.clear();
  contextflags.clear();
}

void devicemanager::ReleaseDevices() {
  if (!initialised) return;
  DestroyContexts();
  devices.clear();
  initialised = 0;
}

void devicemanager::ReportDevice(int32_t* major, int32_t* minor, kstring* name, uint64_t* totalmemory) const {
  if (!initialised) return;
  const CUdevice device = devices[chosen];
  if (name) {
    char buffer[1000];
    if (cuDeviceGetName(buffer, sizeof buffer, device) == CUDA_SUCCESS) *name = buffer;
  }
  if (major || minor) {
    int a = 0, b = 0;
    if (cuDeviceComputeCapability(&a, &b, device) == CUDA_SUCCESS) {
      if (major) *major = a;
      if (minor) *minor = b;
    }
  }
  if (totalmemory) {
    size_t bytes = 0;
    if (cuDeviceTotalMem(&bytes, device) == CUDA_SUCCESS) *totalmemory = bytes;
  }
}

// try_emplace default-constructs an entry only when the name is absent, so repeated requests
// return the same gpumodule.
gpumodule& devicemanager::GetModule(const kstring& name) { return modules.try_emplace(name).first->second; }

CUcontext devicemanager::CurrentContext() const {
  if (!initialised || contexts.empty() || !contextflags[0]) return nullptr;
  return contexts[0];
}
