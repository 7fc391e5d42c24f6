// libFuzzer target of the console language and of the simulation model's
// commands: every input is typed line by line into the console of an item
// tree like the program's (the root scene holding the console and, in the
// model's place (id 2), the CPU simulation model, made current by "co 1/2"
// as at the program's start), each line entered as Return enters it and
// followed by one frame's update and drawing of the model (no window: the
// picture is rendered, not shown); then the input is run once more as a
// script with "k execute". The input is also the file typed.txt in the
// folder, so "start typed.txt" compiles it as a description file and runs
// it: runs, batches, pauses, stops, pictures, dumps and measurements of the
// model's commands are reached with their own file names. A line that
// requested a run waits (within a budget per input) until the run steps,
// has ended or is held by "pause", so the next line meets it in a definite
// state; at the end of the input the run is stopped and its driver and
// workers are joined before the next input. The folder is a private
// temporary one; inputs naming a path with '/' are refused, so nothing
// outside it is read or written. "k exit" and "closefinished on" only end
// the input (the engine's quit flag is caught); files written stop at
// 16 MB each, as on a full disk. Crashes, sanitizer reports, leaks, hangs
// and oversized allocations are findings.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "filesizelimit.h"
#include "kfactories.h"
#include "ktextbox.h"
#include "programtree.h"

namespace {

namespace fs = std::filesystem;

const char kScript[] = "typed.txt";

// How long the typed lines of one input may wait in all for the runs they
// requested to step or end: a small description compiles in milliseconds,
// one that spends a painting budget in seconds here (a stop gives that up).
constexpr auto kRunSettleBudget = std::chrono::seconds(1);

constexpr rlim_t kFileSizeLimit = 16 << 20;

// The program's tree without a window (programtree.h), its lines entered
// as Return enters them.
struct typedtree : programtree {
    ~typedtree() {
        // ORVANE_CONSOLE_FUZZ_TRACE set: the console's history goes to
        // standard error, to read what an input (a finding) did.
        if (std::getenv("ORVANE_CONSOLE_FUZZ_TRACE"))
            for (uint16_t i = 0; i < console->HistoryLineCount(); ++i)
                std::fprintf(stderr, "%s\n", console->HistoryLine(i).data);
    }
    // Enters one line as Return does, then lets a frame pass; false once
    // the engine was told to quit.
    bool Type(const std::string& line) {
        if (core->quit.load()) return false;
        if (!console->input) return false;
        console->input->SetText(kstring(line.c_str()));
        kconsole::OnInputEnter(console->input, console, nullptr);
        Frame();
        return !core->quit.load();
    }
    void Frame() {
        // A paused driver pool holds a queued run until "resume".
        while (model->RunPending() && !model->running.load() && !model->paused.load() &&
               std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        model->Update();
        model->Draw(0);
    }
    const std::chrono::steady_clock::time_point settled = std::chrono::steady_clock::now() + kRunSettleBudget;
};

void RemoveEverything() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::current_path(), ignored)) fs::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "orvane-console-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    fs::current_path(pattern);
    RegisterFactories();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Paths stay inside the folder; a NUL would end a typed line early.
    if (std::memchr(data, '/', size) != nullptr || std::memchr(data, 0, size) != nullptr) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Measurements, dumps and pictures of a run grow with every step: each
    // file stays small, writes past it fail as on a full disk.
    const filesizelimit files(kFileSizeLimit);
    {
        std::ofstream script(kScript, std::ios::binary | std::ios::trunc);
        script << text;
    }
    {
        typedtree tree;
        size_t start = 0;
        bool going = true;
        while (going && start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            going = tree.Type(text.substr(start, end - start));
            start = end + 1;
        }
        // The typed lines may have overwritten the script (a log, a dump).
        {
            std::ofstream script(kScript, std::ios::binary | std::ios::trunc);
            script << text;
        }
        if (going) going = tree.Type(std::string("k execute ") + kScript);
    }
    RemoveEverything();
    return 0;
}
