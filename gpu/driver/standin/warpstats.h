#pragma once
// How well the warps of the stand-in's launches gather their device memory
// accesses. On a device the 32 threads of a warp (32 consecutive threads of a
// block in x-fastest order) are served in 32-byte segments: a warp whose
// threads touch adjacent bytes needs few segments, one whose threads each
// reach a distant address needs a segment per thread. With counting on, a
// launch runs its traced kernel form (the kernels compiled with every memory
// access reported, tracedkernels.cpp) one block after another, and each
// warp's accesses to device memory are gathered into the distinct segments
// they touch and the fewest segments that could hold the bytes they use:
// once pooled over the warp's whole life in its block, which models the
// traffic behind a cache that keeps the warp's lines (a segment that the
// three components of a node read counts once), and once per instruction,
// the n-th access of each of its threads together, which models how a
// device serves one instruction of a warp.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "blockpool.h"
#include "hostkernel.h"

namespace standin {

// Address ranges [first, second) of the device memory a launch may reach.
using deviceranges = std::vector<std::pair<uintptr_t, uintptr_t>>;

// True when launches count their warps' segments: ORVANE_STANDIN_STATS=1 in
// the environment, or SetKernelStats.
bool KernelStatsOn();

// Runs a launch one block after another through the kernel's traced form
// (`traced.invoke`), and adds the segments of its warps to the counts of
// `traced.name`. The accesses of a warp's threads are gathered over the
// whole block, across its barriers, on the calling thread's own fibers.
// False, before any block has run, when their stacks could not be mapped.
[[nodiscard]] bool RunCountedLaunch(const launchedkernel& traced, void** parameters, dim3 grid, dim3 block, deviceranges device);

}  // namespace standin
