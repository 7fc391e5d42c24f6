// The $$limits and $$sources readers on a grid painted with one constant
// material, as the earlier sections leave it. Every fixture's log is
// compared byte for byte with its .expected file.
#include <gtest/gtest.h>

#include <string>

#include "limitssourcesrun.h"

namespace {

constexpr bool kIs3D = ORVANE_DIMS == 3;

struct sectioncase {
  const char* name;
  bool ok3d, ok2d;
  float finaltime;
};

class LimitsSourcesSections : public ::testing::TestWithParam<sectioncase> {};

TEST_P(LimitsSourcesSections, LogMatchesExpected) {
  const sectioncase& c = GetParam();
  limitssourcesrun run;
  run.CopyFixture(std::string(c.name) + ".txt");
  run.PaintedGrid(20, 16, 6, c.finaltime);
  const bool ok = run.RunLimitsAndSources(std::string(c.name) + ".txt");
  EXPECT_EQ(run.Log(), limitssourcesrun::ExpectedLog(c.name));
  EXPECT_EQ(ok, kIs3D ? c.ok3d : c.ok2d);
  if (!ok) {
    // A failed section leaves no node planes and no source table behind.
    EXPECT_EQ(run.model.grid.nodes, nullptr);
    EXPECT_EQ(run.model.grid.sources, nullptr);
    EXPECT_EQ(run.model.grid.nsources, 0);
    EXPECT_TRUE(run.compiler.prototypes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LimitsSourcesSections,
    ::testing::Values(
        sectioncase{"sections_good", true, true, 1e-10f},
        sectioncase{"sections_pml_z", true, false, 1e-10f},
        sectioncase{"sections_pml_too_thick", false, false, 1e-10f},
        sectioncase{"sections_pml_no_interior", false, false, 1e-10f},
        sectioncase{"sections_pml_zero", false, false, 1e-10f},
        sectioncase{"sections_pml_bad_medium", false, false, 1e-10f},
        sectioncase{"sections_second_pml", false, false, 1e-10f},
        sectioncase{"sections_pml_defaults", true, true, 1e-10f},
        sectioncase{"sections_pml_eof", false, false, 1e-10f},
        sectioncase{"sections_limits_eof", false, false, 1e-10f},
        sectioncase{"sections_make_missing", false, false, 1e-10f},
        sectioncase{"sections_make_zero_field", false, false, 1e-10f},
        sectioncase{"sections_make_short_vector", false, false, 1e-10f},
        sectioncase{"sections_make_parallel", false, false, 1e-10f},
        sectioncase{"sections_make_huge_table", false, false, 1.0f},
        sectioncase{"sections_put_missing", false, false, 1e-10f},
        sectioncase{"sections_put_unknown", false, false, 1e-10f},
        sectioncase{"sections_put_no_make", false, false, 1e-10f},
        sectioncase{"sections_sources_eof", false, false, 1e-10f}),
    [](const ::testing::TestParamInfo<sectioncase>& info) { return std::string(info.param.name); });

int32_t CodeAt(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  return g.nodes[z][NodeEntry(g, x, y)].nodecode;
}

}  // namespace

// The good fixture's tables: PML regions with their thicknesses, source
// slots numbered put after put, each node coded with its slot.
TEST(LimitsSourcesSectionsGood, TablesAndCodes) {
  limitssourcesrun run;
  run.CopyFixture("sections_good.txt");
  run.PaintedGrid(20, 16, 6);
  ASSERT_TRUE(run.RunLimitsAndSources("sections_good.txt"));
  const simgrid& g = run.model.grid;
  ASSERT_EQ(g.npmls, 8);
  EXPECT_EQ(g.pmls[0].startx, 3);  // left, 4 layers
  EXPECT_EQ(g.pmls[2].starty, 2);  // down, 3 layers
  // The first put stands before its "make" and has no second vector: in 3D
  // it is the rectangle x 1..7, z 0..5 at y = 8, in 2D the segment x 1..7.
  // Its nodes bring two codes: the left layer (periodic x: the layer keeps
  // both updates; z has no layers, so its outer faces wrap in the layers as
  // in the interior) and the interior material.
  const int32_t firstput = 2;
  ASSERT_EQ(g.nsources, firstput + 2);
  EXPECT_EQ(run.compiler.nextslot, firstput + 2);
  EXPECT_EQ(g.sources[0].basecode, 0x90000);
  EXPECT_EQ(g.sources[1].basecode, 0x10000);
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    for (int32_t x = 1; x <= 3; ++x) EXPECT_EQ(CodeAt(g, x, 8, z), 0x130000) << x << " " << z;
    for (int32_t x = 4; x <= 7; ++x) EXPECT_EQ(CodeAt(g, x, 8, z), 0x130000 + firstput - 1) << x << " " << z;
  }
  // The second put, along x in the down layer; the third, in the interior.
  const int32_t pmlkind = NODEKIND_PML;
  EXPECT_EQ(g.sources[firstput].basecode, MakeNodeCode(pmlkind, 2));
  EXPECT_EQ(g.sources[firstput + 1].basecode, 0x10000);
  for (int32_t x = 10; x <= 14; ++x) EXPECT_EQ(CodeAt(g, x, 2, 0), 0x130000 + firstput) << x;
  for (int32_t y = 8; y <= 12; ++y) EXPECT_EQ(CodeAt(g, 12, y, 0), 0x130000 + firstput + 1) << y;
  // The first slot of each source owns its pulse table; the prototypes are gone.
  int owners = 0;
  for (int32_t s = 0; s < g.nsources; ++s) owners += g.sources[s].ownership == SOURCE_OWNS_SAMPLES;
  EXPECT_EQ(owners, 2);
  EXPECT_EQ(g.sources[0].ownership, SOURCE_OWNS_SAMPLES);
  EXPECT_EQ(g.sources[firstput].ownership, SOURCE_OWNS_SAMPLES);
  EXPECT_EQ(g.sources[firstput + 1].samples, g.sources[0].samples);
  EXPECT_TRUE(run.compiler.prototypes.empty());
  // The default start of "wave": finaltime / 2 for a wide envelope.
  EXPECT_EQ(g.sources[0].start, 5e-11f);
  EXPECT_EQ(g.sources[firstput].start, 3e-11f);
  EXPECT_EQ(g.bandmin, 1e11f - 3.0f * 1e10f);  // the prototype placed last
}

// A description written with CR LF line ends reads like one with LF.
TEST(LimitsSourcesSectionsGood, CarriageReturnsAreNotPartOfWords) {
  limitssourcesrun run;
  run.Write("crlf.txt",
            "$$limits\r\nPML 1 1 2\r\nPML_direction x\r\n$$sources\r\n"
            "make wave 1;0;0 0;1;0 1e11 1e10\r\nput wave 5;5;0 0;2;0\r\n$$measurements\r\n");
  run.PaintedGrid(20, 16, 6);
  ASSERT_TRUE(run.RunLimitsAndSources("crlf.txt"));
  EXPECT_EQ(run.model.grid.npmls, 2);
  EXPECT_EQ(run.model.grid.nsources, 1);
  EXPECT_NE(run.Log().find("created PMLs in directions (size) : left (2), right (2)\n"),
            std::string::npos);
}
