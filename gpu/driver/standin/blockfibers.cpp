// Fibers for the threads of cooperative blocks (blockfibers.h), and the
// barrier the host form of the kernels calls as __syncthreads().
#include "blockfibers.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define STANDIN_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define STANDIN_TSAN 1
#endif
#if defined(STANDIN_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(STANDIN_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

#if !defined(__x86_64__)
#error "the stand-in's fibers switch stacks for x86-64 only"
#endif

// Saves the callee-saved registers of the System V x86-64 convention on the
// current stack, stores the stack pointer in *from and continues on the
// stack `to` saved the same way. The floating-point control words belong to
// the OS thread (its flushed subnormals included) and are left as they are:
// every fiber of a thread runs with the thread's mode.
extern "C" void orvane_standin_switch_fiber(void** from, void* to);
asm(R"(
  .text
  .p2align 4
  .globl orvane_standin_switch_fiber
  .hidden orvane_standin_switch_fiber
  .type orvane_standin_switch_fiber, @function
orvane_standin_switch_fiber:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size orvane_standin_switch_fiber, .-orvane_standin_switch_fiber
)");

namespace standin {

namespace {

// Kernel threads run a few small frames; the sanitizer builds make them
// larger. The stacks are reserved, not committed, until used.
constexpr size_t kFiberStackBytes = size_t{256} << 10;
constexpr size_t kGuardBytes = 4096;

enum class fiberstate { Ready, Waiting, Ended };

struct fiber {
  void* stack = nullptr;  // the mapping, guard page first
  void* sp = nullptr;     // saved stack pointer while switched out
  fiberstate state = fiberstate::Ready;
#if defined(STANDIN_ASAN)
  void* fakestack = nullptr;
#endif
#if defined(STANDIN_TSAN)
  void* tsanfiber = nullptr;
#endif

  char* Bottom() const { return static_cast<char*>(stack) + kGuardBytes; }
};

[[noreturn]] void FiberMain();

}  // namespace

// The fibers of one runner of blocks and the block they run.
class fiberset {
public:
  ~fiberset() { Shrink(0); }

  // Unmaps the fibers past the first `count`.
  void Shrink(size_t count) {
    while (fibers.size() > count) {
      fiber& f = fibers.back();
#if defined(STANDIN_ASAN)
      // Suspended frames leave their red zones poisoned; the pages may be
      // mapped again for something else.
      ASAN_UNPOISON_MEMORY_REGION(f.Bottom(), kFiberStackBytes);
#endif
#if defined(STANDIN_TSAN)
      __tsan_destroy_fiber(f.tsanfiber);
#endif
      munmap(f.stack, kGuardBytes + kFiberStackBytes);
      fibers.pop_back();
    }
  }

  // False when the system refuses a stack.
  bool Grow(size_t count) {
    if (fibers.capacity() < count) {
      try {
        fibers.reserve(count);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    while (fibers.size() < count) {
      fiber f;
      if (!NewFiber(f)) return false;
      fibers.push_back(f);
    }
    return true;
  }

  // Switches from the block's loop to fiber `t`, back when it waits or ends.
  void Resume(size_t t) {
    current = t;
    fiber& f = fibers[t];
#if defined(STANDIN_ASAN)
    __sanitizer_start_switch_fiber(&loopfakestack, f.Bottom(), kFiberStackBytes);
#endif
#if defined(STANDIN_TSAN)
    __tsan_switch_to_fiber(f.tsanfiber, 0);
#endif
    orvane_standin_switch_fiber(&loopsp, f.sp);
#if defined(STANDIN_ASAN)
    __sanitizer_finish_switch_fiber(loopfakestack, nullptr, nullptr);
#endif
  }

  // From the running fiber back to the block's loop.
  void Suspend(fiberstate state) {
    fiber& f = fibers[current];
    f.state = state;
#if defined(STANDIN_ASAN)
    __sanitizer_start_switch_fiber(&f.fakestack, loopbottom, loopsize);
#endif
#if defined(STANDIN_TSAN)
    __tsan_switch_to_fiber(looptsan, 0);
#endif
    orvane_standin_switch_fiber(&f.sp, loopsp);
    Arrived();
  }

  // First thing on a fiber's stack after each switch to it.
  void Arrived() {
#if defined(STANDIN_ASAN)
    const void* bottom = nullptr;
    __sanitizer_finish_switch_fiber(fibers[current].fakestack, &bottom, &loopsize);
    loopbottom = bottom;
#endif
  }

  std::vector<fiber> fibers;
  size_t current = 0;
  hostkernelinvoker invoke = nullptr;
  void** parameters = nullptr;
#if defined(STANDIN_TSAN)
  void* looptsan = nullptr;  // the thread sanitizer's fiber of the block's loop
#endif

private:
  // False when the stack cannot be mapped or guarded.
  static bool NewFiber(fiber& f) {
    f.stack = mmap(nullptr, kGuardBytes + kFiberStackBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (f.stack == MAP_FAILED) return false;
    // An overflow faults instead of writing below.
    if (mprotect(f.stack, kGuardBytes, PROT_NONE) != 0) {
      munmap(f.stack, kGuardBytes + kFiberStackBytes);
      return false;
    }
    // The first switch to the fiber pops six zero registers and returns into
    // FiberMain as if called: its return slot (never used) keeps the stack
    // aligned as the convention wants at a function's entry.
    void** top = reinterpret_cast<void**>(f.Bottom() + kFiberStackBytes);
    *--top = nullptr;
    *--top = reinterpret_cast<void*>(&FiberMain);
    for (int i = 0; i < 6; ++i) *--top = nullptr;
    f.sp = top;
#if defined(STANDIN_TSAN)
    f.tsanfiber = __tsan_create_fiber(0);
#endif
    return true;
  }

  void* loopsp = nullptr;
#if defined(STANDIN_ASAN)
  void* loopfakestack = nullptr;
  const void* loopbottom = nullptr;
  size_t loopsize = 0;
#endif
};

namespace {

// The set whose fiber runs on this thread, null outside a cooperative block.
thread_local fiberset* running = nullptr;

// Each fiber runs the kernel for its thread index once per block, for as
// long as its set lives. Its set is found once, on the thread of its first
// block; between two blocks it is parked here, holding nothing of a thread.
[[noreturn]] void FiberMain() {
  fiberset& set = *running;
  set.Arrived();
  for (;;) {
    set.invoke(set.parameters);
    set.Suspend(fiberstate::Ended);
  }
}

[[noreturn]] void DivergentBarrier(const char* kernel, size_t waiting, size_t ended) {
  std::fprintf(stderr,
               "stand-in: kernel %s: a barrier (__syncthreads) that not every thread of block (%u, %u, %u) "
               "reached: %zu threads wait at it, %zu have ended\n",
               kernel, blockIdx.x, blockIdx.y, blockIdx.z, waiting, ended);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

blockfibers::blockfibers() = default;
blockfibers::~blockfibers() = default;

bool blockfibers::Reserve(size_t threads) {
  if (!set) set.reset(new (std::nothrow) fiberset);
  return set && set->Grow(threads);
}

size_t blockfibers::Reserved() const { return set ? set->fibers.size() : 0; }

void blockfibers::Release(size_t threads) {
  if (set) set->Shrink(threads);
}

blockfibers& ThreadFibers() {
  thread_local blockfibers own;
  return own;
}

void RunCooperativeBlock(blockfibers& fibers, const char* kernel, hostkernelinvoker invoke, void** parameters,
                         uint64_t index, dim3 grid, dim3 block, resumehook hook, void* hookcontext) {
  fiberset& set = *fibers.set;
  const size_t threads = size_t{block.x} * block.y * block.z;
  set.invoke = invoke;
  set.parameters = parameters;
  blockIdx = uint3{static_cast<unsigned>(index % grid.x), static_cast<unsigned>(index / grid.x % grid.y),
                   static_cast<unsigned>(index / grid.x / grid.y)};
  for (size_t t = 0; t < threads; ++t) set.fibers[t].state = fiberstate::Ready;
#if defined(STANDIN_TSAN)
  set.looptsan = __tsan_get_current_fiber();
#endif
  running = &set;
  for (;;) {
    size_t waiting = 0, ended = 0;
    for (size_t t = 0; t < threads; ++t) {
      threadIdx = uint3{static_cast<unsigned>(t % block.x), static_cast<unsigned>(t / block.x % block.y),
                        static_cast<unsigned>(t / block.x / block.y)};
      if (hook) hook(hookcontext, t);
      set.Resume(t);
      (set.fibers[t].state == fiberstate::Ended ? ended : waiting) += 1;
    }
    if (ended == threads) break;
    if (waiting != threads) DivergentBarrier(kernel, waiting, ended);
  }
  running = nullptr;
}

}  // namespace standin

// The barrier of the host form of the kernels: back to the block's loop,
// which resumes this thread once every thread of the block has reached it.
void __syncthreads() {
  standin::fiberset* set = standin::running;
  if (!set) {
    std::fputs("stand-in: __syncthreads in a kernel whose host table entry does not mark it as using barriers\n",
               stderr);
    std::abort();
  }
  set->Suspend(standin::fiberstate::Waiting);
}
