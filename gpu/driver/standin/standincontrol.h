#pragma once
// Controls of the stand-in driver for tests and harnesses: the devices it
// pretends to have, injected failures, and counts of what is still alive.
#include <cstddef>
#include <string>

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

}  // namespace standin
