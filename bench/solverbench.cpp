// Speed of the CPU solver: million node-updates per second (one full step of
// one node is one update) on grids compiled from description files that this
// program writes, with one worker and with all of them, next to the memory
// bandwidth of a triad loop measured in the same run. Both figures are the
// best of five timed windows.
//
//   solverbench3d   a vacuum box of 200^3 nodes with PML on every face, and a
//                   box that is mostly dispersive material
//   solverbench2d   a vacuum grid of 4000 x 4000 nodes with PML on every face
//
// Arguments: [steps scale [scenario]] (scale 1 by default, 0.1 gives a quick
// look; a scenario name runs that one only).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "kthreadpool.h"
#include "simcompiler.h"
#include "simgrid.h"
#include "simmodeldata.h"
#include "slabschedule.h"
#include "solverplan.h"

namespace {

using clock_type = std::chrono::steady_clock;

double Seconds(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Bus bytes per second of a[i] = b[i] + s * c[i] over 3 x 64 MiB on `threads`
// threads: two streams read, one written, and the written lines read first.
double TriadBandwidth(int threads) {
  const size_t n = size_t(16) << 20;
  std::vector<float> a(n, 0.0f), b(n, 1.0f), c(n, 2.0f);
  auto body = [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) a[i] = b[i] + 1.5f * c[i];
  };
  double best = 0;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = clock_type::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(body, n * t / threads, n * (t + 1) / threads);
    for (auto& t : pool) t.join();
    const double s = Seconds(t0, clock_type::now());
    best = std::max(best, 16.0 * n / s);
  }
  return best;
}

struct scenario {
  const char* name;
  std::string description;
  double bytespernode;  // compulsory memory traffic of one update (see TrafficPerUpdate)
};

std::string Description(int nx, int ny, int nz, const std::string& materials, const std::string& geometry,
                        int pml) {
  std::string d = "$$parameters\n";
  d += "nnodesx " + std::to_string(nx) + "\nnnodesy " + std::to_string(ny) + "\nnnodesz " + std::to_string(nz) +
       "\npitch 1e-3\nntimesteps 1000\nverbose false\n";
  d += "$$materials\n" + materials + "$$geometry\n" + geometry + "$$limits\n";
  d += "PML 1 1 " + std::to_string(pml) + "\nPML_direction x\nPML_direction y\n";
  if (nz > 1) d += "PML_direction z\n";
  d += "$$sources\n$$measurements\n";
  return d;
}

// Compulsory traffic of one update: each half step reads both fields and
// writes one (72 bytes per node); a PML node also reads and writes the three
// floats of its split memory that belong to the half step (48 more); a dispersive node also
// reads and writes its pole memory once per step (48 per pole). The node
// records are not read: the half steps walk the solver plan.
double TrafficPerUpdate(const simgrid& g) {
  double total = 0;
  int64_t nodes = 0;
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
      const int32_t code = g.nodes[z][i].nodecode;
      const int32_t kind = code >> 16;
      double b = 72;
      if (kind == 9 || (kind >= 0x10 && kind <= 0x12)) b += 48;
      if (kind >= 6 && kind <= 8) b += 48.0 * PoleCount(g.arbitrary[code & 0xffff]);
      total += b;
      ++nodes;
    }
  return nodes ? total / nodes : 0;
}

struct result {
  double mups = 0;  // million node-updates per second
};

result TimeSteps(simgrid& g, kthreadpool& pool, const solverplan& plan, double scale) {
  const double nodes = double(g.nnodesx) * g.nnodesy * g.nnodesz;
  auto step = [&] {
    if (!ScheduleHfromE(pool, g, &plan)) std::fprintf(stderr, "a slab could not be queued\n");
    WaitWorkers(pool);
    if (!ScheduleEfromH(pool, g, &plan)) std::fprintf(stderr, "a slab could not be queued\n");
    WaitWorkers(pool);
    g.time += g.tpitch;
  };
  step();  // first touch and warm caches
  // Five windows of about half a second each (times the scale), at least
  // three steps each; the best one counts, as for the triad: other load on
  // the machine only ever slows a window down.
  result r;
  for (int window = 0; window < 5; ++window) {
    const auto t0 = clock_type::now();
    int steps = 0;
    while (steps < 3 || Seconds(t0, clock_type::now()) < 0.5 * scale) {
      step();
      ++steps;
    }
    r.mups = std::max(r.mups, nodes * steps / Seconds(t0, clock_type::now()) / 1e6);
  }
  return r;
}

int RunScenario(const scenario& sc, double scale, int allworkers, double triad1, double triadall) {
  const std::string file = "bench_" + std::string(sc.name) + ".txt";
  std::ofstream(file) << sc.description;
  simmodeldata model;
  simcompiler compiler;
  const auto c0 = clock_type::now();
  if (!CompileSimulationFile(&model, compiler, kstring(file.c_str()))) {
    std::fprintf(stderr, "%s: the description did not compile (see compilation_log.txt)\n", sc.name);
    return 1;
  }
  simgrid& g = model.grid;
  if (!AllocateFields(g)) {
    std::fprintf(stderr, "%s: not enough memory for the fields\n", sc.name);
    return 1;
  }
  solverplan plan;
  BuildSolverPlan(g, plan);
  const double traffic = TrafficPerUpdate(g);
  std::printf("\n%s: %d x %d x %d nodes, %zu row segments, compiled and planned in %.1f s\n", sc.name, g.nnodesx,
              g.nnodesy, g.nnodesz, plan.segments.size(), Seconds(c0, clock_type::now()));
  std::printf("  traffic model: %.0f bytes per node-update\n", traffic);
  for (int workers : {1, allworkers}) {
    kthreadpool pool;
    pool.Configure(workers, workers);
    const result r = TimeSteps(g, pool, plan, scale);
    const double bw = r.mups * 1e6 * traffic;
    const double bound = workers == 1 ? triad1 : triadall;
    std::printf("  %d worker%s: %8.1f M node-updates/s   %6.1f GB/s = %3.0f %% of the triad bound\n", workers,
                workers == 1 ? " " : "s", r.mups, bw / 1e9, 100.0 * bw / bound);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  const std::string only = argc > 2 ? argv[2] : "";
  const int allworkers = ProcessorCount();
  // Work in a folder of our own: the compiler writes its log where it runs.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane-bench";
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) return 1;

  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("Orvane CPU solver, %dD build, %d processors, load average %.2f %.2f %.2f\n", ORVANE_DIMS, allworkers,
              load[0], load[1], load[2]);
  const double triad1 = TriadBandwidth(1), triadall = TriadBandwidth(allworkers);
  std::printf("triad bandwidth (bus bytes, write-allocate included): %.1f GB/s on 1 thread, %.1f GB/s on %d\n",
              triad1 / 1e9, triadall / 1e9, allworkers);

  std::vector<scenario> scenarios;
  const std::string vacuum = "material vacuum 1 0 1 0\n";
#if ORVANE_DIMS == 3
  scenarios.push_back({"vacuum_box_200", Description(200, 200, 200, vacuum, "parallelogram vacuum\n", 16), 0});
  scenarios.push_back({"dispersive_box_128",
                       Description(128, 128, 128,
                                   vacuum + "arbitrary_material lorentz 1 0 2 1\npole -1e9 6e10 4e9 1e9\n",
                                   "parallelogram lorentz\n", 10),
                       0});
#else
  scenarios.push_back({"vacuum_plane_4000", Description(4000, 4000, 1, vacuum, "parallelogram vacuum\n", 16), 0});
#endif
  int status = 0;
  for (const scenario& sc : scenarios)
    if (only.empty() || only == sc.name) status |= RunScenario(sc, scale, allworkers, triad1, triadall);
  return status;
}
