// Whole descriptions through the compiler: the limits and sources sections in
// their place among the others, and what failed compilations leave behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "limitssourcesrun.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class LimitsSourcesCompile : public ::testing::TestWithParam<const char*> {};

TEST_P(LimitsSourcesCompile, LogMatchesExpected) {
  const std::string name = GetParam();
  limitssourcesrun run;
  run.CopyFixture(name + ".txt");
  const bool ok = run.Compile(name + ".txt");
  const std::string expected = limitssourcesrun::ExpectedLog(name);
  EXPECT_EQ(run.Log(), expected);
  EXPECT_EQ(ok, EndsWith(expected, "\nparsing complete!\n"));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, LimitsSourcesCompile,
                         ::testing::Values("full_good", "full_no_sources_section",
                                           "full_ends_after_sources", "full_fails_in_limits"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace

TEST(LimitsSourcesCompileGood, TablesAreComplete) {
  limitssourcesrun run;
  run.CopyFixture("full_good.txt");
  ASSERT_TRUE(run.Compile("full_good.txt"));
  const simgrid& g = run.model.grid;
  EXPECT_EQ(g.npmls, 2);
  // No geometry: every node is void, so the "put" finds nothing to place.
  EXPECT_EQ(g.nsources, 0);
  EXPECT_EQ(g.sources, nullptr);
  // The arbitrary material was completed after the PMLs took their nodes.
  ASSERT_EQ(g.narbitrary, 1);
  EXPECT_EQ(g.arbitrary[0].chunksize, 10000);
  EXPECT_TRUE(run.compiler.prototypes.empty());
  EXPECT_TRUE(run.compiler.sourcenames.empty());
}

// Failures in the limits and in the sources section, one after the other and
// then a good compilation: whatever a failure leaves is released by the next
// compilation (the sanitizer build checks that nothing leaks).
TEST(LimitsSourcesCompileFailures, LeftoversAreReleasedByTheNextCompilation) {
  limitssourcesrun run;
  run.CopyFixture("full_fails_in_limits.txt");
  run.CopyFixture("full_good.txt");
  run.Write("put_fails.txt",
            "$$parameters\nnnodesx 20\nnnodesy 16\nnnodesz 6\npitch 1e-3\ntpitch 1e-12\n"
            "finaltime 1e-10\nverbose false\n$$materials\n$$geometry\n$$limits\nPML 1 1 3\n"
            "PML_direction x\n$$sources\nmake wave 1;0;0 0;1;0 1e11 1e10\nput other 1;1;0 2;0;0\n"
            "$$measurements\n");
  const simgrid& g = run.model.grid;

  EXPECT_FALSE(run.Compile("full_fails_in_limits.txt"));
  // A limits failure releases the node planes only; the regions and the
  // arbitrary material wait for the next compilation.
  EXPECT_EQ(g.nodes, nullptr);
  EXPECT_EQ(g.npmls, 2);
  EXPECT_EQ(g.narbitrary, 1);

  EXPECT_FALSE(run.Compile("put_fails.txt"));
  EXPECT_EQ(g.nodes, nullptr);
  EXPECT_EQ(g.npmls, 0);
  EXPECT_EQ(g.pmls, nullptr);
  EXPECT_EQ(g.nsources, 0);
  EXPECT_TRUE(run.compiler.prototypes.empty());

  EXPECT_FALSE(run.Compile("full_fails_in_limits.txt"));
  EXPECT_FALSE(run.Compile("full_fails_in_limits.txt"));
  EXPECT_TRUE(run.Compile("full_good.txt"));
  EXPECT_EQ(g.npmls, 2);
}

// The whole road with a painted grid: a dispersive material fills the grid,
// the PML takes its layers from it before its pole memory is sized, and a
// source across the grid gets one slot per code it meets.
TEST(LimitsSourcesCompileGood, PaintedGridThroughEverySection) {
  limitssourcesrun run;
  run.Write("painted.txt",
            "$$parameters\nnnodesx 20\nnnodesy 16\nnnodesz 6\npitch 1e-3\ntpitch 1e-12\n"
            "finaltime 1e-10\nverbose false\n$$materials\n"
            "arbitrary_material drude 1 0 1 1 0.5\npole 1e9 2e9 3e9 4e9\n"
            "$$geometry\nparallelogram drude\n$$limits\nPML 1 1 3\nPML_direction x\n"
            "$$sources\nmake wave 0;1;0 0;0;1 1e11 1e10\nput wave 0.5;7.5;0.5 19;0;0 0;0;0\n"
            "$$measurements\n");
  ASSERT_TRUE(run.Compile("painted.txt")) << run.Log();
  const simgrid& g = run.model.grid;
  const int32_t nz = g.nnodesz;
  ASSERT_EQ(g.npmls, 2);
  ASSERT_EQ(g.narbitrary, 1);
  // The material keeps the nodes the PML left it; source nodes keep their pole slots.
  EXPECT_EQ(g.arbitrary[0].nnodes, (20 - 6) * 16 * nz);
  EXPECT_EQ(g.arbitrary[0].nchunks, 1);
  // Left layer, the material, right layer. The outer faces lose updates:
  // x = 0 its E, x = 19 its H, and in 3D the plane z = 0 its E as well.
#if ORVANE_DIMS == 3
  const std::vector<int32_t> codes = {0x110000, 0x60000, 0x110001, 0x120001};
#else
  const std::vector<int32_t> codes = {0x110000, 0x90000, 0x60000, 0x90001, 0x100001};
#endif
  ASSERT_EQ(g.nsources, int32_t(codes.size()));
  for (size_t s = 0; s < codes.size(); ++s) EXPECT_EQ(g.sources[s].basecode, codes[s]) << s;
  const int32_t y = 7, z = 0;
  for (int32_t x = 0; x < 20; ++x) {
    const gridnode& node = g.nodes[z][NodeEntry(g, x, y)];
    EXPECT_EQ(NodeKind(node.nodecode), NODEKIND_SOURCE) << x;
    EXPECT_NE(node.data, nullptr) << "a source node keeps its memory pointer, x = " << x;
  }
  // Propagation along y, E along z: H along y x z = +x. The segment's normal
  // is x times the default (0, 0, 1): -y.
  EXPECT_EQ(g.sources[0].hdirection[0], 1.0f);
  EXPECT_EQ(g.sources[0].facesign[1], -1.0f / g.ypitch);
}
