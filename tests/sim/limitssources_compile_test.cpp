// Whole descriptions through the compiler: the limits and sources sections in
// their place among the others, and what failed compilations leave behind.
#include <gtest/gtest.h>

#include <cmath>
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
// then a good compilation: a failed compilation releases all it built at
// once, not at the next compilation (the sanitizer build checks that nothing
// leaks).
TEST(LimitsSourcesCompileFailures, AFailureReleasesAllItBuilt) {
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
  EXPECT_EQ(g.nodes, nullptr);
  EXPECT_EQ(g.npmls, 0);
  EXPECT_EQ(g.pmls, nullptr);
  EXPECT_EQ(g.narbitrary, 0);
  EXPECT_EQ(g.arbitrary, nullptr);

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
  // Left layer, the material, right layer. The outer faces of the layers'
  // axis lose updates: x = 0 its E, x = 19 its H. In 3D the plane z = 0, an
  // outer face of an axis without layers, wraps around like the material.
  const std::vector<int32_t> codes = {0x110000, 0x90000, 0x60000, 0x90001, 0x100001};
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

// The envelope exp(-(width t)^2 / 2) is tabulated over 1.1 D / width around
// its peak: a negative width turned that window inside out, so the table was
// empty and the source injected nothing while the compilation succeeded; a
// width, carrier, start or phase that is not a finite number gave an empty
// table or not-a-number samples alike. Such a "make" line fails with its
// values. A width of 0 is an unmodulated carrier over the whole run, and a
// negative carrier only mirrors the phase: both still make their wave.
TEST(LimitsSourcesCompileFailures, PulsesWithoutAWaveFailTheMakeLine) {
  const std::string head =
      "$$parameters\nnnodesx 4\nnnodesy 8\nnnodesz 2\npitch 1e-3\ntpitch 1e-12\nfinaltime 1e-9\nverbose false\n"
      "$$materials\nmaterial vacuum 1 0 1 0\n$$geometry\nparallelogram vacuum\n$$limits\n$$sources\n";
  const std::string put = "put wave 0.5;3.5;0.5 3;0;0 0;0;1\n$$measurements\n";
  struct {
    const char* make;
    const char* values;  // the values the log names
  } bad[] = {
      {"make wave 0;1;0 0;0;1 1e11 -1e11", "(read 1e+11, -1e+11, "},
      {"make wave 0;1;0 0;0;1 1e11 -1e11 5e-10", "(read 1e+11, -1e+11, 5e-10, 0)"},
      {"make wave 0;1;0 0;0;1 1e11 nan 5e-10", "(read 1e+11, nan, 5e-10, 0)"},
      {"make wave 0;1;0 0;0;1 inf 1e11 5e-10", "(read inf, 1e+11, 5e-10, 0)"},
      {"make wave 0;1;0 0;0;1 1e11 1e11 1e39", "(read 1e+11, 1e+11, inf, 0)"},
      {"make wave 0;1;0 0;0;1 1e11 1e11 5e-10 nan", "(read 1e+11, 1e+11, 5e-10, nan)"},
  };
  limitssourcesrun run;
  for (const auto& c : bad) {
    run.Write("case.txt", head + c.make + "\n" + put);
    EXPECT_FALSE(run.Compile("case.txt")) << c.make;
    const std::string log = run.Log();
    EXPECT_NE(log.find("error : unable to load source #0 : its pulse makes no wave"), std::string::npos)
        << c.make << "\n" << log;
    EXPECT_NE(log.find(c.values), std::string::npos) << c.make << "\n" << log;
  }
  // Width 0 and a negative carrier: the table covers the run, and its samples
  // are the carrier cos(w (t - start)) under a flat envelope.
  for (const char* make : {"make wave 0;1;0 0;0;1 1e11 0 5e-10", "make wave 0;1;0 0;0;1 -1e11 0 5e-10"}) {
    run.Write("case.txt", head + make + "\n" + put);
    ASSERT_TRUE(run.Compile("case.txt")) << make << "\n" << run.Log();
    const simgrid& g = run.model.grid;
    ASSERT_GT(g.nsources, 0) << make;
    const simsource& s = g.sources[0];
    EXPECT_FLOAT_EQ(s.firstsample, -0.05f * 1e-9f) << make;
    EXPECT_GE(static_cast<double>(s.firstsample) + s.samplestep * (s.nsamples + 1.0), 1.05 * 1e-9 * (1 - 1e-6))
        << make;
    for (uint32_t i = 0; i < s.nsamples; i += 97) {
      const double t = static_cast<double>(s.firstsample) + i * static_cast<double>(s.samplestep);
      EXPECT_NEAR(s.samples[i], std::cos(1e11 * (t - 5e-10)), 2e-3) << make << " sample " << i;
    }
  }
}
