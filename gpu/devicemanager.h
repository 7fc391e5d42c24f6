#pragma once
// The CUDA devices of a simulation model, the context it works in and its
// registry of kernel modules by name.
//
// The context is made on the main thread (with the window's GL context
// current) and is then current on no thread: every piece of device work
// pushes it (contextpush) and pops it again on the thread that does it.
#include <cstdint>
#include <map>
#include <vector>

#include "cudadriver.h"
#include "gpumodule.h"
#include "kstring.h"

class devicemanager {
public:
  devicemanager() = default;
  // Unloads the modules with the context pushed, then destroys the context
  // (which frees every device block still made in it).
  ~devicemanager();
  devicemanager(const devicemanager&) = delete;
  devicemanager& operator=(const devicemanager&) = delete;

  // Enumerates the devices; true when every step succeeded.
  bool InitDevices();
  // Destroys existing contexts and provides one empty context slot.
  void AllocateContexts();
  // Creates the GL-interoperable context of the chosen device in slot 0,
  // current on no thread afterwards; answers whether the slot holds one.
  bool CreateGlContext();
  void DestroyContexts();
  void ReleaseDevices();

  // Describes the chosen device; a failing query leaves its output as it was.
  void ReportDevice(int32_t* major, int32_t* minor, kstring* name, uint64_t* totalmemory) const;

  // The module entry of that name, made (not loaded) on first request.
  gpumodule& GetModule(const kstring& name);

  // The context of slot 0 when initialised and live, else null.
  CUcontext CurrentContext() const;

  std::vector<CUdevice> devices;
  int32_t chosen = 0;
  int32_t ndevices = 0;
  uint8_t initialised = 0;
  std::vector<CUcontext> contexts;
  std::vector<uint8_t> contextflags;
  uint8_t cudastarted = 0;
  std::map<kstring, gpumodule> modules;
};

// Pushes a manager's context for the life of the object.
class contextpush {
public:
  explicit contextpush(const devicemanager& manager)
      : pushed(manager.CurrentContext() && cuCtxPushCurrent(manager.CurrentContext()) == CUDA_SUCCESS) {}
  ~contextpush() {
    if (pushed) cuCtxPopCurrent(nullptr);
  }
  contextpush(const contextpush&) = delete;
  contextpush& operator=(const contextpush&) = delete;
  // False when there was no context to push or the push failed.
  explicit operator bool() const { return pushed; }

private:
  bool pushed;
};
