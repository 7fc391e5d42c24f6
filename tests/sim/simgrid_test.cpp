#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>

#include "simgrid.h"

namespace {

simgrid MakeGrid(int32_t nx, int32_t ny, int32_t nz) {
  simgrid g;
  g.nnodesx = nx;
  g.nnodesy = ny;
  g.nnodesz = nz;
  g.tpitch = 1e-12f;
  g.xpitch = g.ypitch = g.zpitch = 1e-3f;
  g.omega = 6.2831855f / g.tpitch;
  g.finaltime = 1e-10f;
  return g;
}

}  // namespace

TEST(SimGrid, AllocateNodesLeavesEveryNodeVoid) {
  simgrid g = MakeGrid(3, 4, 2);
  ASSERT_TRUE(AllocateNodes(g));
#if ORVANE_DIMS == 3
  EXPECT_EQ(g.nnodesz, 2);
  EXPECT_EQ(g.planestride, 8);
#else
  EXPECT_EQ(g.nnodesz, 1);
  EXPECT_EQ(g.planestride, 4);
#endif
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
      EXPECT_EQ(g.nodes[z][i].nodecode, NODECODE_VOID);
      EXPECT_EQ(g.nodes[z][i].data, nullptr);
    }
  FreeGrid(g);
  EXPECT_EQ(g.nodes, nullptr);
}

TEST(SimGrid, AllocateNodesRejectsBadCounts) {
  struct { int32_t nx, ny, nz; bool ok; } cases[] = {
      {0, 4, 2, false}, {4, -1, 2, false}, {1, 1, 1, true},
#if ORVANE_DIMS == 3
      {4, 4, 0, false},
#else
      {4, 4, 0, true},  // the 2D build always has one plane
#endif
      // Too large to allocate: refused, never a wrapped size.
      {INT_MAX, INT_MAX, 1, false},
#if ORVANE_DIMS == 3
      {1, 70000, 70000, false},  // plane stride beyond 32 bits
#endif
  };
  for (const auto& c : cases) {
    simgrid g = MakeGrid(c.nx, c.ny, c.nz);
    EXPECT_EQ(AllocateNodes(g), c.ok) << c.nx << " " << c.ny << " " << c.nz;
    if (!c.ok) {
      EXPECT_EQ(g.nodes, nullptr);
    }
    FreeGrid(g);
  }
}

TEST(SimGrid, OneNodeGridAllocatesFieldsAndFrees) {
  simgrid g = MakeGrid(1, 1, 1);
  ASSERT_TRUE(AllocateNodes(g));
  g.time = 5;
  g.step = 7;
  ASSERT_TRUE(AllocateFields(g));
  EXPECT_EQ(g.time, 0.0f);
  EXPECT_EQ(g.step, 0);
  EXPECT_EQ(g.invtpitch, 1.0f / g.tpitch);
  EXPECT_EQ(g.ntimesteps, static_cast<int32_t>(g.finaltime / g.tpitch));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(g.efield[0][c], 0.0f);
    EXPECT_EQ(g.hfield[0][c], 0.0f);
  }
  g.ncolourpoints = 3;
  FreeGrid(g);
  EXPECT_EQ(g.efield, nullptr);
  EXPECT_EQ(g.hfield, nullptr);
  EXPECT_EQ(g.nmaterials, 0);
  EXPECT_EQ(g.npmls, 0);
  EXPECT_EQ(g.narbitrary, 0);
  EXPECT_EQ(g.nsources, 0);
  EXPECT_EQ(g.ncolourpoints, 3);
}

// Nodes of one material get distinct slots, chunk after chunk; pole-free
// materials get none.
TEST(SimGrid, AssignPoleStorageGivesDistinctSlots) {
  simgrid g = MakeGrid(5, 4, 1);
  ASSERT_TRUE(AllocateNodes(g));
  g.narbitrary = 2;
  g.arbitrary = static_cast<simarbitrarymaterial*>(std::calloc(2, sizeof(simarbitrarymaterial)));
  simarbitrarymaterial& m = g.arbitrary[0];
  m.neps = 1;
  m.nmu = 1;
  m.chunksize = 3;  // small blocks so that several are used
  m.nnodes = 7;
  m.nchunks = 3;
  m.lastchunk = 1;
  m.chunks = static_cast<float**>(std::calloc(3, sizeof(float*)));
  for (int c = 0; c < 3; ++c) m.chunks[c] = static_cast<float*>(std::calloc(3 * 12, sizeof(float)));
  g.arbitrary[1].nnodes = 2;  // pole-free: no chunk table at all
  for (int i = 0; i < 7; ++i) g.nodes[0][i].nodecode = 0x80000;
  g.nodes[0][10].nodecode = 0x50001;
  g.nodes[0][11].nodecode = 0x50001;
  AssignPoleStorage(g);
  // Slots follow the order of the plane entries (entry = x * 4 + y): y runs
  // innermost, so a stretch along y gets consecutive slots.
  const int order[7] = {0, 1, 2, 3, 4, 5, 6};
  std::set<void*> seen;
  for (int n = 0; n < 7; ++n) {
    void* p = g.nodes[0][order[n]].data;
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(seen.insert(p).second);
    EXPECT_EQ(p, m.chunks[n / 3] + (n % 3) * 12);
  }
  EXPECT_EQ(g.nodes[0][10].data, nullptr);
  EXPECT_EQ(g.nodes[0][11].data, nullptr);
  FreeGrid(g);
  EXPECT_EQ(g.arbitrary, nullptr);
}
