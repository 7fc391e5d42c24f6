// Mistakes in a description file are said in the compilation log, and every
// error or warning that comes from a line names it:
//     at line N: <the line as it stands in the file>
// A description that compiles clean is changed one line at a time; the log
// must then hold that one diagnostic, followed by the line, and nothing else.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compilerrun.h"

namespace {

constexpr bool THREE_D = ORVANE_DIMS == 3;

// Line numbers are those of the comment at the end of each line.
std::vector<std::string> CleanDescription() {
  return {
      "$$parameters",                                              // 1
      "nnodesx 20",                                                // 2
      "nnodesy 20",                                                // 3
      "nnodesz 1",                                                 // 4
      "xpitch 1e-3",                                               // 5
      "ypitch 1e-3",                                               // 6
      THREE_D ? "zpitch 1e-3" : "# the 2D build takes zpitch from xpitch",  // 7
      "ntimesteps 10",                                             // 8
      "$$materials",                                               // 9
      "material glass 2.25 0 1 0 3050c0",                          // 10
      "$$geometry",                                                // 11
      "sphere glass 10;10;0.5 3",                                  // 12
      "$$limits",                                                  // 13
      "PML 1 1 4",                                                 // 14
      "PML_direction x",                                           // 15
      "$$sources",                                                 // 16
      "make wave 1;0;0 0;1;0 1e11 5e10",                           // 17
      "put wave 6;2;0 0;10;0",                                     // 18
      "$$measurements",                                            // 19
      "measure probe mean 1 5;5;0",                                // 20
  };
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The diagnostics of a log: its lines that begin with "error" or "warning".
std::vector<std::string> Diagnostics(const std::string& log) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find_first_not_of('\t');
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start);
    if (rest.rfind("error", 0) == 0 || rest.rfind("warning", 0) == 0 || rest.rfind("Warning", 0) == 0)
      found.push_back(line);
  }
  return found;
}

struct compiled {
  bool ok;
  std::string log;
  simgrid grid;  // counts and time span only
};

compiled CompileLines(const std::vector<std::string>& lines) {
  compilerrun run;
  run.Write("case.txt", Joined(lines));
  const bool ok = run.Compile("case.txt");
  compiled result{ok, run.Log(), {}};
  result.grid.nnodesx = run.model.grid.nnodesx;
  result.grid.ntimesteps = run.model.grid.ntimesteps;
  return result;
}

}  // namespace

TEST(CompilerDiagnostics, TheCleanDescriptionCompilesWithoutAWord) {
  const compiled c = CompileLines(CleanDescription());
  EXPECT_TRUE(c.ok) << c.log;
  EXPECT_TRUE(Diagnostics(c.log).empty()) << c.log;
  EXPECT_EQ(c.log.find("at line"), std::string::npos) << c.log;
}

TEST(CompilerDiagnostics, EachMistakeIsSaidOnceWithItsLine) {
  struct mistake {
    const char* what;
    int line;                 // the line replaced, from 1
    const char* text;         // what it becomes
    bool compiles;            // a warning fails nothing
    std::string diagnostic;   // the one diagnostic, as written before its line
  };
  const std::string grid = "20 x 20 x 1";
  const mistake cases[] = {
      // Mistakes that compiled without a word, run as read, now warned about.
      {"a letter O in a count", 2, "nnodesx 12O", true,
       "warning : expected a whole number, found \"12O\" : read as 12\n"},
      {"a coordinate missing", 12, "sphere glass 10;10 3", true,
       "warning : expected a vector of three numbers x;y;z, found \"10;10\" : not read\n"},
      {"only the first misread word of a line", 12, "sphere glass 10;10 3x", true,
       "warning : expected a vector of three numbers x;y;z, found \"10;10\" : not read\n"},
      {"one material value missing", 10, "material glass 2.25 0 1 3050c0", true,
       "warning : expected a number, found \"3050c0\" : read as 3050\n"},
      {"a measured point off the grid", 20, "measure probe mean 1 25;5;0", true,
       "warning : the zone of measurement \"probe\" reaches off the grid of " + grid +
           " nodes : expected its points inside the grid, found the point 25;5;0 : nothing is measured there\n"},
      {"a measured zone reaching off the grid", 20, "measure probe mean 1 5;5;0 30;0;0", true,
       "warning : the zone of measurement \"probe\" reaches off the grid of " + grid +
           " nodes : expected its points inside the grid, found the point 35;5;0 : nothing is measured there\n"},
      {"a put segment running off the grid", 18, "put wave 6;2;0 0;30;0", true,
       "warning : source \"wave\" put in slot 0 runs off the grid of " + grid +
           " nodes : expected its points inside the grid, found the point 6;32;0 : only nodes inside the grid "
           "become sources\n"},
      {"a negative step count", 8, "ntimesteps -5", true,
       "warning : expected a positive ntimesteps, found -5 : 5 steps are run\n"},
      // One error of each section, its text as it always was.
      {"parameters", 8, "output nofolder/run", false,
       "error : output base name is invalid, impossible to write nofolder/run_[stuff]\n\tThe path is likely to be "
       "invalid (does the folder exist?).\n"},
      {"materials", 10, "material glass 2.25 0", false,
       "error : 2 parameter(s) missing for [constant index] material #0.\n"},
      {"geometry", 12, "sphere glass 10;10;0.5", true,
       "error : unable to create sphere object from command \"sphere glass 10;10;0.5\"\n"},
      {"limits: the PML line of layers that do not fit", 15, "PML_direction x 15", false,
       "error : PML thickness 15 in direction left does not fit : it must lie between 1 and half of nnodesx (10)\n"},
      {"sources", 17, "make wave 1;0;0 0;1;0", false,
       "error : unable to load source #0 : arguments are missing\n"},
      {"measurements", 20, "measure probe mean 0 5;5;0", false,
       "error : measurement \"probe\" has period 0 : a measurement is written every period steps, so the period "
       "must be at least 1\n"},
  };
  for (const mistake& m : cases) {
    SCOPED_TRACE(m.what);
    std::vector<std::string> lines = CleanDescription();
    lines[m.line - 1] = m.text;
    const compiled c = CompileLines(lines);
    // The PML line names the sub-section whose layers are refused.
    const bool pmlline = m.diagnostic.find("PML thickness") != std::string::npos;
    const std::string at = pmlline ? "    at line 14: PML 1 1 4\n"
                                   : "    at line " + std::to_string(m.line) + ": " + m.text + "\n";
    EXPECT_NE(c.log.find(m.diagnostic + at), std::string::npos) << c.log;
    EXPECT_EQ(Diagnostics(c.log).size(), 1u) << c.log;
    EXPECT_EQ(c.ok, m.compiles) << c.log;
  }
}

// What the warned lines still do: the compilation is the one of before.
TEST(CompilerDiagnostics, WarnedLinesCompileAsBefore) {
  std::vector<std::string> lines = CleanDescription();
  lines[1] = "nnodesx 12O";
  lines[7] = "ntimesteps -5";
  const compiled c = CompileLines(lines);
  ASSERT_TRUE(c.ok) << c.log;
  EXPECT_EQ(c.grid.nnodesx, 12);
  EXPECT_EQ(c.grid.ntimesteps, 5);
  EXPECT_EQ(Diagnostics(c.log).size(), 2u) << c.log;
}

// The line is given as it stands in the file: its words unsplit, quotes and
// blanks kept, without the line end of either kind; header lines count.
TEST(CompilerDiagnostics, TheNamedLineIsTheFileLineAsWritten) {
  std::string text = Joined(CleanDescription());
  const std::string material = "material glass 2.25 0 1 0 3050c0\n";
  text.replace(text.find(material), material.size(), "  material   \"glass\"\t2.25 0\r\n");
  compilerrun run;
  run.Write("case.txt", text);
  EXPECT_FALSE(run.Compile("case.txt"));
  EXPECT_NE(run.Log().find("error : 2 parameter(s) missing for [constant index] material #0.\n"
                           "    at line 10:   material   \"glass\"\t2.25 0\n"),
            std::string::npos)
      << run.Log();
}

// A diagnostic that comes from no line (a required key missing, the end of
// the file) names none.
TEST(CompilerDiagnostics, SectionEndsNameNoLine) {
  std::vector<std::string> lines = CleanDescription();
  lines[1] = "# no nnodesx";
  const compiled missing = CompileLines(lines);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.log.find("error : unable to read nnodesx\n"), std::string::npos) << missing.log;
  EXPECT_EQ(missing.log.find("at line"), std::string::npos) << missing.log;

  lines = CleanDescription();
  lines.resize(16);  // ends inside the sources section
  const compiled cut = CompileLines(lines);
  EXPECT_FALSE(cut.ok);
  EXPECT_NE(cut.log.find("error : premature end of file\n"), std::string::npos) << cut.log;
  EXPECT_EQ(cut.log.find("at line"), std::string::npos) << cut.log;
}
