// Whole descriptions through the compiler: the limits and sources sections in
// their place among the others, and what failed compilations leave behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
