// The GPU path (upload, then the update kernels through the driver) against
// the CPU solver: after N steps every E and H value is the same bit pattern,
// for grids that cover every node kind; with the stand-in counting the memory
// segments of its warps as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fieldrender.h"
#include "pairedrun.h"
#include "standincontrol.h"

namespace {

using namespace pairedruns;

std::vector<fixture> Fixtures() {
  const std::string vacuum = "material vacuum 1 0 1 0\n";
  const std::string z = k3D ? "9" : "0";
  std::vector<fixture> f;
  // Constant nodes inside, wrap-around (face) nodes on every outer face.
  f.push_back({"periodic vacuum", 12, 14, 10, vacuum, "parallelogram vacuum\n",
               "periodic_direction x\nperiodic_direction y\nperiodic_direction z\n",
               Wave("0;1;0", "0;0;1", "0;5;0", "11;0;0", ("0;0;" + z).c_str())});
  // Lossy dielectric and magnetic blocks over void, a source on vacuum and
  // on the lossy medium.
  f.push_back({"lossy media and void", 14, 12, 10,
               vacuum + "material lossy 2.5 0.02 1.5 30\n",
               "parallelogram vacuum 0;0;0 13;0;0 0;7;0 0;0;" + z + "\nparallelogram lossy 2;4;0 8;0;0 0;5;0 0;0;" +
                   z + "\n",
               "", Wave("1;1;0", "0;0;1", "3;2;0", "0;8;0", ("0;0;" + z).c_str())});
  // Arbitrary materials of the four kinds: no poles, permittivity poles,
  // permeability poles, both; one with more poles than a node update keeps.
  {
    std::string m = vacuum + "arbitrary_material plain 0 0 2 1.5 0.01 5\n";
    m += std::string("arbitrary_material eps 1 0 2 1 0\n") + kPole;
    m += std::string("arbitrary_material mu 0 1 1.5 1 0\n") + kPole;
    m += std::string("arbitrary_material both 1 1 2 1\n") + kPole + kPole;
    m += "arbitrary_material many 10 0 3 1 0\n";
    for (int i = 0; i < 10; ++i) m += kPole;
    std::string g = "parallelogram vacuum\n";
    const char* names[] = {"plain", "eps", "mu", "both", "many"};
    for (int i = 0; i < 5; ++i)
      g += std::string("parallelogram ") + names[i] + " 0;" + std::to_string(4 + 3 * i) + ";0 11;0;0 0;2;0 0;0;" +
           z + "\n";
    // A source surface across the dispersive slabs: sources on every base.
    f.push_back({"dispersive kinds", 12, 22, 8, m, g, "periodic_direction x\nperiodic_direction z\n",
                 Wave("1;0;0", "0;0;1", "5;0;0", "0;21;0", ("0;0;" + (k3D ? std::string("7") : "0")).c_str())});
  }
  // Absorbing layers on every face: PML nodes, face nodes, edges and
  // corners; the source crosses the layers, so it also sits on PML bases.
  f.push_back({"PML on every face", 16, 18, 14, vacuum, "parallelogram vacuum\n",
               std::string("PML 1 1 3\nPML_direction x\nPML_direction y\n") + (k3D ? "PML_direction z\n" : ""),
               Wave("0;1;0", "1;0;0", "0;8;0", "15;0;0", ("0;0;" + std::string(k3D ? "13" : "0")).c_str())});
  // Layers in a dielectric with a dispersive slab, one side only.
  f.push_back({"PML in a medium, one face", 10, 20, 6,
               "material glass 2.25 0 1 0\narbitrary_material eps 1 0 2 1 0\n" + std::string(kPole),
               "parallelogram glass\nparallelogram eps 0;12;0 9;0;0 0;3;0 0;0;" + std::string(k3D ? "5" : "0") + "\n",
               "PML 2.25 1 4\nPML_direction up\nperiodic_direction x\n",
               Wave("0;1;0", "0;0;1", "0;6;0", "9;0;0", ("0;0;" + std::string(k3D ? "5" : "0")).c_str())});
  // A carrier without an envelope put far along its direction: its table
  // reaches well before the run's start as timed at the origin, and the
  // device samples the same widened table.
  f.push_back({"a carrier far along k", 12, 40, 6, vacuum, "parallelogram vacuum\n",
               "periodic_direction x\nperiodic_direction y\nperiodic_direction z\n",
               "make wave 0;1;0 0;0;1 1.88e11 0\nput wave 0;30;0 11;0;0 0;0;" + std::string(k3D ? "5" : "0") + "\n"});
  return f;
}

// The E and H planes of a grid as one array each.
struct fieldcopy {
  std::vector<float> e, h;
};

fieldcopy CopyOfHost(const simgrid& g) {
  fieldcopy c;
  const size_t n = static_cast<size_t>(PlaneNodeCount(g)) * 3;
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    c.e.insert(c.e.end(), g.efield[z], g.efield[z] + n);
    c.h.insert(c.h.end(), g.hfield[z], g.hfield[z] + n);
  }
  return c;
}

fieldcopy CopyOfDevice(const devicegrid& device, const simgrid& shape) {
  fieldcopy c;
  const size_t n = static_cast<size_t>(PlaneNodeCount(shape)) * 3;
  c.e.assign(n * shape.nnodesz, 0.0f);
  c.h.assign(n * shape.nnodesz, 0.0f);
  std::vector<float*> eplanes, hplanes;
  for (int32_t z = 0; z < shape.nnodesz; ++z) {
    eplanes.push_back(c.e.data() + n * z);
    hplanes.push_back(c.h.data() + n * z);
  }
  simgrid target = shape;
  target.efield = eplanes.data();
  target.hfield = hplanes.data();
  EXPECT_TRUE(DownloadFields(device, target));
  return c;
}

// Index of the first value whose bits differ, or -1.
int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int64_t>(i);
  return -1;
}

double MaxMagnitude(const std::vector<float>& v) {
  double m = 0;
  for (float x : v) m = std::fmax(m, std::fabs(x));
  return m;
}

// Node kinds of a grid, and the base kinds of its source nodes.
void CollectKinds(const simgrid& g, std::set<int32_t>& kinds, std::set<int32_t>& bases) {
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
      const int32_t code = g.nodes[z][i].nodecode;
      kinds.insert(NodeKind(code));
      if (NodeKind(code) == NODEKIND_SOURCE) bases.insert(NodeKind(g.sources[NodeIndex(code)].basecode));
    }
}

TEST(GpuEquivalence, FieldsAfterEveryStepMatchTheCpuSolverBitForBit) {
  constexpr int32_t kSteps = 60;
  std::set<int32_t> kinds, bases;
  for (const fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    pairedrun run(f);
    ASSERT_TRUE(run.ready);
    CollectKinds(run.grid(), kinds, bases);
    for (int32_t step = 1; step <= kSteps; ++step) {
      run.Step();
      if (step % 20 != 0) continue;
      const fieldcopy cpu = CopyOfHost(run.grid()), gpu = CopyOfDevice(run.device, run.grid());
      EXPECT_EQ(FirstDifference(cpu.e, gpu.e), -1) << "E differs after step " << step;
      EXPECT_EQ(FirstDifference(cpu.h, gpu.h), -1) << "H differs after step " << step;
      if (step == kSteps) {
        EXPECT_GT(MaxMagnitude(cpu.e), 1e-3) << "the source has not reached the grid";
      }
    }
  }
  // The fixtures cover every node kind the compiler makes, and sources on
  // constant (which the compiler gives the wrap-around stencil), dispersive
  // and PML bases.
  for (int32_t kind : {NODEKIND_CONSTANT, NODEKIND_CONSTANT_FACE, NODEKIND_VOID, NODEKIND_ARBITRARY,
                       NODEKIND_ARBITRARY_EPS, NODEKIND_ARBITRARY_MU, NODEKIND_ARBITRARY_BOTH, NODEKIND_PML,
                       NODEKIND_PML_E_ONLY, NODEKIND_PML_H_ONLY, NODEKIND_PML_NONE, NODEKIND_SOURCE})
    EXPECT_TRUE(kinds.count(kind)) << "no node of kind " << kind;
  for (int32_t kind : {NODEKIND_CONSTANT_FACE, NODEKIND_ARBITRARY, NODEKIND_ARBITRARY_EPS, NODEKIND_ARBITRARY_MU,
                       NODEKIND_ARBITRARY_BOTH, NODEKIND_PML})
    EXPECT_TRUE(bases.count(kind)) << "no source on kind " << kind;
}

// Every draw kernel gives the clamped CPU renderer's picture of the same
// plane, pixel for pixel, over media, void and absorbing layers, and writes
// nothing past it: grids of less than a tile, of whole tiles along x, and of
// several tiles each way with a part tile at each end. A draw without a
// pixel buffer launches nothing.
TEST(GpuEquivalence, DrawKernelsGiveTheClampedRenderersPixels) {
  std::vector<fixture> fixtures = Fixtures();
  fixtures[4].nx = 35;
  fixtures[4].ny = 37;
  constexpr size_t kGuard = 64;  // pixels before and past the picture that must stay as they were
  constexpr uint32_t kUnwritten = 0xdeadbeef;
  for (size_t which : {size_t{1}, size_t{3}, size_t{4}}) {
    const fixture& f = fixtures[which];
    SCOPED_TRACE(f.name);
    pairedrun run(f);
    ASSERT_TRUE(run.ready);
    for (int32_t step = 0; step < 40; ++step) run.Step();
    simgrid& g = run.grid();
    // A scale as wide as the largest field, so that pictures use many colours.
    g.colourmax = run.device.image.colourmax = static_cast<float>(MaxMagnitude(CopyOfHost(g).e));
    ASSERT_EQ(cuMemcpyHtoD(run.device.record, &run.device.image, sizeof(simgrid)), CUDA_SUCCESS);
    const size_t count = static_cast<size_t>(PlaneNodeCount(g));
    CUdeviceptr guarded = 0;
    ASSERT_EQ(cuMemAlloc(&guarded, (kGuard + count + kGuard) * 4), CUDA_SUCCESS);
    const CUdeviceptr pixels = guarded + kGuard * 4;
    const int32_t z = g.nnodesz / 2;
    for (uint8_t mode = 1; mode <= 7; ++mode) {
      SCOPED_TRACE(static_cast<int>(mode));
      std::vector<uint32_t> cpu(count, 0), gpu(kGuard + count + kGuard, kUnwritten);
      ASSERT_EQ(cuMemcpyHtoD(guarded, gpu.data(), gpu.size() * 4), CUDA_SUCCESS);
      kimage picture;
      picture.width = static_cast<uint16_t>(g.nnodesx);
      picture.height = static_cast<uint16_t>(g.nnodesy);
      picture.pixels = cpu.data();
      DrawPlane<vectorcolours::clamped>(mode, -1, g, z, picture, 0, 0, -1);
      picture.pixels = nullptr;
      CUfunction kernel = run.session.Function(kernelname::kDraw[mode - 1]);
      ASSERT_EQ(LaunchDraw(kernel, run.device, pixels, z), CUDA_SUCCESS);
      ASSERT_EQ(cuMemcpyDtoH(gpu.data(), guarded, gpu.size() * 4), CUDA_SUCCESS);
      EXPECT_TRUE(std::equal(cpu.begin(), cpu.end(), gpu.begin() + kGuard));
      EXPECT_EQ(std::count(gpu.begin(), gpu.end(), kUnwritten), 2 * kGuard);
      EXPECT_GT(std::set<uint32_t>(cpu.begin(), cpu.end()).size(), 2u) << "a picture of one or two colours";
      const size_t launches = standin::LaunchCount();
      EXPECT_EQ(LaunchDraw(kernel, run.device, 0, z), CUDA_ERROR_INVALID_VALUE);
      EXPECT_EQ(standin::LaunchCount(), launches);
    }
    EXPECT_EQ(cuMemFree(guarded), CUDA_SUCCESS);
  }
}

// With the stand-in counting warp segments, launches run the traced kernel
// form one block after another: the fields keep the CPU's bits, the update
// kernels use at least 80 % of the 32-byte segments their warps touch (the 32
// threads of a warp walk y, the fastest axis of the planes; warps walking x
// used about 55 %), and so do the draw kernels, which read along y and write
// rows of pixels along x through a tile in shared memory (a warp reading and
// writing 8 x 4 nodes used 69 % for E, 53 % for the energies, reading each
// node's code from its 16-byte node). Several tiles each way of a dielectric
// with a dispersive slab, absorbing layers on one face, face nodes and a
// source.
TEST(GpuWarpSegments, UpdateAndDrawKernelsUseMostOfTheSegmentsTheirWarpsTouch) {
  fixture f = Fixtures()[4];
  f.nx = k3D ? 48 : 64;
  f.ny = k3D ? 80 : 128;
  f.nz = 8;
  standin::SetKernelStats(true);
  pairedrun run(f);
  ASSERT_TRUE(run.ready);
  for (int32_t step = 0; step < 24; ++step) run.Step();
  const fieldcopy cpu = CopyOfHost(run.grid()), gpu = CopyOfDevice(run.device, run.grid());
  EXPECT_EQ(FirstDifference(cpu.e, gpu.e), -1);
  EXPECT_EQ(FirstDifference(cpu.h, gpu.h), -1);
  EXPECT_GT(MaxMagnitude(cpu.e), 1e-3) << "the source has not reached the grid";
  CUdeviceptr pixels = 0;
  ASSERT_EQ(cuMemAlloc(&pixels, static_cast<size_t>(PlaneNodeCount(run.grid())) * 4), CUDA_SUCCESS);
  for (const char* draw : kernelname::kDraw)
    ASSERT_EQ(LaunchDraw(run.session.Function(draw), run.device, pixels, run.grid().nnodesz / 2), CUDA_SUCCESS);
  EXPECT_EQ(cuMemFree(pixels), CUDA_SUCCESS);
  const std::vector<standin::kernelstats> stats = standin::KernelStats();
  const std::string report = standin::KernelStatsReport();
  standin::SetKernelStats(false);

  // Each kernel launched has its counts and its line of the report.
  auto counts = [&](const char* name, size_t launches) {
    auto it = std::find_if(stats.begin(), stats.end(), [&](const auto& k) { return k.name == name; });
    if (it == stats.end()) {
      ADD_FAILURE() << "no counts of " << name;
      return standin::kernelstats{};
    }
    EXPECT_EQ(it->launches, launches) << name;
    EXPECT_GT(it->touched, 0u) << name;
    EXPECT_LE(it->fewest, it->touched) << name;
    // Every segment the pooled count holds was touched by some instruction,
    // and every byte used by one: per instruction there are at least as many.
    EXPECT_GE(it->instructiontouched, it->touched) << name;
    EXPECT_GE(it->instructionfewest, it->fewest) << name;
    EXPECT_LE(it->instructionfewest, it->instructiontouched) << name;
    const uint64_t percent = it->touched ? it->fewest * 100 / it->touched : 0;
    const uint64_t perinstruction =
        it->instructiontouched ? it->instructionfewest * 100 / it->instructiontouched : 0;
    const std::string line = std::string("stand-in kernel ") + name + " launches " + std::to_string(launches) +
                             " efficiency " + std::to_string(percent) +
                             "% pooled over each warp's block (behind a cache that keeps a warp's lines), " +
                             std::to_string(perinstruction) + "% per instruction\n";
    EXPECT_NE(report.find(line), std::string::npos) << report;
    return *it;
  };
  // Per instruction the update kernels use fewer of the segments they touch:
  // the threads of a warp read one component of 32 nodes 12 bytes apart.
  for (const char* update : {kernelname::kRunIterationHfromE, kernelname::kRunIterationEfromH}) {
    const standin::kernelstats k = counts(update, 24);
    EXPECT_GE(k.fewest * 100, k.touched * 80) << report;
    EXPECT_LT(k.instructionfewest * k.touched, k.fewest * k.instructiontouched) << report;
  }
  for (const char* draw : kernelname::kDraw) {
    const standin::kernelstats k = counts(draw, 1);
    EXPECT_GE(k.fewest * 100, k.touched * 80) << draw << "\n" << report;
  }
}

// A run with ORVANE_STANDIN_STATS=1 prints the counts of every kernel it
// launched to standard error when it exits.
TEST(GpuWarpSegments, RunWithTheEnvironmentSwitchPrintsTheCountsAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ORVANE_STANDIN_STATS", "1", 1);
        pairedrun run(Fixtures()[0]);
        if (run.ready) run.Step();
        std::exit(run.ready ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "stand-in kernel _Z18RunIterationEfromHPK7simgridf launches 1 efficiency [0-9]+% pooled over each "
      "warp's block \\(behind a cache that keeps a warp's lines\\), [0-9]+% per instruction\n"
      "stand-in kernel _Z18RunIterationHfromEPK7simgridf launches 1 efficiency [0-9]+% pooled over each "
      "warp's block \\(behind a cache that keeps a warp's lines\\), [0-9]+% per instruction\n");
}

}  // namespace
