// The host table of the simulation kernels: each entry name of the module
// with the invoker of the kernel of that name. Included (no include guard)
// right after the kernel source by each file that compiles the kernels for
// the host, so that every form of them lists the same kernels.
constexpr bool kWaitsAtBarriers = true;  // the draw kernels' blocks share a tile of colours
const hostkernel kSimulationKernels[] = {
    {kernelname::kRunIterationHfromE, hostkernels::Invoke<&RunIterationHfromE>},
    {kernelname::kRunIterationEfromH, hostkernels::Invoke<&RunIterationEfromH>},
    {kernelname::kCheckFields, hostkernels::Invoke<&CheckFields>},
    {kernelname::kDraw[0], hostkernels::Invoke<&DrawEMEnergy>, kWaitsAtBarriers},
    {kernelname::kDraw[1], hostkernels::Invoke<&DrawEEnergy>, kWaitsAtBarriers},
    {kernelname::kDraw[2], hostkernels::Invoke<&DrawMEnergy>, kWaitsAtBarriers},
    {kernelname::kDraw[3], hostkernels::Invoke<&DrawEField>, kWaitsAtBarriers},
    {kernelname::kDraw[4], hostkernels::Invoke<&DrawHField>, kWaitsAtBarriers},
    {kernelname::kDraw[5], hostkernels::Invoke<&DrawPVector>, kWaitsAtBarriers},
    {kernelname::kDraw[6], hostkernels::Invoke<&DrawPVNorm>, kWaitsAtBarriers},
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
