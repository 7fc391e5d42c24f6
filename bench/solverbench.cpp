// Speed of the CPU solver: million node-updates per second (one full step of
// one node is one update) on grids compiled from description files that this
// program writes, with one worker and with as many as a run uses (one fewer
// than the processors), next to the memory bandwidth of a triad loop measured
// in the same run. Both figures are the best of five timed windows.
//
// Every box has a plane source, and its fields are seeded with a wide pulse
// whose tails fall far below the smallest normal float, as a real run's
// fields do once its pulse has spread (the half steps flush such values to
// zero; without that they would cost a hundred cycles each).
//
// Beside each figure, the same box run through the simulation model and its
// run driver, as the headless runner runs a description file, timed over
// windows of its completed steps in the same way. The two agree when the
// driver, its status hand-off and its picture add no cost per step.
//
//   solverbench3d   a vacuum box of 200^3 nodes with PML on every face, and a
//                   box that is mostly dispersive material
//   solverbench2d   a vacuum grid of 4000 x 4000 nodes with PML on every face
//
// and, when named, vacuum_box_40: a 40^3 box whose fields fit in the
// second-level cache, for the speed of the arithmetic alone; peer_box_120:
// the box of bench/peer-bench, painted vacuum with PML 8 nodes thick
// (peer_box_120_pml10 and the like: another thickness, 1 to 40).
//
// Arguments: [steps scale [scenario [norun | bounds | slabs]]] (scale 1 by
// default, 0.1 gives a quick look; a scenario name runs that one only; "norun"
// skips the run path; "bounds" prints the bounds of one worker's step instead,
// stepbounds.h; "slabs" how evenly the all-worker slabs share a step,
// slabbalance.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cmath>

#include "kthreadpool.h"
#include "simmodel.h"
#include "compiledriver.h"
#include "simcompiler.h"
#include "simgrid.h"
#include "simmodeldata.h"
#include "slabschedule.h"
#include "slabbalance.h"
#include "stepbounds.h"
#include "solverplan.h"
#include "benchclock.h"
#include "triad.h"

namespace {

struct scenario {
  const char* name;
  std::function<std::string(int steps)> description;  // the box, stepped `steps` steps
  bool onrequest = false;  // run only when named
};

// A box with PML on every face and a plane source over the whole y-z plane
// at x = 20.5; `steps` time steps.
std::string Description(int nx, int ny, int nz, const std::string& materials, const std::string& geometry,
                        int pml, int steps = 1000) {
  std::string d = "$$parameters\n";
  d += "nnodesx " + std::to_string(nx) + "\nnnodesy " + std::to_string(ny) + "\nnnodesz " + std::to_string(nz) +
       "\npitch 1e-3\nntimesteps " + std::to_string(steps) + "\nverbose false\n";
  d += "$$materials\n" + materials + "$$geometry\n" + geometry + "$$limits\n";
  d += "PML 1 1 " + std::to_string(pml) + "\nPML_direction x\nPML_direction y\n";
  if (nz > 1) d += "PML_direction z\n";
  d += "$$sources\nmake pulse 1;0;0 0;1;0 2e10 1e10\n";
  d += "put pulse 20.5;0;0 0;" + std::to_string(ny) + ";0 0;0;" + std::to_string(nz) + "\n";
  d += "$$measurements\n";
  return d;
}

// E along y and H along z of a pulse travelling along x, centred in the box:
// a cosine under a Gaussian envelope that falls to about 1e-40 at the box's
// x faces, so the fields hold ordinary, tiny and subnormal values.
void SeedPulse(simgrid& g) {
  const double centre = 0.5 * g.nnodesx, reach = std::sqrt(92.0) / centre;  // exp(-92) ~ 1e-40
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int32_t x = 0; x < g.nnodesx; ++x) {
      const double u = (x - centre) * reach;
      const float e = static_cast<float>(std::exp(-u * u) * std::cos(0.6 * (x - centre)));
      for (int32_t y = 0; y < g.nnodesy; ++y) {
        const int64_t i = 3 * NodeEntry(g, x, y);
        g.efield[z][i + 1] = e;
        g.hfield[z][i + 2] = e / 376.73032f;
      }
    }
}

// Compulsory traffic of one update: a step reads and writes both fields once
// (48 bytes per node: the walk updates E of a row right after the H rows it
// reads, so the rows a half step reads again are still in cache); a PML node
// also reads and writes its six floats of split memory (48 more); a
// dispersive node reads and writes its pole memory (48 per pole). The node
// records are not read: the steps walk the solver plan.
double TrafficPerUpdate(const simgrid& g) {
  double total = 0;
  int64_t nodes = 0;
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
      const int32_t code = g.nodes[z][i].nodecode;
      const int32_t kind = code >> 16;
      double b = 48;
      if (kind == 9 || (kind >= 0x10 && kind <= 0x12)) b += 48;
      if (kind >= 6 && kind <= 8) b += 48.0 * PoleCount(g.arbitrary[code & 0xffff]);
      total += b;
      ++nodes;
    }
  return nodes ? total / nodes : 0;
}

struct result {
  double mups = 0;     // million node-updates per second
  double cpumups = 0;  // the same per second of processor time of the whole program
};

// Processor time of the whole program (all threads), seconds. With one
// worker, the rate over it shows the solver's own speed even while other
// programs take turns on the processors (they still share the caches and
// the memory bus).
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

result TimeSteps(simgrid& g, kthreadpool& pool, const solverplan& plan, double scale) {
  const double nodes = double(g.nnodesx) * g.nnodesy * g.nnodesz;
  // A step as the run driver takes it.
  auto step = [&] {
    if (!ScheduleStepLead(pool, g, &plan)) std::fprintf(stderr, "a slab could not be queued\n");
    WaitWorkers(pool);
    if (!ScheduleStepTail(pool, g, &plan)) std::fprintf(stderr, "a slab could not be queued\n");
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
    const double c0 = ProcessSeconds();
    int steps = 0;
    while (steps < 3 || Seconds(t0, clock_type::now()) < 0.5 * scale) {
      step();
      ++steps;
    }
    r.mups = std::max(r.mups, nodes * steps / Seconds(t0, clock_type::now()) / 1e6);
    r.cpumups = std::max(r.cpumups, nodes * steps / (ProcessSeconds() - c0) / 1e6);
  }
  return r;
}

// Restricts the calling thread, and the threads it starts from now on, to
// the first `cpus` processors of `all`; the run driver sizes its worker pool
// from that (one worker fewer).
void UseProcessors(const cpu_set_t& all, int cpus) {
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < cpus; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &some);
      ++taken;
    }
  sched_setaffinity(0, sizeof(some), &some);
}

// Million node-updates per second of a run of the box through a simulation
// model, driven as the headless runner drives it (the main thread calls
// Update in a loop), after `warm` steps that fill the caches and the PML:
// the best of five windows of about half a second each (times the scale)
// and at least three steps, as the bench's own figure, seen from the main
// thread through the count of completed steps. Compilation, material maps
// and the end of the run lie outside the windows. Negative when the run did
// not step through its windows.
double RunPathRate(const scenario& sc, double nodes, int warm, double scale) {
  const std::string file = "run_" + std::string(sc.name) + ".txt";
  std::ofstream(file) << sc.description(1000000);
  auto* model = new simmodel();
  model->StartSimulation(kstring(file.c_str()));
  // Windows begin and end at the first poll that sees a step completed, as
  // the bench's own windows begin and end with a step: a window closed at
  // an arbitrary poll would count the time since the last completed step
  // as stepping.
  bool started = false;
  clock_type::time_point t0{}, seen{};
  uint32_t s0 = 0, last = 0;
  int windows = 0;
  double best = -1;
  while (model->RunPending() && windows < 5) {
    model->Update();
    const uint32_t count = model->stepsdone.load();  // 1 at the start of the run
    const uint32_t done = count > 0 ? count - 1 : 0;  // completed steps
    if (done != last) last = done, seen = clock_type::now();
    if (!started) {
      if (done >= static_cast<uint32_t>(warm)) started = true, t0 = seen, s0 = done;
    } else if (done >= s0 + 3 && Seconds(t0, seen) >= 0.5 * scale) {
      best = std::max(best, nodes * (done - s0) / Seconds(t0, seen) / 1e6);
      ++windows;
      t0 = seen, s0 = done;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  model->StopSimulation();
  delete model;
  return windows == 5 ? best : -1;
}

enum class benchmode { Full, NoRun, Bounds, Slabs };

// The PML thickness of the peer box named `name`: N for peer_box_120_pmlN
// (1 to 40), 0 when such a name gives no thickness in that range, 8 for any
// other name.
[[maybe_unused]] int PeerPmlThickness(const std::string& name) {
  const std::string prefix = "peer_box_120_pml";
  if (name.rfind(prefix, 0) != 0) return 8;
  const std::string digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(digits);
  return n >= 1 && n <= 40 ? n : 0;
}

int RunScenario(const scenario& sc, double scale, benchmode mode, double triad1, double triadall) {
  const std::string file = "bench_" + std::string(sc.name) + ".txt";
  std::ofstream(file) << sc.description(1000);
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
  SeedPulse(g);
  solverplan plan;
  BuildSolverPlan(g, plan);
  const double traffic = TrafficPerUpdate(g);
  const double nodes = double(g.nnodesx) * g.nnodesy * g.nnodesz;
  std::printf("\n%s: %d x %d x %d nodes, %zu row segments, compiled and planned in %.1f s\n", sc.name, g.nnodesx,
              g.nnodesy, g.nnodesz, plan.segments.size(), Seconds(c0, clock_type::now()));
  std::printf("  traffic model: %.0f bytes per node-update\n", traffic);
  if (mode == benchmode::Bounds) {
    PrintStepBounds(g, plan, 0.5 * scale, traffic, triad1);
    FreeGrid(g);
    return 0;
  }
  if (mode == benchmode::Slabs) {
    PrintSlabBalance(g, plan, std::max(1, ProcessorCount() - 1), 0.5 * scale);
    FreeGrid(g);
    return 0;
  }

  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof(all), &all);
  const int processors = ProcessorCount();
  const int runworkers = std::max(1, processors - 1);  // as the run driver sizes its pool
  std::vector<int> configs = {1};
  if (runworkers > 1) configs.push_back(runworkers);
  std::vector<double> benchrates;  // per configuration
  for (int workers : configs) {
    // On the processors the run path below gets for the same worker count
    // (the workers inherit them when the pool starts them).
    UseProcessors(all, workers + 1);
    result r;
    {
      kthreadpool pool;
      StartSlabWorkers(pool, workers);
      r = TimeSteps(g, pool, plan, scale);
    }
    UseProcessors(all, processors);
    benchrates.push_back(r.mups);
    const double bw = r.mups * 1e6 * traffic;
    const double bound = workers == 1 ? triad1 : triadall;
    std::printf("  bench,    %d worker%s: %8.1f M node-updates/s   %6.1f GB/s = %3.0f %% of the triad bound"
                "   (%.1f M per processor second)\n",
                workers, workers == 1 ? " " : "s", r.mups, bw / 1e9, 100.0 * bw / bound, r.cpumups);
  }
  FreeGrid(g);  // the run path needs the memory
  if (mode == benchmode::NoRun) return 0;
  for (size_t i = 0; i < configs.size(); ++i) {
    const int workers = configs[i];
    UseProcessors(all, workers + 1);
    const double rate = RunPathRate(sc, nodes, 5, scale);
    UseProcessors(all, processors);
    if (rate < 0) {
      std::fprintf(stderr, "%s: the run path did not finish its run\n", sc.name);
      return 1;
    }
    const double bw = rate * 1e6 * traffic;
    const double bound = workers == 1 ? triad1 : triadall;
    std::printf("  run path, %d worker%s: %8.1f M node-updates/s   %6.1f GB/s = %3.0f %% of the triad bound"
                "   (%.2f x the bench)\n",
                workers, workers == 1 ? " " : "s", rate, bw / 1e9, 100.0 * bw / bound, rate / benchrates[i]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string modename = argc > 3 ? argv[3] : "";
  const benchmode mode = modename == "norun"    ? benchmode::NoRun
                         : modename == "bounds" ? benchmode::Bounds
                         : modename == "slabs"  ? benchmode::Slabs
                                                : benchmode::Full;
  const int allworkers = ProcessorCount();
  // Work in a folder of our own: the compiler writes its log where it runs.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane-bench";
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) return 1;

  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("Orvane CPU solver, %dD build, %d processors, load average %.2f %.2f %.2f\n", ORVANE_DIMS, allworkers,
              load[0], load[1], load[2]);
  // Three arrays of 64 MiB: past the share of the last-level cache a process
  // gets on the machines this runs on.
  const size_t triadfloats = size_t(16) << 20;
  const double triad1 = TriadBandwidth(1, triadfloats), triadall = TriadBandwidth(allworkers, triadfloats);
  std::printf("triad bandwidth (bus bytes, write-allocate included): %.1f GB/s on 1 thread, %.1f GB/s on %d\n",
              triad1 / 1e9, triadall / 1e9, allworkers);

  std::vector<scenario> scenarios;
  const std::string vacuum = "material vacuum 1 0 1 0\n";
#if ORVANE_DIMS == 3
  const std::string lorentz = vacuum + "arbitrary_material lorentz 1 0 2 1\npole -1e9 6e10 4e9 1e9\n";
  scenarios.push_back({"vacuum_box_200", [=](int steps) {
                         return Description(200, 200, 200, vacuum, "parallelogram vacuum\n", 16, steps);
                       }});
  scenarios.push_back({"dispersive_box_128", [=](int steps) {
                         return Description(128, 128, 128, lorentz, "parallelogram lorentz\n", 10, steps);
                       }});
  // Small enough for the fields to stay in the second-level cache: the speed
  // of the arithmetic alone, beside the 200^3 box's memory-bound figure.
  scenarios.push_back({"vacuum_box_40", [=](int steps) {
                         return Description(40, 40, 40, vacuum, "parallelogram vacuum\n", 4, steps);
                       }, true});
  // The box bench/peer-bench runs through both programs: vacuum painted over
  // the whole grid (a node left void is never updated, and the source puts
  // nothing on void nodes), PML 8 nodes thick unless the name gives another.
  const int peerpml = PeerPmlThickness(only);
  if (peerpml == 0) {
    std::fprintf(stderr, "%s: the PML thickness must be 1 to 40\n", only.c_str());
    return 2;
  }
  const bool peerthickness = only.rfind("peer_box_120_pml", 0) == 0;
  scenarios.push_back({peerthickness ? only.c_str() : "peer_box_120", [=](int steps) {
                         return Description(120, 120, 120, vacuum, "parallelogram vacuum\n", peerpml, steps);
                       }, true});
#else
  scenarios.push_back({"vacuum_plane_4000", [=](int steps) {
                         return Description(4000, 4000, 1, vacuum, "parallelogram vacuum\n", 16, steps);
                       }});
#endif
  int status = 0;
  for (const scenario& sc : scenarios)
    if (only == sc.name || (only.empty() && !sc.onrequest)) status |= RunScenario(sc, scale, mode, triad1, triadall);
  return status;
}
