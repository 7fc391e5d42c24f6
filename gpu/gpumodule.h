#pragma once
// One kernel module of the device manager's registry: the loaded module and
// the kernels looked up in it since the load.
#include <cstdint>
#include <map>

#include "cudadriver.h"
#include "kstring.h"

class gpumodule {
public:
  static constexpr uint8_t kNotLoaded = 0;
  static constexpr uint8_t kLoaded = 2;

  gpumodule() = default;
  ~gpumodule();  // needs the module's context current when loaded
  gpumodule(const gpumodule&) = delete;
  gpumodule& operator=(const gpumodule&) = delete;

  // Loads the module file at `path`, unloading the previous one and
  // forgetting its kernels first. False (not loaded) when the load fails;
  // `loadresult` keeps the driver's answer.
  bool Load(const kstring& path);

  // The kernel `name` of the loaded module, or null (found 0) when the
  // module is not loaded or lacks it.
  CUfunction GetFunction(const kstring& name, uint8_t* found = nullptr);

  CUmodule module = nullptr;
  uint8_t state = kNotLoaded;
  CUresult loadresult = CUDA_SUCCESS;  // of the last Load
  std::map<kstring, CUfunction> functions;

private:
  void Unload();
};
