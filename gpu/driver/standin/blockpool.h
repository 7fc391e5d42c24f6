#pragma once
// The stand-in's processors: the blocks of a launch run on a small pool of
// threads, one per processor the process may run on (its affinity set), the
// launching thread included. Blocks share nothing with one another (a
// block's shared memory and barriers stay within it), so they may run in any
// order and on any thread: every block writes only its own results, and the
// fields come out the same bits.
//
// The pool's threads, and the fiber stacks its cooperative blocks run on,
// are what the stand-in's processors cost the process. A device driver
// reports a resource it cannot get as an error from the call that needed
// it; so does the stand-in: the pool starts, and the stacks are mapped,
// when a module is loaded (ReserveLaunches), and a launch that needs more
// takes them before any of its blocks runs. Nothing is stopped or thrown.
#include <cstddef>
#include <cstdint>

#include "hostkernel.h"

namespace standin {

// The kernel of a launch: its module name, the host form that runs one of
// its threads, and whether its blocks wait at barriers.
struct launchedkernel {
  const char* name;
  hostkernelinvoker invoke;
  bool barriers;
};

// Starts the pool, once, and maps for each of its threads (the launching
// thread's turn included) the fiber stacks of cooperative blocks of
// `cooperativethreads` threads (0: none). False when the system refused a
// thread or a stack: the caller answers that memory ran out.
bool ReserveLaunches(size_t cooperativethreads);

// Runs every thread of every block of a launch, the threads of a block one
// after another in x-fastest order (as fibers when the kernel waits at
// barriers), and returns when all are done. Launches from several threads
// take their turns. False, before any block has run, when the pool or the
// stacks of the launch's blocks could not be had (ReserveLaunches).
[[nodiscard]] bool RunLaunch(const launchedkernel& kernel, void** parameters, dim3 grid, dim3 block);

// Threads that run the blocks of a launch, the launching thread included
// (1 when the pool could not start).
unsigned LaunchThreads();

// Runs block `index` of a launch (blocks x fastest): sets the launch
// coordinates and calls run(t) for each of its threads, t their index within
// the block in x-fastest order (t / 32 is the thread's warp).
template <class threadrun>
void ForEachThreadOfBlock(uint64_t index, dim3 grid, dim3 block, threadrun run) {
  blockIdx = uint3{static_cast<unsigned>(index % grid.x), static_cast<unsigned>(index / grid.x % grid.y),
                   static_cast<unsigned>(index / grid.x / grid.y)};
  uint64_t t = 0;
  for (unsigned tz = 0; tz < block.z; ++tz)
    for (unsigned ty = 0; ty < block.y; ++ty)
      for (unsigned tx = 0; tx < block.x; ++tx, ++t) {
        threadIdx = uint3{tx, ty, tz};
        run(t);
      }
}

}  // namespace standin
