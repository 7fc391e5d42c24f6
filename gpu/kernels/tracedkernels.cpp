// The kernel source compiled a second time for the host, with every memory
// access reported to the stand-in before it is made: the build compiles this
// file with the compiler's address instrumentation, whose callbacks are the
// stand-in's warp segment counter (warpstats.cpp). The stand-in runs these
// forms only when it counts segments, so neither the CPU solver nor the
// usual host kernels pay for the reports, and the PTX is untouched.
//
// Everything of the kernel source lives in an unnamed namespace here: the
// per-node functions it shares with the CPU solver are compiled with the
// reports in this file alone, and must not stand in for the plain ones
// elsewhere in the program.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "hostkernels.h"
#include "hostshim.h"
#include "kernelnames.h"

// The grid's host-only functions are declared here too, never defined nor
// used: their declarations need no definitions in this namespace.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
namespace {

#include "simulationkernels.cu"
#include "simulationkerneltable.h"

}  // namespace
#pragma GCC diagnostic pop

const hostkernel* TracedSimulationHostKernels(size_t* count) {
  *count = sizeof(kSimulationKernels) / sizeof(kSimulationKernels[0]);
  return kSimulationKernels;
}
