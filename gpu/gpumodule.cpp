/*
 * Loads a kernel module through the driver, replacing any previous one. Looks kernels up by name
 * and keeps each one found in functions until the next load.
 */
#include "gpumodule.h"

gpumodule::~gpumodule() {
  functions.clear();
  Unload();
}

void gpumodule::Unload() {
  // An unloaded module is never passed to the driver.
  if (state == kLoaded) cuModuleUnload(module);
  module = nullptr;
  state = kNotLoaded;
}

bool gpumodule::Load(const kstring& path) {
  functions.clear();
  Unload();
  CUmodule loaded = nullptr;
  loadresult = cuModuleLoad(&loaded, path.c_str());
  if (loadresult != CUDA_SUCCESS) return false;
  module = loaded;
  state = kLoaded;
  return true;
}

CUfunction gpumodule::GetFunction(const kstring& name, uint8_t* found) {
  CUfunction f = nullptr;
  if (state != kLoaded || cuModuleGetFunction(&f, module, name.c_str()) != CUDA_SUCCESS) {
    if (found) *found = 0;
    return nullptr;
  }
  functions[name] = f;
  if (found) *found = 1;
  return f;
}
