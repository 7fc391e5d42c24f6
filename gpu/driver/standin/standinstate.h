#pragma once
// Internal state of the stand-in driver, shared by its source files. One
// mutex guards it; launches run without it.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cudadriver.h"
#include "hostkernel.h"
#include "standincontrol.h"

struct CUctx_st {
  CUdevice device = 0;
  unsigned int flags = 0;
};

struct CUmod_st {
  CUctx_st* context = nullptr;
  std::set<std::string> entries;  // .entry names of the PTX file
  std::map<std::string, CUfunc_st*> functions;
};

struct CUfunc_st {
  CUmod_st* module = nullptr;
  std::string name;
  hostkernelinvoker invoke = nullptr;
  hostkernelinvoker traced = nullptr;  // the form that reports its accesses; may be missing
  bool barriers = false;               // blocks run as fibers (blockfibers.h)
};

struct CUgraphicsResource_st {
  CUctx_st* context = nullptr;
  unsigned int buffer = 0;  // GL buffer name
  unsigned int flags = 0;
  bool mapped = false;
  std::vector<uint8_t> shadow;  // host copy of the buffer while mapped
};

namespace standin {

struct block {
  size_t bytes = 0;
  CUctx_st* context = nullptr;
  bool pinned = false;   // cuMemHostAlloc
  bool devicemap = false;
};

struct state {
  std::mutex lock;
  devicesetup setup;
  bool initialised = false;
  size_t deviceused = 0;
  size_t launches = 0;
  std::set<CUctx_st*> contexts;
  std::set<CUmod_st*> modules;
  std::set<CUgraphicsResource_st*> resources;
  std::map<uintptr_t, block> blocks;  // by start address
  std::map<std::string, hostkernel> kernels;
  std::map<std::string, hostkernelinvoker> tracedkernels;
  struct failure {
    int skip = 0;
    CUresult code = CUDA_ERROR_UNKNOWN;
  };
  std::map<std::string, failure> failures;
  uint64_t memoryversion = 0;  // DeviceMemoryVersion
  launchcheck checklaunch = nullptr;
};

state& State();

// The calling thread's stack of current contexts.
std::vector<CUctx_st*>& CurrentStack();

// Under the lock: an injected failure of `call`, or CUDA_SUCCESS.
CUresult Injected(state& s, const char* call);

// Under the lock: the calling thread's current context when it is alive.
CUctx_st* Current(state& s);

// Under the lock: the block that holds [address, address + bytes), device
// memory of `context` or mapped pinned memory; null when there is none.
const block* DeviceRange(state& s, CUctx_st* context, uintptr_t address, size_t bytes);

// Under the lock: releases everything `context` owns, then the context.
void DestroyContext(state& s, CUctx_st* context);

void FreeBlock(state& s, std::map<uintptr_t, block>::iterator it);

// The stand-in's entry points, under the driver's names.
#define STANDIN_DECLARE(name, symbol, parameters, arguments) CUresult name parameters;
ORVANE_CUDA_ENTRY_POINTS(STANDIN_DECLARE)
#undef STANDIN_DECLARE

}  // namespace standin

// Start of every entry point: the lock, then an injected failure.
#define STANDIN_ENTER(name)                                  \
  standin::state& s = standin::State();                      \
  std::lock_guard<std::mutex> hold(s.lock);                  \
  if (CUresult injected = standin::Injected(s, name)) return injected

// Every call but the device queries needs cuInit and a current context.
#define STANDIN_NEED_CONTEXT(context)                        \
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;     \
  CUctx_st* context = standin::Current(s);                   \
  if (!context) return CUDA_ERROR_INVALID_CONTEXT
