// GPU measurements against the CPU writers: the same description gives the
// same files byte for byte, sums included, and the buffer keeps its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gpumeasure.h"
#include "measurements.h"
#include "measurezone.h"
#include "pairedrun.h"

namespace {

using namespace pairedruns;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest difference between the numbers of two text files, relative
// to the larger of each pair; the files must hold as many numbers.
double LargestRelativeDifference(const std::string& cpu, const std::string& gpu) {
  std::istringstream a(cpu), b(gpu);
  std::string wa, wb;
  size_t words = 0;
  double largest = 0;
  while (a >> wa) {
    if (!(b >> wb)) {
      ADD_FAILURE() << "the GPU file ends after " << words << " numbers";
      return largest;
    }
    ++words;
    if (wa == wb) continue;
    const double x = std::stod(wa), y = std::stod(wb);
    largest = std::fmax(largest, std::fabs(x - y) / std::fmax(std::fabs(x), std::fabs(y)));
  }
  EXPECT_FALSE(static_cast<bool>(b >> wb)) << "the GPU file has more numbers";
  EXPECT_GT(words, 0u);
  return largest;
}

// The run's measurements written both ways over `steps` steps: by the CPU
// writers in the run driver's order of half steps and sides, and by the
// kernels into the pinned buffer, each record's GPU file named "gpu_" and
// its name. Answers the GPU files' paths (empty on a failure).
std::vector<std::string> MeasureBothWays(pairedrun& run, int32_t steps) {
  simmodeldata& model = run.files.model;
  gpumodule module;  // a registry entry of its own, freed before the session ends
  if (!module.Load(ModulePath(ORVANE_DIMS).c_str())) {
    ADD_FAILURE() << "no module";
    return {};
  }
  const measurekernels kernels = LoadMeasureKernels(module);
  EXPECT_TRUE(kernels.complete);
  std::vector<gpumeasure> measures(static_cast<size_t>(model.nmeasures));
  std::vector<std::string> gpufiles;
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    SetupGpuMeasurement(measures[i], model.measures[i], run.grid(), kernels);
    gpufiles.push_back(run.files.dir.File(std::string("gpu_") + model.measures[i].measurename.c_str()));
    measures[i].file = std::fopen(gpufiles.back().c_str(), "wb");
  }
  measurebuffer buffer;
  std::string failure;
  EXPECT_TRUE(buffer.Allocate(0x100000, failure)) << failure;

  bool launched = true;
  for (int32_t step = 1; step <= steps && launched; ++step) {
    // CPU: the run driver's order of half steps and measurement sides.
    const float time = run.grid().time;
    {
      const flushdenormals ftz;
      run.grid().step += 1;
      WriteStepEMeasurements(model);
      RunHfromE(WholeGrid(run.grid(), &run.plan));
      WriteStepHMeasurements(model);
      RunEfromH(WholeGrid(run.grid(), &run.plan));
      run.grid().time += run.grid().tpitch;
    }
    // GPU: E side, H half step, H side, E half step, then the entries.
    for (int32_t i = 0; i < model.nmeasures; ++i)
      if (MeasureDue(model.measures[i], step)) launched = launched && LaunchMeasureE(measures[i], buffer, run.device, time) == 0;
    launched = launched && LaunchUpdate(run.hkernel, run.device, time) == CUDA_SUCCESS;
    launched = launched && cuCtxSynchronize() == CUDA_SUCCESS;
    for (int32_t i = 0; i < model.nmeasures; ++i)
      if (MeasureDue(model.measures[i], step)) launched = launched && LaunchMeasureH(measures[i], buffer, run.device) == 0;
    launched = launched && LaunchUpdate(run.ekernel, run.device, time) == CUDA_SUCCESS;
    launched = launched && cuCtxSynchronize() == CUDA_SUCCESS;
    buffer.Flush();
  }
  EXPECT_TRUE(launched) << "a launch failed";
  buffer.Free();
  EXPECT_EQ(CloseMeasureFiles(model), 0);
  for (gpumeasure& m : measures) std::fclose(m.file);
  return gpufiles;
}

// The largest magnitude of a text file's numbers after the first of each
// line (the time).
double LargestSum(const std::string& text) {
  std::istringstream lines(text);
  std::string line, word;
  double largest = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    words >> word;
    while (words >> word) largest = std::fmax(largest, std::fabs(std::stod(word)));
  }
  return largest;
}

std::string CpuFile(pairedrun& run, const simmeasure& m) {
  return ReadFile(run.files.dir.File(std::string("simulation_") + m.measurename.c_str() + ".txt"));
}

// The run's measurements over `steps` steps give the same files both ways,
// byte for byte; the sums also as numbers, so that a failure shows by how much.
void ExpectSameFiles(pairedrun& run, int32_t steps) {
  const simmodeldata& model = run.files.model;
  const std::vector<std::string> gpufiles = MeasureBothWays(run, steps);
  ASSERT_EQ(gpufiles.size(), static_cast<size_t>(model.nmeasures));
  for (int32_t i = 0; i < model.nmeasures; ++i) {
    const simmeasure& m = model.measures[i];
    SCOPED_TRACE(m.measurename.c_str());
    const std::string cpu = CpuFile(run, m);
    const std::string gpu = ReadFile(gpufiles[i]);
    ASSERT_FALSE(cpu.empty());
    EXPECT_TRUE(cpu == gpu) << cpu.size() << " bytes against " << gpu.size();
    if (m.typecode == MEASURE_MEAN || m.typecode == MEASURE_MEANSQUARE) {
      EXPECT_EQ(LargestRelativeDifference(cpu, gpu), 0.0);
      EXPECT_GT(LargestSum(cpu), 0.0) << "no field reached the zone";
    }
  }
}

// Every type of measurement over every kind of zone: the GPU files are the
// CPU writers' byte for byte, sums included (both add the points in the
// device's groups, in the same order).
TEST(GpuMeasurements, FilesAgreeWithTheCpuWriters) {
  const std::string z = k3D ? "1" : "0";
  const std::string z3 = k3D ? "0;0;3" : "0;0;0";
  fixture f{"measured", 24, 22, 6, "material vacuum 1 0 1 0\nmaterial glass 2 0 1 0\n",
            "parallelogram vacuum\nparallelogram glass 0;12;0 23;0;0 0;5;0 0;0;5\n",
            "PML 1 1 3\nPML_direction y\nperiodic_direction x\nperiodic_direction z\n",
            Wave("0;1;0", "0;0;1", "0;6;0", "23;0;0", k3D ? "0;0;5" : "0;0;0")};
  f.measurements = "measure point mean 1 4;8;" + z + "\n" +
                   "measure line mean 2 1;9;" + z + " 10;0;0\n" +
                   "measure diagonal mean 1 2;2;" + z + " 2;2;0\n" +
                   "measure surface meansquare 1 1;1;" + z + " 20;0;0 0;18;0\n" +
                   "measure volume mean 3 1;1;0 20;0;0 0;18;0 " + z3 + "\n" +
                   "measure noaxis1 meansquare 1 3;3;" + z + " 0;0;0 0;5;0\n" +
                   "measure text dump 2 2;3;" + z + " 4;0;0 0;3;0\n" +
                   "measure raw binary_dump 1 1;2;" + z + " 6;0;0\n" +
                   "measure whole\n";
  pairedrun run(f);
  ASSERT_TRUE(run.ready);
  ASSERT_EQ(run.files.model.nmeasures, 9);
  ExpectSameFiles(run, 24);
}

// Lines long enough for several groups of 256 points, the last one short.
TEST(GpuMeasurements, SumsAlongLinesOfSeveralGroups) {
  const std::string z = k3D ? "1" : "0";
  fixture f{"long lines", 600, 6, 3, "material vacuum 1 0 1 0\nmaterial glass 2 0 1 0\n",
            "parallelogram vacuum\nparallelogram glass 300;0;0 200;0;0 0;5;0 0;0;2\n", "periodic_direction x\n",
            Wave("0;1;0", "0;0;1", "0;1;0", "599;0;0", k3D ? "0;0;2" : "0;0;0")};
  f.measurements = "measure along meansquare 1 0;3;" + z + " 599;0;0\n" +
                   "measure slanted mean 1 0;0;" + z + " 599;5;0\n" +
                   "measure strip meansquare 2 0;1;0 599;0;0 0;3;0\n";
  pairedrun run(f);
  ASSERT_TRUE(run.ready);
  ExpectSameFiles(run, 40);
}

// Sums over a whole 40^3 grid, with absorbing layers 8 nodes deep on every
// face and a ceramic block in a pulse: 64000 points a side, where adding
// them one after another in single precision strayed from the device's
// grouped sums by up to 7e-5 relative.
TEST(GpuMeasurements, WholeGridSumsOfALargeGridAreTheCpuWritersBits) {
  fixture f{"ceramic block", 40, 40, 40, "material air 1 0 1 0\nmaterial ceramic 6 0 1 0\n",
            std::string("parallelogram air\nparallelogram ceramic 22;14;") + (k3D ? "14" : "0") +
                " 10;0;0 0;12;0 0;0;" + (k3D ? "12" : "0") + "\n",
            std::string("PML 1 1 8\nPML_direction x\nPML_direction y\n") + (k3D ? "PML_direction z\n" : ""),
            Wave("1;0;0", "0;0;1", k3D ? "12;12;12" : "12;12;0", "0;16;0", k3D ? "0;0;16" : "0;0;0")};
  f.measurements = std::string("measure energy meansquare 1\n") +
                   "measure volume meansquare 2 0.5;0.5;0.5 39;0;0 0;39;0 0;0;" + (k3D ? "39" : "0") + "\n" +
                   "measure fields mean 3\n" +
                   "measure diagonal meansquare 1 0;0;0 39;39;0\n";
  pairedrun run(f);
  ASSERT_TRUE(run.ready);
  ExpectSameFiles(run, 90);
  // The pulse has reached the block and the layers: the last line's mean of
  // |E|^2 over the grid is far from zero.
  const std::string energy = CpuFile(run, run.files.model.measures[0]);
  std::istringstream last(energy.substr(energy.rfind('\n', energy.size() - 2) + 1));
  double time = 0, e2 = 0;
  last >> time >> e2;
  EXPECT_GT(e2, 1e-4) << energy.substr(energy.size() - 200);
}

// A record by hand: type, origin and three axes.
std::unique_ptr<simmeasure> Record(uint8_t type, vect3r origin, vect3r a1, vect3r a2 = {}, vect3r a3 = {}) {
  auto m = std::make_unique<simmeasure>();
  m->typecode = type;
  SetMeasureVector(m->origin, origin);
  SetMeasureVector(m->axis1, a1);
  SetMeasureVector(m->axis2, a2);
  SetMeasureVector(m->axis3, a3);
  return m;
}

TEST(GpuMeasurements, EntrySizesAndLaunchGroups) {
  simgrid g{};
  g.nnodesx = 2000;
  g.nnodesy = 40;
  g.nnodesz = 1;
  const measurekernels none;
  struct sizecase {
    const char* what;
    std::unique_ptr<simmeasure> record;
    int64_t nvalues;
    bool line;
    uint32_t gridx;
  };
  sizecase cases[] = {
      {"a point mean: one group", Record(MEASURE_MEAN, {3, 3, 0}, {}), 7, true, 1},
      {"a mean over 1000 points: 4 groups", Record(MEASURE_MEAN, {0, 0, 0}, {999, 0, 0}), 25, true, 4},
      {"a 20 x 20 dump: 1200 values a side", Record(MEASURE_DUMP, {1, 1, 0}, {19, 0, 0}, {0, 19, 0}), 2401, false, 1},
      {"empty first axis: a surface", Record(MEASURE_MEANSQUARE, {1, 1, 0}, {}, {0, 30, 0}), 5, false, 1},
      {"an image takes nothing", Record(MEASURE_IMAGE, {0, 0, 0}, {5, 5, 0}), 0, false, 0},
  };
  for (sizecase& c : cases) {
    SCOPED_TRACE(c.what);
    gpumeasure m;
    EXPECT_EQ(SetupGpuMeasurement(m, *c.record, g, none), c.nvalues);
    if (c.nvalues == 0) continue;
    EXPECT_EQ(m.line, c.line);
    EXPECT_EQ(m.gridx, c.gridx);
  }
}

// A zone whose entry no buffer could hold (the compiler lets a vector run
// far past the grid, since the walk stops at the grid's edge) is sized
// without a table per point: it is refused at its first step, and never
// costs memory by its point count nor overflows the count.
TEST(GpuMeasurements, ZonesNoBufferCanHoldAreSizedNotWalked) {
  simgrid g{};
  g.nnodesx = g.nnodesy = 10;
  g.nnodesz = 10;
  const measurekernels none;
  const vect3r o{0.5f, 0.5f, 0.5f};
  struct hugecase {
    const char* what;
    std::unique_ptr<simmeasure> record;
  };
  hugecase cases[] = {
      {"a dump over 1e9 x 1001 x 1001 points", Record(MEASURE_DUMP, o, {1e9f, 0, 0}, {0, 1000, 0}, {0, 0, 1000})},
      {"a binary dump along a line of 1e30", Record(MEASURE_BINARY_DUMP, o, {1e30f, 0, 0})},
      {"counts whose product passes 64 bits", Record(MEASURE_BINARY_DUMP, o, {1e30f, 0, 0}, {0, 1e30f, 0}, {0, 0, 1e30f})},
      {"a mean over 1e9 x 1001 x 1001 points", Record(MEASURE_MEAN, o, {1e9f, 0, 0}, {0, 1000, 0}, {0, 0, 1000})},
  };
  for (hugecase& c : cases) {
    SCOPED_TRACE(c.what);
    gpumeasure m;
    EXPECT_GT(SetupGpuMeasurement(m, *c.record, g, none), measurebuffer::kMaxValues);
    EXPECT_TRUE(m.reached.empty());
  }
}

TEST(GpuMeasurements, BufferNeverHoldsMoreThanItsCapacity) {
  standinsession session;
  measurebuffer buffer;
  std::string failure;
  EXPECT_FALSE(buffer.Allocate(-5, failure));
  EXPECT_FALSE(buffer.Allocate(measurebuffer::kMaxValues + 1, failure));
  ASSERT_TRUE(buffer.Allocate(0, failure));  // capacity 0: no buffer
  gpumeasure m;
  m.nvalues = 7;
  m.typecode = MEASURE_MEAN;
  EXPECT_FALSE(buffer.Reserve(m));
  EXPECT_EQ(m.entry, -1);

  ASSERT_TRUE(buffer.Allocate(20, failure)) << failure;
  gpumeasure big;
  big.nvalues = 21;  // larger than the whole buffer: refused, nothing written
  EXPECT_FALSE(buffer.Reserve(big));
  gpumeasure a, b, c;
  a.nvalues = b.nvalues = c.nvalues = 8;
  EXPECT_TRUE(buffer.Reserve(a));
  EXPECT_TRUE(buffer.Reserve(b));
  EXPECT_FALSE(buffer.Reserve(b));  // already pending
  EXPECT_EQ(buffer.used, 16);
  // Would pass the capacity: refused, and the step's pending entries, whose
  // H side is still to come, are not written early.
  EXPECT_FALSE(buffer.Reserve(c));
  EXPECT_EQ(a.entry, 0);
  EXPECT_EQ(b.entry, 8);
  EXPECT_EQ(c.entry, -1);
  EXPECT_EQ(buffer.used, 16);
  buffer.Flush();
  EXPECT_TRUE(buffer.Reserve(c));  // the next step has the whole buffer again
  EXPECT_EQ(c.entry, 0);
  buffer.Free();
  EXPECT_EQ(standin::LivePinnedAllocations(), 0u);

  // A failing allocation leaves no buffer.
  standin::InjectFailure("cuMemHostAlloc", 0, CUDA_ERROR_OUT_OF_MEMORY);
  EXPECT_FALSE(buffer.Allocate(100, failure));
  EXPECT_EQ(buffer.host, nullptr);
}

}  // namespace
