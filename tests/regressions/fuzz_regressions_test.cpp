// Description files that once hung the compiler, overflowed or allocated far
// more than a small grid needs. Each must end quickly in a compiled grid or a
// clear "error : " line; a hang shows as this binary's ctest time-out. The
// nodes checked below show that skipping what lies outside the grid did not
// skip anything inside it.
#include <gtest/gtest.h>

#include <string>

#include "compilerrun.h"
#include "nodecode.h"
#include "simgrid.h"

namespace {

struct regression {
  const char* file;
  bool compiles;
  const char* logtext;  // a piece of the log that must be there ("" for none)
};

const regression kRegressions[] = {
    {"grid_too_large", false, "nodes needs"},
    {"grid_planes_too_large", false, "nodes needs"},
    {"dump_zone_huge_vector", true, "parsing complete!"},
    {"dump_zone_too_many_lines", false, "is too large"},
    {"source_huge_vector", true, "parsing complete!"},
    {"shape_huge_coordinates", true, "parsing complete!"},
    {"array_huge_counts", true, "parsing complete!"},
    {"rotation_huge_counts", true, "parsing complete!"},
    // Found by the fuzzer: rotations of up to 2^20 copies turning over the
    // grid, more work than a small grid allows.
    {"rotation_copies_over_grid", false, "units of work"},
    // Found by the fuzzer: arrays of 2^31 copies, one along a mangled step,
    // painting spheres over the grid.
    {"array_tiny_steps", true, "parsing complete!"},
    // Found by the fuzzer: a rotation of 2^20 copies whose circle crosses
    // the grid, a quarter of them painting into it: more work than a small
    // grid allows.
    {"rotation_circle_through_grid", false, "units of work"},
    // Found by the fuzzer: an array of 2^31 copies of a mangled sphere line
    // read as a sphere of radius 2^31, whose box met the grid for 2^24 of
    // them; its lattice is one corner sample, far outside the grid.
    {"array_huge_sphere", true, "parsing complete!"},
    // Found by the fuzzer: layers whose rows run 2^40 nodes away from the
    // grid; the rounding margin of those far rows made every layer seem to
    // reach the grid.
    {"array_rows_leaving_far", true, "parsing complete!"},
    // Rows of 2^31 copies, each row one copy (or two half copies) back:
    // every row met the grid, 2^24 of them before their sums stalled.
    {"array_rows_stepping_back", true, "parsing complete!"},
    // The same with an array of 2^31 copies in the body of another, each
    // holding the whole inner row.
    {"nested_arrays_stepping_back", true, "parsing complete!"},
    // Copies placed in every combination, each somewhere new, stop at the
    // budget of painting work: found by the fuzzer, nested arrays whose
    // steps are unrelated fractions (0.5 around -0.21);
    {"nested_arrays_fractional_steps", false, ", line 18 (\"array 2147483647 0.5;0;0\") : painting the geometry up to this object"},
    // inner rows that cross the grid without a copy meeting it;
    {"nested_arrays_past_the_grid", false, "units of work"},
    // inner copies each painting a box of half the grid;
    {"nested_arrays_large_body", false, "units of work"},
    // rotations of 2^20 copies in arrays, and arrays in them;
    {"rotation_in_array", false, "units of work"},
    {"array_in_rotation", false, "units of work"},
    // entities each placing the one before eight times, ten deep, painted
    // where they are defined, and only measured (an array needs the box of
    // its body) where they are not.
    {"entities_placed_by_name", false, "units of work"},
    {"entities_reached_by_name", false, "units of work"},
    // Found by the fuzzer (11 s there, 3.5 s released): one box whose edge
    // is infinitely long walks 2^24 faces of 20 lines each; its painting
    // stops at the budget too, naming its line.
    {"parallelogram_infinite_edge", false, ", line 15 (\"parallelogram glass -1e30;"},
};

std::string Fixture(const std::string& name) {
  return tempdir::ReadAll(std::string(ORVANE_TEST_DATA) + "/fuzz-regressions/" + name);
}

class FuzzRegression : public ::testing::TestWithParam<regression> {};

TEST_P(FuzzRegression, EndsInAGridOrAnError) {
  const regression& r = GetParam();
  compilerrun run;
  run.Write("wide.bmp", Fixture("wide.bmp"));
  const std::string name = std::string(r.file) + ".txt";
  run.Write(name, Fixture(name));
  EXPECT_EQ(run.Compile(name), r.compiles) << run.Log();
  const std::string log = run.Log();
  EXPECT_NE(log.find(r.logtext), std::string::npos) << log;
  if (!r.compiles) {
    EXPECT_NE(log.find("error : "), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, ::testing::ValuesIn(kRegressions),
                         [](const ::testing::TestParamInfo<regression>& info) { return std::string(info.param.file); });

int32_t CodeAt(const simgrid& g, int32_t x, int32_t y, int32_t z = 0) { return g.nodes[z][NodeEntry(g, x, y)].nodecode; }

constexpr int32_t kVacuum = 0, kGlass = 1;

// The arrays' copies inside the grid are all painted, also those reached
// only after a long run of copies outside it.
TEST(FuzzRegressionNodes, ArraysPaintEveryCopyInsideTheGrid) {
  compilerrun run;
  run.Write("a.txt", Fixture("array_huge_counts.txt"));
  ASSERT_TRUE(run.Compile("a.txt")) << run.Log();
  const simgrid& g = run.model.grid;
  for (int32_t x = 0; x < 10; ++x) {
    EXPECT_EQ(NodeIndex(CodeAt(g, x, 5)), kGlass) << "row from the origin, x " << x;
    EXPECT_EQ(NodeIndex(CodeAt(g, x, 6)), kGlass) << "row coming back from far away, x " << x;
    EXPECT_EQ(NodeIndex(CodeAt(g, x, 8)), kVacuum) << "copies that never reach the grid, x " << x;
  }
  EXPECT_EQ(NodeIndex(CodeAt(g, 2, 2)), kGlass);  // steps of zero: one copy
  EXPECT_EQ(NodeIndex(CodeAt(g, 3, 3)), kGlass);  // steps too small to move
  EXPECT_EQ(NodeIndex(CodeAt(g, 3, 2)), kVacuum);
  EXPECT_EQ(NodeIndex(CodeAt(g, 0, 0)), kVacuum);  // the whole-grid array of vacuum
}

// Rows stepping back over their copies, and copies over the row of copies
// they hold: all of the grid's row is painted, as the last row alone
// paints it.
TEST(FuzzRegressionNodes, CopiesSteppingBackPaintTheWholeRow) {
  for (const char* fixture : {"array_rows_stepping_back.txt", "nested_arrays_stepping_back.txt"}) {
    SCOPED_TRACE(fixture);
    compilerrun run;
    run.Write("a.txt", Fixture(fixture));
    ASSERT_TRUE(run.Compile("a.txt")) << run.Log();
    const simgrid& g = run.model.grid;
    const bool layers = std::string(fixture) == "array_rows_stepping_back.txt";
    for (int32_t i = 0; i < 10; ++i) {
      EXPECT_EQ(NodeIndex(CodeAt(g, i, 0)), kGlass) << "x " << i;
      EXPECT_EQ(NodeIndex(CodeAt(g, i, 7)), kGlass) << "half steps, x " << i;
      if (i != 4 || !layers) {
        EXPECT_EQ(NodeIndex(CodeAt(g, i, 1)), kVacuum) << "x " << i;
      }
      if (!layers) continue;
      // Layers two planes apart, their rows stepping back along y.
      EXPECT_EQ(NodeIndex(CodeAt(g, 4, i, 0)), kGlass) << "layer 1, y " << i;
      if (g.nnodesz > 2) {
        EXPECT_EQ(NodeIndex(CodeAt(g, 4, i, 2)), kGlass) << "layer 0, y " << i;
      }
    }
  }
}

TEST(FuzzRegressionNodes, RotationsPaintTheirFirstCopy) {
  compilerrun run;
  run.Write("r.txt", Fixture("rotation_huge_counts.txt"));
  ASSERT_TRUE(run.Compile("r.txt")) << run.Log();
  const simgrid& g = run.model.grid;
  EXPECT_EQ(NodeIndex(CodeAt(g, 4, 4)), kGlass);  // angle 0
  EXPECT_EQ(NodeIndex(CodeAt(g, 6, 6)), kGlass);  // zero axis
  EXPECT_EQ(NodeIndex(CodeAt(g, 7, 7)), kGlass);  // NaN axis: only the unturned copy lands
  EXPECT_EQ(NodeIndex(CodeAt(g, 5, 5)), kVacuum);
}

// A source line along a huge vector covers the nodes of its row inside the
// grid, from its origin on.
TEST(FuzzRegressionNodes, HugeSourceVectorCoversItsRow) {
  compilerrun run;
  run.Write("s.txt", Fixture("source_huge_vector.txt"));
  ASSERT_TRUE(run.Compile("s.txt")) << run.Log();
  const simgrid& g = run.model.grid;
  for (int32_t x = 0; x < 10; ++x) {
    EXPECT_EQ(NodeKind(CodeAt(g, x, 0)) == NODEKIND_SOURCE, x >= 3) << "x " << x;
    EXPECT_EQ(NodeKind(CodeAt(g, x, 5)) == NODEKIND_SOURCE, true) << "huge plane, x " << x;
  }
}

}  // namespace
