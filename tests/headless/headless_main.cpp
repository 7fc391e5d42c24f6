// Runs one description file through a simulation model with no window, as
// the console's "start" would, and prints every status text on its own line:
// on standard output, except the reports of problems (the cause of a failed
// compilation, and how many errors and warnings the compilation log holds
// and where it is), which go to standard error.
//
//   orvane_headless2d|orvane_headless3d FILE [clamp]
//
// The compilation log and every relative output land in the current
// directory. With ORVANE_STEP_TIMES set, the time spent stepping is printed
// to standard error once the run is over (PrintStepTimes). Exit status: 0 the
// run finished, 1 the compilation failed, 2 usage error, 3 the run ended
// without stepping to its end (for example the E and H planes could not be
// allocated, the fields became infinite or NaN, or another run holds its
// output base), 4 the run finished but some of
// its files could not be written whole (its warning names them, with the
// reasons), 32 memory ran out outside the run (outofmemory.h).
//
// SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGUSR1 and SIGUSR2 stop the run between
// two steps, as the console's "stop" does, so that every file ends on a
// whole record and line; once the files are closed the runner ends by that
// signal (the shell reports 130, 143, 129 and so on). The signals of one
// burst (the two SIGHUPs of a closed terminal, `timeout`'s signal to the
// runner and then to its group, SIGXCPU every second) are that one request.
// The request made again more than 2 s after the first, or SIGQUIT at any
// time, ends the runner at once, by that signal, every file cut back to its
// last whole record (stopsignals.h). A file-size limit does not end it: a
// write past the limit fails and is named as on a full disk (status 4).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kprintsink.h"
#include "kstring.h"
#include "outofmemory.h"
#include "simmodel.h"
#include "stopsignals.h"
#include "wholeends.h"

namespace {

// Status texts only: command replies are not part of the output. Texts
// that report a problem (why a compilation failed, how many errors and
// warnings its log holds) go to standard error.
class statusprinter : public kprintsink {
public:
  void Print(const kstring& text, uint8_t flags) override {
    if (flags != kprintflags::Status && flags != kprintflags::Problem) return;
    FILE* out = flags == kprintflags::Problem ? stderr : stdout;
    std::fwrite(text.data, 1, text.length, out);
    std::fputc('\n', out);
    std::fflush(out);
  }
  uint8_t Verbose() const override { return 0; }
};

// The time from the end of the first step to the end of the last, by the
// run's own clock: what stepping alone costs. Compiling, allocating, the
// first touch of the fields (the first step) and the end of the run lie
// outside it, and they vary from run to run by more than a short run's
// stepping takes, so a rate taken from the difference of two run lengths
// swings with them.
void PrintStepTimes(const simmodel& model) {
  const uint32_t done = model.stepsdone.load();  // 1 at the start, +1 per step
  const uint32_t after = done > 2 ? done - 2 : 0;  // the steps after the first
  const double seconds =
      after > 0 ? static_cast<double>(model.laststepdonens.load() - model.firststepdonens.load()) * 1e-9 : 0.0;
  std::fprintf(stderr, "stepping: %u steps in %.6f s\n", after, seconds);
}

int Usage() {
  std::fprintf(stderr, "usage: orvane_headless%dd FILE [clamp]\n", ORVANE_DIMS);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  EndUncaughtOutOfMemoryByStatus(CutTrackedFilesForEnd);
  IgnoreFileSizeSignal();
  if (argc < 2 || argc > 3 || argv[1][0] == '\0') return Usage();
  const bool clamp = argc == 3;
  if (clamp && std::strcmp(argv[2], "clamp") != 0) return Usage();

  statusprinter printer;
  auto* model = new simmodel();
  model->console = &printer;
  model->vectorvariant = clamp ? vectorcolours::clamped : vectorcolours::halved;

  // The model ends the program itself once the run is over, as with the
  // console line "closefinished on".
  const kstring closefinished[] = {kstring("closefinished"), kstring("on")};
  model->Command(nullptr, closefinished, 0, 2);
  CatchStopSignals();
  model->StartSimulation(kstring(argv[1]));
  bool stopped = false;
  while (!model->quitrequested) {
    if (CaughtStopSignal() != 0 && !stopped) {
      stopped = true;
      model->StopSimulation();  // waits for the run's end: its files are closed
    }
    model->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (std::getenv("ORVANE_STEP_TIMES") != nullptr) PrintStepTimes(*model);

  const runoutcome outcome = model->lastoutcome.load();
  const int32_t unwritten = model->lastunwritten.load();
  delete model;
  if (CaughtStopSignal() != 0) EndBySignal(CaughtStopSignal());
  switch (outcome) {
    case runoutcome::finished: return unwritten > 0 ? 4 : 0;
    case runoutcome::compilefailed: return 1;
    default: return 3;
  }
}
