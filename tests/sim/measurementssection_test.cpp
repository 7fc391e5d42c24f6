/*
 * Compiles whole descriptions through `compilerrun` and checks what the `$$measurements` reader
 * leaves behind: the log it writes, the `simmeasure` records in `run.model.measures`, and the
 * output files. `Description` wraps the measurement lines in a fixed 5 x 6 (x 3) description.
 * `SectionLog` cuts the log down to what that section alone wrote. The tests cover the echo of
 * each measurement kind, the fields of each record, lines that fail the compilation, and output
 * paths that would overwrite a file the run reads. Expected texts differ between the 2D and 3D
 * builds through `THREE_D`, since the 2D grid keeps a single z plane.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compilerrun.h"
#include "fieldcolours.h"
#include "image_fixtures.h"
#include "kimage.h"
#include "kimagefile.h"
#include "measurezone.h"
#include "simmeasure.h"

namespace {

// The 2D build reduces the requested `nnodesz 3` to one plane, as the "5 x 6 x 1 nodes" warnings
// show. Every expected text that depends on the plane count branches on this constant.
constexpr bool THREE_D = ORVANE_DIMS == 3;

// A 5 x 6 (x 3) grid of 10 steps filled with one material (void nodes would
// be warned about), with empty limits and sources.
std::string Description(const std::string& measurements, const std::string& parameters = "") {
  return "$$parameters\nnnodesx 5\nnnodesy 6\nnnodesz 3\npitch 1e-3\nntimesteps 10\n" + parameters +
         "$$materials\nmaterial air 1 0 1 0 ffffff\n$$geometry\nparallelogram air\n$$limits\n$$sources\n"
         "$$measurements\n" + measurements;
}

// What the measurements section wrote to the log, without the section's
// header and the final line of a successful compilation.
std::string SectionLog(const std::string& log) {
  // The header is searched with its leading newline, so the text "$$measurements" inside a
  // diagnostic that quotes the section order is not taken for the header.
  const std::string header = "\n$$measurements\n";
  const size_t start = log.find(header);
  // The placeholder makes a missing section show up as a readable mismatch in `EXPECT_EQ`, not as
  // an empty string.
  if (start == std::string::npos) return "<no measurements section in the log>";
  std::string section = log.substr(start + header.size());
  const std::string done = "\nparsing complete!\n";
  // The trailer is stripped only when it ends the log. A failed compilation's log, which lacks it,
  // is returned whole after the header.
  if (section.size() >= done.size() && section.compare(section.size() - done.size(), done.size(), done) == 0)
    section.resize(section.size() - done.size());
  return section;
}

// Copies exactly `length` bytes from `data`, so the name is read without relying on a terminator.
std::string Name(const kstring& s) { return std::string(s.data, s.length); }

vect3r V(const kmatrix& m) { return MeasureVector(m); }

// Exact comparisons are intended here: every expected component is a whole number or a half, which
// floats hold exactly.
void ExpectVector(const kmatrix& m, float x, float y, float z, const std::string& what) {
  const vect3r v = V(m);
  EXPECT_EQ(v.x, x) << what;
  EXPECT_EQ(v.y, y) << what;
  EXPECT_EQ(v.z, z) << what;
}

}  // namespace

TEST(MeasurementsSection, EchoOfEveryKindByteForByte) {
  // Plane count of the compiled grid, used in the probe size of 4 + 720 x nz bytes. Each plane
  // holds 5 x 6 = 30 nodes with three 4-byte components per field, which is 360 bytes for E and
  // 360 for H. Adding the 4-byte time gives 724 in 2D and 2164 in 3D.
  const int nz = THREE_D ? 3 : 1;
  // Each entry pairs one measurement line with the section log it must produce. Image estimates
  // are bytes per frame times ntimesteps / period frames, for example 90 x (10 / 5) = 180 and 45 x
  // (10 / 2) = 225. Image origins are pulled to node centres: 1.2;1.7 becomes 1.5;1.5, and 9;-3;7
  // becomes 4.5;0.5;2.5 on the 5 x 6 x 3 grid.
  struct { const char* line; std::string echo; } cases[] = {
      {"measure probe",
       "warning : E and H will be fully dumped at each iteration in \"simulation_probe.txt\" in binary format (32 bit "
       "floats) in records of the time, every E plane and every H plane, which makes a lot of data (" +
           std::to_string(4 + 720 * nz) + " Bytes/frame).\n    at line 14: measure probe\n"},
      {"measure pt mean 5 1.5;2.5;0.5",
       "measurement \"pt\" of type mean will output to file \"simulation_pt.txt\".\n\tThis 0D (point) measurement "
       "will take place at position 1.5;2.5;0.5 every 5 frame(s) for 28 Bytes/frame of data.\n"},
      {"measure ln dump 2 0;0;0 3;0;0",
       "measurement \"ln\" of type dump will output to file \"simulation_ln.txt\".\n\tThis 1D (line) measurement "
       "will take place in the surface defined by position 0;0;0 and vector 3;0;0 every 2 frame(s) for 100 "
       "Bytes/frame of data.\n"},
      {"measure sf meansquare 1 0;0;0 1;0;0 0;2;0",
       "measurement \"sf\" of type mean of squares will output to file \"simulation_sf.txt\".\n\tThis 2D (surface) "
       "measurement will take place in the surface defined by position 0;0;0 and vectors 1;0;0 and 0;2;0 every 1 "
       "frame(s) for 12 Bytes/frame of data.\n"},
      // The 2D grid has one plane: the volume's second plane is off the grid.
      {"measure vol binary_dump 3 0;0;0 1;0;0 0;1;0 0;0;1",
       std::string(THREE_D ? ""
                           : "warning : the zone of measurement \"vol\" reaches off the grid of 5 x 6 x 1 nodes : "
                             "expected its points inside the grid, found the point 0;0;1 : nothing is measured "
                             "there\n    at line 14: measure vol binary_dump 3 0;0;0 1;0;0 0;1;0 0;0;1\n") +
       "measurement \"vol\" will output to file \"simulation_vol.txt\".\n\tThis 3D (volume) measurement will take "
       "place in the volume defined by position 0;0;0 and vectors 1;0;0, 0;1;0 and 0;0;1 every 3 frame(s) for 196 "
       "Bytes/frame of data.\n"},
      {"measure wg mean 4",
       "whole grid measurement \"wg\" of type mean will output to file \"simulation_wg.txt\" every 4 frames for 28 "
       "Bytes of data per frame.\nAre you sure you meant this?\n"},
      {"measure wb binary_dump",
       "whole grid measurement \"wb\" of type binary dump will output to file \"simulation_wb.txt\" every 1 frames "
       "for 724 Bytes of data per frame.\nAre you sure you meant this?\n"},
      {"measure odd average",
       "warning : unknown measurement type \"average\" for measurement \"odd\" : E and H of the whole grid will be "
       "dumped in binary format instead\n    at line 14: measure odd average\nwhole grid measurement \"odd\" of type binary dump will output to file "
       "\"simulation_odd.txt\" every 1 frames for " + std::to_string(4 + 720 * nz) +
           " Bytes of data per frame.\nAre you sure you meant this?\n"},
      // A 3D picture without an origin is of plane 0, which is said.
      {"measure pic image_EField 5",
       std::string(THREE_D ? "warning : image measurement \"pic\" gives no origin : it pictures the plane z = 0 (an "
                             "origin x;y;z after the period chooses the plane)\n    at line 14: measure pic "
                             "image_EField 5\n"
                           : "") +
       "E field image dump to pic[currrent_time_step].bmp will occur every 5 frame(s)\n\tEstimated output size is "
       "180 Bytes (90 Bytes/frame x 2 frames)\n"},
      // "imageHField" keeps "Field" after its first six characters: no quantity
      // name, so electromagnetic energy. The origin is pulled onto the grid.
      // Both are said.
      {"measure far imageHField 1 9;-3;7",
       std::string("warning : unknown image quantity \"imageHField\" for measurement \"far\" : the electromagnetic "
                   "energy is drawn instead (the image types are image_EMEnergy, image_EEnergy, image_MEnergy, "
                   "image_EField, image_HField, image_PVector and image_PVNorm)\n    at line 14: measure far "
                   "imageHField 1 9;-3;7\nwarning : the origin 9;-3;7 of image measurement \"far\" lies off the grid "
                   "of 5 x 6 x ") + (THREE_D ? "3" : "1") + " nodes : it is moved to the nearest node, 4.5;0.5;" +
           (THREE_D ? "2.5" : "0.5") + ", and the plane z = " + (THREE_D ? "2" : "0") +
           " is pictured\n    at line 14: measure far imageHField 1 9;-3;7\n" +
           std::string("electromagnetic energy image dump to far[currrent_time_step].bmp will occur every 1 frame(s) on "
                   "zone defined by origin 4.5;0.5;") + (THREE_D ? "2.5" : "0.5") +
           ", x=0 and y=5\n\tEstimated output size is 180 Bytes (18 Bytes/frame x 10 frames)\n"},
      {"measure win image_PVNorm 2 1.2;1.7;0 2;9;0",
       "Poynting vector norm image dump to win[currrent_time_step].bmp will occur every 2 frame(s) on zone defined "
       "by origin 1.5;1.5;0.5, x=2 and y=4\n\tEstimated output size is 225 Bytes (45 Bytes/frame x 5 frames)\n"},
  };
  for (const auto& c : cases) {
    compilerrun run;
    run.Write("case.txt", Description(std::string(c.line) + "\n"));
    ASSERT_TRUE(run.Compile("case.txt")) << c.line << "\n" << run.Log();
    EXPECT_EQ(SectionLog(run.Log()), c.echo) << c.line;
    // A line that only warns still yields exactly one record, including the unknown type that
    // falls back to a whole-grid binary dump.
    ASSERT_EQ(run.model.nmeasures, 1) << c.line;
  }
}

TEST(MeasurementsSection, RecordsOfAFile) {
  compilerrun run;
  // The description lives in a subfolder. Its measurement files are created there
  // ("cases/simulation_..."), so the folder must exist before compiling.
  std::filesystem::create_directory(run.dir.File("cases"));
  run.Write("cases/case.txt", Description(
                                  "measure whole\n"
                                  "$ a comment line, and a header that does not end the section:\n"
                                  "$$more\n"
                                  "  measure pt mean 5 1.5;2.5;0.5\n"
                                  "other words are not measurements\n"
                                  "measure\n"
                                  "measure ln meansquare 7 0;0;0 3;0;0\n"
                                  "measure field image_EField\n"
                                  "measure cut image_PVector 4 2;3;0\n"
                                  "measure box dump x 1;1;1 1;0;0 0;1;0 0;0;1 ignored;words\n",
                                  "verbose false\n"));
  // Quiet mode suppresses the per-measurement echoes of `EchoOfEveryKindByteForByte`, so the
  // expected log below holds warnings only.
  ASSERT_TRUE(run.Compile("cases/case.txt")) << run.Log();
  // Quiet: nothing but the diagnostics, each naming its line. The header
  // is skipped, and said; so are the words after the box's vectors.
  EXPECT_EQ(SectionLog(run.Log()),
            "warning : the section header \"$$more\" stands inside the $$measurements section, out of the order "
            "$$parameters, $$materials, $$geometry, $$limits, $$sources, $$measurements : it is skipped, and the "
            "lines after it are read as the $$measurements section's\n"
            "    at line 17: $$more\n"
            "warning : a \"measure\" line without a name was ignored\n"
            "    at line 20: measure\n" +
                std::string(THREE_D ? "warning : image measurement \"field\" gives no origin : it pictures the plane "
                                      "z = 0 (an origin x;y;z after the period chooses the plane)\n"
                                      "    at line 22: measure field image_EField\n"
                                    : "") +
            "warning : expected a whole number, found \"x\" : not read\n"
            "    at line 24: measure box dump x 1;1;1 1;0;0 0;1;0 0;0;1 ignored;words\n"
            "warning : words after the values of this \"measure\" line are ignored : \"ignored;words\" (the line "
            "reads measure NAME TYPE [PERIOD [ORIGIN [VECTOR1 [VECTOR2 [VECTOR3]]]]])\n"
            "    at line 24: measure box dump x 1;1;1 1;0;0 0;1;0 0;0;1 ignored;words\n" +
                std::string(THREE_D ? ""
                                    : "warning : the zone of measurement \"box\" reaches off the grid of 5 x 6 x 1 "
                                      "nodes : expected its points inside the grid, found the point 1;1;1 : nothing "
                                      "is measured there\n"
                                      "    at line 24: measure box dump x 1;1;1 1;0;0 0;1;0 0;0;1 ignored;words\n"));
  // Ten lines after the header yield six records. The comment line, the stray "$$more" header, the
  // "other words" line and the nameless "measure" produce none.
  ASSERT_EQ(run.model.nmeasures, 6);
  const simmeasure* m = run.model.measures;
  // Whole-grid third axis: nnodesz - 1, which is 2 for three planes and 0 for the single 2D plane.
  const float nz1 = THREE_D ? 2.0f : 0.0f;

  EXPECT_EQ(Name(m[0].measurename), "whole");
  EXPECT_EQ(m[0].typecode, MEASURE_FULL_BINARY_DUMP);
  EXPECT_EQ(m[0].period, 1);
  // A whole-grid record spans node centres: it starts at 0.5;0.5;0.5 and reaches over nnodes - 1
  // along each axis, so 4 along x and 5 along y.
  ExpectVector(m[0].origin, 0.5f, 0.5f, 0.5f, "whole origin");
  ExpectVector(m[0].axis1, 4, 0, 0, "whole A");
  ExpectVector(m[0].axis2, 0, 5, 0, "whole B");
  ExpectVector(m[0].axis3, 0, 0, nz1, "whole C");

  EXPECT_EQ(m[1].typecode, MEASURE_MEAN);
  EXPECT_EQ(m[1].period, 5);
  ExpectVector(m[1].origin, 1.5f, 2.5f, 0.5f, "point origin");
  // A point measurement keeps all three vectors at zero.
  for (const kmatrix* v : {&m[1].axis1, &m[1].axis2, &m[1].axis3}) ExpectVector(*v, 0, 0, 0, "point vectors");

  EXPECT_EQ(m[2].typecode, MEASURE_MEANSQUARE);
  EXPECT_EQ(m[2].period, 7);
  ExpectVector(m[2].axis1, 3, 0, 0, "line A");
  // A line measurement has only its first vector; the second stays zero.
  ExpectVector(m[2].axis2, 0, 0, 0, "line B");

  // Images are named from the description's folder, not the output base, and open no file.
  EXPECT_EQ(Name(m[3].measurename), "cases/field");
  // The image record gets no output file. Its pictures are written per step under the
  // measurement's name, which carries the folder prefix.
  EXPECT_EQ(m[3].typecode, MEASURE_IMAGE);
  EXPECT_EQ(m[3].quantity, DRAW_EFIELD);
  EXPECT_EQ(m[3].outfile, nullptr);
  ExpectVector(m[3].origin, 0.5f, 0.5f, 0.5f, "image origin");
  // With no origin, the image extent covers the whole plane from the first node centre: 4 along x
  // and 5 along y.
  ExpectVector(m[3].axis1, 4, 5, 0, "image extent");
  // Five words: the extent runs to the grid's edge from the node's centre.
  EXPECT_EQ(m[4].quantity, DRAW_PVECTOR);
  EXPECT_EQ(m[4].period, 4);
  // Origin 2;3;0 moves to the node centre 2.5;3.5;0.5. The extent then runs to the last centre,
  // 4.5 - 2.5 = 2 along x and 5.5 - 3.5 = 2 along y.
  ExpectVector(m[4].origin, 2.5f, 3.5f, 0.5f, "cut origin");
  ExpectVector(m[4].axis1, 2, 2, 0, "cut extent");

  // A period that does not scan stays 1; words past the eighth are ignored.
  EXPECT_EQ(m[5].typecode, MEASURE_DUMP);
  // The word "x" failed to scan as the period, yet the origin and the three vectors after it were
  // still read, as the third vector shows.
  EXPECT_EQ(m[5].period, 1);
  ExpectVector(m[5].axis3, 0, 0, 1, "volume C");

  // Every measurement but the images has its file, named from the output base.
  for (const char* name : {"whole", "pt", "ln", "box"})
    EXPECT_TRUE(std::filesystem::exists(run.dir.File(std::string("cases/simulation_") + name + ".txt"))) << name;
  // Indices 0, 1, 2 and 5 are the four text measurements named in the loop above; 3 and 4 are
  // images.
  for (int i : {0, 1, 2, 5}) EXPECT_NE(m[i].outfile, nullptr) << i;
}

TEST(MeasurementsSection, BadLinesFailTheCompilation) {
  // Each case holds a label, the full description text, and the error that must end the log. The
  // oversized-grid case writes its own parameters with 70000 nodes along x. It has no materials,
  // and its failure does not depend on any measurement line.
  struct { const char* what; std::string file; std::string error; } cases[] = {
      {"period 0", Description("measure a mean 0\n"),
       "error : measurement \"a\" has period 0 : a measurement is written every period steps, so the period must be "
       "at least 1\n    at line 14: measure a mean 0\n"},
      {"negative period", Description("measure ok mean\nmeasure a dump -3 0;0;0\n"),
       "error : measurement \"a\" has period -3 : a measurement is written every period steps, so the period must "
       "be at least 1\n    at line 15: measure a dump -3 0;0;0\n"},
      {"image period 0", Description("measure a image_EField 0\n"),
       "error : measurement \"a\" has period 0 : a measurement is written every period steps, so the period must be "
       "at least 1\n    at line 14: measure a image_EField 0\n"},
      {"same name twice", Description("measure a mean\nmeasure b mean\nmeasure a dump\n"),
       "error : two measurements are named \"a\" : each measurement needs a name of its own, as the name makes its "
       "output file\n    at line 16: measure a dump\n"},
      {"same name, image and text", Description("measure a image_EField\nmeasure a mean\n"),
       "error : two measurements are named \"a\" : each measurement needs a name of its own, as the name makes its "
       "output file\n    at line 15: measure a mean\n"},
      {"file cannot be opened", Description("measure nodir/a mean\n"),
       "error : unable to open file \"simulation_nodir/a.txt\" for measurement \"nodir/a\" : No such file or "
       "directory.\n    at line 14: measure nodir/a mean\n"},
      {"zone too large", Description("measure z mean 1 0;0;0 1;0;0 1e6;0;0 0;1e6;0\n"),
       "error : the zone of measurement \"z\" is too large (2 x 1e+06 x 1e+06 points) : its vectors must be finite "
       "and stay near the grid\n    at line 14: measure z mean 1 0;0;0 1;0;0 1e6;0;0 0;1e6;0\n"},
      {"grid too large for pictures",
       "$$parameters\nnnodesx 70000\nnnodesy 1\nnnodesz 1\npitch 1e-3\nntimesteps 10\n"
       "$$geometry\n$$limits\n$$sources\n$$measurements\n",
       "error : a grid of 70000 x 1 nodes is too large for its pictures : nnodesx and nnodesy must be at most "
       "65535\n"},
  };
  // A fresh run per case, so no records or tables from an earlier case can mask what a failure
  // releases.
  for (const auto& c : cases) {
    compilerrun run;
    run.Write("case.txt", c.file);
    EXPECT_FALSE(run.Compile("case.txt")) << c.what;
    const std::string log = run.Log();
    EXPECT_NE(log.find(c.error), std::string::npos) << c.what << "\n" << log;
    // The last lines of the log: the error and the line it comes from.
    EXPECT_EQ(log.substr(log.size() - c.error.size()), c.error) << c.what;
    EXPECT_EQ(run.model.nmeasures, 0) << c.what;
    EXPECT_EQ(run.model.measures, nullptr) << c.what;
    // After a failure the model holds no measurement records, and even the node planes built by
    // earlier sections are released.
    EXPECT_EQ(run.model.grid.nodes, nullptr) << c.what;  // every table released
  }
}

// A measurement whose output file is the description being compiled would
// erase it (its file is opened "w+") while it is read: the line fails, and
// the description is kept as it was, however the path is spelled.
TEST(MeasurementsSection, OutputOverTheDescriptionFailsTheLine) {
  // The common middle of the error text. Each case supplies the path as the reader spells it and
  // the "at line" suffix.
  const std::string error =
      "of measurement \"probe\" is the description file being compiled : writing it would erase the "
      "description\n";
  struct { const char* what; std::string measurements, parameters, file, at; } cases[] = {
      {"text measurement", "measure probe mean 1 1;1;0\n", "", "simulation_probe.txt",
       "    at line 14: measure probe mean 1 1;1;0\n"},
      {"whole-grid dump", "measure probe\n", "", "simulation_probe.txt", "    at line 14: measure probe\n"},
      {"another spelling of the path", "measure ok mean\nmeasure probe dump 2\n", "output ./simulation\n",
       "./simulation_probe.txt", "    at line 16: measure probe dump 2\n"},
  };
  for (const auto& c : cases) {
    compilerrun run;
    const std::string text = Description(c.measurements, c.parameters);
    // The description is named after the default output base plus "_probe.txt", so measurement
    // "probe" maps onto the file being compiled. The third case spells the base as "./simulation"
    // to check that paths are compared as files, not as strings.
    run.Write("simulation_probe.txt", text);
    EXPECT_FALSE(run.Compile("simulation_probe.txt")) << c.what;
    const std::string expected = "error : the output file \"" + c.file + "\" " + error + c.at;
    const std::string log = run.Log();
    ASSERT_GE(log.size(), expected.size()) << c.what;
    EXPECT_EQ(log.substr(log.size() - expected.size()), expected) << c.what;
    // The file must be byte-for-byte unchanged, so the check has to happen before the output is
    // opened.
    EXPECT_EQ(tempdir::ReadAll(run.dir.File("simulation_probe.txt")), text) << c.what;
    EXPECT_EQ(run.model.nmeasures, 0) << c.what;
  }
  // Another description of that name in another folder is no description file.
  compilerrun run;
  std::filesystem::create_directory(run.dir.File("cases"));
  // The description is in "cases/" while the output base "../simulation" points at the run folder.
  // The output file shares the name but is not the description, so compiling succeeds and the old
  // "old results" file is written over.
  run.Write("cases/box.txt", Description("measure probe mean\n", "output ../simulation\n"));
  run.Write("simulation_probe.txt", "old results\n");
  EXPECT_TRUE(run.Compile("cases/box.txt")) << run.Log();
  EXPECT_EQ(run.model.nmeasures, 1);
}

// A measurement whose output file is a file the run reads (its colour
// scale, a geometry image) would empty it and fill it with its own lines:
// the line fails naming both, and the file is kept as it was, however
// either path is spelled.
TEST(MeasurementsSection, OutputOverAFileTheRunReadsFailsTheLine) {
  // A three-line colour scale, written to disk for the cases whose input is the scale.
  const std::string scale = "0 0 0\n1 0 0\n1 1 1\n";
  // A white pixel: the colour of the material air.
  const std::vector<uint8_t> png = imagefixtures::MakePng(1, 1, 6, {255, 255, 255, 255});
  struct {
    const char* what;
    std::string parameters, geometry, measurements;
    const char* link;  // a symbolic link made to `input` first, or null
    std::string input, error;
  } cases[] = {
      {"text measurement over the colour scale", "colorscale simulation_scale.txt\n", "",
       "measure scale mean 1 1;1;0\n", nullptr, "simulation_scale.txt",
       "error : the output file \"simulation_scale.txt\" of measurement \"scale\" is the colour scale "
       "\"simulation_scale.txt\" read at line 7 : writing it would erase the colour scale\n    at line 15: measure "
       "scale mean 1 1;1;0\n"},
      {"the scale's path spelled otherwise", "colorscale ./simulation_scale.txt\n", "",
       "measure ok mean\nmeasure scale dump 2\n", nullptr, "simulation_scale.txt",
       "error : the output file \"simulation_scale.txt\" of measurement \"scale\" is the colour scale "
       "\"./simulation_scale.txt\" read at line 7 : writing it would erase the colour scale\n    at line 16: "
       "measure scale dump 2\n"},
      {"a whole-grid dump under another output base", "output run\ncolorscale run_all.txt 2 -2\n", "",
       "measure all\n", nullptr, "run_all.txt",
       "error : the output file \"run_all.txt\" of measurement \"all\" is the colour scale \"run_all.txt\" read "
       "at line 8 : writing it would erase the colour scale\n    at line 16: measure all\n"},
      {"a geometry image through a link", "", "image map.png\n", "measure map mean 1 1;1;0\n",
       "simulation_map.txt", "map.png",
       "error : the output file \"simulation_map.txt\" of measurement \"map\" is the geometry image \"map.png\" "
       "read at line 10 : writing it would erase the geometry image\n    at line 15: measure map mean 1 1;1;0\n"},
      {"a picture series over a geometry image", "", "image pic10.bmp\n", "measure pic image_EField 5\n",
       nullptr, "pic10.bmp",
       "error : the picture \"pic10.bmp\" of measurement \"pic\" at step 10 is the geometry image \"pic10.bmp\" "
       "read at line 10 : writing it would erase the geometry image\n    at line 15: measure pic image_EField 5\n"},
  };
  for (const auto& c : cases) {
    compilerrun run;
    // The input file's kind is chosen by its name: a one-pixel BMP for the picture series, the PNG
    // for the geometry image, and the colour-scale text otherwise.
    if (c.input == "pic10.bmp") {
      kimage* picture = NewImage(1, 1);
      ASSERT_TRUE(SaveImageBmp(*picture, run.dir.File(c.input).c_str()));
      FreeImage(picture);
    } else if (c.input == "map.png") {
      ASSERT_TRUE(imagefixtures::WriteFile(run.dir.File(c.input), png));
    } else {
      run.Write(c.input, scale);
    }
    // The link `simulation_map.txt` points at `map.png`. The measurement's output name differs
    // from the image's, yet it opens the same file, and that case must still be refused.
    if (c.link) std::filesystem::create_symlink(c.input, run.dir.File(c.link));
    // Snapshot of the input so the test can prove afterwards that the failed line did not truncate
    // it.
    const std::string before = tempdir::ReadAll(run.dir.File(c.input));
    run.Write("case.txt", "$$parameters\nnnodesx 5\nnnodesy 6\nnnodesz 3\npitch 1e-3\nntimesteps 10\n" +
                              c.parameters + "$$materials\nmaterial air 1 0 1 0 ffffff\n$$geometry\n" + c.geometry +
                              "parallelogram air\n$$limits\n$$sources\n$$measurements\n" + c.measurements);
    // The picture case fails because period 5 over 10 steps writes a picture at step 10, whose
    // name "pic10.bmp" is the geometry image.
    EXPECT_FALSE(run.Compile("case.txt")) << c.what;
    const std::string log = run.Log();
    ASSERT_GE(log.size(), c.error.size()) << c.what << "\n" << log;
    EXPECT_EQ(log.substr(log.size() - c.error.size()), c.error) << c.what << "\n" << log;
    EXPECT_EQ(tempdir::ReadAll(run.dir.File(c.input)), before) << c.what;
    EXPECT_EQ(run.model.nmeasures, 0) << c.what;
  }
  // Files of those names that the run does not read are written as before:
  // a scale that could not be read, a picture of a step past the run's end.
  compilerrun run;
  // pic15.bmp would only be written at step 15, past the run's 10 steps. No picture collides with
  // it, so the geometry image may share the series' naming.
  kimage* picture = NewImage(1, 1);
  ASSERT_TRUE(SaveImageBmp(*picture, run.dir.File("pic15.bmp").c_str()));
  FreeImage(picture);
  // No "simulation_scale.txt" is written in this run, so the colour scale cannot be read. Its name
  // is then free for measurement "scale", and compiling must succeed.
  run.Write("case.txt", "$$parameters\nnnodesx 5\nnnodesy 6\nnnodesz 3\npitch 1e-3\nntimesteps 10\n"
                        "colorscale simulation_scale.txt\n$$materials\nmaterial air 1 0 1 0 ffffff\n$$geometry\n"
                        "image pic15.bmp\nparallelogram air\n$$limits\n$$sources\n$$measurements\n"
                        "measure scale mean 1 1;1;0\nmeasure pic image_EField 5\n");
  EXPECT_TRUE(run.Compile("case.txt")) << run.Log();
  EXPECT_EQ(run.model.nmeasures, 2);
}

TEST(MeasurementsSection, EmptySectionAndRecompilation) {
  compilerrun run;
  run.Write("none.txt", Description(""));
  run.Write("two.txt", Description("measure a mean\nmeasure b image_HField\n"));
  ASSERT_TRUE(run.Compile("two.txt")) << run.Log();
  EXPECT_EQ(run.model.nmeasures, 2);
  // The next compilation replaces the records, closing their files.
  ASSERT_TRUE(run.Compile("none.txt")) << run.Log();
  EXPECT_EQ(run.model.nmeasures, 0);
  EXPECT_EQ(run.model.measures, nullptr);
  // An empty section writes nothing between its header and the success trailer.
  EXPECT_EQ(SectionLog(run.Log()), "");
}
