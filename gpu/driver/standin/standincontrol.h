#pragma once
// Controls of the stand-in driver for tests and harnesses: the devices it
// pretends to have, injected failures, and counts of what is still alive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cudadriver.h"

namespace standin {

// The stand-in's table of entry points, the one in use until another driver
// is chosen (driverchoice.h).
extern const cudaentrypoints entrypoints;

struct devicesetup {
  int count = 1;
  std::string name = "Orvane host stand-in device";
  int major = 7;
  int minor = 5;
  size_t totalmemory = size_t{8} << 30;
};

// Forgets every context, module and allocation (freeing them) and the
// initialisation, then pretends to have the devices of `setup`.
void Reset(const devicesetup& setup = devicesetup());

// The call named `call` fails with `code` after `skip` more successful calls
// of it (0: the next call fails). One pending failure per call name.
void InjectFailure(const std::string& call, int skip, CUresult code);

// Device blocks (cuMemAlloc), pinned blocks (cuMemHostAlloc), contexts and
// registered GL buffers that are still alive, over every context.
size_t LiveDeviceAllocations();
size_t LivePinnedAllocations();
size_t LiveContexts();
size_t LiveGraphicsResources();

// Kernel launches since the last Reset.
size_t LaunchCount();

// The memory a kernel launched in the calling thread's current context may
// reach: its device blocks (cuMemAlloc), its pinned blocks mapped for the
// device, and its GL buffers while mapped. A snapshot.
struct devicememory {
  std::vector<std::pair<uintptr_t, size_t>> spans;  // start and bytes, by start
  // [address, address + bytes) lies inside one span.
  bool Holds(const void* address, size_t bytes) const;
};
devicememory DeviceMemory();

// Changes with every allocation, release and host-to-device copy: while it
// stays the same, no pointer stored in device memory has changed.
uint64_t DeviceMemoryVersion();

// Called by every launch before its first thread runs, with the kernel's
// name and the launch's argument array (null: no check). A device keeps its
// memory apart from the host's; the stand-in does not, so this is where a
// kernel that would read host memory is stopped.
using launchcheck = void (*)(const char* kernel, void** parameters);
void SetLaunchCheck(launchcheck check);

// Warp segment counts of one kernel (warpstats.h): the distinct 32-byte
// segments its warps touched, and the fewest that could hold the bytes
// they used; pooled over all that a warp does in its block (a segment read
// by several instructions counts once, as traffic behind a cache that keeps
// a warp's lines), and per instruction (the n-th access of each thread of a
// warp together, as a device serves one instruction of a warp).
struct kernelstats {
  std::string name;  // entry name in the module
  size_t launches = 0;
  uint64_t touched = 0;
  uint64_t fewest = 0;
  uint64_t instructiontouched = 0;
  uint64_t instructionfewest = 0;
};

// Turns the counting on or off (ORVANE_STANDIN_STATS=1 turns it on for a
// whole run) and forgets the counts so far.
void SetKernelStats(bool on);

// The counts by kernel name, and the lines a run with counting on prints to
// standard error at exit: "stand-in kernel NAME launches N efficiency P%
// pooled over each warp's block (behind a cache that keeps a warp's lines),
// Q% per instruction".
std::vector<kernelstats> KernelStats();
std::string KernelStatsReport();

}  // namespace standin
