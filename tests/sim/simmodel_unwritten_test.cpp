// Runs whose files cannot all be written, with a file-size limit standing in
// for a full disk: every file cut short or missing is counted and named by
// the warning at the run's end, and the run's record says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filesizelimit.h"
#include "modelrun.h"

namespace {

constexpr int kNodes = 8;
constexpr int kSteps = 20;
constexpr int kPlanes = ORVANE_DIMS == 3 ? kNodes : 1;

// A whole-grid dump, a mean along a line, a text dump of the same line and
// an image series, every 5 steps.
std::string Measured() {
  return BoxDescription(kNodes, kSteps, "",
                        "measure whole griddump 5\n"
                        "measure line mean 5 1;4;0 6;0;0\n"
                        "measure text dump 5 1;4;0 6;0;0\n"
                        "measure field image_EField 5 0;0;0\n");
}

// The warning's first line, and the names on the lines after it.
struct warning {
  std::string head;
  std::set<std::string> names;
};

warning SplitWarning(const std::string& text) {
  warning w;
  size_t start = 0;
  for (size_t end = text.find('\n'); start <= text.size(); end = text.find('\n', start)) {
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (start == 0) w.head = line;
    else if (line.rfind("    ", 0) == 0) w.names.insert(line.substr(4));
    else w.names.insert("unexpected line: " + line);
    start = end + 1;
  }
  return w;
}

// Runs the description under a limit of `bytes` per file until every status
// text is printed.
void RunLimited(modelrun& r, rlim_t bytes) {
  r.Write("run.txt", Measured());
  const filesizelimit limit(bytes);
  ASSERT_TRUE(limit.applied);
  r.Line("start run.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
}

// Nothing can be written from the start: the log, every material map, every
// measurement file and every picture are named, and the run still counts
// as finished, with its files counted on its record.
TEST(SimmodelUnwritten, FullFromTheStartNamesEveryFile) {
  modelrun r;
  RunLimited(r, 0);
  std::set<std::string> expected = {"compilation_log.txt", "simulation_whole.txt", "simulation_line.txt",
                                    "simulation_text.txt"};
  for (int z = 0; z < kPlanes; ++z) expected.insert("simulation_materials_" + std::to_string(z) + ".bmp");
  for (int step = 5; step <= kSteps; step += 5) expected.insert("field" + std::to_string(step) + ".bmp");
  // Each named with the reason its writes failed.
  std::set<std::string> named;
  for (const std::string& name : expected) named.insert(name + " : File too large");

  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_EQ(statuses.size(), 2u);
  const warning w = SplitWarning(statuses[0]);
  std::string head = "Warning : ";
  head += std::to_string(expected.size());
  head += " measurement file(s) could not be written completely :";
  EXPECT_EQ(w.head, head);
  EXPECT_EQ(w.names, named);
  EXPECT_EQ(statuses[1], "Simulation finished");
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::finished);
  EXPECT_EQ(r.model->lastunwritten.load(), static_cast<int32_t>(expected.size()));
  for (const std::string& name : expected) {
    if (name.find(".bmp") != std::string::npos) {
      EXPECT_FALSE(r.Exists(name)) << name;
    }
  }
}

// Only the file that outgrows the limit is named, with the reason: the
// whole-grid dump, cut back to the two whole records before its third.
TEST(SimmodelUnwritten, OnlyTheFileCutShortIsNamed) {
  modelrun r;
  const rlim_t record = 4 * (1 + 6 * static_cast<rlim_t>(kNodes * kNodes * kPlanes));
  RunLimited(r, 2 * record + record / 2);
  EXPECT_EQ(r.Statuses(), (std::vector<std::string>{"Warning : 1 measurement file(s) could not be written "
                                                    "completely :\n    simulation_whole.txt : File too large",
                                                    "Simulation finished"}));
  EXPECT_EQ(r.model->lastunwritten.load(), 1);
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::finished);
  EXPECT_EQ(std::filesystem::file_size(r.dir.File("simulation_whole.txt")), 2 * record);

  // The next run has room: nothing is named, and the record says so.
  r.Clear();
  r.Line("start run.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.Statuses(), std::vector<std::string>{"Simulation finished"});
  EXPECT_EQ(r.model->lastunwritten.load(), 0);
}

// saveBMP and saveDUMP that cannot be written are answered at once with
// the reason, and named again with it at the run's end.
TEST(SimmodelUnwritten, FailedSavesAreNamedAtTheEnd) {
  modelrun r;
  r.Write("long.txt", BoxDescription(kNodes, 100000000));
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(1));
  r.Clear();
  {
    const filesizelimit limit(100);  // less than the picture or the dump
    ASSERT_TRUE(limit.applied);
    r.Line("saveBMP shot");
    r.Line("saveDUMP cut");
  }
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{
                             "Unable to save E graph to simulation_shot.bmp : File too large",
                             "Unable to dump time value and fields to\nsimulation_cut.dmp : File too large"}));
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntilIdle());
  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], "Warning : 2 measurement file(s) could not be written "
                         "completely :\n    simulation_cut.dmp : File too large\n"
                         "    simulation_shot.bmp : File too large");
  EXPECT_EQ(statuses[1].rfind("Simulation stopped at step ", 0), 0u) << statuses[1];
  EXPECT_EQ(r.model->lastunwritten.load(), 2);
}

// More files than the warning names: the data files first, the pictures
// after them, and the rest counted on a last line.
TEST(SimmodelUnwritten, ManyFilesAreCountedBeyondTheNamedOnes) {
  unwrittenfiles files;
  EXPECT_EQ(UnwrittenWarning(files).length, 0u);
  const int pictures = static_cast<int>(unwrittenfiles::kMaxNames) + 7;
  const auto picture = [](size_t i) { return std::string("f").append(std::to_string(i)).append(".bmp"); };
  for (int i = 0; i < pictures; ++i) files.Add(kstring(picture(i).c_str()));
  files.Add(kstring("run_whole.txt"));
  std::vector<std::string> lines;
  const std::string text = UnwrittenWarning(files).data;
  for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
  }
  const size_t shown = unwrittenfiles::kShownNames;
  ASSERT_EQ(lines.size(), shown + 2);
  std::string head = "Warning : ";
  head += std::to_string(pictures + 1);
  EXPECT_EQ(lines[0], head + " measurement file(s) could not be written completely :");
  EXPECT_EQ(lines[1], "    run_whole.txt");
  EXPECT_EQ(lines[2], "    f0.bmp");
  EXPECT_EQ(lines[shown], std::string("    ").append(picture(shown - 2)));
  EXPECT_EQ(lines[shown + 1], std::string("    and ").append(std::to_string(pictures + 1 - shown)).append(" more"));
}

}  // namespace
