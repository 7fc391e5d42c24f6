/*
 * Builds launch grids for the update and check kernels and launches the update, step, check and
 * draw kernels through the CUDA driver API. UpdateLaunchGrid spreads a plane's tiles over grid y
 * and spills into z once y would pass 65535. LaunchUpdate and CheckFieldsOnDevice refuse a grid
 * whose z also passes that limit, or an empty one. CheckFieldsOnDevice falls back to copying rows
 * to the host when no kernel or flag is given.
 */
#include "updatelaunch.h"

#include <vector>

#include "finitefields.h"

namespace {
constexpr int64_t kMaxGridY = 65535;
}

updategrid UpdateLaunchGrid(const simgrid& grid) {
  const int64_t tiles = static_cast<int64_t>(UpdateTilesX(grid)) * UpdateTilesY(grid);
  updategrid g;
  g.x = static_cast<unsigned int>(grid.nnodesz);
  g.y = static_cast<unsigned int>(tiles < kMaxGridY ? tiles : kMaxGridY);
  // Ceiling division, for example 70000 tiles give y = 65535 and z = 2; zero tiles give y = 0,
  // which the launchers refuse.
  g.z = static_cast<unsigned int>((tiles + kMaxGridY - 1) / kMaxGridY);
  return g;
}

CUresult LaunchUpdate(CUfunction kernel, const devicegrid& device, float time) {
  const updategrid g = UpdateLaunchGrid(device.image);
  // Refuses an empty grid and tile counts beyond 65535 × 65535 instead of passing them to
  // cuLaunchKernel.
  if (g.z > kMaxGridY || g.x == 0 || g.y == 0) return CUDA_ERROR_INVALID_VALUE;
  CUdeviceptr record = device.record;
  void* arguments[] = {&record, &time};
  return cuLaunchKernel(kernel, g.x, g.y, g.z, 16, 16, 1, 0, nullptr, arguments, nullptr);
}

CUresult LaunchStep(CUfunction hkernel, CUfunction ekernel, const devicegrid& device, float time) {
  if (CUresult r = LaunchUpdate(hkernel, device, time)) return r;
  // Waiting here also returns any error of the H kernel before the E half step is launched.
  if (CUresult r = cuCtxSynchronize()) return r;
  if (CUresult r = LaunchUpdate(ekernel, device, time)) return r;
  return cuCtxSynchronize();
}

namespace {

CUresult CheckPlanesOnHost(const devicegrid& device, int32_t rowstride, bool& finite) {
  const simgrid& g = device.image;
  // One (z, x) row holds nnodesy nodes of three floats each, so nnodesy = 4 gives 12 floats.
  const size_t row = static_cast<size_t>(g.nnodesy) * 3;
  std::vector<float> values(row);
  finite = true;
  for (CUdeviceptr block : {device.efield, device.hfield})
    for (int32_t z = 0; z < g.nnodesz && finite; ++z)
      for (int32_t x = 0; x < g.nnodesx && finite; x += rowstride) {
        const size_t first = (static_cast<size_t>(z) * g.nnodesx + static_cast<size_t>(x)) * row;
        if (CUresult r = cuMemcpyDtoH(values.data(), block + first * sizeof(float), row * sizeof(float))) return r;
        finite = ValuesFinite(values.data(), row);
      }
  return CUDA_SUCCESS;
}

}  // namespace

CUresult CheckFieldsOnDevice(CUfunction kernel, const devicegrid& device, CUdeviceptr flag, int32_t rowstride,
                             bool& finite) {
  // A rowstride below 1 would never advance x.
  if (rowstride < 1) rowstride = 1;
  if (!kernel || !flag) return CheckPlanesOnHost(device, rowstride, finite);
  const updategrid g = UpdateLaunchGrid(device.image);
  if (g.z > kMaxGridY || g.x == 0 || g.y == 0) return CUDA_ERROR_INVALID_VALUE;
  int32_t notfinite = 0;
  // The word is cleared first because the kernel only ever sets it.
  if (CUresult r = cuMemcpyHtoD(flag, &notfinite, sizeof notfinite)) return r;
  CUdeviceptr record = device.record;
  void* arguments[] = {&record, &flag, &rowstride};
  if (CUresult r = cuLaunchKernel(kernel, g.x, g.y, g.z, 16, 16, 1, 0, nullptr, arguments, nullptr)) return r;
  if (CUresult r = cuCtxSynchronize()) return r;
  if (CUresult r = cuMemcpyDtoH(&notfinite, flag, sizeof notfinite)) return r;
  finite = notfinite == 0;
  return CUDA_SUCCESS;
}

CUresult LaunchDraw(CUfunction kernel, const devicegrid& device, CUdeviceptr pixels, int32_t z) {
  const simgrid& g = device.image;
  if (!pixels || !device.record || z < 0 || z >= g.nnodesz || g.blocksy > kMaxGridY) return CUDA_ERROR_INVALID_VALUE;
  CUdeviceptr record = device.record;
  void* arguments[] = {&record, &pixels, &z};
  return cuLaunchKernel(kernel, static_cast<unsigned int>(g.blocksx), static_cast<unsigned int>(g.blocksy), 1, 16, 16,
                        1, 0, nullptr, arguments, nullptr);
}
