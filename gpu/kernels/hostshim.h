#pragma once
// Lets g++ compile the kernel source for the stand-in driver: the CUDA
// function qualifiers become plain functions, the launch coordinates are
// the stand-in's per-thread values, and __syncthreads() the stand-in's
// barrier (hostkernel.h).
#include "hostkernel.h"

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline
#define __launch_bounds__(...)
// Memory of a block's threads: one copy per OS thread, which runs one block
// at a time, its threads as fibers (blockfibers.h).
#define __shared__ static thread_local

#include <cstring>

// Device intrinsics the kernels use.
inline float __int_as_float(int bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline unsigned int __float_as_uint(float f) {
  unsigned int bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
// The blocks of a launch run on several threads.
inline int atomicOr(int* address, int value) {
  return __atomic_fetch_or(address, value, __ATOMIC_RELAXED);
}
