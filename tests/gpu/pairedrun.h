#pragma once
// Paired runs for the GPU tests: one description compiled once, stepped by
// the CPU solver on the host grid and by the kernels on its device copy.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "compilerrun.h"
#include "denormalmode.h"
#include "devicegrid.h"
#include "kernelnames.h"
#include "simgrid.h"
#include "slabschedule.h"
#include "solverplan.h"
#include "standinsession.h"
#include "updatelaunch.h"

namespace pairedruns {

constexpr bool k3D = ORVANE_DIMS == 3;

// A pulse of ten cells per wavelength whose envelope peaks a few steps in,
// so that every node carries field within a few dozen steps.
inline std::string Wave(const char* k, const char* e, const char* origin, const char* u, const char* w) {
  std::ostringstream s;
  s.precision(9);
  const double omega = 2 * 3.14159265358979 * 299792448.0 / 10e-3;
  s << "make wave " << k << ' ' << e << ' ' << omega << ' ' << omega / 3 << ' ' << 9 / omega << " 0\n"
    << "put wave " << origin << ' ' << u << ' ' << w << '\n';
  return s.str();
}

struct fixture {
  const char* name;
  int32_t nx, ny, nz;  // nz is 1 in the 2D builds
  std::string materials, geometry, limits, sources;
  std::string measurements = "";
};

inline std::string Describe(const fixture& f, int32_t steps) {
  std::ostringstream s;
  s << "$$parameters\nnnodesx " << f.nx << "\nnnodesy " << f.ny << "\nnnodesz " << (k3D ? f.nz : 1)
    << "\npitch 1e-3\nntimesteps " << steps << "\nverbose false\n$$materials\n"
    << f.materials << "$$geometry\n" << f.geometry << "$$limits\n" << f.limits << "$$sources\n" << f.sources
    << "$$measurements\n" << f.measurements;
  return s.str();
}

// A Lorentz pole pair near the carrier, stable at the Courant step.
inline const char* kPole = "pole -2.8e10 3.7e11 0 -2.5e11\n";

// One description run twice from the same compiled grid: by the CPU solver
// on the host grid and by the kernels on its device copy.
class pairedrun {
public:
  explicit pairedrun(const fixture& f) {
    files.Write("case.txt", Describe(f, 400));
    if (!files.Compile("case.txt")) {
      ADD_FAILURE() << files.Log();
      return;
    }
    if (!AllocateFields(grid())) return;
    BuildSolverPlan(grid(), plan);
    if (!session.LoadModule()) return;
    hkernel = session.Function(kernelname::kRunIterationHfromE);
    ekernel = session.Function(kernelname::kRunIterationEfromH);
    std::string failure;
    ready = UploadGridToDevice(grid(), device, failure) && hkernel && ekernel;
    EXPECT_TRUE(ready) << failure;
  }
  ~pairedrun() { EXPECT_TRUE(FreeDeviceGrid(device)); }

  simgrid& grid() { return files.model.grid; }

  // One step on both sides, as the runs take it.
  void Step() {
    const float time = grid().time;
    {
      const flushdenormals ftz;  // as the CPU workers run
      grid().step += 1;
      RunHfromE(WholeGrid(grid(), &plan));
      RunEfromH(WholeGrid(grid(), &plan));
      grid().time += grid().tpitch;
    }
    ASSERT_EQ(LaunchStep(hkernel, ekernel, device, time), CUDA_SUCCESS);
  }

  bool ready = false;
  compilerrun files;
  solverplan plan;
  standinsession session;
  devicegrid device;  // freed before the session checks for leftovers
  CUfunction hkernel = nullptr, ekernel = nullptr;
};

}  // namespace pairedruns
