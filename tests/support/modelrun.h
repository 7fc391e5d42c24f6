#pragma once
// Drives a simulation model with no window: console lines go through its
// command operation, replies and status texts into a capturing print sink,
// and the per-frame update is called in a loop. Runs inside a fresh
// temporary working directory, where the compiler writes its log.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kprintsink.h"
#include "kstring.h"
#include "printcapture.h"
#include "simmodel.h"
#include "tempdir.h"

class modelrun {
public:
  modelrun() : modelrun([] { return new simmodel(); }) {}
  // With a model of another back-end, made once the working folder is set.
  explicit modelrun(const std::function<simmodel*()>& make) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path);
    model = make();
    model->console = &sink;
  }
  ~modelrun() {
    delete model;
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
  }
  modelrun(const modelrun&) = delete;
  modelrun& operator=(const modelrun&) = delete;

  void Write(const std::string& name, const std::string& text) { tempdir::WriteAll(dir.File(name), text); }
  std::string Read(const std::string& name) const { return tempdir::ReadAll(dir.File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir.File(name)); }

  // One console line, word after word, as the console hands it over.
  void Line(const std::string& line) {
    const std::vector<kstring> words = kstring::Tokenize(kstring(line.c_str()));
    const uint16_t count = static_cast<uint16_t>(words.size());
    uint16_t index = 0;
    while (index < count) index = model->Command(&sink, words.data(), index, count);
  }

  // Calls Update every `periodms` until done() holds; false after `limitms`.
  bool UpdateUntil(const std::function<bool()>& done, int periodms = 1, int limitms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      model->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(periodms));
    }
    return true;
  }
  // Until the run has ended and every status text is printed.
  bool UpdateUntilIdle(int periodms = 1) {
    return UpdateUntil([&] { return !model->RunPending() && !model->batch && model->PendingStatusCount() == 0; },
                       periodms);
  }
  // After a "pause": updates until the driver rests in it, the step in
  // progress done and the measurement files flushed.
  bool UpdateUntilPaused(int limitms = 60000) {
    const uint32_t pause = model->pausesgiven.load();
    return UpdateUntil([&] { return model->pauseheld.load() == pause; }, 1, limitms);
  }
  // Waits (no updates) until the driver has stepped at least `steps` steps.
  bool WaitForSteps(uint32_t steps, int limitms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitms);
    while (model->stepsdone.load() < steps + 1) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const auto& r : sink.replies)
      if (r.flags == kprintflags::Status) out.push_back(r.text);
    return out;
  }
  // Status texts that report problems (the compilation log's counts, the
  // cause of a failed compilation).
  std::vector<std::string> Problems() const {
    std::vector<std::string> out;
    for (const auto& r : sink.replies)
      if (r.flags == kprintflags::Problem) out.push_back(r.text);
    return out;
  }
  std::vector<std::string> Replies() const {
    std::vector<std::string> out;
    for (const auto& r : sink.replies)
      if (r.flags != kprintflags::Status && r.flags != kprintflags::Problem) out.push_back(r.text);
    return out;
  }
  void Clear() { sink.replies.clear(); }

  tempdir dir;  // declared first: removed after the model has closed its files
  std::filesystem::path previous;
  printcapture sink;
  simmodel* model = nullptr;
};

// A description of an empty box of `n` nodes a side (one plane in the 2D
// builds) filled with one material, stepped `steps` time steps, with optional
// lines for the sources and measurements sections.
inline std::string BoxDescription(int n, int steps, const std::string& sources = "",
                                  const std::string& measurements = "", const std::string& output = "") {
  std::string d = "$$parameters\nverbose false\n";
  d += "nnodesx " + std::to_string(n) + "\nnnodesy " + std::to_string(n) + "\n";
  d += "nnodesz " + std::to_string(ORVANE_DIMS == 3 ? n : 1) + "\n";
  d += "pitch 1e-3\nntimesteps " + std::to_string(steps) + "\n";
  if (!output.empty()) d += "output " + output + "\n";
  d += "$$materials\nmaterial air 1 0 1 0\n$$geometry\nparallelogram air\n$$limits\n";
  d += "$$sources\n" + sources + "$$measurements\n" + measurements;
  return d;
}
