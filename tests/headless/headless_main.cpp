// Runs one description file through a simulation model with no window, as
// the console's "start" would, and prints every status text on its own line.
//
//   orvane_headless2d|orvane_headless3d FILE [clamp]
//
// The compilation log and every relative output land in the current
// directory. Exit status: 0 the run finished, 1 the compilation failed,
// 2 usage error, 3 the run ended without stepping to its end (for example
// the E and H planes could not be allocated).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "kprintsink.h"
#include "kstring.h"
#include "simmodel.h"

namespace {

// Status texts only: command replies are not part of the output.
class statusprinter : public kprintsink {
public:
  void Print(const kstring& text, uint8_t flags) override {
    if (flags != kprintflags::Status) return;
    std::fwrite(text.data, 1, text.length, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  uint8_t Verbose() const override { return 0; }
};

int Usage() {
  std::fprintf(stderr, "usage: orvane_headless%dd FILE [clamp]\n", ORVANE_DIMS);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
  model->StartSimulation(kstring(argv[1]));
  while (!model->quitrequested) {
    model->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const runoutcome outcome = model->lastoutcome.load();
  delete model;
  switch (outcome) {
    case runoutcome::finished: return 0;
    case runoutcome::compilefailed: return 1;
    default: return 3;
  }
}
