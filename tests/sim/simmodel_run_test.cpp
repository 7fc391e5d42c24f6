// Runs driven through simmodel with no window: status texts, stop, pause,
// resume, probe, saveDUMP and saveBMP during a run, runs in a row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filesizelimit.h"
#include "kimagefile.h"
#include "ksprite.h"
#include "modelrun.h"

namespace {

const std::string kFinished = "Simulation finished";

std::string ParseError(const std::string& file) {
  return "An error occurred when parsing file " + file + ". See compilation log for details";
}

// A run long enough to be stopped by hand.
std::string LongRun(const std::string& measurements = "") { return BoxDescription(8, 100000000, "", measurements); }

// Starts a long run and waits for its first step, its replies cleared.
bool StartLongRun(modelrun& r) {
  r.Write("long.txt", LongRun());
  r.Line("start long.txt");
  const bool stepped = r.WaitForSteps(1);
  r.Clear();
  return stepped;
}

// The numbers of a "Simulation stopped at step N of M" text; false for any
// other text.
bool StoppedAt(const std::string& text, long long& step, long long& of) {
  char more = 0;
  return std::sscanf(text.c_str(), "Simulation stopped at step %lld of %lld%c", &step, &of, &more) == 2;
}

bool IsStopped(const std::string& text) {
  long long step = 0, of = 0;
  return StoppedAt(text, step, of);
}

size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(SimmodelRun, FinishedRunPrintsOneStatusAndTakesItsSteps) {
  modelrun r;
  r.Write("box.txt", BoxDescription(6, 20, "", "measure centre mean 1 3;3;0\n"));
  r.Line("start box.txt");
  EXPECT_EQ(r.Replies(), std::vector<std::string>{"Simulation has been started."});
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.Statuses(), std::vector<std::string>{kFinished});
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::finished);
  EXPECT_EQ(r.model->running.load(), 0);
  // Time n * tpitch for n = 0 .. 20 stays within the final time: 21 steps,
  // one line each, the last one written at exactly 20 time steps.
  const std::string centre = r.Read("simulation_centre.txt");
  EXPECT_EQ(CountLines(centre), 21u);
  EXPECT_TRUE(r.Exists("simulation_materials_0.bmp"));
}

TEST(SimmodelRun, FailedCompilationPrintsTheParseErrorAndItsCause) {
  modelrun r;
  r.Line("start missing.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.Statuses(), std::vector<std::string>{ParseError("missing.txt")});
  EXPECT_EQ(r.Problems(), (std::vector<std::string>{
                              "error : simulation file \"missing.txt\" not found",
                              "Compilation log : 1 error(s), 0 warning(s) : " +
                                  std::filesystem::canonical(r.dir.path).string() + "/compilation_log.txt"}));
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::compilefailed);
  r.Clear();
  r.Line("probe");
  EXPECT_EQ(r.Replies(), std::vector<std::string>{"Simulation is not running."});
}

TEST(SimmodelRun, StatusTextsArePrintedOneAtATimeInOrder) {
  modelrun r;
  r.model->PostStatus(kstring("one"));
  r.model->PostStatus(kstring("two"));
  r.model->PostStatus(kstring("three"));
  for (const std::vector<std::string>& expected :
       {std::vector<std::string>{"one"}, {"one", "two"}, {"one", "two", "three"}}) {
    r.model->Update();
    EXPECT_EQ(r.Statuses(), expected);
  }
}

// The driver never waits for the main thread: a stop while the previous
// run's status text is still unprinted returns, and both texts follow in order.
TEST(SimmodelRun, StopWhileAStatusIsUnprintedDoesNotBlock) {
  modelrun r;
  r.Write("short.txt", BoxDescription(4, 2));
  r.Write("long.txt", LongRun());
  r.Line("start short.txt");
  while (r.model->RunPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // No update yet: still unprinted ("Simulation finished", after what the
  // compilation log holds: the box has no source, and the 2D programs
  // ignore its z pitch).
  EXPECT_EQ(r.model->PendingStatusCount(), 2u);
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(2));
  r.Line("stop");
  EXPECT_FALSE(r.model->RunPending());
  ASSERT_TRUE(r.UpdateUntilIdle());
  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], kFinished);
  EXPECT_TRUE(IsStopped(statuses[1])) << statuses[1];
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::stopped);
}

// A stop while the description paints copies up to a large grid's budget
// (seconds) gives the painting up: the run ends as stopped, with no parse
// failure reported.
TEST(SimmodelRun, StopWhilePaintingEndsTheRunAsStopped) {
  modelrun r;
  std::string d = BoxDescription(ORVANE_DIMS == 3 ? 100 : 1000, 10);  // a million nodes
  const std::string marker = "$$geometry\nparallelogram air\n";
  d.replace(d.find(marker), marker.size(),
            "$$geometry\nparallelogram air\nrotation 0.001 2147483647 0;0;0 0;0;1\n"
            "parallelogram air 1;1;0 1;0;0 0;1;0 0;0;1\nend\n");
  r.Write("heavy.txt", d);
  r.Line("start heavy.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  r.Line("stop");
  EXPECT_FALSE(r.model->RunPending());
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::stopped);
  EXPECT_EQ(r.Statuses(), std::vector<std::string>{});
}

TEST(SimmodelRun, PauseProbeDumpResumeAndStop) {
  modelrun r;
  r.Write("long.txt", LongRun("measure centre mean 1 2;2;0\n"));
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(3));
  r.Clear();
  r.Line("pause");
  EXPECT_EQ(r.Replies(), std::vector<std::string>{"Simulation has been paused."});
  // The driver finishes the step in progress, flushes the measurement file
  // and rests.
  ASSERT_TRUE(r.UpdateUntilPaused());
  const uint32_t held = r.model->stepsdone.load();
  const uint32_t completed = held - 1;
  EXPECT_EQ(CountLines(r.Read("simulation_centre.txt")), completed);

  r.Clear();
  r.Line("probe");
  const float tpitch = r.model->grid.tpitch;
  const float time = static_cast<float>(completed) * tpitch;
  kstring expected;
  expected.Format("Simulation : %d%%\ntime : %Lg / %Lg", 150, 0, static_cast<long double>(time),
                  static_cast<long double>(r.model->grid.finaltime));
  EXPECT_EQ(r.Replies(), std::vector<std::string>{expected.data});

  // The dump is the paused state, byte for byte.
  r.Clear();
  r.Line("saveDUMP state");
  EXPECT_EQ(r.Replies(),
            std::vector<std::string>{"Current time value and fields have been saved to\nsimulation_state.dmp"});
  const std::string dump = r.Read("simulation_state.dmp");
  const simgrid& g = r.model->grid;
  const size_t plane = static_cast<size_t>(g.nnodesx) * g.nnodesy * 3 * sizeof(float);
  ASSERT_EQ(dump.size(), 4 + 2 * g.nnodesz * plane);
  float dumptime = 0;
  std::memcpy(&dumptime, dump.data(), 4);
  EXPECT_EQ(dumptime, time);
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    EXPECT_EQ(std::memcmp(dump.data() + 4 + z * plane, g.efield[z], plane), 0) << "E plane " << z;
    EXPECT_EQ(std::memcmp(dump.data() + 4 + (g.nnodesz + z) * plane, g.hfield[z], plane), 0) << "H plane " << z;
  }

  r.Clear();
  r.Line("resume");
  EXPECT_EQ(r.Replies(), std::vector<std::string>{"Simulation has been resumed."});
  ASSERT_TRUE(r.WaitForSteps(completed + 3));

  // While stepping, the driver writes the dump between two steps: the time
  // is that of a whole number of steps.
  r.Clear();
  r.Line("saveDUMP live.dmp");
  EXPECT_EQ(r.Replies(),
            std::vector<std::string>{"Current time value and fields have been saved to\nsimulation_live.dmp"});
  const std::string live = r.Read("simulation_live.dmp");
  ASSERT_EQ(live.size(), dump.size());
  float livetime = 0;
  std::memcpy(&livetime, live.data(), 4);
  const float steps = std::round(livetime / tpitch);
  EXPECT_GT(steps, static_cast<float>(completed));
  EXPECT_EQ(livetime, steps * tpitch);

  r.Clear();
  r.Line("stop");
  EXPECT_EQ(r.Replies(), std::vector<std::string>{"Simulation has been stopped."});
  EXPECT_EQ(r.model->running.load(), 0);
  ASSERT_TRUE(r.UpdateUntilIdle());
  // The run says where it was stopped, and its file holds those steps.
  ASSERT_EQ(r.Statuses().size(), 1u);
  long long step = 0, of = 0;
  ASSERT_TRUE(StoppedAt(r.Statuses()[0], step, of)) << r.Statuses()[0];
  EXPECT_GT(step, static_cast<long long>(completed) + 2);
  EXPECT_EQ(of, 100000005);  // 10^8 steps asked: float times repeat up to 10^8 + 4
  EXPECT_EQ(CountLines(r.Read("simulation_centre.txt")), static_cast<size_t>(step));
}

TEST(SimmodelRun, StopDuringPauseEndsTheRun) {
  modelrun r;
  r.Write("long.txt", LongRun());
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(1));
  r.Line("pause stop");
  EXPECT_FALSE(r.model->RunPending());
  EXPECT_EQ(r.model->paused.load(), 0);
  ASSERT_TRUE(r.UpdateUntilIdle());
  ASSERT_EQ(r.Statuses().size(), 1u);
  EXPECT_TRUE(IsStopped(r.Statuses()[0])) << r.Statuses()[0];
}

// "start" while a run is paused ends that run as stopped: its files are
// closed whole, it says where it stopped, and the new run alone finishes.
TEST(SimmodelRun, StartWhilePausedStopsThePausedRun) {
  modelrun r;
  r.Write("long.txt", LongRun("measure centre mean 1 2;2;0\n"));
  r.Write("short.txt", BoxDescription(4, 3, "", "", "second"));
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(3));
  r.Line("pause");
  ASSERT_TRUE(r.UpdateUntilPaused());
  r.Line("start short.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_EQ(statuses.size(), 2u);
  long long step = 0, of = 0;
  ASSERT_TRUE(StoppedAt(statuses[0], step, of)) << statuses[0];
  EXPECT_EQ(statuses[1], kFinished);
  const std::string centre = r.Read("simulation_centre.txt");
  EXPECT_EQ(CountLines(centre), static_cast<size_t>(step));
  ASSERT_FALSE(centre.empty());
  EXPECT_EQ(centre.back(), '\n');
}

// "probe" (and "viewplane") while the description still compiles say so.
TEST(SimmodelRun, ProbeWhileCompilingSaysSo) {
  modelrun r;
  std::string d = BoxDescription(ORVANE_DIMS == 3 ? 100 : 1000, 10);  // a million nodes, painted for seconds
  const std::string marker = "$$geometry\nparallelogram air\n";
  d.replace(d.find(marker), marker.size(),
            "$$geometry\nparallelogram air\nrotation 0.001 2147483647 0;0;0 0;0;1\n"
            "parallelogram air 1;1;0 1;0;0 0;1;0 0;0;1\nend\n");
  r.Write("heavy.txt", d);
  r.Line("start heavy.txt");
  ASSERT_TRUE(r.UpdateUntil([&] { return r.model->compiling.load() != 0; }));
  r.Clear();
  r.Line("probe viewplane 3");
  const std::string compiling = "Simulation is not running yet : the description is compiling.";
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{compiling, compiling}));
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntilIdle());
}

// "stop" and a second "start" given while the first file still compiles (or
// is still queued) cancel it: it never steps.
TEST(SimmodelRun, StopOrStartWhileCompiling) {
  modelrun r;
  r.Write("long.txt", LongRun());
  r.Write("short.txt", BoxDescription(4, 3));
  r.Line("start long.txt stop");
  EXPECT_FALSE(r.model->RunPending());
  EXPECT_EQ(r.model->running.load(), 0);

  r.Line("start long.txt start short.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::finished);
  EXPECT_EQ(r.model->grid.efield, nullptr);  // freed at the end
  // The first run, when it compiled before the second start, was stopped.
  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), kFinished);
  for (size_t i = 0; i + 1 < statuses.size(); ++i) EXPECT_TRUE(IsStopped(statuses[i])) << statuses[i];
}

TEST(SimmodelRun, TwoRunsInARowEachWriteTheirOutputs) {
  modelrun r;
  r.Write("a.txt", BoxDescription(5, 4, "", "measure m mean\n", "first"));
  r.Write("b.txt", BoxDescription(5, 6, "", "measure m mean\n", "second"));
  r.Line("start a.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  r.Line("start b.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.Statuses(), (std::vector<std::string>{kFinished, kFinished}));
  EXPECT_EQ(CountLines(r.Read("first_m.txt")), 5u);
  EXPECT_EQ(CountLines(r.Read("second_m.txt")), 7u);
}

TEST(SimmodelRun, SaveBmpRendersAPictureNeverDrawnAndReportsFailures) {
  modelrun r;
  r.Write("long.txt", LongRun());
  r.Line("graphics off");
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(1));
  r.Line("pause");
  r.Clear();
  r.Line("saveBMP pic.bmp saveBMP pic2 saveBMP nofolder/pic");
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{"E graph has been saved to simulation_pic.bmp",
                                                   "E graph has been saved to simulation_pic2.bmp",
                                                   "Unable to save E graph to simulation_nofolder/pic.bmp : "
                                                   "No such file or directory"}));
  // 8 x 8 pixels of 32 bits: a header and 256 bytes of pixels.
  const std::string bmp = r.Read("simulation_pic.bmp");
  ASSERT_GT(bmp.size(), 256u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp, r.Read("simulation_pic2.bmp"));
  // Saved as shown: the picture's top row (highest y) is the file's top row.
  kimage* shown = r.model->displaysprites[0]->PixelImage();
  ASSERT_NE(shown, nullptr);
  for (uint32_t i = 0; i < ImagePixelCount(*shown); ++i) shown->pixels[i] = 0xff000000u | (i * 0x010203u);
  r.model->lastdrawnstep.store(UINT32_MAX);  // keep these pixels: no new rendering
  r.Line("saveBMP pic3");
  kimage* saved = LoadImageFile(r.dir.File("simulation_pic3.bmp").c_str());
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->width, shown->width);
  ASSERT_EQ(saved->height, shown->height);
  EXPECT_EQ(std::memcmp(saved->pixels, shown->pixels, ImagePixelCount(*shown) * 4), 0);
  FreeImage(saved);
  r.Line("stop");
}

TEST(SimmodelRun, CommandsThatNeedARun) {
  modelrun r;
  r.Line("probe viewplane saveBMP x saveDUMP y saveBMP");
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{"Simulation is not running.", "Simulation is not running.",
                                                   "Simulation is not running", "Simulation is not running",
                                                   "You must give a filename"}));
  EXPECT_FALSE(r.Exists("simulation_y.dmp"));
}

// A dump whose writes fail (here past a file size limit, as on a full disk)
// is reported and leaves no file behind that could be read as a whole dump.
TEST(SimmodelRun, AFailedDumpLeavesNoFile) {
  modelrun r;
  ASSERT_TRUE(StartLongRun(r));
  {
    const filesizelimit limit(1000);  // the dump of 8 x 8 (x 8) nodes takes more
    ASSERT_TRUE(limit.applied);
    r.Line("saveDUMP cut");
  }
  EXPECT_EQ(r.Replies(),
            std::vector<std::string>{"Unable to dump time value and fields to\nsimulation_cut.dmp : File too large"});
  EXPECT_FALSE(r.Exists("simulation_cut.dmp"));
  // The next dump is written whole.
  r.Clear();
  r.Line("saveDUMP whole");
  EXPECT_EQ(r.Replies(),
            std::vector<std::string>{"Current time value and fields have been saved to\nsimulation_whole.dmp"});
  EXPECT_TRUE(r.Exists("simulation_whole.dmp"));
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntilIdle());
}

// A plane number is limited to the grid; without one, or with a word that
// is none, the view stays where it was and the reply says why, as other
// commands answer a missing or wrong argument.
TEST(SimmodelRun, ViewplaneIsLimitedToTheGridAndNeedsANumber) {
  modelrun r;
  ASSERT_TRUE(StartLongRun(r));
  const int last = ORVANE_DIMS == 3 ? 7 : 0;
  const int middle = ORVANE_DIMS == 3 ? 5 : 0;
  const auto viewing = [](int plane) { return "You are now viewing plane z=" + std::to_string(plane); };
  const std::string missing = "Impossible to view a plane : plane number argument is missing";
  const auto notanumber = [](const std::string& word) {
    return "Impossible to view a plane : '" + word + "' is not a plane number, nothing was changed";
  };
  struct viewcase {
    std::string line;
    std::vector<std::string> replies;
    int plane;  // viewed after the line
  };
  const viewcase cases[] = {
      {"viewplane 5", {viewing(middle)}, middle},
      {"viewplane", {missing}, middle},
      {"viewplane top", {notanumber("top")}, middle},
      // The word is the command's: the rest of the line still runs.
      {"viewplane z=3 graphics off", {notanumber("z=3"), "acknowledged"}, middle},
      {"viewplane 99", {viewing(last)}, last},
      {"viewplane -4", {viewing(0)}, 0},
      {"viewplane", {missing}, 0},
  };
  for (const viewcase& c : cases) {
    r.Clear();
    r.Line(c.line);
    EXPECT_EQ(r.Replies(), c.replies) << c.line;
    EXPECT_EQ(r.model->grid.viewplane, c.plane) << c.line;
  }
  r.Line("stop");
}

}  // namespace
