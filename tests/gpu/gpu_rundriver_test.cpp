// The GPU programs' model without a window, through the stand-in driver:
// whole runs with their status texts, device failures that end a run, the
// fatal start-up paths, saveDUMP and saveBMP during a run, and the
// measurement buffer's command and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "filesizelimit.h"
#include "gpusimmodel.h"
#include "kimage.h"
#include "ksprite.h"
#include "modelrun.h"
#include "standincontrol.h"
#include "standinsession.h"

namespace {

const char* kLoadedText =
    "CUDA binary code loaded successfully.\nRunning on\nOrvane host stand-in device\n(arch 7.5, 8192 MB VRAM)";

// A model of the GPU programs whose module is the build tree's (or `module`).
struct gpurun : modelrun {
  explicit gpurun(const std::string& module = ModulePath(ORVANE_DIMS))
      : modelrun([module] {
          standin::Reset();
          auto* m = new gpusimmodel();
          m->modulefile = module;
          m->vectorvariant = vectorcolours::clamped;
          return m;
        }) {
    model->quithook = [](void* flag) { *static_cast<bool*>(flag) = true; };
    model->quituserdata = &quitcalled;
  }
  gpusimmodel& gpu() { return *static_cast<gpusimmodel*>(model); }
  bool quitcalled = false;
};

std::string Pulse() {
  const std::string z = ORVANE_DIMS == 3 ? "0;0;3" : "0;0;0";
  return "make wave 1;0;0 0;1;0 3e11 1e11\nput wave 2;1;0 0;5;0 " + z + "\n";
}

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(GpuRunDriver, RunsWholeRunsAndReleasesTheDevice) {
  gpurun run;
  run.Write("box.txt", BoxDescription(8, 30, Pulse(), "measure p mean 1 4;4;0\n"));
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.Statuses(), (std::vector<std::string>{kLoadedText, "Simulation finished"}));
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::finished);
  EXPECT_EQ(run.model->running.load(), 0);
  EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
  EXPECT_EQ(standin::LivePinnedAllocations(), 0u);

  // The module loads once: a second run only finishes, with a fresh grid.
  run.Clear();
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.Statuses(), (std::vector<std::string>{"Simulation finished"}));
  EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
  EXPECT_FALSE(run.quitcalled);
}

// The files a run leaves in the working folder, by name, without the
// description files.
using outputcontents = std::map<std::string, std::string>;
outputcontents RunFiles(const gpurun& run) {
  outputcontents files;
  for (const auto& entry : std::filesystem::directory_iterator(run.dir.path)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("box") || name.starts_with("long")) continue;
    files[name] = run.Read(name);
  }
  return files;
}

std::vector<std::string> Names(const outputcontents& files) {
  std::vector<std::string> names;
  for (const auto& [name, text] : files) names.push_back(name);
  return names;
}

// The same names, and the same bytes in each file.
void ExpectSameFiles(const outputcontents& files, const outputcontents& expected) {
  ASSERT_EQ(Names(files), Names(expected));
  for (const auto& [name, text] : expected) EXPECT_TRUE(files.at(name) == text) << name << " differs";
}

void RemoveRunFiles(const gpurun& run) {
  for (const auto& [name, text] : RunFiles(run)) std::filesystem::remove(run.dir.File(name));
}

// Every run starts from the same state: a run after a finished run, and one
// after a run stopped part way, write the files of the first, with the same
// step numbers in their names and the same contents.
TEST(GpuRunDriver, EveryRunStartsFromTheSameState) {
  gpurun run;
  const std::string measures = "measure p mean 1 4;4;0\nmeasure s image_EField 4 0;0;0\n";
  run.Write("box.txt", BoxDescription(8, 12, Pulse(), measures));
  run.Write("long.txt", BoxDescription(8, 100000, Pulse(), measures));
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  const outputcontents first = RunFiles(run);
  ASSERT_TRUE(first.contains("s4.bmp") && first.contains("s12.bmp") && first.contains("simulation_p.txt"));

  RemoveRunFiles(run);
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  {
    SCOPED_TRACE("after a finished run");
    ExpectSameFiles(RunFiles(run), first);
  }

  run.Line("start long.txt");
  ASSERT_TRUE(run.WaitForSteps(30));
  run.Line("stop");
  ASSERT_TRUE(run.UpdateUntilIdle());
  RemoveRunFiles(run);
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  SCOPED_TRACE("after a stopped run");
  ExpectSameFiles(RunFiles(run), first);
}

// With the material map on, each run starts by replacing the overlay of the
// run before, then fills a new one.
TEST(GpuRunDriver, ARunReplacesTheMaterialOverlayOfTheRunBefore) {
  gpurun run;
  run.Write("box.txt", BoxDescription(8, 30, Pulse(), ""));
  run.Line("materialgraph on 100");
  for (int k = 0; k < 2; ++k) {
    run.Line("start box.txt");
    ASSERT_TRUE(run.UpdateUntilIdle());
    EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::finished) << k;
    EXPECT_NE(run.model->overlay, nullptr) << k;
  }
}

TEST(GpuRunDriver, ADescriptionThatDoesNotCompileLeavesTheNextRunWorking) {
  gpurun run;
  run.Write("bad.txt", "$$parameters\nnnodesx banana\n");
  run.Write("box.txt", BoxDescription(6, 5));
  run.Line("start bad.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_TRUE(Contains(run.Statuses(), "An error occurred when parsing file bad.txt"));
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::compilefailed);
  run.Clear();
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.Statuses(), (std::vector<std::string>{"Simulation finished"}));
}

// A run that does not start (a description that does not compile, a grid
// the device cannot take) leaves the files of the run before as they were:
// its measurement file and its material map, and writes no file of its own.
TEST(GpuRunDriver, ARunThatDoesNotStartKeepsTheResultsOfTheRunBefore) {
  gpurun run;
  const std::string measures = "measure p mean 1 4;4;0\n";
  run.Write("box.txt", BoxDescription(8, 20, Pulse(), measures));
  const std::string more = measures + "measure q mean 1 4;4;0\n";
  run.Write("bad.txt", BoxDescription(8, 20, Pulse(), more + "measure late mean 0 4;4;0\n"));
  run.Write("more.txt", BoxDescription(8, 20, Pulse(), more));
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  const std::string measured = run.Read("simulation_p.txt");
  const std::string map = run.Read("simulation_materials_0.bmp");
  ASSERT_FALSE(measured.empty());
  ASSERT_FALSE(map.empty());
  std::filesystem::remove(run.dir.File("simulation_materials_0.bmp"));

  run.Line("start bad.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::compilefailed);
  EXPECT_EQ(run.Read("simulation_p.txt"), measured);
  EXPECT_FALSE(run.Exists("simulation_q.txt"));

  standin::InjectFailure("cuMemAlloc", 2, CUDA_ERROR_OUT_OF_MEMORY);  // during the upload
  run.Line("start more.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::devicefailed);
  EXPECT_EQ(run.Read("simulation_p.txt"), measured);
  EXPECT_FALSE(run.Exists("simulation_q.txt"));
  EXPECT_FALSE(run.Exists("simulation_materials_0.bmp"));
}

// A device call that fails ends the run with a text naming it, never with
// "Simulation finished", and leaves nothing on the device.
TEST(GpuRunDriver, AFailedDeviceCallEndsTheRun) {
  struct failure {
    const char* call;
    int skip;
    const char* text;
  };
  const failure cases[] = {
      {"cuLaunchKernel", 9, "The device failed (H half step"},    // a few steps in
      {"cuLaunchKernel", 10, "The device failed (E half step"},
      {"cuLaunchKernel", 11, "The device failed (measurement launch"},
      {"cuCtxSynchronize", 6, "The device failed ("},
      {"cuMemAlloc", 2, "Unable to copy the grid to the device"},  // during the upload
      {"cuMemcpyHtoD", 1, "Unable to copy the grid to the device"},
  };
  for (const failure& f : cases) {
    SCOPED_TRACE(std::string(f.call) + " after " + std::to_string(f.skip));
    gpurun run;
    run.Write("box.txt", BoxDescription(8, 40, Pulse(), "measure p mean 1 4;4;0\n"));
    // The module is loaded (and the first device calls made) before the failure is armed.
    run.Line("start box.txt");
    ASSERT_TRUE(run.UpdateUntilIdle());
    run.Clear();
    standin::InjectFailure(f.call, f.skip, CUDA_ERROR_UNKNOWN);
    run.Line("start box.txt");
    ASSERT_TRUE(run.UpdateUntilIdle());
    const auto statuses = run.Statuses();
    EXPECT_TRUE(Contains(statuses, f.text)) << (statuses.empty() ? "" : statuses.front());
    EXPECT_FALSE(Contains(statuses, "Simulation finished"));
    EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::devicefailed);
    EXPECT_EQ(run.model->running.load(), 0);
    EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
    EXPECT_EQ(standin::LivePinnedAllocations(), 0u);
  }
}

// Fields that grow to infinity end the run as in the CPU programs: at the
// same look, with the same status, never as finished. A module without the
// check kernel has the fields read back instead, with the same result.
TEST(GpuRunDriver, InfiniteFieldsEndTheRunAsOnTheCpu) {
  const std::string pulse = Pulse();
  // A medium of negative conductivity: the pulse grows in it at every step.
  std::string gain = BoxDescription(8, 1000, pulse, "measure p mean 1 4;4;0\n");
  const std::string air = "material air 1 0 1 0";
  gain.replace(gain.find(air), air.size(), "material air 1 -50 1 0");

  std::string cpustatus;
  {
    modelrun cpu;
    cpu.Write("gain.txt", gain);
    cpu.Line("start gain.txt");
    ASSERT_TRUE(cpu.UpdateUntilIdle());
    ASSERT_EQ(cpu.Statuses().size(), 1u);
    cpustatus = cpu.Statuses()[0];
    ASSERT_EQ(cpustatus.rfind("The fields became infinite or NaN by step ", 0), 0u) << cpustatus;
  }

  tempdir modules;
  std::string ptx = tempdir::ReadAll(ModulePath(ORVANE_DIMS));
  const std::string check = "_Z11CheckFieldsPK7simgridPii";
  ASSERT_NE(ptx.find(check), std::string::npos);
  for (size_t at = ptx.find(check); at != std::string::npos; at = ptx.find(check, at))
    ptx.replace(at, check.size(), "_Z11CheckFieldXPK7simgridPii");
  tempdir::WriteAll(modules.File("nocheck.ptx"), ptx);

  for (const std::string& module : {ModulePath(ORVANE_DIMS), modules.File("nocheck.ptx")}) {
    SCOPED_TRACE(module);
    gpurun run(module);
    run.Write("gain.txt", gain);
    run.Line("start gain.txt");
    ASSERT_TRUE(run.UpdateUntilIdle());
    EXPECT_EQ(run.Statuses(), (std::vector<std::string>{kLoadedText, cpustatus}));
    EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::notfinite);
    EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
  }
}

// Without a usable module the first start prints its text, with the file
// and what is wrong with it (also on standard error), waits, and asks for
// the program's end; the description is never compiled.
TEST(GpuRunDriver, FatalStartupPaths) {
  tempdir modules;
  tempdir::WriteAll(modules.File("corrupt.ptx"), "not a module\n");
  std::string ptx = tempdir::ReadAll(ModulePath(ORVANE_DIMS));
  const std::string draw = "_Z10DrawPVNormPK7simgridPji";
  for (size_t at = ptx.find(draw); at != std::string::npos; at = ptx.find(draw, at))
    ptx.replace(at, draw.size(), "_Z10DrawPVNonePK7simgridPji");
  tempdir::WriteAll(modules.File("lacking.ptx"), ptx);

  struct fatal {
    std::string module;
    std::string text;
    std::string stderrline;
  };
  const std::string missing = modules.File("missing.ptx");
  const std::string corrupt = modules.File("corrupt.ptx");
  const std::string lacking = modules.File("lacking.ptx");
  const fatal cases[] = {
      {missing,
       "\nSource Code was not found.\nCannot read the kernel module (No such file or directory) :\n" + missing +
           "\nThe program will now end.",
       "Orvane: cannot read the kernel module " + missing + " : No such file or directory\n"},
      {corrupt,
       "Something failed when loading CUDA main program\nThe driver refused the kernel module (error 218, "
       "CUDA_ERROR_INVALID_PTX) :\n" + corrupt + "\nThe program will now end.",
       "Orvane: the driver refused the kernel module " + corrupt + " : error 218, CUDA_ERROR_INVALID_PTX\n"},
      {lacking,
       "CUDA binary code loaded successfully.\nAt least one kernel not found.\nMissing kernel DrawPVNorm (" + draw +
           ") in :\n" + lacking + "\nThe program will now end.",
       "Orvane: the kernel module " + lacking + " lacks the kernel DrawPVNorm (" + draw + ")\n"},
  };
  for (const fatal& f : cases) {
    SCOPED_TRACE(f.module);
    gpurun run(f.module);
    run.Write("box.txt", BoxDescription(6, 5));
    testing::internal::CaptureStderr();
    run.Line("start box.txt");
    const bool quit = run.UpdateUntil([&] { return run.quitcalled; }, 5, 30000);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(quit);
    EXPECT_EQ(run.Statuses(), (std::vector<std::string>{f.text}));
    EXPECT_NE(said.find(f.stderrline), std::string::npos) << said;
    EXPECT_FALSE(run.Exists("compilation_log.txt"));
  }
}

TEST(GpuRunDriver, DumpAndPictureDuringAPausedRun) {
  gpurun run;
  const int n = 10;
  run.Write("box.txt", BoxDescription(n, 100000, Pulse()));
  run.Line("start box.txt");
  ASSERT_TRUE(run.WaitForSteps(30));
  run.Line("pause");
  ASSERT_TRUE(run.UpdateUntilPaused());
  const uint32_t steps = run.model->stepsdone.load() - 1;

  run.Line("saveDUMP d");
  const std::string dump = run.Read("simulation_d.dmp");
  const size_t planes = ORVANE_DIMS == 3 ? n : 1;
  ASSERT_EQ(dump.size(), 4 + 2 * planes * n * n * 12);
  float time = 0;
  std::memcpy(&time, dump.data(), 4);
  EXPECT_EQ(time, static_cast<float>(steps) * run.model->grid.tpitch);
  // The pulse has reached the fields: the dump holds device values, not zeros.
  EXPECT_NE(dump.find_first_not_of('\0', 4), std::string::npos);

  // A dump whose writes fail (past a file size limit, as on a full disk) is
  // reported and leaves no file.
  run.Clear();
  {
    const filesizelimit limit(1000);
    ASSERT_TRUE(limit.applied);
    run.Line("saveDUMP cut");
  }
  EXPECT_EQ(run.Replies(), (std::vector<std::string>{
                               "Unable to dump time value and fields to\nsimulation_cut.dmp : File too large"}));
  EXPECT_FALSE(run.Exists("simulation_cut.dmp"));

  run.Line("saveBMP pic");
  EXPECT_TRUE(run.Exists("simulation_pic.bmp"));

  // A stop during the pause ends the run, which says where it stopped.
  run.Line("stop");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_TRUE(Contains(run.Statuses(), "Simulation stopped at step "));
  EXPECT_FALSE(Contains(run.Statuses(), "Simulation finished"));
  run.Clear();
  run.Line("saveDUMP late");
  EXPECT_EQ(run.Replies(), (std::vector<std::string>{"Simulation is not running"}));
  EXPECT_FALSE(run.Exists("simulation_late.dmp"));
  EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
}

// A live picture that could not be drawn is not taken for the current one:
// saveBMP draws the current step again rather than save the older picture.
TEST(GpuRunDriver, SaveBmpAfterAFailedDrawSavesTheCurrentStep) {
  gpurun run;
  run.Write("box.txt", BoxDescription(10, 100000, Pulse()));
  run.Line("draw EField");
  run.Line("start box.txt");
  auto pauseafter = [&](uint32_t steps) {
    ASSERT_TRUE(run.WaitForSteps(steps));
    run.Line("pause");
    ASSERT_TRUE(run.UpdateUntilPaused());
  };
  ASSERT_NO_FATAL_FAILURE(pauseafter(5));
  run.model->Draw(0);
  // The picture of that step, marked so that it is known wherever it is saved.
  kimage* shown = run.model->displaysprites[0]->PixelImage();
  ASSERT_NE(shown, nullptr);
  const size_t pixels = ImagePixelCount(*shown);
  std::fill(shown->pixels, shown->pixels + pixels, 0x12345678u);

  run.Line("resume");
  ASSERT_NO_FATAL_FAILURE(pauseafter(run.model->stepsdone.load() + 5));
  standin::InjectFailure("cuLaunchKernel", 0, CUDA_ERROR_UNKNOWN);  // the draw kernel's launch
  run.model->Draw(0);
  run.Clear();
  run.Line("saveBMP late");
  EXPECT_EQ(run.Replies(), (std::vector<std::string>{"E graph has been saved to simulation_late.bmp"}));
  EXPECT_NE(shown->pixels[0], 0x12345678u);
  run.model->lastdrawnstep.store(0);  // asks for a new picture of the same step
  run.Line("saveBMP fresh");
  EXPECT_EQ(run.Read("simulation_late.bmp"), run.Read("simulation_fresh.bmp"));

  run.Line("stop");
  ASSERT_TRUE(run.UpdateUntilIdle());
}

TEST(GpuRunDriver, MeasurementBufferCommandAndLimits) {
  gpurun run;
  const struct {
    const char* line;
    const char* reply;
    int32_t size;
  } commands[] = {
      {"measbufsize -5", "Maximum allowed buffer size for measurement is now 64 MB.\n", 0x1000000},
      {"measbufsize 1000000", "Maximum allowed buffer size for measurement is now 3 MB.\n", 1000000},
      // A size missing, not a number or past the range changes nothing.
      {"measbufsize", "Impossible to set the measurement buffer : its size argument is missing", 1000000},
      {"measbufsize big",
       "Impossible to set the measurement buffer : 'big' is not a number of values up to 2147483647, nothing was "
       "changed",
       1000000},
      {"measbufsize 4294967296",
       "Impossible to set the measurement buffer : '4294967296' is not a number of values up to 2147483647, "
       "nothing was changed",
       1000000},
      {"measbufsize 0", "Maximum allowed buffer size for measurement is now 0 MB.\n", 0},
  };
  for (const auto& c : commands) {
    run.Clear();
    run.Line(c.line);
    EXPECT_EQ(run.Replies(), (std::vector<std::string>{c.reply})) << c.line;
    EXPECT_EQ(run.model->measbufsize.load(), c.size);
  }

  // No buffer (capacity 0): the measurements that need one are skipped and
  // reported; images need none.
  run.Write("box.txt", BoxDescription(8, 10, Pulse(), "measure p mean 1 4;4;0\nmeasure s image_EField 5 0;0;0\n"));
  run.Clear();
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_TRUE(Contains(run.Statuses(), "Measurement p cannot be taken"));
  EXPECT_TRUE(Contains(run.Statuses(), "Simulation finished"));
  EXPECT_TRUE(run.Exists("s5.bmp"));
  EXPECT_TRUE(run.Exists("s10.bmp"));

  // A buffer that cannot be made: the run does not start, the reason names
  // the buffer's size, and the files of the run before stay as they were.
  // A run that measures nothing through the buffer takes none, so the
  // failure armed first meets the second run.
  run.Line("measbufsize 1000");
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  const std::string measured = run.Read("simulation_p.txt");
  ASSERT_EQ(std::count(measured.begin(), measured.end(), '\n'), 11);
  run.Write("images.txt", BoxDescription(8, 10, Pulse(), "measure s image_EField 5 0;0;0\n"));
  run.Clear();
  standin::InjectFailure("cuMemHostAlloc", 0, CUDA_ERROR_OUT_OF_MEMORY);
  run.Line("start images.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.Statuses(), (std::vector<std::string>{"Simulation finished"}));
  run.Clear();
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.Statuses(), (std::vector<std::string>{
                                "Unable to make the measurement buffer : the driver refused 4000 bytes of pinned "
                                "memory for its 1000 values (see measbufsize) : error 2, CUDA_ERROR_OUT_OF_MEMORY. The run "
                                "did not start : the files of the last run are as they were"}));
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::allocationfailed);
  EXPECT_EQ(run.Read("simulation_p.txt"), measured);
  EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
  EXPECT_EQ(standin::LivePinnedAllocations(), 0u);

  // An entry larger than the whole buffer: named at the start of the run
  // with its size and the buffer's, before any step, and counted at the end
  // as a file not written; its file stays empty, and the text says so. The
  // measurement that fits is written at every step.
  run.Write("dump.txt", BoxDescription(8, 10, Pulse(), "measure v binary_dump 1\nmeasure p mean 1 4;4;0\n"));
  run.Line("measbufsize 100");
  run.Clear();
  run.Line("start dump.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  const int64_t values = 2 * 8 * 8 * (ORVANE_DIMS == 3 ? 8 : 1) * 3 + 1;
  const std::string refusal = "Measurement v cannot be taken on the device :\na sample needs " +
                              std::to_string(values) + " values (" + std::to_string(values * 4) +
                              " bytes),\nthe measurement buffer holds 100\n(see measbufsize). Nothing is written to\n"
                              "simulation_v.txt";
  EXPECT_EQ(run.Statuses(), (std::vector<std::string>{
                                refusal, "Warning : 1 measurement file(s) could not be written completely :\n    simulation_v.txt",
                                "Simulation finished"}));
  EXPECT_TRUE(run.Exists("simulation_v.txt"));
  EXPECT_EQ(run.Read("simulation_v.txt").size(), 0u);
  const std::string written = run.Read("simulation_p.txt");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 11);  // steps 1 to 11

  // So is a zone whose vectors run far past the grid: the description is
  // valid (the walk stops at the grid's edge), its entry fits no buffer.
  const std::string far = ORVANE_DIMS == 3 ? "0;0;1000" : "0;0;0";
  run.Write("far.txt", BoxDescription(8, 10, Pulse(), "measure f dump 1 0.5;0.5;0.5 1e9;0;0 0;1000;0 " + far + "\n"));
  run.Line("measbufsize -1");
  run.Clear();
  run.Line("start far.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_TRUE(Contains(run.Statuses(), "Measurement f cannot be taken"));
  EXPECT_TRUE(Contains(run.Statuses(), "Warning : 1 measurement file(s) could not be written completely :\n    simulation_f.txt"));
  EXPECT_TRUE(Contains(run.Statuses(), "Simulation finished"));
}

// Entries that each fit the buffer but not all together: at a step where
// they are all due, the one that does not fit is skipped, reported the
// first time with the step and the sizes, and counted at the end; its other
// samples are written.
TEST(GpuRunDriver, MeasurementsThatDoNotFitTogetherAreReported) {
  gpurun run;
  // Line dumps of 8 points: 8 x 6 + 1 = 49 values a sample each.
  run.Write("three.txt", BoxDescription(8, 10, Pulse(),
                                        "measure a binary_dump 2 0;1;0 7;0;0\n"
                                        "measure b binary_dump 1 0;2;0 7;0;0\n"
                                        "measure c binary_dump 1 0;3;0 7;0;0\n"));
  run.Line("measbufsize 100");
  run.Clear();
  run.Line("start three.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.Statuses(),
            (std::vector<std::string>{
                kLoadedText,
                "Measurement c cannot be taken on the device\nat step 2 : with the other measurements\n"
                "of that step it needs 147 values,\nthe measurement buffer holds 100\n"
                "(see measbufsize).\nIt is skipped at such steps",
                "Warning : 1 measurement file(s) could not be written completely :\n    simulation_c.txt",
                "Simulation finished"}));
  // Steps 1 to 11: a at the even steps, c at the odd ones only.
  const size_t sample = 49 * 4;
  EXPECT_EQ(run.Read("simulation_a.txt").size(), 5 * sample);
  EXPECT_EQ(run.Read("simulation_b.txt").size(), 11 * sample);
  EXPECT_EQ(run.Read("simulation_c.txt").size(), 6 * sample);

  // With room for all three, nothing is skipped or reported.
  run.Line("measbufsize 147");
  run.Clear();
  run.Line("start three.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.Statuses(), (std::vector<std::string>{"Simulation finished"}));
  EXPECT_EQ(run.Read("simulation_c.txt").size(), 11 * sample);
}

// Measurement files that outgrow a file-size limit (as on a full disk): the
// device's entries go out through the same record keeping as the CPU
// writers, so each file is cut back to its last whole record or line and
// named with the reason.
TEST(GpuRunDriver, FilesPastASizeLimitKeepWholeRecords) {
  gpurun run;
  // A line dump of 8 points: 8 x 6 + 1 = 49 floats a sample.
  run.Write("cut.txt", BoxDescription(8, 400, Pulse(),
                                      "measure line binary_dump 1 0;1;0 7;0;0\n"
                                      "measure centre mean 1 4;4;0\n"));
  const size_t sample = 49 * 4;
  const rlim_t limit = 6000;
  run.Clear();
  {
    const filesizelimit held(limit);
    ASSERT_TRUE(held.applied);
    run.Line("start cut.txt");
    ASSERT_TRUE(run.UpdateUntilIdle());
  }
  EXPECT_TRUE(Contains(run.Statuses(), "Warning : 2 measurement file(s) could not be written completely :\n"
                                       "    simulation_line.txt : File too large\n"
                                       "    simulation_centre.txt : File too large"));
  EXPECT_EQ(run.Read("simulation_line.txt").size(), limit / sample * sample);
  const std::string centre = run.Read("simulation_centre.txt");
  ASSERT_FALSE(centre.empty());
  EXPECT_LE(centre.size(), limit);
  EXPECT_EQ(centre.back(), '\n');
  EXPECT_GT(centre.size(), limit - 200);  // no whole line more was dropped
}
