// Stand-in driver: state, devices and contexts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "standinstate.h"

namespace standin {

// Function-local static: one state for the whole process, built on the first call.
state& State() {
  static state s;
  return s;
}

// Each OS thread has its own stack of current contexts, and the back entry is the current one.
// Entries may name contexts that have since been destroyed, so readers check them against
// s.contexts.
std::vector<CUctx_st*>& CurrentStack() {
  thread_local std::vector<CUctx_st*> stack;
  return stack;
}

// A failure registered for `call` lets `skip` calls succeed, then fails once with its code and is
// removed. For example, with skip 2 the first two calls succeed, the third returns the code, and
// the fourth succeeds again.
CUresult Injected(state& s, const char* call) {
  auto it = s.failures.find(call);
  if (it == s.failures.end()) return CUDA_SUCCESS;
  if (it->second.skip > 0) {
    --it->second.skip;
    return CUDA_SUCCESS;
  }
  const CUresult code = it->second.code;
  s.failures.erase(it);
  return code;
}

// Null when this thread has no context or its top entry was destroyed, even if a context below it
// is still live.
CUctx_st* Current(state& s) {
  std::vector<CUctx_st*>& stack = CurrentStack();
  if (stack.empty() || !s.contexts.count(stack.back())) return nullptr;
  return stack.back();
}

// Pinned blocks were never counted in deviceused, so only device blocks give their bytes back.
// Every free bumps memoryversion. The iterator is invalid afterwards, so callers must advance
// before calling.
void FreeBlock(state& s, std::map<uintptr_t, block>::iterator it) {
  if (!it->second.pinned) s.deviceused -= it->second.bytes;
  std::free(reinterpret_cast<void*>(it->first));
  s.blocks.erase(it);
  ++s.memoryversion;
}

void DestroyContext(state& s, CUctx_st* context) {
  // `next` is taken before FreeBlock erases `it`.
  for (auto it = s.blocks.begin(); it != s.blocks.end();) {
    auto next = std::next(it);
    if (it->second.context == context) FreeBlock(s, it);
    it = next;
  }
  for (auto it = s.modules.begin(); it != s.modules.end();) {
    CUmod_st* m = *it;
    // The set entry is erased first and the module deleted after; `m` still points to it for the
    // context test below.
    it = m->context == context ? s.modules.erase(it) : std::next(it);
    if (m->context != context) continue;
    for (auto& f : m->functions) delete f.second;
    delete m;
  }
  for (auto it = s.resources.begin(); it != s.resources.end();) {
    CUgraphicsResource_st* r = *it;
    it = r->context == context ? s.resources.erase(it) : std::next(it);
    if (r->context == context) delete r;
  }
  // The context goes last, after every block, module and resource that named it. Other threads'
  // CurrentStack entries for it are left in place, and Current ignores them.
  s.contexts.erase(context);
  delete context;
}

// Destroys every context, then frees the blocks left over. It clears only the calling thread's
// context stack; memoryversion and checklaunch are kept.
void Reset(const devicesetup& setup) {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  while (!s.contexts.empty()) DestroyContext(s, *s.contexts.begin());
  while (!s.blocks.empty()) FreeBlock(s, s.blocks.begin());
  s.setup = setup;
  s.initialised = false;
  s.deviceused = 0;
  s.launches = 0;
  s.failures.clear();
  CurrentStack().clear();
}

void SetLaunchCheck(launchcheck check) {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.checklaunch = check;
}

void InjectFailure(const std::string& call, int skip, CUresult code) {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // Replaces any failure already registered for the same call.
  s.failures[call] = state::failure{skip, code};
}

size_t LiveDeviceAllocations() {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // Walks every block: linear in the number of live allocations.
  return std::count_if(s.blocks.begin(), s.blocks.end(), [](const auto& b) { return !b.second.pinned; });
}

size_t LivePinnedAllocations() {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return std::count_if(s.blocks.begin(), s.blocks.end(), [](const auto& b) { return b.second.pinned; });
}

size_t LiveContexts() {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.contexts.size();
}

size_t LiveGraphicsResources() {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.resources.size();
}

size_t LaunchCount() {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.launches;
}

}  // namespace standin

using namespace standin;

namespace {

// Ordinals run from 0 to setup.count - 1.
bool ValidDevice(const state& s, CUdevice device) { return device >= 0 && device < s.setup.count; }

}  // namespace

namespace standin {

// `s` comes from STANDIN_ENTER. With no devices set up, the call fails and initialised stays
// false, so every later call reports NOT_INITIALIZED.
CUresult cuInit(unsigned int flags) {
  STANDIN_ENTER("cuInit");
  if (flags != 0) return CUDA_ERROR_INVALID_VALUE;
  if (s.setup.count < 1) return CUDA_ERROR_NO_DEVICE;
  s.initialised = true;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count) {
  STANDIN_ENTER("cuDeviceGetCount");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!count) return CUDA_ERROR_INVALID_VALUE;
  *count = s.setup.count;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  STANDIN_ENTER("cuDeviceGet");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!device) return CUDA_ERROR_INVALID_VALUE;
  if (!ValidDevice(s, ordinal)) return CUDA_ERROR_INVALID_DEVICE;
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int length, CUdevice device) {
  STANDIN_ENTER("cuDeviceGetName");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!name || length <= 0) return CUDA_ERROR_INVALID_VALUE;
  if (!ValidDevice(s, device)) return CUDA_ERROR_INVALID_DEVICE;
  // Device 0 gets the plain name; others get " #n" appended. With the name "Card", device 2 and
  // length 5, full is "Card #2", n is 4, and name becomes "Card".
  const std::string full = device == 0 ? s.setup.name : s.setup.name + " #" + std::to_string(device);
  const size_t n = std::min(full.size(), static_cast<size_t>(length) - 1);
  std::memcpy(name, full.data(), n);
  name[n] = '\0';
  return CUDA_SUCCESS;
}

CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice device) {
  STANDIN_ENTER("cuDeviceComputeCapability");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!major || !minor) return CUDA_ERROR_INVALID_VALUE;
  if (!ValidDevice(s, device)) return CUDA_ERROR_INVALID_DEVICE;
  *major = s.setup.major;
  *minor = s.setup.minor;
  return CUDA_SUCCESS;
}

CUresult cuDeviceTotalMem(size_t* bytes, CUdevice device) {
  STANDIN_ENTER("cuDeviceTotalMem");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!bytes) return CUDA_ERROR_INVALID_VALUE;
  if (!ValidDevice(s, device)) return CUDA_ERROR_INVALID_DEVICE;
  *bytes = s.setup.totalmemory;
  return CUDA_SUCCESS;
}

// Flags above 0x1f are refused. The new context is pushed on the creating thread's stack only.
CUresult cuGLCtxCreate(CUcontext* context, unsigned int flags, CUdevice device) {
  STANDIN_ENTER("cuGLCtxCreate");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!context || flags > 0x1f) return CUDA_ERROR_INVALID_VALUE;
  if (!ValidDevice(s, device)) return CUDA_ERROR_INVALID_DEVICE;
  CUctx_st* c = new CUctx_st;
  c->device = device;
  c->flags = flags;
  s.contexts.insert(c);
  CurrentStack().push_back(c);  // a new context is current on its creator
  *context = c;
  return CUDA_SUCCESS;
}

CUresult cuCtxDestroy(CUcontext context) {
  STANDIN_ENTER("cuCtxDestroy");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!context || !s.contexts.count(context)) return CUDA_ERROR_INVALID_CONTEXT;
  std::vector<CUctx_st*>& stack = CurrentStack();
  // Only pops when the context is on top of the caller's stack; deeper entries stay and are
  // filtered by Current.
  if (!stack.empty() && stack.back() == context) stack.pop_back();
  DestroyContext(s, context);
  return CUDA_SUCCESS;
}

CUresult cuCtxPushCurrent(CUcontext context) {
  STANDIN_ENTER("cuCtxPushCurrent");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!context) return CUDA_ERROR_INVALID_VALUE;
  if (!s.contexts.count(context)) return CUDA_ERROR_INVALID_CONTEXT;
  CurrentStack().push_back(context);
  return CUDA_SUCCESS;
}

// The top entry is popped and handed out even when its context was destroyed; the result then
// reports INVALID_CONTEXT.
CUresult cuCtxPopCurrent(CUcontext* context) {
  STANDIN_ENTER("cuCtxPopCurrent");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  std::vector<CUctx_st*>& stack = CurrentStack();
  if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  CUctx_st* top = stack.back();
  stack.pop_back();
  if (context) *context = top;
  return s.contexts.count(top) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_CONTEXT;
}

CUresult cuCtxSynchronize(void) {
  STANDIN_ENTER("cuCtxSynchronize");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  // Launches run to their end before cuLaunchKernel returns.
  return Current(s) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_CONTEXT;
}

// Accepts only values from PREFER_NONE to PREFER_EQUAL and otherwise does nothing with the
// setting.
CUresult cuCtxSetCacheConfig(CUfunc_cache config) {
  STANDIN_ENTER("cuCtxSetCacheConfig");
  if (!s.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!Current(s)) return CUDA_ERROR_INVALID_CONTEXT;
  if (config < CU_FUNC_CACHE_PREFER_NONE || config > CU_FUNC_CACHE_PREFER_EQUAL) return CUDA_ERROR_INVALID_VALUE;
  return CUDA_SUCCESS;
}

}  // namespace standin
