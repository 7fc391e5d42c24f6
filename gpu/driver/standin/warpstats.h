#pragma once
// How well the warps of the stand-in's launches gather their device memory
// accesses. On a device the 32 threads of a warp (32 consecutive threads of a
// block in x-fastest order) are served in 32-byte segments: a warp whose
// threads touch adjacent bytes needs few segments, one whose threads each
// reach a distant address needs a segment per thread. With counting on, a
// launch runs its traced kernel form (the kernels compiled with every memory
// access reported, tracedkernels.cpp) one thread after another, and each
// warp's accesses to device memory are gathered into the distinct segments
// they touch and the fewest segments that could hold the bytes they use.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hostkernel.h"

namespace standin {

// Address ranges [first, second) of the device memory a launch may reach.
using deviceranges = std::vector<std::pair<uintptr_t, uintptr_t>>;

// True when launches count their warps' segments: ORVANE_STANDIN_STATS=1 in
// the environment, or SetKernelStats.
bool KernelStatsOn();

// Runs a launch of kernel `name` one thread after another through its traced
// form and adds the segments of its warps to the kernel's counts.
void RunCountedLaunch(const std::string& name, hostkernelinvoker traced, void** parameters, dim3 grid, dim3 block,
                      deviceranges device);

}  // namespace standin
