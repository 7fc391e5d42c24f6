/*
 * Tests the compile driver and the colour scale code. Most tests write description files into a
 * temporary folder through compilerrun, compile them, and check the resulting grid, the compiler
 * state and the log text. Helpers build each description from a parameters section, the caller's
 * materials and a fixed tail of empty sections. Other tests call single steps (DirectoryOfPath,
 * ResolveTimespan, ReadColourScale) on a simcompiler wired by hand to a simmodeldata. Several
 * tests compile many files in a row on one compilerrun, which checks that nothing from one run
 * carries into the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "colourscale.h"
#include "compilerrun.h"
#include "parameterssection.h"

namespace {

// The four sections that follow materials, all empty, so a description still holds every section
// the parser reads.
const char* TAIL = "$$geometry\n$$limits\n$$sources\n$$measurements\n";

// Gives a 5 x 6 x 3 grid with 1e-3 pitches and 10 steps, and no tpitch. Extra lines join the
// parameters section, and the caller appends the materials section and TAIL.
std::string Parameters(const std::string& extra = "") {
  return "$$parameters\nnnodesx 5\nnnodesy 6\nnnodesz 3\nxpitch 1e-3\nypitch 1e-3\nzpitch 1e-3\n"
         "ntimesteps 10\n" + extra;
}

// kstring carries a pointer and a length, so the copy takes exactly length bytes rather than
// reading up to a terminator.
std::string Text(const kstring& s) { return std::string(s.data, s.length); }

}  // namespace

// Only a forward slash ends the folder: a backslash is an ordinary character, so "a/b\c.txt" gives
// "a/". The folder keeps its trailing slash, and an empty path gives an empty folder.
TEST(CompilerDriver, DirectoryOfPath) {
  struct { const char* path; const char* folder; } cases[] = {
      {"case.txt", ""}, {"cases/case.txt", "cases/"}, {"/a/b/c.txt", "/a/b/"},
      {"dir\\case.txt", ""}, {"a/b\\c.txt", "a/"}, {"trailing/", "trailing/"}, {"", ""}};
  // One compiler is reused for every case, so each call must replace folder rather than add to it;
  // "dir\case.txt" coming after "/a/b/" must still give "".
  simcompiler c;
  for (const auto& t : cases) {
    DirectoryOfPath(kstring(t.path), c);
    EXPECT_EQ(Text(c.folder), t.folder) << t.path;
  }
}

TEST(CompilerDriver, ResolveTimespan) {
  // The step expected when neither dt nor T is given. It is computed in double from the float
  // inputs 0.99, 1e-3 (the smallest of the pitches set below) and sqrt(3), then rounded once to
  // float.
  const float courant = static_cast<float>(static_cast<double>(0.99f) * static_cast<double>(1e-3f) /
                                           (std::sqrt(static_cast<double>(3.0f)) * 299792448.0));
  // The traced rules are as follows. When dt and T are both given, N = T/dt truncated, and the
  // given 7 is ignored. With dt and N, T = N*dt. Negative inputs lose their sign. With T and N, dt
  // = T/N. With only N, dt is the Courant step. With only T, N = T/courant. With dt alone (N 0),
  // or with a non-finite input, the call fails.
  struct { float dt, T; int32_t N; bool ok; float dt2, T2; int32_t N2; } cases[] = {
      {1e-12f, 2e-11f, 7, true, 1e-12f, 2e-11f, static_cast<int32_t>(2e-11f / 1e-12f)},
      {1e-12f, 0, 30, true, 1e-12f, 30 * 1e-12f, 30},
      {-1e-12f, 0, -30, true, 1e-12f, 30 * 1e-12f, 30},
      {0, 1e-10f, 50, true, 1e-10f / 50, 1e-10f, 50},
      {0, 0, 100, true, courant, 100 * courant, 100},
      {0, -1e-10f, 0, true, courant, 1e-10f, static_cast<int32_t>(1e-10f / courant)},
      {1e-12f, 0, 0, false, 0, 0, 0},
      {NAN, 1e-10f, 0, false, 0, 0, 0},
      {1e-12f, INFINITY, 0, false, 0, 0, 0},
  };
  for (const auto& t : cases) {
    simmodeldata model;
    simcompiler c;
    // ResolveTimespan reads and writes the grid only through these two pointers, so both must be
    // set.
    c.model = &model;
    c.grid = &model.grid;
    simgrid& g = model.grid;
    g.xpitch = 1e-3f;
    g.ypitch = 2e-3f;
    g.zpitch = 3e-3f;
    g.tpitch = t.dt;
    g.finaltime = t.T;
    g.ntimesteps = t.N;
    ASSERT_EQ(ResolveTimespan(c), t.ok);
    // On failure the test makes no claim about what is left in the grid.
    if (!t.ok) continue;
    EXPECT_EQ(g.tpitch, t.dt2);
    EXPECT_EQ(g.finaltime, t.T2);
    EXPECT_EQ(g.ntimesteps, t.N2);
  }
}

// Files written on Windows end their lines in CR LF; the CR is no part of a word.
TEST(CompilerDriver, CarriageReturnsAreRemoved) {
  compilerrun run;
  // The scale file gets CR LF endings too. Its second point carries a fourth value, 0.5, which the
  // test expects to read back as alpha.
  run.Write("scale.txt", "0 0 1\r\n1 0 0 0.5\r\n");
  std::string text = Parameters("colorscale scale.txt 4\noutput run\n") +
                     "$$materials\nmaterial glass 2.25 0 1 0 ff0000\nmaterial air 1 0 1 0\n" + TAIL;
  std::string crlf;
  // Puts a CR before every LF, so each line of the description ends in CR LF.
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  run.Write("case.txt", crlf);
  ASSERT_TRUE(run.Compile("case.txt")) << run.Log();
  const simgrid& g = run.model.grid;
  EXPECT_EQ(g.ntimesteps, 10);
  EXPECT_EQ(Text(run.model.outputbase), "run");
  EXPECT_EQ(g.nmaterials, 2);
  // Entry 0 holds the colour given by glass's hex word. It only matches if the CR was not kept as
  // part of that word.
  EXPECT_EQ(run.compiler.colourmap.at(0), 0xff0000ffu);
  ASSERT_EQ(g.ncolourpoints, 2);
  EXPECT_EQ(g.colourpoints[1].a, 0.5f);
  // The number after the scale file name becomes the top of the colour range.
  EXPECT_EQ(g.colourmax, 4.0f);
  EXPECT_EQ(run.Log().find('\r'), std::string::npos);
}

TEST(CompilerDriver, OutputBaseIsRelativeToTheDescriptionFolder) {
  compilerrun run;
  std::filesystem::create_directory(run.dir.path / "cases");
  run.Write("cases/case.txt", Parameters("output results/run\n") + "$$materials\n" + TAIL);
  // The folder cases/results does not exist yet, so the output base cannot be written. The message
  // shows the base already joined to the description's folder.
  EXPECT_FALSE(run.Compile("cases/case.txt"));
  EXPECT_NE(run.Log().find("impossible to write cases/results/run_[stuff]"), std::string::npos);

  std::filesystem::create_directory(run.dir.path / "cases" / "results");
  ASSERT_TRUE(run.Compile("cases/case.txt"));
  EXPECT_EQ(Text(run.model.outputbase), "cases/results/run");
  // A successful check of the output folder leaves no run_foo file behind.
  EXPECT_FALSE(std::filesystem::exists(run.dir.path / "cases" / "results" / "run_foo"));

  // An existing probe file is left alone.
  run.Write("cases/results/run_foo", "keep");
  ASSERT_TRUE(run.Compile("cases/case.txt"));
  // When run_foo already exists, its content stays unchanged.
  EXPECT_EQ(tempdir::ReadAll(run.dir.File("cases/results/run_foo")), "keep");

  // Without an "output" line the base is the folder followed by "simulation".
  run.Write("cases/plain.txt", Parameters() + "$$materials\n" + TAIL);
  ASSERT_TRUE(run.Compile("cases/plain.txt"));
  EXPECT_EQ(Text(run.model.outputbase), "cases/simulation");
}

TEST(CompilerDriver, EveryCompilationStartsVerbose) {
  compilerrun run;
  run.Write("quiet.txt", Parameters("verbose no\n") + "$$materials\n" + TAIL);
  run.Write("loud.txt", Parameters() + "$$materials\n" + TAIL);
  // "verbose no" sets verbose to 0 and suppresses the echo of the parameters.
  ASSERT_TRUE(run.Compile("quiet.txt"));
  EXPECT_EQ(run.compiler.verbose, 0);
  EXPECT_EQ(run.Log().find("Following parameters"), std::string::npos);
  // loud.txt has no verbose line, yet verbose is back to 1, so the quiet setting does not carry
  // over.
  ASSERT_TRUE(run.Compile("loud.txt"));
  EXPECT_EQ(run.compiler.verbose, 1);
  EXPECT_NE(run.Log().find("Following parameters"), std::string::npos);
}

TEST(CompilerDriver, CompiledGridHasVoidNodesAndEmptyTables) {
  compilerrun run;
  run.Write("case.txt", Parameters() + "$$materials\n" + TAIL);
  ASSERT_TRUE(run.Compile("case.txt"));
  const simgrid& g = run.model.grid;
  EXPECT_EQ(g.nmaterials, 0);
  EXPECT_EQ(g.materials, nullptr);
  EXPECT_EQ(g.narbitrary, 0);
  EXPECT_EQ(g.arbitrary, nullptr);
  EXPECT_EQ(g.nnodesx, 5);
  EXPECT_EQ(g.nnodesy, 6);
  // In a build that is not 3D, the grid always gets one plane, whatever nnodesz says.
  EXPECT_EQ(g.nnodesz, ORVANE_DIMS == 3 ? 3 : 1);
  // omega must equal this float constant divided by tpitch exactly, with no rounding difference.
  EXPECT_EQ(g.omega, 6.2831855f / g.tpitch);
  ASSERT_NE(g.nodes, nullptr);
  // Checks every plane and every node of each plane.
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) EXPECT_EQ(g.nodes[z][i].nodecode, NODECODE_VOID);
  // After a success both files are closed, and currentcompiler still points at the compiler that
  // just ran.
  EXPECT_EQ(run.compiler.simfile, nullptr);
  EXPECT_EQ(run.compiler.logfile, nullptr);
  EXPECT_EQ(currentcompiler, &run.compiler);
}

// What a failed compilation leaves behind is released by the next one; the
// sanitizer build reports any leak or double release.
TEST(CompilerDriver, FailedCompilationsInARowLeakNothing) {
  compilerrun run;
  // Material "a" is defined twice, so the second line fails after an arbitrary material and its
  // pole are already stored.
  run.Write("badmaterial.txt", Parameters() + "$$materials\nmaterial a 1 0 1 0\n"
                                              "arbitrary_material b 1 0 1 1 0\npole 1 2 3 4\n"
                                              "material a 1 0 1 0\n" + TAIL);
  run.Write("eof.txt", Parameters() + "$$materials\nmaterial a 1 0 1 0\n"
                                      "arbitrary_material b 2 0 1 1 0\npole 1 2 3 4\n$$geometry\n");
  run.Write("nosources.txt", Parameters() + "$$materials\nmaterial a 1 0 1 0\n$$geometry\n$$limits\n");
  run.Write("good.txt", Parameters() + "$$materials\nmaterial a 1 0 1 0\n"
                                       "arbitrary_material b 1 0 1 1 0\npole 1 2 3 4\n" + TAIL);

  EXPECT_FALSE(run.Compile("badmaterial.txt"));
  const simgrid& g = run.model.grid;
  // A failed material line takes the materials, names and node planes with it.
  EXPECT_EQ(g.nodes, nullptr);
  EXPECT_EQ(g.materials, nullptr);
  EXPECT_EQ(g.arbitrary, nullptr);
  EXPECT_EQ(g.colourpoints, nullptr);
  EXPECT_EQ(g.nmaterials, 0);
  EXPECT_EQ(g.narbitrary, 0);
  EXPECT_TRUE(run.compiler.constantnames.empty());

  // Each kind of failure is repeated back to back, so the second run must release what the first
  // one left. absent.txt does not exist.
  for (const char* file : {"badmaterial.txt", "eof.txt", "eof.txt", "nosources.txt", "nosources.txt",
                           "absent.txt"})
    EXPECT_FALSE(run.Compile(file)) << file;
  ASSERT_TRUE(run.Compile("good.txt"));
  EXPECT_EQ(g.nmaterials, 1);
  EXPECT_EQ(g.narbitrary, 1);
  // A second good run must free the first run's tables, and a failure after a success must free
  // them as well.
  ASSERT_TRUE(run.Compile("good.txt"));
  EXPECT_FALSE(run.Compile("eof.txt"));
}

TEST(ColourScale, FileFormat) {
  compilerrun run;
  // Lines starting with #, % or $ are skipped, even after leading white space, and so are blank
  // lines and lines of fewer than three numbers such as "1 1". A fourth value is alpha and
  // defaults to 1, and tokens after it are ignored.
  run.Write("scale.txt",
            "# comment\n\t% comment\n  $ comment\n\n0.5 0.5 0.5\n1 0 0 0.25 ignored\n1 1\n  0 1 0\n");
  run.Write("comments.txt", "# nothing here\n1 2\n");
  simmodeldata model;
  simcompiler c;
  c.model = &model;
  c.grid = &model.grid;
  simgrid& g = model.grid;

  ASSERT_TRUE(ReadColourScale(c, kstring("scale.txt")));
  ASSERT_EQ(g.ncolourpoints, 3);
  EXPECT_EQ(g.colourpoints[0].r, 0.5f);
  EXPECT_EQ(g.colourpoints[0].a, 1.0f);
  EXPECT_EQ(g.colourpoints[1].a, 0.25f);
  EXPECT_EQ(g.colourpoints[2].g, 1.0f);

  // A file that opens but holds no control point gives none; pictures then
  // use the default scale's colours.
  ASSERT_TRUE(ReadColourScale(c, kstring("comments.txt")));
  EXPECT_EQ(g.ncolourpoints, 0);
  EXPECT_EQ(g.colourpoints, nullptr);
  // The middle of the range gives red, as the default scale does.
  EXPECT_EQ(ColourScaleLookup(g, 0.5f * (g.colourmin + g.colourmax)).r, 1.0f);

  // No file, no name: the default scale (black, red, white).
  for (const char* name : {"missing.txt", ""}) {
    ASSERT_TRUE(ReadColourScale(c, kstring(name)));
    ASSERT_EQ(g.ncolourpoints, 3) << name;
    EXPECT_EQ(g.colourpoints[1].r, 1.0f);
    EXPECT_EQ(g.colourpoints[1].g, 0.0f);
    EXPECT_EQ(g.colourpoints[2].b, 1.0f);
  }
}

// The log tells what was read: a file without control points is no missing file.
TEST(ColourScale, LogOfAFileWithoutControlPoints) {
  compilerrun run;
  run.Write("empty.txt", "# nothing here\n1 2\n");
  run.Write("case.txt", Parameters("colorscale empty.txt 4\n") + "$$materials\nmaterial air 1 0 1 0\n" + TAIL);
  ASSERT_TRUE(run.Compile("case.txt")) << run.Log();
  // The log reports 0 points read from the file, not a failed load.
  EXPECT_NE(run.Log().find("Loaded 0 control points from colorscale \"empty.txt\" for use from 0 to 4\n"),
            std::string::npos)
      << run.Log();
  EXPECT_EQ(run.Log().find("impossible to load"), std::string::npos);
  EXPECT_EQ(run.model.grid.ncolourpoints, 0);
}

TEST(ColourScale, LookupIsSafeForEveryScale) {
  simgrid g;
  SetDefaultColourScale(g);
  g.colourmin = 0;
  g.colourmax = 1;
  // With the range 0..1 the default scale goes black, red, white, and values outside the range
  // clamp to the ends. At 0.25, halfway from black to red, red is 0.5.
  struct { float w, r, gr, b; } defaults[] = {
      {0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 1, 1, 1}, {7, 1, 1, 1}, {-1, 0, 0, 0}, {0.25f, 0.5f, 0, 0}};
  for (const auto& t : defaults) {
    const colourpoint p = ColourScaleLookup(g, t.w);
    EXPECT_FLOAT_EQ(p.r, t.r) << t.w;
    EXPECT_FLOAT_EQ(p.g, t.gr) << t.w;
    EXPECT_FLOAT_EQ(p.b, t.b) << t.w;
    EXPECT_FLOAT_EQ(p.a, 1) << t.w;
  }
  // Equal bounds and NaN pick an end point.
  g.colourmax = 0;
  // With equal bounds, a value at the bound takes the top end (white), a value below it takes the
  // bottom end (black), and NaN takes the bottom end.
  EXPECT_EQ(ColourScaleLookup(g, 0).r, 1.0f);
  EXPECT_EQ(ColourScaleLookup(g, -1).r, 0.0f);
  EXPECT_EQ(ColourScaleLookup(g, NAN).r, 0.0f);
  // One point: that colour everywhere.
  g.colourmax = 1;
  // Writes into the array that the default scale already allocated, so only the count shrinks.
  g.colourpoints[0] = {0.2f, 0.4f, 0.6f, 0.8f};
  g.ncolourpoints = 1;
  for (float w : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f}) EXPECT_EQ(ColourScaleLookup(g, w).b, 0.6f) << w;
  // No points: the default scale.
  FreeGrid(g);
  g.ncolourpoints = 0;
  EXPECT_EQ(ColourScaleLookup(g, 0.5f).r, 1.0f);
  EXPECT_EQ(ColourScaleLookup(g, 0.5f).g, 0.0f);
}
