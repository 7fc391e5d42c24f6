#pragma once
// Blocks whose threads cooperate: a kernel that shares memory among the
// threads of a block and waits at __syncthreads() needs every thread of the
// block to reach the barrier before any goes on. The stand-in runs such a
// block's threads as fibers on the thread that took the block: each runs
// until it waits at a barrier or ends, in x-fastest order, and the round
// starts over until all have ended. Shared memory (__shared__, hostshim.h)
// is then private to the block, since one OS thread runs one block at a time.
//
// The fibers and their stacks belong to a runner of blocks (a thread of the
// pool, or the thread that runs a launch's blocks itself) and serve every
// cooperative block it runs, of every launch. Their stacks are mapped ahead
// (Reserve): a launch whose stacks the system refuses fails before any of
// its blocks has run, as a device reports a resource it lacks, instead of
// stopping the process. A barrier that some threads of a block reach while
// others have ended is a kernel fault: the process stops with a message
// naming the kernel.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hostkernel.h"

namespace standin {

class fiberset;

// Called before each thread of the block resumes, with its index in the
// block (x-fastest order): the warp segment counter uses it to file the
// thread's accesses under its warp.
using resumehook = void (*)(void* context, uint64_t thread);

// The fibers of one runner of blocks. One thread at a time runs blocks on
// them (the pool's launches take turns); a fiber parked between two blocks
// may be resumed by another thread, since nothing of that thread stays on
// its stack.
class blockfibers {
public:
  blockfibers();
  ~blockfibers();
  blockfibers(const blockfibers&) = delete;
  blockfibers& operator=(const blockfibers&) = delete;

  // Stacks for the threads of blocks of up to `threads` threads. False when
  // the system refused one (those mapped stay until Release).
  bool Reserve(size_t threads);
  // The stacks mapped, and the release of those past the first `threads`
  // (never run since they were mapped, or parked between two blocks).
  size_t Reserved() const;
  void Release(size_t threads);

private:
  friend void RunCooperativeBlock(blockfibers&, const char*, hostkernelinvoker, void**, uint64_t, dim3, dim3,
                                  resumehook, void*);
  std::unique_ptr<fiberset> set;
};

// The calling thread's own fibers, for blocks it runs outside the pool.
blockfibers& ThreadFibers();

// Runs block `index` of a launch of kernel `kernel` (its module name, for
// the fault message) as fibers of `fibers`, which hold a stack for each
// thread of the block (Reserve). The launch coordinates follow each fiber.
void RunCooperativeBlock(blockfibers& fibers, const char* kernel, hostkernelinvoker invoke, void** parameters,
                         uint64_t index, dim3 grid, dim3 block, resumehook hook = nullptr, void* hookcontext = nullptr);

}  // namespace standin
