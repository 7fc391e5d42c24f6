// The program entry of every Orvane program: starts the engine, builds the
// scene (the root container, the console with its font and one simulation
// model), prints the banner, runs the start-up file named on the command
// line, steps frames until the engine quits and deletes the engine.
//
// Compiled once per program: ORVANE_DIMS (2 or 3), ORVANE_CLAMPED_COLOURS
// for the clamped CPU programs and ORVANE_GPU for the CUDA programs.
//
// Files: the engine's run-time files ("kstart.kcf", "kgui_blue.png",
// "times.ttf") are read beside the executable, where the engine start puts
// the working directory; the working directory the program was started in
// is then restored, so the start-up file, the description files it names
// and every output are relative to it.
//
// Ends that would cut the files of a run end it as "stop" does instead: a
// write past a file-size limit fails and is counted as on a full disk;
// SIGINT, SIGTERM and SIGHUP stop the run between two steps, close its files
// and end the program by that signal; a lost display does the same and ends
// it with status kDisplayLostStatus (plus the session's failures).
//
// Memory that runs out is named and ends the program with status
// kOutOfMemoryStatus, never by an abort: at the start, which has written
// nothing; in a frame, outside its drawing (which skips frames instead) and
// outside a run (whose driver ends that run alone), once the run going is
// stopped as by "stop"; anywhere else, in any thread, as outofmemory.h says.
#include <SDL2/SDL.h>
#include <SDL2/SDL_main.h>
#include <GL/gl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "displayloss.h"
#include "kalphabet.h"
#include "kconsole.h"
#include "kcore.h"
#include "kguiquadimg.h"
#include "kmother.h"
#include "kwindow.h"
#include "outofmemory.h"
#include "programcolours.h"
#include "programstart.h"
#include "rootcamera.h"
#include "simmodel.h"
#include "stopsignals.h"
#include "wholeends.h"

#ifdef ORVANE_GPU
#include "driverchoice.h"
#include "glslsetup.h"
#include "gpusimmodel.h"
constexpr bool kGpuBuild = true;
using programmodel = gpusimmodel;
#else
constexpr bool kGpuBuild = false;
using programmodel = simmodel;
#endif

namespace {

std::string CurrentFolder() {
  char path[4096];
  return getcwd(path, sizeof(path)) ? std::string(path) : std::string();
}

// The model whose run a lost display stops; null once the engine is being
// deleted (with the model), when `closingstatus` is the session's status.
simmodel* sessionmodel = nullptr;
int closingstatus = 0;

// The display is gone and the program cannot go on: the run still going is
// stopped between two steps, as by "stop", so that its files end whole and
// are closed, and whatever the program buffered goes out.
int EndOnLostDisplay() {
  int status = closingstatus;
  if (sessionmodel) {
    sessionmodel->StopSimulation();
    status = SessionExitStatus(sessionmodel->sessionfailures.load());
  }
  std::fflush(nullptr);
  if (CaughtStopSignal() != 0) EndBySignal(CaughtStopSignal());
  std::fprintf(stderr, "Orvane: the display was lost; the run going was stopped and its files closed\n");
  return kDisplayLostStatus | status;
}

// What the start is making, for a start refused for memory; null once the
// program has started.
const char* startmaking = "its start";

// Standard error and the engine's error log, when a line can still be
// made for it.
void NameOutOfMemory(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  try {
    LogError(kstring(text));
  } catch (const std::bad_alloc&) {
    // Standard error has it.
  }
}

// Memory ran out in the start, which has written nothing, or later outside
// a run and outside the drawing: the run going is then stopped between two
// steps, as by "stop", so that its files end whole and are closed. The
// program ends naming why, with no teardown: that would need memory, and
// no file is owed anything by it.
[[noreturn]] void EndOnOutOfMemory() {
  static_assert(kOutOfMemoryStatus == 32, "the texts name the status");
  if (startmaking) {
    char text[200];
    std::snprintf(text, sizeof text, "Orvane cannot start: not enough memory for %s (status 32)", startmaking);
    NameOutOfMemory(text);
  } else {
    if (sessionmodel) sessionmodel->StopSimulation();
    NameOutOfMemory(
        "Orvane: not enough memory: an allocation failed outside a run, and the program ended (status 32); "
        "the run going was stopped and its files closed");
  }
  std::fflush(nullptr);
  _exit(kOutOfMemoryStatus);
}

}  // namespace

int main(int argc, char* argv[]) try {
  EndUncaughtOutOfMemoryByStatus(CutTrackedFilesForEnd);
  IgnoreFileSizeSignal();
  CatchStopSignals();
  // The signals above are the program's to answer (SDL would turn SIGINT
  // and SIGTERM into a window close, which a script cannot tell from one).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const std::string startfolder = CurrentFolder();
  std::vector<kstring> driverlines;
  bool driverrefused = false;
#ifdef ORVANE_GPU
  // The vendor's driver when it is there with a device, else the stand-in;
  // the banner says which.
  startmaking = "its device driver";
  const cudadriver::choice driver = cudadriver::ChooseDriver();
  for (const std::string& line : cudadriver::DriverLines(driver)) driverlines.emplace_back(line.c_str());
  driverrefused = driver.which == cudadriver::choice::Refused;
  if (driverrefused) std::fprintf(stderr, "Orvane: %s\n", cudadriver::DriverText(driver).c_str());
  // The GPU programs draw through the GLSL shaders, set up once the window
  // has its context.
  InstallGpuGlHooks();
#endif
  startmaking = "its window";
  kcore* core = StartEngine(kstring("kstart.kcf"));
  if (!core || core->quit.load() || !core->window) {
    // Without a configuration (or a window) there is nothing to show: the
    // engine has said why on standard error.
    std::fprintf(stderr, "Orvane cannot start: %s\n", lasterror.data);
    delete core;
    return 1;
  }

  glClearColor(1, 1, 1, 1);
  // The console's scroll bars draw from the default slider skin, read from
  // "kgui_blue.png" beside the program (still the working folder here).
  startmaking = "the skin of its controls";
  kstring skinerror;
  if (core->guiskin && !BuildDefaultSliderSkin(*core->guiskin, kstring(""), &skinerror))
    std::fprintf(stderr, "Orvane: %s\n", skinerror.data);
  auto* root = new kmother(1);
  core->Adopt(root);
  root->Notify(MsgLoad, core, nullptr);

  startmaking = "its font";
  auto* font = new kalphabet();
  font->AddRef();
  const kcolour textcolour{0, 0, 100, 255};
  // Without its font the console shows no text and cannot be used: the
  // program ends here as it does without its configuration.
  const std::string programfolder = CurrentFolder();
  const std::string fontpath = programfolder.empty() ? "times.ttf" : programfolder + "/times.ttf";
  if (!font->LoadFont(kstring(fontpath.c_str()), &textcolour)) {
    std::fprintf(stderr, "Orvane cannot start: %s\n", font->error.c_str());
    font->Release();
    delete core;
    return 1;
  }
  startmaking = "its console";
  auto* console = new kconsole();
  const rect2r windowrect = core->window->GetRect();
  const float windowheight = static_cast<float>(static_cast<uint16_t>(windowrect.height));
  console->Configure(vect2r{300, windowheight - 50}, 100, font, font, font, 1);
  root->Adopt(console);
  SetupRootCamera(*root, *core);
  root->Activate();

  // Back to the folder the user started in: scripts and outputs live there.
  if (!startfolder.empty() && chdir(startfolder.c_str()) != 0)
    std::fprintf(stderr, "Orvane: cannot return to %s\n", startfolder.c_str());

  simmodel* model = new programmodel();
  PlaceProgramModel(*root, *model, *console, PROGRAM_VECTOR_COLOURS);
  sessionmodel = model;
  OnDisplayLost(EndOnLostDisplay);

  console->ExecuteText(kstring("co 1/2"), 0);
  console->ExecuteText(kstring("k flush"), 0);
  for (const kstring& line : BannerLines(ORVANE_DIMS, kGpuBuild, driverlines)) console->Print(line, kprintflags::Status);
  startmaking = nullptr;

  // A driver that cannot serve ends the program as a fatal failure of a run
  // does: the text stays readable for a while, nothing is started, and the
  // program ends by itself.
  const auto fatalend = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  kstring startup;
  kstring problem;
  if (!driverrefused && StartupScriptLine(argc, argv, startup, problem)) {
    if (problem.length) console->Print(problem, kprintflags::Status);
    else console->ExecuteText(startup, 0);
  }

  for (;;) {
    const int32_t wait = core->FrameStep();
    if (wait == kcore::kQuitStep) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (driverrefused && std::chrono::steady_clock::now() >= fatalend) core->Quit();
    if (CaughtStopSignal() != 0) core->Quit();
    if (core->quit.load()) break;
  }
  // A script that ran the program learns from the exit status whether its
  // runs compiled and wrote their files. A run still going is stopped
  // first, so that its end is counted (the model goes with the engine).
  model->StopSimulation();
  const int status = driverrefused ? 1 : SessionExitStatus(model->sessionfailures.load());
  closingstatus = status;
  sessionmodel = nullptr;
  font->Release();
  delete core;
  if (CaughtStopSignal() != 0) EndBySignal(CaughtStopSignal());
  return status;
} catch (const std::bad_alloc&) {
  EndOnOutOfMemory();
}
