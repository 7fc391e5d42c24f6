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
  g.z = static_cast<unsigned int>((tiles + kMaxGridY - 1) / kMaxGridY);
  return g;
}

CUresult LaunchUpdate(CUfunction kernel, const devicegrid& device, float time) {
  const updategrid g = UpdateLaunchGrid(device.image);
  if (g.z > kMaxGridY || g.x == 0 || g.y == 0) return CUDA_ERROR_INVALID_VALUE;
  CUdeviceptr record = device.record;
  void* arguments[] = {&record, &time};
  return cuLaunchKernel(kernel, g.x, g.y, g.z, 16, 16, 1, 0, nullptr, arguments, nullptr);
}

CUresult LaunchStep(CUfunction hkernel, CUfunction ekernel, const devicegrid& device, float time) {
  if (CUresult r = LaunchUpdate(hkernel, device, time)) return r;
  if (CUresult r = cuCtxSynchronize()) return r;
  if (CUresult r = LaunchUpdate(ekernel, device, time)) return r;
  return cuCtxSynchronize();
}

namespace {

CUresult CheckPlanesOnHost(const devicegrid& device, bool& finite) {
  const simgrid& g = device.image;
  const size_t floats = static_cast<size_t>(PlaneNodeCount(g)) * 3;
  std::vector<float> plane(floats);
  finite = true;
  for (CUdeviceptr block : {device.efield, device.hfield})
    for (int32_t z = 0; z < g.nnodesz && finite; ++z) {
      if (CUresult r = cuMemcpyDtoH(plane.data(), block + z * floats * sizeof(float), floats * sizeof(float)))
        return r;
      finite = ValuesFinite(plane.data(), floats);
    }
  return CUDA_SUCCESS;
}

}  // namespace

CUresult CheckFieldsOnDevice(CUfunction kernel, const devicegrid& device, CUdeviceptr flag, bool& finite) {
  if (!kernel || !flag) return CheckPlanesOnHost(device, finite);
  const updategrid g = UpdateLaunchGrid(device.image);
  if (g.z > kMaxGridY || g.x == 0 || g.y == 0) return CUDA_ERROR_INVALID_VALUE;
  uint32_t notfinite = 0;
  if (CUresult r = cuMemcpyHtoD(flag, &notfinite, sizeof notfinite)) return r;
  CUdeviceptr record = device.record;
  void* arguments[] = {&record, &flag};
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
