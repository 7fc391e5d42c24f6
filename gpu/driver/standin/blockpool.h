#pragma once
// The stand-in's processors: the blocks of a launch run on a small pool of
// threads, one per processor the process may run on (its affinity set), the
// launching thread included. Blocks share nothing with one another (a
// block's shared memory and barriers stay within it), so they may run in any
// order and on any thread: every block writes only its own results, and the
// fields come out the same bits.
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

// Runs every thread of every block of a launch, the threads of a block one
// after another in x-fastest order (as fibers when the kernel waits at
// barriers), and returns when all are done. Launches from several threads
// take their turns.
void RunLaunch(const launchedkernel& kernel, void** parameters, dim3 grid, dim3 block);

// Threads that run the blocks of a launch, the launching thread included.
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
