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
    {kernelname::kMeasureE[0], hostkernels::Invoke<&MeasureE10m>},
    {kernelname::kMeasureE[1], hostkernels::Invoke<&MeasureE30m>},
    {kernelname::kMeasureE[2], hostkernels::Invoke<&MeasureE10ms>},
    {kernelname::kMeasureE[3], hostkernels::Invoke<&MeasureE30ms>},
    {kernelname::kMeasureE[4], hostkernels::Invoke<&MeasureE11>},
    {kernelname::kMeasureE[5], hostkernels::Invoke<&MeasureE33>},
    {kernelname::kMeasureH[0], hostkernels::Invoke<&MeasureH10m>},
    {kernelname::kMeasureH[1], hostkernels::Invoke<&MeasureH30m>},
    {kernelname::kMeasureH[2], hostkernels::Invoke<&MeasureH10ms>},
    {kernelname::kMeasureH[3], hostkernels::Invoke<&MeasureH30ms>},
    {kernelname::kMeasureH[4], hostkernels::Invoke<&MeasureH11>},
    {kernelname::kMeasureH[5], hostkernels::Invoke<&MeasureH33>},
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
