#pragma once
// Kernels compiled for the host, as the stand-in driver runs them: a table of
// kernels by their module entry names, each with an invoker that unpacks the
// launch's argument array by the kernel's own parameter types.
#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

// Launch coordinates of the thread being run, set by the stand-in's launch
// loop; the host form of the kernel source reads them under CUDA's names.
struct uint3 {
  unsigned int x, y, z;
};
struct dim3 {
  unsigned int x, y, z;
};
extern thread_local uint3 blockIdx;
extern thread_local uint3 threadIdx;
extern thread_local dim3 blockDim;
extern thread_local dim3 gridDim;

// Runs one thread of a kernel with the launch's argument array.
using hostkernelinvoker = void (*)(void** parameters);

struct hostkernel {
  const char* name;  // the entry name in the PTX module (mangled)
  hostkernelinvoker invoke;
  // The kernel waits at __syncthreads(): its blocks run as fibers
  // (blockfibers.h); others run their threads one after another in a plain
  // loop, which costs nothing per thread.
  bool barriers = false;
};

// The barrier of the threads of a block: returns once every thread of the
// calling thread's block has called it. Only in kernels marked `barriers`.
void __syncthreads();

namespace hostkernels {

template <class... A, size_t... I>
void CallUnpacked(void (*kernel)(A...), void** parameters, std::index_sequence<I...>) {
  // Each argument is copied out of the caller's storage, as the driver does.
  std::tuple<A...> values;
  (std::memcpy(static_cast<void*>(&std::get<I>(values)), parameters[I], sizeof(A)), ...);
  kernel(std::get<I>(values)...);
}

template <class... A>
constexpr size_t Arity(void (*)(A...)) {
  return sizeof...(A);
}

template <auto Kernel>
void Invoke(void** parameters) {
  CallUnpacked(Kernel, parameters, std::make_index_sequence<Arity(Kernel)>{});
}

}  // namespace hostkernels

// Makes the kernels of `table` known to the stand-in under their names
// (entries of a later table replace earlier ones of the same name).
void RegisterHostKernels(const hostkernel* table, size_t count);

// The same for the traced forms of kernels (warpstats.h), which launches run
// when they count their warps' memory segments.
void RegisterTracedHostKernels(const hostkernel* table, size_t count);
