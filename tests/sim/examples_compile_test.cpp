// Every description file of examples/ compiles clean in the programs it is
// written for: a file named ...2d.txt in the 2D build, ...3d.txt in the 3D
// build. The log may hold no warning, no error and no question back to the
// user; a warning in a shipped example teaches the wrong habit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "compilerrun.h"

namespace {

const std::filesystem::path kExamples = std::filesystem::path(ORVANE_TEST_DATA) / ".." / ".." / "examples";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The log lines that a clean compilation does not write.
std::vector<std::string> ComplaintLines(const std::string& log) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::string lower = Lower(line);
    if (lower.find("warning :") != std::string::npos || lower.find("error :") != std::string::npos ||
        lower.find("are you sure") != std::string::npos)
      found.push_back(line);
  }
  return found;
}

TEST(Examples, EveryDescriptionFileCompilesWithoutAWarning) {
  const std::string mine = ORVANE_DIMS == 3 ? "3d.txt" : "2d.txt";
  int compiled = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    const std::string name = entry.path().filename().string();
    if (!EndsWith(name, ".txt")) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(EndsWith(name, "2d.txt") || EndsWith(name, "3d.txt"))
        << "an example's name ends in 2d.txt or 3d.txt, so that it is compiled by the programs it is for";
    if (!EndsWith(name, mine)) continue;
    // Compiled in a folder of its own: the compiler opens the measurement files.
    compilerrun run;
    run.CopyFixture(name, (std::filesystem::path("..") / ".." / "examples").string());
    EXPECT_TRUE(run.Compile(name)) << run.Log();
    const std::string log = run.Log();
    EXPECT_NE(log.find("parsing complete!"), std::string::npos) << log;
    for (const std::string& line : ComplaintLines(log)) ADD_FAILURE() << "the log says: " << line;
    ++compiled;
  }
  EXPECT_GT(compiled, 0) << "no example for this build in " << kExamples;
}

// The check itself: the lines it must catch, and the echo it must let pass.
TEST(Examples, ComplaintLinesAreTheWarningsErrorsAndQuestions) {
  const std::string log =
      "warning : ignored zpitch since simulation is 2D\n"
      "\tfound epsilon_r = 2\n"
      "Warning : impossible to load specified colorscale : \"x\"\n"
      "error : unable to read nnodesx\n"
      "whole grid measurement \"e\" of type mean\nAre you sure you meant this?\n"
      "created parallelogram of [constant index] material air on whole grid\n"
      "parsing complete!\n";
  EXPECT_EQ(ComplaintLines(log),
            (std::vector<std::string>{"warning : ignored zpitch since simulation is 2D",
                                      "Warning : impossible to load specified colorscale : \"x\"",
                                      "error : unable to read nnodesx", "Are you sure you meant this?"}));
}

}  // namespace
