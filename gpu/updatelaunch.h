#pragma once
// Launches of the update and draw kernels over an uploaded grid.
#include "cudadriver.h"
#include "devicegrid.h"

// Launch grid of RunIterationHfromE and RunIterationEfromH: x over the z
// planes, the tiles of a plane over y (and z once y would pass the device
// limit of 65535 blocks); blocks of 16 x 16 threads.
struct updategrid {
  unsigned int x = 0, y = 0, z = 0;
};
updategrid UpdateLaunchGrid(const simgrid& grid);

// Launches one update kernel (H or E half step) at `time`; the result of
// cuLaunchKernel, or CUDA_ERROR_INVALID_VALUE when the grid is too large for
// any launch.
CUresult LaunchUpdate(CUfunction kernel, const devicegrid& device, float time);

// One whole step as the run takes it: the H half step, then the E half step,
// both at `time`, each followed by cuCtxSynchronize.
CUresult LaunchStep(CUfunction hkernel, CUfunction ekernel, const devicegrid& device, float time);

// Whether every E and H component of the rows x = 0, rowstride, ... of the
// uploaded grid is finite (FieldsFinite, finitefields.h), told by the check
// kernel through the device word `flag`, read back once the kernel is done.
// Without the kernel (a module that lacks it) the planes themselves are
// read back and looked at on the host.
CUresult CheckFieldsOnDevice(CUfunction kernel, const devicegrid& device, CUdeviceptr flag, int32_t rowstride,
                             bool& finite);

// Launches a draw kernel over plane z into `pixels` (nnodesx x nnodesy
// 32-bit pixels): grid (blocksx, blocksy), blocks of 16 x 16 threads.
// Launches nothing and answers CUDA_ERROR_INVALID_VALUE without a pixel
// buffer, for a plane outside the grid, or when the tiles along y pass the
// device limit.
CUresult LaunchDraw(CUfunction kernel, const devicegrid& device, CUdeviceptr pixels, int32_t z);
