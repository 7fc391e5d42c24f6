// The kernel source compiled for the host: the table through which the
// stand-in driver runs the kernels named in the PTX modules.
#include "hostshim.h"

#include "simulationkernels.cu"

#include "hostkernels.h"
#include "kernelnames.h"

namespace {

#include "simulationkerneltable.h"

}  // namespace

const hostkernel* SimulationHostKernels(size_t* count) {
  *count = sizeof(kSimulationKernels) / sizeof(kSimulationKernels[0]);
  return kSimulationKernels;
}

void RegisterSimulationKernels() {
  size_t count = 0;
  const hostkernel* table = SimulationHostKernels(&count);
  RegisterHostKernels(table, count);
  table = TracedSimulationHostKernels(&count);
  RegisterTracedHostKernels(table, count);
}
