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
#include "image_fixtures.h"
#include "tempdir.h"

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
      "ntimesteps 200",                                            // 8
      "$$materials",                                               // 9
      "material glass 2.25 0 1 0 3050c0",                          // 10
      "$$geometry",                                                // 11
      "parallelogram glass",                                       // 12
      "sphere glass 10;10;0.5 3",                                  // 13
      "$$limits",                                                  // 14
      "PML 1 1 4",                                                 // 15
      "PML_direction x",                                           // 16
      "$$sources",                                                 // 17
      "make wave 1;0;0 0;1;0 1e11 5e10",                           // 18
      "put wave 6;2;0 0;10;0",                                     // 19
      "$$measurements",                                            // 20
      "measure probe mean 1 5;5;0",                                // 21
  };
}

// Every line, the last one too, ends in "\n", so line N of the written file is lines[N - 1] and
// the file ends with a line end.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The diagnostics of a log: its lines that begin with "error" or "warning".
std::vector<std::string> Diagnostics(const std::string& log) {
  std::vector<std::string> found;
  // Only leading tabs are stripped, not spaces. A "\twarning" line therefore counts. The "    at
  // line" references, indented by spaces, do not count. A tab-indented continuation such as "\tThe
  // path is likely..." does not count either, so a diagnostic of several lines counts once.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find_first_not_of('\t');
    // A line that is empty or holds only tabs has no text to test and is skipped.
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start);
    // rfind from position 0 can only match at the start, so each test is a prefix test; both cases
    // of "warning" are taken.
    if (rest.rfind("error", 0) == 0 || rest.rfind("warning", 0) == 0 || rest.rfind("Warning", 0) == 0)
      found.push_back(line);
  }
  // The lines kept are the log's own lines, leading tabs included; callers only count them.
  return found;
}

// The outcome of one compilation, copied out so that it outlives the compilerrun that made it.
struct compiled {
  bool ok;
  std::string log;
  simgrid grid;  // counts and time span only
};

// Each call uses its own compilerrun and the same file name, case.txt, so no file or log carries
// over from one case to the next.
compiled CompileLines(const std::vector<std::string>& lines) {
  compilerrun run;
  run.Write("case.txt", Joined(lines));
  const bool ok = run.Compile("case.txt");
  // The empty braces value-initialise the grid. Only the two fields set below are copied in, even
  // when the compilation fails; every other field keeps its initial value.
  compiled result{ok, run.Log(), {}};
  result.grid.nnodesx = run.model.grid.nnodesx;
  result.grid.ntimesteps = run.model.grid.ntimesteps;
  return result;
}

}  // namespace

// The baseline for every other test: no diagnostic and no line reference at all. If the clean
// description warned, every count of diagnostics below would be off by its warnings.
TEST(CompilerDiagnostics, TheCleanDescriptionCompilesWithoutAWord) {
  const compiled c = CompileLines(CleanDescription());
  EXPECT_TRUE(c.ok) << c.log;
  EXPECT_TRUE(Diagnostics(c.log).empty()) << c.log;
  // The four spaces are part of the search, as every line reference is written with them.
  EXPECT_EQ(c.log.find("    at line"), std::string::npos) << c.log;
}

// Each case replaces one line of the clean description and expects exactly one diagnostic,
// directly followed by its line reference.
TEST(CompilerDiagnostics, EachMistakeIsSaidOnceWithItsLine) {
  struct mistake {
    const char* what;
    int line;                 // the line replaced, from 1
    const char* text;         // what it becomes
    bool compiles;            // a warning fails nothing
    std::string diagnostic;   // the one diagnostic, as written before its line
  };
  // Matches the clean nnodesx, nnodesy and nnodesz, in the form the off-grid texts quote the
  // grid's size.
  const std::string grid = "20 x 20 x 1";
  // In the off-grid cases the point named is the far end: 5;5;0 plus 30;0;0 gives 35;5;0, and the
  // put 6;2;0 along 0;30;0 ends at 6;32;0. The geometry case is an error that fails nothing: the
  // sphere lacks its radius, the object is not made, and compilation still succeeds.
  const mistake cases[] = {
      // Mistakes that compiled without a word, run as read, now warned about.
      {"a letter O in a count", 2, "nnodesx 12O", true,
       "warning : expected a whole number, found \"12O\" : read as 12\n"},
      {"a coordinate missing", 13, "sphere glass 10;10 3", true,
       "warning : expected a vector of three numbers x;y;z, found \"10;10\" : not read\n"},
      {"only the first misread word of a line", 13, "sphere glass 10;10 3x", true,
       "warning : expected a vector of three numbers x;y;z, found \"10;10\" : not read\n"},
      {"one material value missing", 10, "material glass 2.25 0 1 3050c0", true,
       "warning : expected a number, found \"3050c0\" : read as 3050\n"},
      {"a measured point off the grid", 21, "measure probe mean 1 25;5;0", true,
       "warning : the zone of measurement \"probe\" reaches off the grid of " + grid +
           " nodes : expected its points inside the grid, found the point 25;5;0 : the points off the grid count as "
           "zeros in the mean, which is divided by all the points of the zone\n"},
      {"a measured zone reaching off the grid", 21, "measure probe mean 1 5;5;0 30;0;0", true,
       "warning : the zone of measurement \"probe\" reaches off the grid of " + grid +
           " nodes : expected its points inside the grid, found the point 35;5;0 : the points off the grid count as "
           "zeros in the mean, which is divided by all the points of the zone\n"},
      {"a put segment running off the grid", 19, "put wave 6;2;0 0;30;0", true,
       "warning : source \"wave\" put in slot 0 runs off the grid of " + grid +
           " nodes : expected its points inside the grid, found the point 6;32;0 : only nodes inside the grid "
           "become sources\n"},
      {"a negative step count", 8, "ntimesteps -200", true,
       "warning : expected a positive ntimesteps, found -200 : 200 steps are run\n"},
      // One error of each section, its text as it always was.
      {"parameters", 8, "output nofolder/run", false,
       "error : output base name is invalid, impossible to write nofolder/run_[stuff]\n\tThe path is likely to be "
       "invalid (does the folder exist?).\n"},
      {"materials", 10, "material glass 2.25 0", false,
       "error : 2 parameter(s) missing for [constant index] material #0.\n"},
      {"geometry", 13, "sphere glass 10;10;0.5", true,
       "error : unable to create sphere object from command \"sphere glass 10;10;0.5\"\n"},
      {"limits: the PML line of layers that do not fit", 16, "PML_direction x 15", false,
       "error : PML thickness 15 in direction left does not fit : it must lie between 1 and half of nnodesx (10)\n"},
      {"sources", 18, "make wave 1;0;0 0;1;0", false,
       "error : unable to load source #0 : arguments are missing\n"},
      {"measurements", 21, "measure probe mean 0 5;5;0", false,
       "error : measurement \"probe\" has period 0 : a measurement is written every period steps, so the period "
       "must be at least 1\n"},
  };
  // Each case starts from a fresh copy of the clean description, so edits never build up across
  // cases.
  for (const mistake& m : cases) {
    SCOPED_TRACE(m.what);
    std::vector<std::string> lines = CleanDescription();
    // m.line counts from 1, so the vector index is one less.
    lines[m.line - 1] = m.text;
    const compiled c = CompileLines(lines);
    // The PML line names the sub-section whose layers are refused.
    const bool pmlline = m.diagnostic.find("PML thickness") != std::string::npos;
    const std::string at = pmlline ? "    at line 15: PML 1 1 4\n"
                                   : "    at line " + std::to_string(m.line) + ": " + m.text + "\n";
    // The diagnostic and its reference are searched for as one string, so the reference must
    // follow the diagnostic directly, with nothing between them.
    EXPECT_NE(c.log.find(m.diagnostic + at), std::string::npos) << c.log;
    // Exactly one diagnostic is expected: the clean description says nothing, so a second one
    // would be one this edit should not cause. The output error's tab-indented second line does
    // not add to the count.
    EXPECT_EQ(Diagnostics(c.log).size(), 1u) << c.log;
    // A warning leaves the outcome as it was. Each section's error fails the compilation, except
    // the geometry one, which expects success.
    EXPECT_EQ(c.ok, m.compiles) << c.log;
  }
}

// What the warned lines still do: the compilation is the one of before.
TEST(CompilerDiagnostics, WarnedLinesCompileAsBefore) {
  // Two warned lines at once, each read as a usable value.
  std::vector<std::string> lines = CleanDescription();
  lines[1] = "nnodesx 12O";
  lines[7] = "ntimesteps -200";
  const compiled c = CompileLines(lines);
  ASSERT_TRUE(c.ok) << c.log;
  // The grid's width shows the value actually used: 12, neither the clean 20 nor a failure.
  EXPECT_EQ(c.grid.nnodesx, 12);
  EXPECT_EQ(c.grid.ntimesteps, 200);
  // One warning for each edited line; the narrower grid causes no further diagnostic.
  EXPECT_EQ(Diagnostics(c.log).size(), 2u) << c.log;
}

// An E vector with a part along k is used without it: the echo of the
// source gives the direction used beside the one written.
TEST(CompilerDiagnostics, TheSourceEchoGivesTheFieldDirectionUsed) {
  std::vector<std::string> lines = CleanDescription();
  lines[17] = "make wave 1;0;0 1;1;0 1e11 5e10";
  const compiled oblique = CompileLines(lines);
  ASSERT_TRUE(oblique.ok) << oblique.log;
  // Taking the part along 1;0;0 out of 1;1;0 leaves 0;1;0, which the echo gives in parentheses
  // after the vector written. The search stops at "center w", so the rest of the echo is not
  // pinned.
  EXPECT_NE(oblique.log.find("\torthogonal vector : 1;0;0, E vector : 1;1;0 (used : 0;1;0), center w"),
            std::string::npos)
      << oblique.log;
  // The clean make line's E vector already lies across its direction, so its echo carries no
  // "used" part.
  const compiled across = CompileLines(CleanDescription());
  EXPECT_NE(across.log.find("\torthogonal vector : 1;0;0, E vector : 0;1;0, center w"), std::string::npos)
      << across.log;
}

// The line is given as it stands in the file: its words unsplit, quotes and
// blanks kept, without the line end of either kind; header lines count.
TEST(CompilerDiagnostics, TheNamedLineIsTheFileLineAsWritten) {
  // The edit is made on the joined text, not on the line vector, so the line can carry its own
  // "\r\n" end.
  std::string text = Joined(CleanDescription());
  const std::string material = "material glass 2.25 0 1 0 3050c0\n";
  // The new line keeps only two values, so the material fails for two missing ones. It also adds
  // leading blanks, a quoted name, a tab between words and a carriage return before the line end.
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
  // The required key is taken away by turning its line into a comment, which keeps the line count
  // unchanged.
  lines[1] = "# no nnodesx";
  const compiled missing = CompileLines(lines);
  EXPECT_FALSE(missing.ok);
  // The same text ends the cases below that give a count of 0.
  EXPECT_NE(missing.log.find("error : unable to read nnodesx\n"), std::string::npos) << missing.log;
  // The search leaves out the leading blanks, so no line reference of any kind may appear anywhere
  // in the log.
  EXPECT_EQ(missing.log.find("at line"), std::string::npos) << missing.log;

  lines = CleanDescription();
  lines.resize(17);  // ends inside the sources section
  const compiled cut = CompileLines(lines);
  EXPECT_FALSE(cut.ok);
  EXPECT_NE(cut.log.find("error : premature end of file\n"), std::string::npos) << cut.log;
  // The end of the file is no line, so again no reference appears anywhere.
  EXPECT_EQ(cut.log.find("at line"), std::string::npos) << cut.log;
}

namespace {

// One change to the clean description: a line replaced, removed or inserted
// (before line `line`, which then becomes the inserted one).
struct edit {
  // Edits are applied in the order listed, each to the file that the earlier ones left.
  enum kind { replace, remove, insert } how;
  int line;  // from 1, in the file as the earlier edits of the row left it
  // A remove uses only the line number, so it leaves this empty.
  const char* text = "";
};

// A diagnostic the log must hold, followed by the line it names (line 0:
// it names none), counted in the edited file.
struct said {
  std::string text;
  // A value of 0 means the diagnostic must not be followed by any line reference.
  int line;
};

std::vector<std::string> Edited(std::vector<edit> edits) {
  std::vector<std::string> lines = CleanDescription();
  for (const edit& e : edits) {
    // The position is computed on the current vector, so a number refers to the file as the
    // earlier edits left it.
    const auto at = lines.begin() + (e.line - 1);
    if (e.how == edit::replace) *at = e.text;
    else if (e.how == edit::remove) lines.erase(at);
    else lines.insert(at, e.text);
  }
  return lines;
}

}  // namespace

// Mistakes that compiled in silence, or failed with a text that did not say
// what was wrong: each is said now, at its line, the compilation otherwise
// doing what it did before (a name that is no material still paints void, a
// skipped section stays skipped).
TEST(CompilerDiagnostics, SilentMistakesAreSaid) {
  // The clean grid's size, as the off-grid warnings quote it.
  const std::string grid = "20 x 20 x 1";
  // The tail of the warning about a shape whose material name is not defined; the shape's kind
  // comes just before it.
  const std::string voidpaint =
      " paints void, which erases what was painted before (void nodes are never updated; their fields stay zero)\n";
  const std::string nosource =
      "warning : no source is put on the grid : nothing injects a wave, so the fields stay zero\n";
  // Expected at the $$geometry header's line whenever no node is painted.
  const std::string paintsnothing =
      "warning : the $$geometry section paints no node : every node is void (no material painted), and void nodes "
      "are never updated, so their fields stay zero\n";
  // The warning for a put whose points all lie on void nodes, in the slot given.
  const auto voidput = [](int slot) {
    return "warning : source \"wave\" put in slot " + std::to_string(slot) +
           " lies on void nodes only (no material painted there) : it makes no source\n";
  };
  const std::string voidprobe =
      "warning : the zone of measurement \"probe\" lies on void nodes only (no material painted there) : their fields "
      "are never updated and stay zero\n";
  // Builds the warning that one header was expected and another found, followed by its
  // consequence; the texts below give the consequence for each missing header.
  const auto header = [](const char* expected, const char* found, const char* consequence) {
    return std::string("warning : expected the \"$$") + expected + "\" section header, found \"" + found + "\" : " +
           consequence + "\n";
  };
  // The three consequences differ in which section ended up reading the lines before the
  // unexpected header.
  const char* const nolimits =
      "the lines before this header were read as geometry, and those after it are read as the $$limits section, "
      "which skips all but its PML lines";
  const char* const nosources =
      "the $$sources section is missing or out of place : the lines before this header were read as limits, where "
      "make and put lines are skipped";
  const char* const nomaterials =
      "the $$materials section is missing or out of place : no material is defined, and the lines before this header "
      "were read as parameters, where material lines are skipped";
  // A diagnostic, then what follows when no material is defined: both
  // shapes paint void, so the section paints no node and the put and the
  // measurement lie on void nodes. `geometry` is the line of the $$geometry
  // header.
  const auto nomaterialdefined = [&](const said& first, int geometry) {
    // Given the first diagnostic and the line g of the $$geometry header, this lists what follows
    // when there is no material. The shapes at g + 1 and g + 2 paint void, and the section at g
    // paints nothing. The put at g + 8 and the measurement at g + 10 lie on void nodes. In the
    // clean layout g is 11, so the put is at 19 and the measurement at 21. With the $$materials
    // header removed, every line moves up one and g is 10.
    const std::string unnamed = "warning : no material is named \"glass\" (no material is defined) : the ";
    return std::vector<said>{first,
                             {unnamed + "parallelogram" + voidpaint, geometry + 1},
                             {unnamed + "sphere" + voidpaint, geometry + 2},
                             {paintsnothing, geometry},
                             {voidput(0), geometry + 8},
                             {nosource, 0},
                             {voidprobe, geometry + 10}};
  };
  // The warning for a word that is no direction. The consequence differs between PML lines and
  // periodic lines.
  const auto nodirection = [](const char* word, const char* consequence) {
    return std::string("warning : expected a direction x, y, z, left, right, down, up, back or front (or l, r, d, u, "
                       "b, f), found \"") +
           word + "\" : " + consequence + "\n";
  };
  // This warning names the PML line itself whenever no direction line follows it.
  const std::string nolayers =
      "warning : no PML_direction line follows the PML line : no absorbing layer is made, and waves reaching the "
      "grid's faces wrap round to the opposite ones (a line \"PML_direction y\" after the PML line puts layers on "
      "both y faces)\n";
  // A picture of one colour a shade off the glass's 3050c0, read by its full path.
  tempdir pictures;
  // Four RGBA pixels, 2 by 2, each 30 50 c1 and opaque. That is one level of blue above glass's
  // 3050c0: within the 8 levels of the near-match warning, and never an exact match.
  const std::vector<uint8_t> offcolour = {0x30, 0x50, 0xc1, 255, 0x30, 0x50, 0xc1, 255,
                                          0x30, 0x50, 0xc1, 255, 0x30, 0x50, 0xc1, 255};
  // Colour type 6 is PNG's RGBA, which four bytes per pixel fill. ASSERT_TRUE ends the test at
  // once if the picture cannot be written, since every image case would then fail for that reason
  // alone.
  ASSERT_TRUE(imagefixtures::WriteFile(pictures.File("offcolour.png"), imagefixtures::MakePng(2, 2, 6, offcolour)));
  // The image line carries the file's full path. The folder object holding the file stays in scope
  // through every case below.
  const std::string offcolourimage = "image " + pictures.File("offcolour.png");
  // And one of black, far from every material's colour.
  const std::vector<uint8_t> black = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  ASSERT_TRUE(imagefixtures::WriteFile(pictures.File("black.png"), imagefixtures::MakePng(2, 2, 6, black)));
  // Opaque black matches no material colour and does not come within 8 levels of glass's, so its
  // warning takes the branch without the near-match count.
  const std::string blackimage = "image " + pictures.File("black.png");
  // Unlike the single-line cases, an edit list here may change several lines. The list of
  // diagnostics is complete, since its size is compared with the log's count.
  struct mistake {
    const char* what;
    // An empty list, as the 2D build gives the picture case, compiles the clean description, which
    // must then succeed and say nothing.
    std::vector<edit> edits;
    bool compiles;
    std::vector<said> diagnostics;  // every diagnostic of the log
  };
  // Some worked numbers. The put at 6;2;0 along 0;10;0 has 11 points, both ends counted. The
  // whole-grid dump's 9604 bytes per frame equal 400 nodes times 6 values of 4 bytes, plus 4. The
  // spectrum reaches 1e11 + 3 x 5e10 = 2.5e11 rad/s, past pi / 2e-9 = 1.5708e9. A finaltime of 1.5
  // s over a tpitch of 1.90657e-12 s gives about 7.87e11 steps, held at 2147483647, the largest
  // 32-bit signed value. A default thickness of 16 exceeds 10, half of nnodesx.
  const mistake cases[] = {
      // A name that is no material: the shape paints void, as it always did.
      {"a misspelt material name", {{edit::replace, 13, "sphere glas 10;10;0.5 3"}}, true,
       {{"warning : no material is named \"glas\" (the materials are \"glass\") : the sphere" + voidpaint, 13}}},
      {"a misspelt material keyword",
       {{edit::replace, 10, "materail glass 2.25 0 1 0 3050c0"}},
       true,
       nomaterialdefined({"warning : \"materail\" is not a keyword of the $$materials section : the line is skipped "
                          "as a comment (did you mean \"material\"?)\n",
                          10},
                         11)},
      // "void" names the eraser on purpose.
      {"a put partly on void nodes",
       {{edit::replace, 13, "sphere void 6;10;0.5 3"}},
       true,
       {{"warning : source \"wave\" put in slot 0 lies on void nodes (no material painted there) at 6 of its 11 "
         "points : they do not become sources\n",
         19}}},
      {"a put on void nodes only",
       {{edit::replace, 13, "sphere void 6;10;0.5 3"}, {edit::replace, 19, "put wave 6;8;0 0;4;0"}},
       true,
       {{voidput(0), 19}, {nosource, 0}}},
      {"a measurement on void nodes only",
       {{edit::replace, 13, "sphere void 4;5;0.5 1"}},
       true,
       {{voidprobe, 21}}},
      {"an empty geometry section",
       {{edit::remove, 12}, {edit::remove, 12}},
       true,
       {{paintsnothing, 11}, {voidput(0), 17}, {nosource, 0}, {voidprobe, 19}}},
      // Section headers missing: the section before reads the lines.
      {"the $$limits header missing",
       {{edit::remove, 14}},
       true,
       {{"error : unable to parse object \"PML 1 1 4\"\n", 14},
        {"error : unable to parse object \"PML_direction x\"\n", 15},
        {header("limits", "$$sources", nolimits), 16},
        {header("sources", "$$measurements", nosources), 19},
        {nosource, 0}}},
      {"the $$sources header missing",
       {{edit::remove, 17}},
       true,
       {{header("sources", "$$measurements", nosources), 19}, {nosource, 0}}},
      {"the $$materials header missing",
       {{edit::remove, 9}},
       true,
       nomaterialdefined({header("materials", "$$geometry", nomaterials), 10}, 10)},
      {"the $$measurements header missing",
       {{edit::remove, 20}},
       false,
       {{"warning : the file ends inside the $$sources section : a \"$$measurements\" header must follow it, even "
         "with no measurement\n",
         0},
        {"error : premature end of file\n", 0}}},
      {"the sections out of order",
       {{edit::replace, 1, "$$materials"}},
       false,
       {{"warning : the $$parameters section ends at the header \"$$materials\" before any parameter : the sections "
         "must come in the order $$parameters, $$materials, $$geometry, $$limits, $$sources, $$measurements\n",
         1},
        {"error : unable to read nnodesx\n", 0}}},
      // Lines that compile to nothing.
      {"no source at all", {{edit::remove, 19}}, true, {{nosource, 0}}},
      {"a put keyword misspelt",
       {{edit::replace, 19, "pt wave 6;2;0 0;10;0"}},
       true,
       {{"warning : \"pt\" is not a keyword of the $$sources section : the line is skipped as a comment (did you "
         "mean \"put\"?)\n",
         19},
        {nosource, 0}}},
      {"a PML direction keyword misspelt",
       {{edit::replace, 16, "PML_drection x"}},
       true,
       {{"warning : \"PML_drection\" is not a keyword of the $$limits section : the line is skipped as a comment (did "
         "you mean \"PML_direction\"?)\n",
         16}}},
      {"a negative sphere radius",
       {{edit::replace, 13, "sphere glass 10;10;0.5 -3"}},
       true,
       {{"warning : expected a radius of 0 or more, found -3 : the sphere paints nothing\n", 13}}},
      {"a negative cylinder radius",
       {{edit::replace, 13, "cylinder glass 10;10;0 10;10;1 -2"}},
       true,
       {{"warning : expected a radius of 0 or more, found -2 : the cylinder paints nothing\n", 13}}},
      {"a shape wholly off the grid",
       {{edit::replace, 13, "sphere glass 40;10;0.5 3"}},
       true,
       {{"warning : the sphere lies off the grid of " + grid +
             " nodes : it paints no node (every point it samples falls outside the grid)\n", 13}}},
      {"a shape off the grid in every copy",
       {{edit::replace, 13, "array 3 0;30;0"}, {edit::insert, 14, "sphere glass 10;25;0.5 2"}, {edit::insert, 15, "end"}},
       true,
       {{"warning : the sphere lies off the grid of " + grid +
             " nodes : it paints no node (every point it samples falls outside the grid)\n", 14}}},
      {"a parameter given twice",
       {{edit::insert, 3, "nnodesx 20"}},
       true,
       {{"warning : parameter \"nnodesx\" is given again, after line 2 : the last one given is used\n", 3}}},
      {"a colour scale upper bound below its lower one",
       {{edit::insert, 9, "colorscale default 0.1 0.5"}},
       true,
       {{"warning : colorscale MAX 0.1 is below its MIN 0.5 : the upper bound comes first (colorscale FILE MAX MIN); "
         "as given, values below 0.5 take the first colour and all others the last, with no blend\n",
         9}}},
      // Texts that did not say what was wrong, now preceded by what is.
      {"the whole-grid dump's size",
       {{edit::replace, 21, "measure whole"}},
       true,
       {{"warning : E and H will be fully dumped at each iteration in \"simulation_whole.txt\" in binary format (32 "
         "bit floats) in records of the time, every E plane and every H plane, which makes a lot of data (9604 "
         "Bytes/frame).\n",
         21}}},
      {"a negative node count",
       {{edit::replace, 2, "nnodesx -5"}},
       false,
       {{"warning : expected a positive nnodesx, found -5 : a grid needs at least one node along each axis\n", 2},
        {"error : the grid of -5 x 20 x 1 nodes has no node array : a grid needs at least one node along each "
         "axis\n",
         0}}},
      {"a node count of 0",
       {{edit::replace, 3, "nnodesy 0"}},
       false,
       {{"warning : expected a positive nnodesy, found 0 : a grid needs at least one node along each axis\n", 3},
        {"error : unable to read nnodesy\n", 0}}},
      {"a space step of 0",
       {{edit::replace, 5, "xpitch 0"}},
       false,
       {{"warning : expected a positive xpitch, found 0 : a space step is a length above 0\n", 5},
        {"error : unable to read xpitch\n", 0}}},
      {"no step to run",
       {{edit::replace, 8, "ntimesteps 0"}},
       false,
       {{"warning : expected a positive ntimesteps, found 0 : a run needs at least one step\n", 8},
        {"error : unable to determine simulation timespan.\n\tYou must specify either ntimesteps (int) or finaltime "
         "(real)\n",
         0}}},
      // A time step longer than the pulse: the step is what is wrong, not
      // where the pulse lies, and the put says so with the highest angular
      // frequency the grid carries, pi / tpitch past the stability limit;
      // the step's stability warning stays as it was.
      {"a time step longer than the pulse",
       {{edit::insert, 9, "tpitch 2e-9"}},
       true,
       {{"warning : tpitch 2e-09 is above the stability limit " +
             std::string(THREE_D ? "1.92583e-12" : "2.35865e-12") +
             " of the space steps; the fields will diverge\n",
         0},
        {"warning : source \"wave\" put in slot 0 has a spectrum the grid cannot carry : it stands above 1 % of its "
         "peak up to 2.5e+11 rad/s (center w 1e+11 + 3 x peak width 5e+10), past 1.5708e+09 rad/s, the highest "
         "angular frequency a grid of these space steps carries with tpitch 2e-09 at the phase speed 1.99862e+08 m/s "
         "of the medium there : it launches next to nothing, or a wave that lags and spreads; a shorter tpitch with "
         "finer space steps, or a lower center w and peak width, would carry it\n",
         20}}},
      // Absorbing layers, geometry and sources that were not what the lines said.
      {"a PML direction that is no axis",
       {{edit::replace, 16, "PML_direction Y"}},
       true,
       {{nodirection("Y", "the line adds no absorbing layer"), 16}}},
      {"a periodic direction that is no axis",
       {{edit::insert, 17, "periodic_direction xy"}},
       true,
       {{nodirection("xy", "the line makes no face periodic"), 17}}},
      {"a PML direction above the PML line",
       {{edit::remove, 16}, {edit::insert, 15, "PML_direction x"}},
       true,
       {{"warning : this PML_direction line does not follow a PML line : it has no effect, as direction lines are "
         "read only between the PML line and the next section header\n",
         15},
        {nolayers, 16}}},
      {"a PML line with no direction line", {{edit::remove, 16}}, true, {{nolayers, 15}}},
      {"the PML thickness written first",
       {{edit::replace, 15, "PML 4 1 1"}},
       true,
       {{"warning : the PML line reads as epsiloninfty 4, muinfty 1 and 1 layer(s) : the values come in the order "
         "PML epsiloninfty muinfty thickness, so \"PML 1 1 4\" was most likely meant; as given, the layers are "
         "matched to a permittivity of 4 and 1 node(s) thick, too thin to absorb\n",
         15}}},
      {"a PML line of a thickness alone",
       {{edit::replace, 15, "PML 4"}},
       false,
       {{"warning : could not read PML epsiloninfty and muinfty. Defaulted to 1 and 1 (PML interface with vacuum)\n"
         "\tthe line's one value \"4\" is dropped : the values come in the order PML epsiloninfty muinfty "
         "thickness, and the thickness stays 16 unless a PML_direction line gives one\n",
         15},
        {"error : PML thickness 16 in direction left does not fit : it must lie between 1 and half of nnodesx (10)\n",
         15}}},
      {"a stray end at the top level of the geometry",
       {{edit::insert, 13, "end"}},
       true,
       {{"warning : this \"end\" closes no entity, array or rotation : it is skipped, and the $$geometry section "
         "goes on to its next header\n",
         13}}},
      {"an image of no material's colour",
       {{edit::replace, 13, blackimage.c_str()}},
       true,
       {{"warning : the image paints no node : none of its pixels over the grid has the colour of a material (the "
         "material colours are 3050c0 for \"glass\"; a pixel must match one exactly, fully opaque), and pixels of "
         "any other colour leave their nodes as they are\n",
         13}}},
      {"an image of a colour a shade off a material's",
       {{edit::replace, 13, offcolourimage.c_str()}},
       true,
       {{"warning : the image paints no node : 4 pixel(s) of the image over the grid come within 8 levels of a "
         "material's colour without matching it (4 near 3050c0 for \"glass\") : they paint nothing and leave their "
         "nodes as they are, as a pixel names a material only by its exact colour, fully opaque; a lossy format "
         "(JPEG) or an editor's smoothing shifts colours so : save the picture as PNG or BMP\n",
         13}}},
      // The 2D build has one plane, so no third edge to take; the deeper grid is
      // what it warns about.
      {"a parallelogram of two edges in a deep grid",
       {{edit::replace, 4, "nnodesz 4"}, {edit::replace, 13, "parallelogram glass 2.5;2.5;0.5 5;0;0 0;5;0"}},
       true,
       THREE_D ? std::vector<said>{{"warning : the parallelogram gives two of its three edges : the third is taken as "
                                    "0;0;3 (0;0;nnodesz-1), so it reaches through the grid's depth from its corner\n",
                                    13}}
               : std::vector<said>{{"warning : ignored nnodesz since simulation is 2D\n", 0}}},
      {"a source made twice",
       {{edit::insert, 19, "make wave 1;0;0 0;1;0 1e11 5e10"}},
       true,
       {{"warning : source \"wave\" is made again, after line 18 : put places the first one made\n", 19}}},
      {"a put surface along the propagation direction",
       {{edit::replace, 19, "put wave 5;6;0 10;0;0"}},
       true,
       {{"warning : the surface of source \"wave\" put in slot 0 lies along its propagation direction 1;0;0 (its "
         "normal is perpendicular to it) : it launches next to no wave, as a plane wave enters through a surface "
         "across its direction\n",
         19}}},
      {"a put inside the absorbing layers",
       {{edit::replace, 19, "put wave 2;2;0 0;10;0"}},
       true,
       {{"warning : source \"wave\" put in slot 0 lies inside the absorbing layers (PML) at 11 of its 11 points : "
         "the layers absorb the wave it launches there; put it between the layers\n",
         19}}},
      {"an E vector oblique to the propagation direction",
       {{edit::replace, 18, "make wave 1;0;0 1;1;0 1e11 5e10"}},
       true,
       {{"warning : source #0 : the E vector 1;1;0 is not perpendicular to the orthogonal vector 1;0;0 : the field "
         "of a plane wave lies across its direction, so the E direction used is 0;1;0\n",
         18}}},
      // Materials, measurements, lines in the wrong place and words after
      // the values: each was run as read, in silence.
      {"a negative conductivity",
       {{edit::replace, 10, "material glass 2.25 -50 1 0 3050c0"}},
       true,
       {{"warning : conductivity -50 of [constant index] material #0 (glass) is negative : the fields grow in it "
         "instead of being damped, and the run diverges\n",
         10}}},
      {"a negative magnetic loss",
       {{edit::replace, 10, "material glass 2.25 0 1 -3 3050c0"}},
       true,
       {{"warning : magnetic loss -3 of [constant index] material #0 (glass) is negative : the fields grow in it "
         "instead of being damped, and the run diverges\n",
         10}}},
      {"an unstable pole (the sign of Re(a) dropped)",
       {{edit::insert, 11, "arbitrary_material lorentz 1 0 2 1 0 c08040"},
        {edit::insert, 12, "pole 7063693141.8 93917313180.2 0 -94448586479.2"}},
       true,
       {{"warning : epsilon pole 1 of arbitrary material #0 (lorentz) has Re(a) = 7.06369e+09, above 0 : the pole is "
         "unstable and the fields grow without bound (a damped pole has Re(a) below 0)\n",
         12}}},
      {"a colour of digits in the place of nu",
       {{edit::replace, 10, "material glass 2.25 0 1 303030"}},
       true,
       {{"warning : the magnetic loss (nu) of [constant index] material #0 (glass) is read from \"303030\", which "
         "looks like a colour RRGGBB : a value is most likely missing before it (material NAME EPSILON_R SIGMA MU_R "
         "NU [COLOUR]), and the material gets a default colour\n",
         10}}},
      {"a colour of digits in the place of an arbitrary material's nu",
       {{edit::insert, 11, "arbitrary_material lossy 0 0 2 1 0 303030"}},
       true,
       {{"\twarning : using arbitrary materials is expensive. As you have no poles, consider using constant index "
         "materials instead.\n",
         11},
        {"warning : the magnetic loss (nu) of arbitrary material #0 (lossy) is read from \"303030\", which looks "
         "like a colour RRGGBB : a value is most likely missing before it (arbitrary_material NAME N_EPS N_MU "
         "EPSILON_R MU_R [SIGMA if N_EPS is 0] [NU if N_MU is 0] [COLOUR]), and the material gets a default "
         "colour\n",
         11}}},
      {"a colour of five hexadecimal digits",
       {{edit::replace, 10, "material glass 2.25 0 1 0 3050c"}},
       true,
       {{"warning : expected a colour RRGGBB of six hexadecimal digits, found \"3050c\" : read as 03050c\n", 10}}},
      {"a pole line missing before the next section",
       {{edit::insert, 11, "arbitrary_material lorentz 1 0 2 1 0 c08040"}},
       false,
       {{"error : arbitrary material #0 (lorentz) expects 1 pole line(s) (pole APR API CPR CPI) right after its "
         "line, found 0 : line 12 is the section header \"$$geometry\"\n",
         11}}},
      // Reading on, the second material's pole line was taken for the first's.
      {"a pole line missing before the next material",
       {{edit::insert, 11, "arbitrary_material lorentz 1 0 2 1 0 c08040"},
        {edit::insert, 12, "arbitrary_material drude 1 0 1 1 0 80c040"},
        {edit::insert, 13, "pole 0 0 1e20 0"}},
       false,
       {{"error : arbitrary material #0 (lorentz) expects 1 pole line(s) (pole APR API CPR CPI) right after its "
         "line, found 0 : line 12 begins another material\n",
         11}}},
      {"a pole line of three values",
       {{edit::insert, 11, "arbitrary_material lorentz 1 0 2 1 0 c08040"}, {edit::insert, 12, "pole -7e9 9.4e10 0"}},
       false,
       {{"error : pole line 1 of arbitrary material #0 (lorentz) holds 3 value(s) : expected pole APR API CPR CPI\n",
         12}}},
      {"a pole line of no arbitrary material",
       {{edit::insert, 11, "pole -7e9 9.4e10 0 -9.4e10"}},
       true,
       {{"warning : this pole line follows no arbitrary material that expects more poles : it is skipped (an "
         "arbitrary_material line counts its pole lines as N_EPS + N_MU, and they follow it)\n",
         11}}},
      // A dump writes the points it can; a mean counts the others as zeros.
      {"a dumped point off the grid",
       {{edit::replace, 21, "measure probe dump 1 25;5;0"}},
       true,
       {{"warning : the zone of measurement \"probe\" reaches off the grid of " + grid +
             " nodes : expected its points inside the grid, found the point 25;5;0 : nothing is measured there\n",
         21}}},
      {"an image quantity in the wrong case",
       {{edit::replace, 21, "measure probe image_Efield 1"}},
       true,
       {{"warning : unknown image quantity \"image_Efield\" for measurement \"probe\" : the electromagnetic energy "
         "is drawn instead (the image types are image_EMEnergy, image_EEnergy, image_MEnergy, image_EField, "
         "image_HField, image_PVector and image_PVNorm)\n",
         21}}},
      {"a period longer than the run",
       {{edit::replace, 21, "measure probe mean 500 5;5;0"}},
       true,
       {{"warning : measurement \"probe\" has period 500, longer than the run of 201 steps : it is written at the steps "
         "that are multiples of its period, so never : its file stays empty\n",
         21}}},
      THREE_D ? mistake{"a 3D picture that names no plane",
                        {{edit::replace, 4, "nnodesz 4"}, {edit::replace, 21, "measure probe image_EField 1"}},
                        true,
                        {{"warning : image measurement \"probe\" gives no origin : it pictures the plane z = 0 (an "
                          "origin x;y;z after the period chooses the plane)\n",
                          21}}}
              : mistake{"(a 3D picture that names no plane: 3D only)", {}, true, {}},
      {"a picture's plane beyond the grid",
       {{edit::replace, 21, "measure probe image_EField 1 5;5;3"}},
       true,
       {{"warning : the origin 5;5;3 of image measurement \"probe\" lies off the grid of " + grid +
             " nodes : it is moved to the nearest node, 5.5;5.5;0.5, and the plane z = 0 is pictured\n",
         21}}},
      {"a sources keyword among the parameters",
       {{edit::insert, 9, "put wave 6;2;0 0;10;0"}},
       true,
       {{"warning : \"put\" is a keyword of the $$sources section, not of the $$parameters section : the line is "
         "skipped as a comment (the sections come in the order $$parameters, $$materials, $$geometry, $$limits, "
         "$$sources, $$measurements)\n",
         9}}},
      {"a measurement among the sources",
       {{edit::insert, 20, "measure back mean 1 5;8;0"}},
       true,
       {{"warning : \"measure\" is a keyword of the $$measurements section, not of the $$sources section : the line "
         "is skipped as a comment (the sections come in the order $$parameters, $$materials, $$geometry, $$limits, "
         "$$sources, $$measurements)\n",
         20}}},
      {"a section header after the last section",
       {{edit::insert, 21, "$$sources"}},
       true,
       {{"warning : the section header \"$$sources\" stands inside the $$measurements section, out of the order "
         "$$parameters, $$materials, $$geometry, $$limits, $$sources, $$measurements : it is skipped, and the lines "
         "after it are read as the $$measurements section's\n",
         21}}},
      {"a section header given again",
       {{edit::insert, 18, "$$sources"}},
       true,
       {{"warning : the section header \"$$sources\" is given again, inside the $$sources section : it is "
         "skipped\n",
         18}}},
      {"a second value for a count",
       {{edit::replace, 3, "nnodesy 20 400"}},
       true,
       {{"warning : words after the values of this \"nnodesy\" line are ignored : \"400\" (the line reads nnodesy "
         "COUNT)\n",
         3}}},
      {"an output name with a blank",
       {{edit::insert, 9, "output my run"}},
       true,
       {{"warning : words after the values of this \"output\" line are ignored : \"run\" (the line reads output "
         "NAME, a name with blanks in quotes)\n",
         9}}},
      {"a word after a put line's vectors",
       {{edit::replace, 19, "put wave 6;2;0 0;10;0 0;0;0 1"}},
       true,
       {{"warning : words after the values of this \"put\" line are ignored : \"1\" (the line reads put NAME "
         "ORIGIN VECTOR1 [VECTOR2])\n",
         19}}},
      {"a word after a PML line's values",
       {{edit::replace, 15, "PML 1 1 4 8"}},
       true,
       {{"warning : words after the values of this \"PML\" line are ignored : \"8\" (the line reads PML "
         "EPSILON_INF MU_INF [THICKNESS])\n",
         15}}},
      {"a word after a direction line's thickness",
       {{edit::replace, 16, "PML_direction x 4 y"}},
       true,
       {{"warning : words after the values of this \"PML_direction\" line are ignored : \"y\" (the line reads "
         "PML_direction DIRECTION [THICKNESS])\n",
         16}}},
      {"two axes on a periodic line",
       {{edit::insert, 17, "periodic_direction y x"}},
       true,
       {{"warning : words after the values of this \"periodic_direction\" line are ignored : \"x\" (the line "
         "reads periodic_direction DIRECTION)\n",
         17}}},
      {"verbose 1",
       {{edit::insert, 9, "verbose 1"}},
       true,
       {{"warning : verbose \"1\" switches the echo off, and the warnings that come with it : only a word "
         "containing \"true\" switches it on (verbose true)\n",
         9}}},
      {"a final time in seconds meant in nanoseconds",
       {{edit::replace, 8, "finaltime 1.5"}},
       true,
       {{"warning : finaltime 1.5 s makes 7.87e+11 steps of tpitch 1.90657e-12 s, more than a run counts : the count "
         "is held at 2147483647 (finaltime is in seconds : 1e-9 is 1 ns)\n",
         8}}},
  };
  // Each case compiles its own edited copy. An ASSERT failure inside this loop ends the whole
  // test, so the cases after it go unchecked.
  for (const mistake& m : cases) {
    SCOPED_TRACE(m.what);
    // The edited lines are kept, because the references name lines of the edited file. When the
    // $$limits header is removed, the PML lines at 14 and 15 are read as geometry. The $$sources
    // header at 16 is then found where $$limits was expected, and $$measurements at 19 where
    // $$sources was.
    const std::vector<std::string> lines = Edited(m.edits);
    const compiled c = CompileLines(lines);
    EXPECT_EQ(c.ok, m.compiles) << c.log;
    // Each diagnostic is looked up on its own, so their order in the log is not checked.
    for (const said& d : m.diagnostics) {
      SCOPED_TRACE(d.text);
      // Only the first occurrence is found. A diagnostic said twice passes here and is caught by
      // the final count.
      const size_t at = c.log.find(d.text);
      ASSERT_NE(at, std::string::npos) << c.log;
      // The log text after the diagnostic, where its reference must begin.
      const std::string after = c.log.substr(at + d.text.size());
      if (d.line > 0)
        EXPECT_EQ(after.rfind("    at line " + std::to_string(d.line) + ": " + lines[d.line - 1] + "\n", 0), 0u)
            << c.log;
      else
        EXPECT_NE(after.rfind("    at line", 0), 0u) << c.log;
    }
    // Nothing else is said; multi-line texts count once.
    EXPECT_EQ(Diagnostics(c.log).size(), m.diagnostics.size()) << c.log;
  }
}

