// Batch runs, closefinished and the batch pattern rules of "start".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL_events.h>

#include "kcpstate.h"
#include "modelrun.h"

namespace {

const std::string kFinished = "Simulation finished";

// Three short files, each writing its own measurement file.
void WriteBatch(modelrun& r, int first, int count, int steps = 2) {
  for (int i = first; i < first + count; ++i)
    r.Write("sim" + std::to_string(i) + ".txt",
            BoxDescription(4, steps, "", "measure m mean\n", "out" + std::to_string(i)));
}

TEST(SimmodelBatch, ThreeFilesRunOneAfterTheOther) {
  modelrun r;
  WriteBatch(r, 5, 3);
  r.Line("start sim%d.txt 3 5");
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{"Will run batch from 5 to 7", "Simulation has been started."}));
  // Updates far apart: each run ends between two of them.
  ASSERT_TRUE(r.UpdateUntilIdle(40));
  EXPECT_EQ(r.Statuses(), (std::vector<std::string>{"running script #5/7", kFinished, "running script #6/7",
                                                    kFinished, "running script #7/7", kFinished}));
  for (int i = 5; i <= 7; ++i) EXPECT_TRUE(r.Exists("out" + std::to_string(i) + "_m.txt")) << i;
  EXPECT_FALSE(r.Exists("out4_m.txt"));
  EXPECT_EQ(r.model->batch, 0);
}

TEST(SimmodelBatch, AFailingFileDoesNotStallTheBatch) {
  modelrun r;
  WriteBatch(r, 0, 3);
  r.Write("sim1.txt", "$$parameters\nnnodesx 4\n");  // does not compile
  r.Line("start sim%d.txt -3");
  ASSERT_TRUE(r.UpdateUntilIdle(40));
  std::vector<std::string> ends;
  for (const std::string& s : r.Statuses())
    if (s.rfind("running script", 0) != 0) ends.push_back(s);
  EXPECT_EQ(ends, (std::vector<std::string>{
                      kFinished, "An error occurred when parsing file sim1.txt. See compilation log for details",
                      kFinished}));
  EXPECT_TRUE(r.Exists("out0_m.txt"));
  EXPECT_TRUE(r.Exists("out2_m.txt"));
}

TEST(SimmodelBatch, StopEndsTheBatch) {
  modelrun r;
  r.Write("sim0.txt", BoxDescription(6, 100000000));
  WriteBatch(r, 1, 2);
  r.Line("start sim%d.txt 3");
  ASSERT_TRUE(r.WaitForSteps(1));
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_FALSE(r.Exists("out1_m.txt"));
  EXPECT_EQ(r.model->batch, 0);
}

// Between two runs of a batch (one has ended, the next is not yet started)
// "stop" ends the batch as it does during a run.
TEST(SimmodelBatch, StopBetweenTwoRunsEndsTheBatch) {
  modelrun r;
  WriteBatch(r, 0, 3);
  r.Line("start sim%d.txt 3");
  // No update meanwhile: the next run would start at one.
  while (r.model->RunPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  r.Line("stop");
  EXPECT_EQ(r.model->batch, 0);
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_TRUE(r.Exists("out0_m.txt"));
  EXPECT_FALSE(r.Exists("out1_m.txt"));
  EXPECT_EQ(r.model->runsrequested, 1u);
}

TEST(SimmodelBatch, PatternsOtherThanOneIntegerConversionAreRefused) {
  struct patterncase {
    const char* pattern;
    bool accepted;
  };
  const patterncase cases[] = {
      {"sim%d.txt", true},   {"sim%03d.txt", true}, {"%i", true},           {"a%-4.2db", true},
      {"sim%s.txt", false},  {"sim%n.txt", false},  {"sim%d%d.txt", false}, {"sim%%%d.txt", false},
      {"sim%ld.txt", false}, {"sim%*d.txt", false}, {"sim%.txt", false},    {"sim%", false},
      {"sim.txt", false},    {"%9999d", false},     {"%x", false},
  };
  for (const patterncase& c : cases) EXPECT_EQ(IsBatchPattern(kstring(c.pattern)), c.accepted) << c.pattern;

  modelrun r;
  r.Line("start sim%s.txt 3");
  EXPECT_EQ(r.Replies(), std::vector<std::string>{
                             "Impossible to start batch run : the file name pattern must hold exactly one "
                             "integer conversion (such as %d or %03d) and no other '%'"});
  EXPECT_FALSE(r.model->RunPending());
  EXPECT_EQ(r.model->batch, 0);

  r.Clear();
  r.Line("start sim%d.txt");
  r.Line("start sim%d.txt 0 4");
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{"Impossible to start batch run : count argument is missing",
                                                   "Impossible to start batch run : the count must be at least 1"}));
  EXPECT_FALSE(r.model->RunPending());
}

// The word after the count is the first number only when it is a number.
TEST(SimmodelBatch, FirstNumberIsOptional) {
  modelrun r;
  WriteBatch(r, 0, 1);
  r.Line("start sim%d.txt 1 probe");
  ASSERT_TRUE(r.UpdateUntilIdle());
  const std::vector<std::string> replies = r.Replies();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], "Will run batch from 0 to 0");
  EXPECT_EQ(replies[1], "Simulation has been started.");
  EXPECT_TRUE(replies[2] == "Simulation is not running." || replies[2].rfind("Simulation : ", 0) == 0);
}

// A start refused before any run begins (its batch pattern, its count, no
// file name) ends an unattended program as a description that does not
// compile does: the session has failed, and nothing is left to wait for.
TEST(SimmodelBatch, ClosefinishedQuitsAfterEveryKindOfRunEnd) {
  struct quitcase {
    const char* name;
    std::string description;  // empty: the file does not exist
    std::string lastcommand;
    uint8_t failures;  // sessionfailures once the program quits
  };
  const quitcase cases[] = {
      {"finished run", BoxDescription(4, 2), "start f.txt", 0},
      {"failed compilation", "", "start f.txt", sessionfailure::compile},
      {"batch", BoxDescription(4, 1), "start f%d.txt 2", 0},
      {"refused batch pattern", BoxDescription(4, 1), "start f%s.txt 2 1", sessionfailure::compile},
      {"batch without a count", BoxDescription(4, 1), "start f%d.txt", sessionfailure::compile},
      {"batch of no run", BoxDescription(4, 1), "start f%d.txt 0 1", sessionfailure::compile},
      {"batch numbers too large", BoxDescription(4, 1), "start f%d.txt 2147483647 1", sessionfailure::compile},
      {"start without a file name", BoxDescription(4, 1), "start", sessionfailure::compile},
  };
  for (const quitcase& c : cases) {
    modelrun r;
    if (!c.description.empty()) {
      r.Write("f.txt", c.description);
      r.Write("f0.txt", c.description);
      r.Write("f1.txt", c.description);
    }
    r.Line("closefinished on");
    r.model->Update();
    EXPECT_EQ(r.model->quitrequested, 0) << c.name << ": nothing run yet";
    r.Line(c.lastcommand);
    ASSERT_TRUE(r.UpdateUntil([&] { return r.model->quitrequested != 0; }, 30)) << c.name;
    EXPECT_FALSE(r.model->RunPending()) << c.name;
    EXPECT_EQ(r.model->PendingStatusCount(), 0u) << c.name << ": every status printed first";
    EXPECT_EQ(r.model->sessionfailures.load(), c.failures) << c.name;
  }
}

// Counts the model's quit requests in `quits`.
void CountQuits(modelrun& r, int& quits) {
  r.model->quithook = [](void* data) { ++*static_cast<int*>(data); };
  r.model->quituserdata = &quits;
}

TEST(SimmodelBatch, ClosefinishedGivenDuringARunQuitsAfterIt) {
  modelrun r;
  r.Write("long.txt", BoxDescription(6, 100000000));
  int quits = 0;
  CountQuits(r, quits);
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(1));
  r.Line("closefinished on");
  for (int i = 0; i < 5; ++i) r.model->Update();
  EXPECT_EQ(quits, 0);
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntil([&] { return quits != 0; }));
  for (int i = 0; i < 5; ++i) r.model->Update();
  EXPECT_EQ(quits, 1);
}

// The window's close button during a run (stepping or paused): the run is
// stopped and the program quits, once, without waiting for the run's end.
TEST(SimmodelBatch, ClosingTheWindowStopsTheRunAndQuits) {
  for (const bool pause : {false, true}) {
    modelrun r;
    r.Write("long.txt", BoxDescription(6, 100000000));
    int quits = 0;
    CountQuits(r, quits);
    r.Line("start long.txt");
    ASSERT_TRUE(r.WaitForSteps(1)) << pause;
    if (pause) r.Line("pause");
    SDL_Event close{};
    close.type = SDL_QUIT;
    kcpstate input;
    r.model->OnInput(close, input);
    EXPECT_FALSE(r.model->RunPending()) << pause;
    EXPECT_EQ(r.model->running.load(), 0) << pause;
    EXPECT_EQ(quits, 1) << pause;
  }
}

// Every run of a batch keeps its own files: its log is numbered as its
// description is, its image series is named from its output base, and the
// console's line for each run names that run's log. A single run keeps the
// plain names.
TEST(SimmodelBatch, EachRunKeepsItsLogAndImageSeries) {
  modelrun r;
  // The same image series in both, and one misread vector more in the
  // second.
  for (int i = 1; i <= 2; ++i) {
    std::string measures = "measure pic image_EField 2 0;0;0\n";
    for (int w = 0; w < i; ++w) measures += "measure bad" + std::to_string(w) + " mean 2 1;1\n";
    r.Write("sweep" + std::to_string(i) + ".txt", BoxDescription(4, 2, "", measures, "run" + std::to_string(i)));
  }
  r.Line("start sweep%d.txt 2 1");
  ASSERT_TRUE(r.UpdateUntilIdle());
  // Run 2's line counts its one warning more, and names its own log.
  const std::string folder = std::filesystem::current_path().string() + "/";
  const std::vector<std::string> problems = r.Problems();
  ASSERT_EQ(problems.size(), 2u);
  const std::string head = "Compilation log : 0 error(s), ";
  int warnings[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(problems[i].rfind(head, 0), 0u) << problems[i];
    warnings[i] = std::stoi(problems[i].substr(head.size()));
    const std::string log = "compilation_log_" + std::to_string(i + 1) + ".txt";
    EXPECT_EQ(problems[i], head + std::to_string(warnings[i]) + " warning(s) : " + folder + log);
  }
  EXPECT_EQ(warnings[1], warnings[0] + 1);
  for (int i = 1; i <= 2; ++i) {
    const std::string log = r.Read("compilation_log_" + std::to_string(i) + ".txt");
    EXPECT_NE(log.find("Starting compilation on sweep" + std::to_string(i) + ".txt"), std::string::npos) << log;
    EXPECT_TRUE(r.Exists("run" + std::to_string(i) + "_pic2.bmp")) << i;
  }
  EXPECT_FALSE(r.Exists("compilation_log.txt"));
  EXPECT_FALSE(r.Exists("pic2.bmp"));

  r.Line("start sweep1.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_NE(r.Read("compilation_log.txt").find("Starting compilation on sweep1.txt"), std::string::npos);
  EXPECT_TRUE(r.Exists("pic2.bmp"));
}

}  // namespace
