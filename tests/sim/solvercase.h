#pragma once
// A simulation compiled from a description written by a solver test, stepped
// by the CPU solver on the calling thread (through a plan of its rows).
#include <cmath>
#include <string>
#include <vector>

#include "compilerrun.h"
#include "simgrid.h"
#include "slabschedule.h"
#include "solverplan.h"

class solvercase {
public:
  // Compiles the description and allocates the fields; false (with the log
  // in `log`) when it does not compile.
  bool Build(const std::string& description) {
    run.Write("case.txt", description);
    if (!run.Compile("case.txt")) {
      log = run.Log();
      return false;
    }
    if (!AllocateFields(run.model.grid)) return false;
    BuildSolverPlan(run.model.grid, plan);
    return true;
  }

  simgrid& g() { return run.model.grid; }

  void Step() {
    simgrid& grid = g();
    grid.step += 1;
    RunHfromE(WholeGrid(grid, &plan));
    RunEfromH(WholeGrid(grid, &plan));
    grid.time += grid.tpitch;
  }

  float* E(int32_t x, int32_t y, int32_t z) { return g().efield[z] + 3 * NodeEntry(g(), x, y); }
  float* H(int32_t x, int32_t y, int32_t z) { return g().hfield[z] + 3 * NodeEntry(g(), x, y); }

  compilerrun run;
  solverplan plan;
  std::string log;
};

// A description: parameters for an nx x ny x nz grid of 1 mm nodes with the
// default time step, then the given sections' bodies.
inline std::string CaseDescription(int nx, int ny, int nz, const std::string& materials,
                                   const std::string& geometry, const std::string& limits,
                                   const std::string& sources, int steps = 4000) {
  std::string d = "$$parameters\nnnodesx " + std::to_string(nx) + "\nnnodesy " + std::to_string(ny) +
                  "\nnnodesz " + std::to_string(nz) + "\npitch 1e-3\nntimesteps " + std::to_string(steps) +
                  "\nverbose false\n";
  d += "$$materials\n" + materials + "$$geometry\n" + geometry + "$$limits\n" + limits + "$$sources\n" + sources +
       "$$measurements\n";
  return d;
}

// Time of the largest |value| of a sampled signal, refined by a parabola
// through its neighbours, in samples.
inline double PeakTime(const std::vector<float>& s) {
  size_t best = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (std::fabs(s[i]) > std::fabs(s[best])) best = i;
  if (best == 0 || best + 1 >= s.size()) return static_cast<double>(best);
  const double a = s[best - 1], b = s[best], c = s[best + 1];
  const double den = a - 2 * b + c;
  return den == 0 ? static_cast<double>(best) : best + 0.5 * (a - c) / den;
}

inline float MaxAbs(const std::vector<float>& s) {
  float m = 0;
  for (float v : s) m = std::max(m, std::fabs(v));
  return m;
}
