// Every fixture of tests/data/compiler compiles to a log equal, byte for byte,
// to its .expected file. Lines marked "2D|" or "3D|" belong to one build only.
#include <gtest/gtest.h>

#include <string>

#include "buildmarkedlog.h"
#include "compilerrun.h"

namespace {

// Reads the stored log and keeps only the lines that apply to this build, 2D or 3D.
std::string ExpectedLog(const std::string& name) {
  return LinesOfThisBuild(tempdir::ReadAll(std::string(ORVANE_TEST_DATA) + "/compiler/" + name + ".expected"));
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class CompilerFixture : public ::testing::TestWithParam<const char*> {};

// Each fixture runs in its own compilerrun. scale.txt is always copied, in case a description
// names it.
TEST_P(CompilerFixture, LogMatchesExpected) {
  const std::string name = GetParam();
  compilerrun run;
  // The "absent" fixture has only an expected log, so compiling it has to fail on a missing file.
  if (name != "absent") run.CopyFixture(name + ".txt");
  run.CopyFixture("scale.txt");
  const std::string expected = ExpectedLog(name);
  const bool ok = run.Compile(name + ".txt");
  EXPECT_EQ(run.Log(), expected);
  // A compilation counts as successful exactly when its expected log ends with the completion
  // line. This ties the return value to the log text.
  EXPECT_EQ(ok, EndsWith(expected, "\nparsing complete!\n"));
}

// Each fixture's name is also its test name, so a failing fixture shows up by name.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, CompilerFixture,
    ::testing::Values(
        // whole files
        "good_verbose", "quiet", "many_poles", "absent", "no_measurements",
        // parameters
        "no_nnodesx", "no_nnodesy", "no_nnodesz", "negative_xpitch", "no_ypitch", "no_zpitch", "bad_output",
        "no_timespan", "guessed_tpitch", "unstable_tpitch", "negative_nodes", "params_eof",
        // materials
        "material_missing", "arbitrary_missing", "duplicate_constant", "duplicate_arbitrary",
        "poles_eof", "materials_eof", "poles_past_section"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
