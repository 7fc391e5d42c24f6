// Speed of the GPU back-end's kernels through the driver stand-in: steps per
// second of a box of 160 x 120 x 80 nodes (3D; 2D: 1600 x 1200) of vacuum
// with absorbing layers on every face and a plane source, uploaded as a run
// uploads it and stepped as a run steps it (H half step, E half step, each
// synchronised). The stand-in runs the blocks of a launch on one thread per
// processor of the process's affinity set: `taskset -c 0` gives the speed
// of one thread. Then each of the seven draw kernels draws the middle z plane
// `draws` times, the picture a run shows of the last step. With
// ORVANE_STANDIN_STATS=1 the launches count their warps' memory segments
// instead (slowly) and the counts are printed at exit.
//
// Arguments: [steps] [draws] (20 and 5 by default).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchclock.h"
#include "blockpool.h"
#include "compiledriver.h"
#include "cudadriver.h"
#include "devicegrid.h"
#include "hostkernels.h"
#include "kernelnames.h"
#include "simcompiler.h"
#include "simmodeldata.h"
#include "standincontrol.h"
#include "updatelaunch.h"

namespace {

constexpr bool k3D = ORVANE_DIMS == 3;

std::string Description(int nx, int ny, int nz) {
  std::string d = "$$parameters\nnnodesx " + std::to_string(nx) + "\nnnodesy " + std::to_string(ny) +
                  "\nnnodesz " + std::to_string(nz) + "\npitch 1e-3\nntimesteps 1000\nverbose false\n";
  d += "$$materials\nmaterial vacuum 1 0 1 0\n$$geometry\nparallelogram vacuum\n$$limits\n";
  d += "PML 1 1 8\nPML_direction x\nPML_direction y\n";
  if (k3D) d += "PML_direction z\n";
  d += "$$sources\nmake pulse 1;0;0 0;1;0 2e10 1e10\n";
  d += "put pulse 20.5;0;0 0;" + std::to_string(ny) + ";0 0;0;" + std::to_string(nz) + "\n$$measurements\n";
  return d;
}

int Fail(const char* what) {
  std::fprintf(stderr, "standinbench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 20;
  const int draws = argc > 2 ? std::atoi(argv[2]) : 5;
  const int nx = k3D ? 160 : 1600, ny = k3D ? 120 : 1200, nz = k3D ? 80 : 1;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane-standinbench";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::ofstream("box.txt") << Description(nx, ny, nz);
  simmodeldata model;
  simcompiler compiler;
  if (!CompileSimulationFile(&model, compiler, kstring("box.txt"))) return Fail("the box does not compile");
  if (!AllocateFields(model.grid)) return Fail("no room for the fields");

  standin::Reset();
  RegisterSimulationKernels();
  CUdevice device = 0;
  CUcontext context = nullptr;
  CUmodule module = nullptr;
  CUfunction hkernel = nullptr, ekernel = nullptr;
  CUfunction drawkernels[7] = {};
  const std::string ptx = std::string(ORVANE_PTX_DIR) + "/main_simulation_kernel_" + (k3D ? "3" : "2") + "D.ptx";
  if (cuInit(0) || cuDeviceGet(&device, 0) || cuGLCtxCreate(&context, CU_CTX_MAP_HOST, device) ||
      cuModuleLoad(&module, ptx.c_str()) || cuModuleGetFunction(&hkernel, module, kernelname::kRunIterationHfromE) ||
      cuModuleGetFunction(&ekernel, module, kernelname::kRunIterationEfromH))
    return Fail("the stand-in did not start");
  for (int m = 0; m < 7; ++m)
    if (cuModuleGetFunction(&drawkernels[m], module, kernelname::kDraw[m])) return Fail("a draw kernel is missing");
  devicegrid grid;
  std::string failure;
  if (!UploadGridToDevice(model.grid, grid, failure)) return Fail(failure.c_str());

  // Processor time beside the wall time: their ratio is the number of
  // processors the launches kept busy, which a loaded machine lowers.
  auto cputime = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
  };
  float time = 0;
  const double cpustart = cputime();
  const auto start = clock_type::now();
  for (int s = 0; s < steps; ++s, time += model.grid.tpitch)
    if (LaunchStep(hkernel, ekernel, grid, time) != CUDA_SUCCESS) return Fail("a launch failed");
  const double seconds = Seconds(start, clock_type::now());
  const double busy = cputime() - cpustart;
  std::printf("stand-in, %d x %d x %d nodes, %u threads: %.2f steps/s (%d steps in %.2f s, %.1f processors busy)\n",
              nx, ny, nz, standin::LaunchThreads(), steps / seconds, steps, seconds, busy / seconds);

  CUdeviceptr pixels = 0;
  if (cuMemAlloc(&pixels, static_cast<size_t>(nx) * ny * 4)) return Fail("no room for the pixels");
  const auto drawstart = clock_type::now();
  for (int d = 0; d < draws; ++d)
    for (CUfunction draw : drawkernels)
      if (LaunchDraw(draw, grid, pixels, nz / 2) != CUDA_SUCCESS || cuCtxSynchronize() != CUDA_SUCCESS)
        return Fail("a draw failed");
  const double drawseconds = Seconds(drawstart, clock_type::now());
  std::printf("stand-in, %d x %d pixels: %.1f draws/s (%d of each of the 7 kernels in %.2f s)\n", nx, ny,
              draws * 7 / drawseconds, draws, drawseconds);
  cuMemFree(pixels);
  FreeDeviceGrid(grid);
  cuModuleUnload(module);
  cuCtxDestroy(context);
  std::filesystem::current_path(dir.parent_path());
  std::filesystem::remove_all(dir);
  return 0;
}
