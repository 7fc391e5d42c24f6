// Cost of writing measurements while the CPU solver steps: the step time of a
// grid without measurements next to the same grid with a few point and line
// measurements, written the way the run driver writes them (E side during the
// H half step, H side during the E half step, on the driver thread while the
// workers compute).
//
//   measurebench3d   a vacuum box of 120^3 nodes with PML on every face
//   measurebench2d   a vacuum grid of 1500 x 1500 nodes with PML on every face
//
// Arguments: [rounds] (15 by default). Each round times both cases in turn;
// the medians are printed, as the machine may be shared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kthreadpool.h"
#include "measurements.h"
#include "compiledriver.h"
#include "simcompiler.h"
#include "simgrid.h"
#include "simmeasure.h"
#include "simmodeldata.h"
#include "slabschedule.h"
#include "solverplan.h"
#include "benchclock.h"

namespace {

#if ORVANE_DIMS == 3
constexpr int NX = 120, NY = 120, NZ = 120;
#else
constexpr int NX = 1500, NY = 1500, NZ = 1;
#endif

// Four point means, a mean of squares over a line, a text dump and a binary
// dump of a line of 100 nodes each: "a few point and line measurements".
std::string Measurements() {
  const std::string mid = std::to_string(NX / 2) + ";" + std::to_string(NY / 2) + ";" + std::to_string(NZ / 2);
  std::string m;
  for (int i = 0; i < 4; ++i)
    m += "measure p" + std::to_string(i) + " mean 1 " + std::to_string(20 + 10 * i) + ";" + std::to_string(NY / 2) +
         ";" + std::to_string(NZ / 2) + "\n";
  m += "measure energy meansquare 1 " + mid + " 100;0;0\n";
  m += "measure profile dump 1 10;10;" + std::to_string(NZ / 2) + " 0;100;0\n";
  m += "measure raw binary_dump 1 10;20;" + std::to_string(NZ / 2) + " 100;0;0\n";
  return m;
}

std::string Description() {
  std::string d = "$$parameters\n";
  d += "nnodesx " + std::to_string(NX) + "\nnnodesy " + std::to_string(NY) + "\nnnodesz " + std::to_string(NZ) +
       "\npitch 1e-3\nntimesteps 100000\nverbose false\n";
  d += "$$materials\nmaterial vacuum 1 0 1 0\n$$geometry\nparallelogram vacuum\n$$limits\n";
  d += "PML 1 1 10\nPML_direction x\nPML_direction y\n";
  if (NZ > 1) d += "PML_direction z\n";
  d += "$$sources\n$$measurements\n";
  d += Measurements();
  return d;
}

struct run {
  simmodeldata model;
  simcompiler compiler;
  solverplan plan;
  double writeseconds = 0;  // time the driver thread spent in the writers
};

bool Prepare(run& r) {
  const std::string file = "bench_measured.txt";
  std::ofstream(file) << Description();
  if (!CompileSimulationFile(&r.model, r.compiler, kstring(file.c_str()))) {
    std::fprintf(stderr, "the description did not compile (see compilation_log.txt)\n");
    return false;
  }
  if (!AllocateFields(r.model.grid)) {
    std::fprintf(stderr, "not enough memory for the fields\n");
    return false;
  }
  BuildSolverPlan(r.model.grid, r.plan);
  EmptyMeasureFiles(r.model);  // as the run driver does before its first step
  return true;
}

// Seconds per step over `steps` steps, stepping as the run driver does, with
// or without the model's measurements.
double TimeSteps(run& r, kthreadpool& pool, int steps, bool measured) {
  simgrid& g = r.model.grid;
  const int32_t nmeasures = r.model.nmeasures;
  if (!measured) r.model.nmeasures = 0;
  const auto t0 = clock_type::now();
  for (int i = 0; i < steps; ++i) {
    ++g.step;
    ScheduleHfromE(pool, g, &r.plan);
    const auto w0 = clock_type::now();
    WriteStepEMeasurements(r.model);
    const auto w1 = clock_type::now();
    WaitWorkers(pool);
    ScheduleEfromH(pool, g, &r.plan);
    const auto w2 = clock_type::now();
    WriteStepHMeasurements(r.model);
    const auto w3 = clock_type::now();
    WaitWorkers(pool);
    r.writeseconds += Seconds(w0, w1) + Seconds(w2, w3);
    g.time += g.tpitch;
  }
  r.model.nmeasures = nmeasures;
  return Seconds(t0, clock_type::now()) / steps;
}

// Time of each record's two sides by itself, on this thread with the workers idle.
void PrintRecordCosts(run& r) {
  simgrid& g = r.model.grid;
  for (int32_t i = 0; i < r.model.nmeasures; ++i) {
    simmeasure& m = r.model.measures[i];
    const int calls = 2000;
    const auto t0 = clock_type::now();
    for (int k = 0; k < calls; ++k) {
      WriteEMeasurements(m, g);
      WriteHMeasurements(m, g, r.model);
    }
    std::printf("  %-8s (type %3d): %7.2f us per written step\n", m.measurename.data, m.typecode,
                Seconds(t0, clock_type::now()) / calls * 1e6);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane-measurebench";
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) return 1;

  // One grid stepped alternately without and with its measurements.
  run measured;
  if (!Prepare(measured)) return 1;
  // One worker fewer than processors, as a run has: the driver thread writes beside them.
  const int workers = std::max(1, ProcessorCount() - 1);
  kthreadpool pool;
  StartSlabWorkers(pool, workers);

  // About half a second per case and round.
  const double probe = TimeSteps(measured, pool, 3, false);
  const int steps = std::max(5, static_cast<int>(0.5 / probe));
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("Orvane measurement writers, %dD build, %d x %d x %d nodes, %d workers, load average %.2f\n",
              ORVANE_DIMS, NX, NY, NZ, workers, load[0]);
  std::printf("%d measurements: 4 point means, a line mean of squares, a 100-node text dump, a 100-node binary dump\n",
              measured.model.nmeasures);

  std::vector<double> without, with, writes;
  for (int round = 0; round < rounds; ++round) {
    without.push_back(TimeSteps(measured, pool, steps, false));
    measured.writeseconds = 0;
    with.push_back(TimeSteps(measured, pool, steps, true));
    writes.push_back(measured.writeseconds / steps);
  }
  pool.Shutdown();
  std::printf("each measurement alone:\n");
  PrintRecordCosts(measured);
  CloseMeasureFiles(measured.model);

  const double a = Median(without), b = Median(with), w = Median(writes);
  std::printf("step without measurements: %8.3f ms (median of %d rounds of %d steps)\n", a * 1e3, rounds, steps);
  std::printf("step with measurements:    %8.3f ms, %+.1f %%\n", b * 1e3, 100.0 * (b - a) / a);
  std::printf("writers alone:             %8.3f ms per step (%.1f %% of a step; overlapped with the half steps)\n",
              w * 1e3, 100.0 * w / a);
  return 0;
}
