#pragma once
// Blocks whose threads cooperate: a kernel that shares memory among the
// threads of a block and waits at __syncthreads() needs every thread of the
// block to reach the barrier before any goes on. The stand-in runs such a
// block's threads as fibers on the thread that took the block: each runs
// until it waits at a barrier or ends, in x-fastest order, and the round
// starts over until all have ended. Shared memory (__shared__, hostshim.h)
// is then private to the block, since one OS thread runs one block at a time.
//
// The fibers and their stacks belong to the OS thread and serve every
// cooperative block it runs, of every launch. A barrier that some threads of
// a block reach while others have ended is a kernel fault: the process stops
// with a message naming the kernel.
#include <cstdint>

#include "hostkernel.h"

namespace standin {

// Called before each thread of the block resumes, with its index in the
// block (x-fastest order): the warp segment counter uses it to file the
// thread's accesses under its warp.
using resumehook = void (*)(void* context, uint64_t thread);

// Runs block `index` of a launch of kernel `kernel` (its module name, for
// the fault message) as fibers. The launch coordinates follow each fiber.
void RunCooperativeBlock(const char* kernel, hostkernelinvoker invoke, void** parameters, uint64_t index, dim3 grid,
                         dim3 block, resumehook hook = nullptr, void* hookcontext = nullptr);

}  // namespace standin
