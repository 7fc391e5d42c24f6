// A PML allocation that fails part way leaves the grid as it was: no node
// codes a region and no node points into freed split memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pmlregions.h"
#include "simgrid.h"

namespace {

// Allocations left before every further one fails; negative: none fails.
int gAllocationsLeft = -1;
int gAllocationsMade = 0;

void* CountedCalloc(size_t count, size_t size) {
  if (gAllocationsLeft == 0) return nullptr;
  if (gAllocationsLeft > 0) --gAllocationsLeft;
  ++gAllocationsMade;
  return std::calloc(count, size);
}

struct callocswap {
  callocswap() { pmlcalloc = CountedCalloc; }
  ~callocswap() {
    pmlcalloc = std::calloc;
    gAllocationsLeft = -1;
  }
};

std::vector<gridnode> Nodes(const simgrid& g) {
  std::vector<gridnode> all;
  for (int32_t z = 0; z < g.nnodesz; ++z)
    all.insert(all.end(), g.nodes[z], g.nodes[z] + PlaneNodeCount(g));
  return all;
}

TEST(PmlRegionsAllocation, AFailureAtAnyAllocationLeavesTheNodesAsTheyWere) {
  const callocswap swap;
  simgrid g;
  g.nnodesx = 12;
  g.nnodesy = 10;
  g.nnodesz = ORVANE_DIMS == 3 ? 9 : 1;
  g.tpitch = 1e-12f;
  g.xpitch = g.ypitch = g.zpitch = 1e-3f;
  ASSERT_TRUE(AllocateNodes(g));
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) g.nodes[z][i] = gridnode{0, nullptr};
  const std::vector<gridnode> before = Nodes(g);
  const int32_t thickness[6] = {2, 3, 2, 2, 2, 3};
  const uint8_t faces = ORVANE_DIMS == 3 ? 0x3f : 0x0f;

  // Count the allocations of a run that succeeds, then fail each in turn.
  gAllocationsLeft = -1;
  gAllocationsMade = 0;
  const int32_t regions = CreatePmls(g, 0, faces, thickness, 1.0f, 1.0f);
  ASSERT_GT(regions, 1);
  const int total = gAllocationsMade;
  FreePmls(g);
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) g.nodes[z][i] = gridnode{0, nullptr};

  for (int fail = 0; fail < total; ++fail) {
    SCOPED_TRACE(testing::Message() << "allocation " << fail << " of " << total << " fails");
    gAllocationsLeft = fail;
    EXPECT_EQ(CreatePmls(g, 0, faces, thickness, 1.0f, 1.0f), 0);
    EXPECT_EQ(g.pmls, nullptr);
    EXPECT_EQ(g.npmls, 0);
    const std::vector<gridnode> after = Nodes(g);
    for (size_t i = 0; i < after.size(); ++i) {
      ASSERT_EQ(after[i].nodecode, before[i].nodecode) << "node " << i;
      ASSERT_EQ(after[i].data, before[i].data) << "node " << i;
    }
  }
  FreeGrid(g);
}

}  // namespace
