#pragma once
// Lets g++ compile the kernel source for the stand-in driver: the CUDA
// function qualifiers become plain functions, and the launch coordinates are
// the stand-in's per-thread values.
#include "hostkernel.h"

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline

#include <cstring>

// Device intrinsics the kernels use.
inline float __int_as_float(int bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
