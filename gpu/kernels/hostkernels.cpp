// The kernel source compiled for the host: the table through which the
// stand-in driver runs the kernels named in the PTX modules.
#include "hostshim.h"

#include "simulationkernels.cu"

#include "hostkernels.h"
#include "kernelnames.h"

namespace {

const hostkernel kSimulationKernels[] = {
    {kernelname::kRunIterationHfromE, hostkernels::Invoke<&RunIterationHfromE>},
    {kernelname::kRunIterationEfromH, hostkernels::Invoke<&RunIterationEfromH>},
    {kernelname::kDraw[0], hostkernels::Invoke<&DrawEMEnergy>},
    {kernelname::kDraw[1], hostkernels::Invoke<&DrawEEnergy>},
    {kernelname::kDraw[2], hostkernels::Invoke<&DrawMEnergy>},
    {kernelname::kDraw[3], hostkernels::Invoke<&DrawEField>},
    {kernelname::kDraw[4], hostkernels::Invoke<&DrawHField>},
    {kernelname::kDraw[5], hostkernels::Invoke<&DrawPVector>},
    {kernelname::kDraw[6], hostkernels::Invoke<&DrawPVNorm>},
};

}  // namespace

const hostkernel* SimulationHostKernels(size_t* count) {
  *count = sizeof(kSimulationKernels) / sizeof(kSimulationKernels[0]);
  return kSimulationKernels;
}

void RegisterSimulationKernels() {
  size_t count = 0;
  const hostkernel* table = SimulationHostKernels(&count);
  RegisterHostKernels(table, count);
}
