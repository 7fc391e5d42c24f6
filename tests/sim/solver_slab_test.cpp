// Slabs of the half steps over the worker pool, and the equality of the
// results whatever the number of workers and the walk through the nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "rowkernels.h"
#include "solvertestgrid.h"
#include "nodedispatch.h"

namespace {

constexpr int32_t kDims = ORVANE_DIMS;

TEST(SlabSplit, BalancedSlabsThickerOnesLast) {
  struct row {
    int32_t workers, nx, nz;
    std::vector<int32_t> first, size;  // along the cut axis
    bool alongz;
  };
  std::vector<row> table = {
      {1, 7, 5, {0}, {kDims == 3 ? 5 : 7}, kDims == 3},
      {4, 10, 1, {0, 2, 4, 7}, {2, 2, 3, 3}, false},
      {4, 2, 1, {0, 0, 0, 1}, {0, 0, 1, 1}, false},
  };
  if (kDims == 3) {
    table.push_back({3, 4, 10, {0, 3, 6}, {3, 3, 4}, true});
    table.push_back({7, 4, 13, {0, 1, 3, 5, 7, 9, 11}, {1, 2, 2, 2, 2, 2, 2}, true});
    table.push_back({8, 13, 7, {0, 1, 2, 3, 5, 7, 9, 11}, {1, 1, 1, 2, 2, 2, 2, 2}, false});
  } else {
    table.push_back({7, 13, 1, {0, 1, 3, 5, 7, 9, 11}, {1, 2, 2, 2, 2, 2, 2}, false});
  }
  for (const row& r : table) {
    SCOPED_TRACE(testing::Message() << r.workers << " workers, " << r.nx << " x " << r.nz);
    solvertestgrid hg(r.nx, 3, r.nz);
    std::vector<slabtask> slabs(r.workers);
    SplitSlabs(hg.g, r.workers, slabs.data());
    for (int32_t i = 0; i < r.workers; ++i) {
      const slabtask& s = slabs[i];
      EXPECT_EQ(s.grid, &hg.g);
      EXPECT_EQ(s.y0, 0);
      EXPECT_EQ(s.ny, 3);
      EXPECT_EQ(r.alongz ? s.z0 : s.x0, r.first[i]) << i;
      EXPECT_EQ(r.alongz ? s.nz : s.nx, r.size[i]) << i;
      EXPECT_EQ(r.alongz ? s.x0 : s.z0, 0);
      EXPECT_EQ(r.alongz ? s.nx : s.nz, r.alongz ? r.nx : hg.g.nnodesz);
    }
  }
}

// With a plan, the slabs share the work of a step rather than its planes:
// along the cut axis (z, or x in 2D) of 12 nodes, the first `painted` are
// vacuum and the rest void (no work), so the slabs over the painted part
// are thin and the last one holds the void; each slab keeps at least one
// node, and a grid without work is cut by counts as without a plan.
TEST(SlabSplit, PlannedSlabsShareTheWork) {
  struct row {
    int32_t workers, painted;
    std::vector<int32_t> first;  // along the cut axis; the last slab ends at 12
  };
  const std::vector<row> table = {
      {3, 6, {0, 2, 4}},
      {4, 1, {0, 1, 2, 3}},  // all work in one plane: one node each but the last
      {2, 12, {0, 6}},
      {3, 0, {0, 4, 8}},     // no work: equal counts
  };
  for (const row& r : table) {
    SCOPED_TRACE(testing::Message() << r.workers << " workers, " << r.painted << " painted");
    const bool alongz = kDims == 3;
    solvertestgrid hg(alongz ? 3 : 12, 4, alongz ? 12 : 1);
    const int32_t vacuum = hg.AddMaterial(1.0);
    for (int32_t z = 0; z < hg.g.nnodesz; ++z)
      for (int32_t x = 0; x < hg.g.nnodesx; ++x)
        for (int32_t y = 0; y < hg.g.nnodesy; ++y)
          if ((alongz ? z : x) < r.painted) hg.PaintConstant(x, y, z, vacuum);
    solverplan plan;
    BuildSolverPlan(hg.g, plan);
    std::vector<slabtask> slabs(r.workers);
    SplitSlabs(hg.g, r.workers, slabs.data(), &plan);
    for (int32_t i = 0; i < r.workers; ++i) {
      const slabtask& s = slabs[i];
      const int32_t end = i + 1 < r.workers ? r.first[i + 1] : 12;
      EXPECT_EQ(s.plan, &plan);
      EXPECT_EQ(alongz ? s.z0 : s.x0, r.first[i]) << i;
      EXPECT_EQ(alongz ? s.nz : s.nx, end - r.first[i]) << i;
      EXPECT_EQ(alongz ? s.nx : s.nz, alongz ? hg.g.nnodesx : hg.g.nnodesz);
      EXPECT_EQ(s.ny, hg.g.nnodesy);
    }
  }
}

// A grid with every kind of node: constant materials inside and on the faces,
// void, pole-free and dispersive arbitrary materials, PML regions (one with
// split memory that is not consecutive along y), source nodes over constant,
// PML and dispersive bases.
void FillMixedGrid(solvertestgrid& hg, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t nx = hg.g.nnodesx, ny = hg.g.nnodesy, nz = hg.g.nnodesz;
  const int32_t vacuum = hg.AddMaterial(1.0);
  const int32_t glass = hg.AddMaterial(2.25, 0.05, 1.0, 0.0);
  const int32_t ferrite = hg.AddMaterial(1.5, 0.0, 3.0, 50.0);
  const int32_t plain = hg.AddArbitrary(2.0, 1.2, 0.01, 10.0, {}, {});
  const int32_t lorentz = hg.AddArbitrary(2.0, 1.0, 0, 0, {{-1e9, 6e10, 4e9, 1e9}, {-3e8, 0, 2e9, 0}}, {});
  const int32_t magnetic = hg.AddArbitrary(1.5, 1.3, 0, 0, {}, {{-2e9, 3e10, 1e9, 5e8}});
  const int32_t both = hg.AddArbitrary(2.5, 1.1, 0, 0, {{-1e9, 1e10, 1e9, 0}}, {{-1e9, 2e10, 3e8, 1e8}});
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x < nx; ++x)
      for (int32_t y = 0; y < ny; ++y) {
        // Stretches of one material along y with occasional other nodes.
        const int32_t band = (x / 3 + y / 5 + z) % 4;
        hg.PaintConstant(x, y, z, band == 0 ? vacuum : band == 1 ? glass : band == 2 ? ferrite : vacuum);
        const uint32_t roll = rng() % 100;
        if (roll < 3) hg.Node(x, y, z) = gridnode{0x40000, nullptr};
        else if (roll < 6) hg.PaintArbitrary(x, y, z, plain);
        else if (roll < 9) hg.PaintArbitrary(x, y, z, lorentz);
        else if (roll < 11) hg.PaintArbitrary(x, y, z, magnetic);
        else if (roll < 13) hg.PaintArbitrary(x, y, z, both);
        else if (roll < 14) hg.PaintConstant(x, y, z, glass, 2);
        else if (roll < 15) hg.PaintConstant(x, y, z, glass, 3);
      }
  // PML slabs on the x faces, along y on one side, the outer layers with the
  // face kinds.
  const int32_t z1 = nz - 1;
  const int32_t left = hg.AddPml(2, 0, 0, ny - 1, 0, z1, true, false, false);
  const int32_t right = hg.AddPml(nx - 3, nx - 1, 0, ny - 1, 0, z1, true, false, false, 2.0, 1.5);
  const int32_t down = hg.AddPml(3, nx - 4, 2, 0, 0, z1, false, true, kDims == 3);
  hg.PaintPml(left);
  hg.PaintPml(right);
  hg.PaintPml(down);
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t y = 0; y < ny; ++y) {
      hg.Node(0, y, z).nodecode = 0x110000 + left;
      hg.Node(nx - 1, y, z).nodecode = 0x100000 + right;
    }
  hg.Node(0, 0, 0).nodecode = 0x120000 + left;
  // Region `down` takes its split memory backwards along y.
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 3; x <= nx - 4; ++x)
      for (int32_t y = 0; y <= 2; ++y) hg.Node(x, y, z).data = hg.Split(x, 2 - y, z);
  // A source plane across y = ny / 2 over whatever lies there.
  const float k[3] = {0, -1, 0}, ef[3] = {0, 0, 1}, n[3] = {0, 1, 0};
  const float w = 2e10f;
  std::map<int32_t, int32_t> slots;  // one slot per base code, as the placement makes them
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x < nx; ++x) {
      gridnode& node = hg.Node(x, ny / 2, z);
      if (node.nodecode == 0x40000) continue;
      int32_t base = node.nodecode;
      if ((base >> 16) == 0) base += 0x10000;
      if (!slots.count(base)) slots[base] = hg.AddSource(base, k, ef, n, w, w / 4, 2e-10f);
      hg.PaintSource(x, ny / 2, z, slots[base]);
    }
  hg.RandomFields(seed + 1);
}

// Long stretches of few materials, as real grids have them: two constant
// materials in bands of various lengths along y (some shorter than a vector
// block), PML slabs along y at both ends of every row whose outermost nodes
// keep one field, a PML layer on the low z face, a few source nodes.
void FillLongRuns(solvertestgrid& hg, uint32_t seed) {
  const int32_t nx = hg.g.nnodesx, ny = hg.g.nnodesy, nz = hg.g.nnodesz;
  const int32_t vacuum = hg.AddMaterial(1.0);
  const int32_t glass = hg.AddMaterial(2.25, 0.05, 1.1, 20.0);
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x < nx; ++x)
      for (int32_t y = 0; y < ny; ++y) {
        const int32_t edge = 3 + (x * 7 + z * 5) % 29;  // a band of glass from y = edge on
        hg.PaintConstant(x, y, z, y >= edge && y < edge + 2 + (x + z) % 40 ? glass : vacuum);
      }
  const int32_t z1 = nz - 1;
  const int32_t low = hg.AddPml(4, 0, 0, nx - 1, 0, z1, false, true, false);
  hg.pmls[low].startx = 0, hg.pmls[low].endx = nx - 1, hg.pmls[low].starty = 4, hg.pmls[low].endy = 0;
  const int32_t high = hg.AddPml(0, nx - 1, ny - 21, ny - 1, 0, z1, false, true, false, 1.5, 1.0);
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x < nx; ++x) {
      for (int32_t y = 0; y <= 4; ++y) hg.Node(x, y, z) = gridnode{0x90000 + low, hg.Split(x, y, z)};
      for (int32_t y = ny - 21; y < ny; ++y) hg.Node(x, y, z) = gridnode{0x90000 + high, hg.Split(x, y, z)};
      hg.Node(x, ny - 1, z).nodecode = 0x100000 + high;
      // The low face keeps E, as the outer faces do: the row's first node is
      // updated on the H side only.
      hg.Node(x, 0, z).nodecode = 0x110000 + low;
    }
  if (kDims == 3) {
    const int32_t back = hg.AddPml(0, nx - 1, 5, ny - 22, 1, 0, false, false, true);
    for (int32_t x = 0; x < nx; ++x)
      for (int32_t y = 5; y < ny - 21; ++y)
        for (int32_t z = 0; z <= 1; ++z) hg.Node(x, y, z) = gridnode{0x90000 + back, hg.Split(x, y, z)};
  }
  // Source nodes along a row over whatever lies there (glass, vacuum or,
  // in 3D, PML), of an oblique wave: their medium and their terms change
  // from node to node of the row's per-node run.
  const float k[3] = {1, 0.25f, 0}, ef[3] = {0, 1, 0}, n[3] = {-1, 0, 0};
  std::map<int32_t, int32_t> slots;
  for (int32_t y = 10; y < ny - 30; y += 3) {
    int32_t base = hg.Node(nx / 2, y, 0).nodecode;
    if ((base >> 16) == 0) base += 0x10000;
    if (!slots.count(base)) slots[base] = hg.AddSource(base, k, ef, n, 3e10f, 1e10f, 1e-10f);
    hg.PaintSource(nx / 2, y, 0, slots[base]);
  }
  hg.RandomFields(seed);
}

// Stretches of dispersive materials along y of many lengths, touching both
// row ends: one-pole records (six floats), several poles on either side, both
// sides, and a material with more poles than the vector loops keep; a PML
// slab on the low y face.
void FillDispersiveRuns(solvertestgrid& hg, uint32_t seed) {
  const int32_t nx = hg.g.nnodesx, ny = hg.g.nnodesy, nz = hg.g.nnodesz;
  const int32_t vacuum = hg.AddMaterial(1.0);
  const solvertestgrid::pole a{-1e9, 6e10, 4e9, 1e9}, b{-3e8, 0, 2e9, 0}, c{-2e9, 3e10, 1e9, 5e8};
  const int32_t materials[] = {
      hg.AddArbitrary(2.0, 1.0, 0, 0, {a}, {}),
      hg.AddArbitrary(2.0, 1.0, 0, 0, {a, b, c}, {}),
      hg.AddArbitrary(1.5, 1.3, 0, 0, {}, {c, a}),
      hg.AddArbitrary(2.5, 1.1, 0, 0, {b}, {c}),
      hg.AddArbitrary(1.2, 1.0, 0, 0, {a, b, c, a, b}, {}),
  };
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x < nx; ++x) {
      const int32_t material = materials[(x + 2 * z) % 5];
      const int32_t start = (x * 13 + z * 7) % 40, length = 1 + (x * 29 + z * 11) % ny;
      for (int32_t y = 0; y < ny; ++y) {
        const bool inside = (y - start + ny) % ny < length;  // wraps past the row end
        if (inside)
          hg.PaintArbitrary(x, y, z, material);
        else
          hg.PaintConstant(x, y, z, vacuum);
      }
    }
  const int32_t low = hg.AddPml(0, nx - 1, 3, 0, 0, nz - 1, false, true, false);
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x < nx; x += 2)
      for (int32_t y = 0; y <= 3; ++y) hg.Node(x, y, z) = gridnode{0x90000 + low, hg.Split(x, y, z)};
  hg.RandomFields(seed);
}

// Fields, split and pole memory after a few steps are bit-identical with one
// worker and with many, walked node by node or through a plan.
// The grids the schedule tests step: their names, sizes and fillings.
struct schedulegrid {
  const char* name;
  int32_t nx, ny, nz;
  void (*fill)(solvertestgrid&, uint32_t);
};

const schedulegrid kScheduleGrids[] = {
    {"mixed nodes", 17, 23, kDims == 3 ? 11 : 1, FillMixedGrid},
    {"long stretches", 9, 131, kDims == 3 ? 7 : 1, FillLongRuns},
    {"dispersive stretches", 15, 71, kDims == 3 ? 5 : 1, FillDispersiveRuns},
};

TEST(SlabSchedule, ResultsDoNotDependOnWorkersOrWalk) {
  for (const schedulegrid& sg : kScheduleGrids) {
  SCOPED_TRACE(sg.name);
  const int32_t nx = sg.nx, ny = sg.ny, nz = sg.nz;
  const int steps = 6;
  auto fill = [&](solvertestgrid& hg) { sg.fill(hg, 42); };
  std::vector<float> reference;
  struct variant {
    int32_t workers;  // 0: the calling thread
    bool plan;
  };
  const variant variants[] = {{0, false}, {0, true}, {1, true}, {3, false}, {7, true}, {16, true}};
  for (const variant& v : variants) {
    SCOPED_TRACE(testing::Message() << v.workers << " workers, plan " << v.plan);
    solvertestgrid hg(nx, ny, nz);
    fill(hg);
    solverplan plan;
    if (v.plan) BuildSolverPlan(hg.g, plan);
    kthreadpool pool;
    if (v.workers > 0) {
      ASSERT_TRUE(pool.Configure(v.workers, v.workers));
    }
    for (int s = 0; s < steps; ++s)
      ASSERT_TRUE(StepSolverGrid(hg.g, v.workers > 0 ? &pool : nullptr, v.plan ? &plan : nullptr));
    const std::vector<float> state = hg.State();
    if (reference.empty()) {
      reference = state;
      // The run moved: the check below compares something.
      solvertestgrid fresh(nx, ny, nz);
      fill(fresh);
      EXPECT_NE(std::memcmp(fresh.State().data(), state.data(), state.size() * sizeof(float)), 0);
    } else {
      ASSERT_EQ(state.size(), reference.size());
      EXPECT_EQ(std::memcmp(state.data(), reference.data(), state.size() * sizeof(float)), 0);
    }
  }
  }
}

// A whole step in two rounds (E of most rows right after the H they read)
// gives the fields, split and pole memory of the two half steps, bit for bit:
// with the grid as one slab on the calling thread and on pools whose slabs
// are cut along z, along x (more workers than planes), or hold one plane or
// one column each, walked through a plan or node by node.
TEST(SlabSchedule, WholeStepsMatchHalfSteps) {
  for (const schedulegrid& sg : kScheduleGrids) {
    SCOPED_TRACE(sg.name);
    const int32_t nx = sg.nx, ny = sg.ny, nz = sg.nz;
    const int steps = 5;
    auto fill = [&](solvertestgrid& hg) { sg.fill(hg, 7); };
    solvertestgrid reference(nx, ny, nz);
    fill(reference);
    for (int s = 0; s < steps; ++s) ASSERT_TRUE(StepSolverGrid(reference.g));
    const std::vector<float> expected = reference.State();
    struct variant {
      int32_t workers;  // 0: the calling thread
      bool plan;
    };
    const variant variants[] = {{0, false}, {0, true}, {1, true}, {2, true}, {3, false},
                                {5, true},  {7, true}, {11, true}, {16, false}, {17, true}};
    for (const variant& v : variants) {
      SCOPED_TRACE(testing::Message() << v.workers << " workers, plan " << v.plan);
      solvertestgrid hg(nx, ny, nz);
      fill(hg);
      solverplan plan;
      if (v.plan) BuildSolverPlan(hg.g, plan);
      const solverplan* used = v.plan ? &plan : nullptr;
      kthreadpool pool;
      if (v.workers > 0) {
        ASSERT_TRUE(pool.Configure(v.workers, v.workers));
      }
      for (int s = 0; s < steps; ++s) {
        hg.g.step += 1;
        if (v.workers > 0) {
          ASSERT_TRUE(ScheduleStepLead(pool, hg.g, used));
          WaitWorkers(pool);
          ASSERT_TRUE(ScheduleStepTail(pool, hg.g, used));
          WaitWorkers(pool);
        } else {
          RunStepLead(WholeGrid(hg.g, used));
          RunStepTail(WholeGrid(hg.g, used));
        }
        hg.g.time += hg.g.tpitch;
      }
      const std::vector<float> state = hg.State();
      ASSERT_EQ(state.size(), expected.size());
      EXPECT_EQ(std::memcmp(state.data(), expected.data(), state.size() * sizeof(float)), 0);
    }
  }
}

// The walk through a plan gives the node-by-node bits with the 8-node
// groups and with the 512-bit loops alike (the latter where the processor
// has them), on the calling thread and on a pool: the stretches of 40 nodes
// and more of the grids take the 512-bit loops, at the alignments their rows
// happen to have; shorter ones and those on the planes' edges take the
// groups or the scratch.
TEST(SlabSchedule, EitherRowLoopWidthGivesTheNodeBits) {
  struct restorewidth {
    bool wide = WideRowLoops();
    ~restorewidth() { UseWideRowLoops(wide); }
  } restore;
  for (const schedulegrid& sg : kScheduleGrids) {
    SCOPED_TRACE(sg.name);
    const int steps = 4;
    solvertestgrid reference(sg.nx, sg.ny, sg.nz);
    sg.fill(reference, 5);
    for (int s = 0; s < steps; ++s) ASSERT_TRUE(StepSolverGrid(reference.g));
    const std::vector<float> expected = reference.State();
    for (bool wide : {false, true}) {
      if (UseWideRowLoops(wide) != wide) continue;
      for (int32_t workers : {0, 3}) {
        SCOPED_TRACE(testing::Message() << (wide ? "512-bit loops, " : "8-node groups, ") << workers << " workers");
        solvertestgrid hg(sg.nx, sg.ny, sg.nz);
        sg.fill(hg, 5);
        solverplan plan;
        BuildSolverPlan(hg.g, plan);
        kthreadpool pool;
        if (workers > 0) {
          ASSERT_TRUE(pool.Configure(workers, workers));
        }
        for (int s = 0; s < steps; ++s) ASSERT_TRUE(StepSolverGrid(hg.g, workers > 0 ? &pool : nullptr, &plan));
        const std::vector<float> state = hg.State();
        ASSERT_EQ(state.size(), expected.size());
        EXPECT_EQ(std::memcmp(state.data(), expected.data(), state.size() * sizeof(float)), 0);
      }
    }
  }
}

// The plan keeps long stretches of one material as single segments and falls
// back to a per-node walk where nodes alternate.
TEST(SolverPlan, SegmentsFollowTheMaterialsOfARow) {
  solvertestgrid hg(2, 64, 1);
  const int32_t a = hg.AddMaterial(1.0), b = hg.AddMaterial(4.0);
  for (int32_t y = 0; y < 64; ++y) {
    hg.PaintConstant(0, y, 0, y < 40 ? a : b);
    hg.PaintConstant(1, y, 0, y % 2 ? a : b);
  }
  solverplan plan;
  BuildSolverPlan(hg.g, plan);
  ASSERT_EQ(plan.rowstart.size(), 3u);
  // Row 0: the face node y = 0 (kind 1) has the same coefficients as the
  // kind-0 nodes after it, so the row is two stretches.
  ASSERT_EQ(plan.rowstart[1] - plan.rowstart[0], 2);
  EXPECT_EQ(plan.segments[0].y1, 40);
  EXPECT_EQ(plan.segments[0].hkind, segmentkind::Constant);
  // Row 1 alternates: one per-node segment.
  ASSERT_EQ(plan.rowstart[2] - plan.rowstart[1], 1);
  EXPECT_EQ(plan.segments[2].hkind, segmentkind::PerNode);
  EXPECT_EQ(plan.segments[2].y1, 64);
}

// A slab that cannot be queued fails the schedule instead of being skipped.
TEST(SlabSchedule, UnqueuedSlabIsAnError) {
  solvertestgrid hg(8, 8, 8);
  hg.PaintConstantAll(hg.AddMaterial(1.0));
  kthreadpool idle;  // never started: no job can be added
  EXPECT_FALSE(ScheduleHfromE(idle, hg.g));
  EXPECT_FALSE(ScheduleEfromH(idle, hg.g));
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(2, 2));
  EXPECT_TRUE(ScheduleHfromE(pool, hg.g));
  WaitWorkers(pool);
  EXPECT_EQ(pool.Balance(), 0);
}

}  // namespace
