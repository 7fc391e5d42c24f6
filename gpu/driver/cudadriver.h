#pragma once
// The subset of the CUDA driver interface that the GPU back-end calls: our
// own declarations of its types, result codes and entry points. Every call
// goes through one table of entry points (cudaentrypoints): the stand-in's
// (standin/), which runs the kernels on the host, until the programs find the
// vendor's driver library at start-up and take the table from it
// (driverchoice.h).
#include <cstddef>
#include <cstdint>

typedef int CUdevice;
typedef unsigned long long CUdeviceptr;
typedef struct CUctx_st* CUcontext;
typedef struct CUmod_st* CUmodule;
typedef struct CUfunc_st* CUfunction;
typedef struct CUstream_st* CUstream;
typedef struct CUgraphicsResource_st* CUgraphicsResource;

typedef enum CUresult {
  CUDA_SUCCESS = 0,
  CUDA_ERROR_INVALID_VALUE = 1,
  CUDA_ERROR_OUT_OF_MEMORY = 2,
  CUDA_ERROR_NOT_INITIALIZED = 3,
  CUDA_ERROR_NO_DEVICE = 100,
  CUDA_ERROR_INVALID_DEVICE = 101,
  CUDA_ERROR_INVALID_IMAGE = 200,
  CUDA_ERROR_INVALID_CONTEXT = 201,
  CUDA_ERROR_MAP_FAILED = 205,
  CUDA_ERROR_UNMAP_FAILED = 206,
  CUDA_ERROR_ALREADY_MAPPED = 208,
  CUDA_ERROR_NOT_MAPPED = 211,
  CUDA_ERROR_INVALID_PTX = 218,
  CUDA_ERROR_FILE_NOT_FOUND = 301,
  CUDA_ERROR_INVALID_HANDLE = 400,
  CUDA_ERROR_NOT_FOUND = 500,
  CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES = 701,
  CUDA_ERROR_NOT_SUPPORTED = 801,
  CUDA_ERROR_UNKNOWN = 999,
} CUresult;

typedef enum CUfunc_cache {
  CU_FUNC_CACHE_PREFER_NONE = 0,
  CU_FUNC_CACHE_PREFER_SHARED = 1,
  CU_FUNC_CACHE_PREFER_L1 = 2,
  CU_FUNC_CACHE_PREFER_EQUAL = 3,
} CUfunc_cache;

// Context flag: pinned host memory may be mapped into the device's space.
constexpr unsigned int CU_CTX_MAP_HOST = 8;
// cuMemHostAlloc flag: the pinned memory has a device address.
constexpr unsigned int CU_MEMHOSTALLOC_DEVICEMAP = 2;
// cuGraphicsGLRegisterBuffer flag: the device only writes the buffer.
constexpr unsigned int CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD = 2;

// Every entry point the back-end calls, as X(name, symbol in the vendor's
// library, parameters, arguments). The library exports the 64-bit forms of
// some calls under versioned names. Device queries come first: they need no
// context.
#define ORVANE_CUDA_DEVICE_ENTRY_POINTS(X)                                                                      \
  X(cuInit, cuInit, (unsigned int flags), (flags))                                                              \
  X(cuDeviceGetCount, cuDeviceGetCount, (int* count), (count))                                                  \
  X(cuDeviceGet, cuDeviceGet, (CUdevice * device, int ordinal), (device, ordinal))                              \
  X(cuDeviceGetName, cuDeviceGetName, (char* name, int length, CUdevice device), (name, length, device))       \
  X(cuDeviceComputeCapability, cuDeviceComputeCapability, (int* major, int* minor, CUdevice device),            \
    (major, minor, device))                                                                                     \
  X(cuDeviceTotalMem, cuDeviceTotalMem_v2, (size_t * bytes, CUdevice device), (bytes, device))

// Contexts (a created context is current on the creating thread; push and
// pop keep a per-thread stack of current contexts), modules and kernels,
// memory, and OpenGL buffers shared with the device.
#define ORVANE_CUDA_CONTEXT_ENTRY_POINTS(X)                                                                     \
  X(cuGLCtxCreate, cuGLCtxCreate_v2, (CUcontext * context, unsigned int flags, CUdevice device),                \
    (context, flags, device))                                                                                   \
  X(cuCtxDestroy, cuCtxDestroy_v2, (CUcontext context), (context))                                              \
  X(cuCtxPushCurrent, cuCtxPushCurrent_v2, (CUcontext context), (context))                                      \
  X(cuCtxPopCurrent, cuCtxPopCurrent_v2, (CUcontext * context), (context))                                      \
  X(cuCtxSynchronize, cuCtxSynchronize, (void), ())                                                             \
  X(cuCtxSetCacheConfig, cuCtxSetCacheConfig, (CUfunc_cache config), (config))                                  \
  X(cuModuleLoad, cuModuleLoad, (CUmodule * module, const char* path), (module, path))                          \
  X(cuModuleUnload, cuModuleUnload, (CUmodule module), (module))                                                \
  X(cuModuleGetFunction, cuModuleGetFunction, (CUfunction * function, CUmodule module, const char* name),       \
    (function, module, name))                                                                                   \
  X(cuLaunchKernel, cuLaunchKernel,                                                                             \
    (CUfunction function, unsigned int gridx, unsigned int gridy, unsigned int gridz, unsigned int blockx,      \
     unsigned int blocky, unsigned int blockz, unsigned int sharedbytes, CUstream stream, void** parameters,    \
     void** extra),                                                                                             \
    (function, gridx, gridy, gridz, blockx, blocky, blockz, sharedbytes, stream, parameters, extra))            \
  X(cuMemAlloc, cuMemAlloc_v2, (CUdeviceptr * pointer, size_t bytes), (pointer, bytes))                         \
  X(cuMemFree, cuMemFree_v2, (CUdeviceptr pointer), (pointer))                                                  \
  X(cuMemcpyHtoD, cuMemcpyHtoD_v2, (CUdeviceptr destination, const void* source, size_t bytes),                 \
    (destination, source, bytes))                                                                               \
  X(cuMemcpyDtoH, cuMemcpyDtoH_v2, (void* destination, CUdeviceptr source, size_t bytes),                       \
    (destination, source, bytes))                                                                               \
  X(cuMemHostAlloc, cuMemHostAlloc, (void** pointer, size_t bytes, unsigned int flags), (pointer, bytes, flags)) \
  X(cuMemHostGetDevicePointer, cuMemHostGetDevicePointer_v2, (CUdeviceptr * pointer, void* host, unsigned int flags), \
    (pointer, host, flags))                                                                                     \
  X(cuMemFreeHost, cuMemFreeHost, (void* pointer), (pointer))                                                   \
  X(cuGraphicsGLRegisterBuffer, cuGraphicsGLRegisterBuffer,                                                     \
    (CUgraphicsResource * resource, unsigned int buffer, unsigned int flags), (resource, buffer, flags))       \
  X(cuGraphicsMapResources, cuGraphicsMapResources,                                                             \
    (unsigned int count, CUgraphicsResource* resources, CUstream stream), (count, resources, stream))          \
  X(cuGraphicsResourceGetMappedPointer, cuGraphicsResourceGetMappedPointer_v2,                                  \
    (CUdeviceptr * pointer, size_t* bytes, CUgraphicsResource resource), (pointer, bytes, resource))           \
  X(cuGraphicsUnmapResources, cuGraphicsUnmapResources,                                                         \
    (unsigned int count, CUgraphicsResource* resources, CUstream stream), (count, resources, stream))          \
  X(cuGraphicsUnregisterResource, cuGraphicsUnregisterResource, (CUgraphicsResource resource), (resource))

#define ORVANE_CUDA_ENTRY_POINTS(X) ORVANE_CUDA_DEVICE_ENTRY_POINTS(X) ORVANE_CUDA_CONTEXT_ENTRY_POINTS(X)

// One driver's entry points.
struct cudaentrypoints {
#define ORVANE_CUDA_POINTER(name, symbol, parameters, arguments) CUresult(*name) parameters;
  ORVANE_CUDA_ENTRY_POINTS(ORVANE_CUDA_POINTER)
#undef ORVANE_CUDA_POINTER
};

namespace cudadriver {
// The table every call goes through: the stand-in's until another is chosen.
extern const cudaentrypoints* active;
}  // namespace cudadriver

// The calls under their own names, through the active table. Code that
// defines the vendor's names itself (the tests' fake driver library) asks
// for the types and the list alone.
#ifndef ORVANE_CUDA_LIST_ONLY
#define ORVANE_CUDA_CALL(name, symbol, parameters, arguments) \
  inline CUresult name parameters { return cudadriver::active->name arguments; }
ORVANE_CUDA_ENTRY_POINTS(ORVANE_CUDA_CALL)
#undef ORVANE_CUDA_CALL
#endif
