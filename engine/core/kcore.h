#pragma once
// kcore: the root of the item tree and the engine's driver. The program
// entry starts the engine once (StartEngine with "kstart.kcf") and then
// calls FrameStep in a loop until it answers -1.
//
// Start-up is split in two so that an engine can be configured and stepped
// without a window: ReadConfiguration reads "kstart.kcf", opens the error
// log and starts the engine pool; OpenWindow then opens the window and sets
// up GL. StartEngine does both.
//
// Threads: StartEngine, FrameStep, Post and the destructor run on the main
// thread. Physics jobs run on the engine pool's one worker beside the
// following frames; only the next batch of physics jobs waits for them (at
// most 10 s). `quit` may be set from any thread; only the main thread shuts
// the pool down.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kenginehooks.h"
#include "keventitem.h"
#include "krecitem.h"
#include "kstream.h"
#include "kstring.h"
#include "kthreadpool.h"

class kGUIquadimg;
class kwindow;

// Values read from "kstart.kcf". firstvalue, firstflag, secondflag and
// extratext are kept; nothing depends on them.
struct kconfig {
    static constexpr int32_t kDefaultWidth = 800;
    static constexpr int32_t kDefaultHeight = 600;
    static constexpr int32_t kDefaultPeriod = 20;
    static constexpr int32_t kMaxPeriod = 1000;  // longer frames leave the window deaf
    static constexpr uint16_t kDefaultDivisors[4] = {1, 1, 2, 25};

    int32_t windowwidth = kDefaultWidth;
    int32_t windowheight = kDefaultHeight;
    kstring programname;
    uint8_t firstflag = 0;
    uint8_t secondflag = 0;
    int32_t firstvalue = 0;
    int32_t frameperiod = kDefaultPeriod;
    uint16_t drawdivisor = kDefaultDivisors[0];
    uint16_t jobdivisor = kDefaultDivisors[1];
    uint16_t polldivisor = kDefaultDivisors[2];
    uint16_t updatedivisor = kDefaultDivisors[3];
    kstring extratext;
};

// The debugger item: holds the error log. Outside the item tree; nothing
// subscribes it to input in this program.
class kdebugger : public keventitem {
public:
    static constexpr uint32_t kItemId = 18;
    kstream log;  // closed until the configuration is read

    kdebugger() : keventitem(kItemId) {}
    ~kdebugger() override;  // closes (and flushes) the log
    // Quits the engine on SDL_QUIT or Escape.
    void OnInput(const SDL_Event& event, kcpstate& input) override;
};

class kcore : public krecitem {
public:
    // Frame step answer that ends the program's loop.
    static constexpr int32_t kQuitStep = -1;
    static constexpr uint32_t kPhysicsWaitMs = 10000;

    std::atomic<uint8_t> quit{0};
    std::unique_ptr<kwindow> window;  // null until OpenWindow
    kconfig config;
    uint8_t initialised = 0;
    std::atomic<uint8_t> paused{0};
    uint32_t framecounter = 0;
    kthreadpool pool;          // one worker, one job slot
    kGUIquadimg* guiskin = nullptr;  // one reference, made by the constructor

    explicit kcore(uint32_t itemid = 0);
    // Stops the pool, deletes the tree, closes the window, then TTF and SDL
    // (when this kcore started them).
    ~kcore() override;

    // Reads the configuration, opens the error log "k_error_log.txt" in the
    // working directory, seeds the random generator and starts the engine
    // pool. Without a readable file: lasterror "Unable to open configuration
    // file" (also printed to standard error), quit set, false. Each value
    // that could not be read is named on standard error with the default
    // used in its place. A second call answers false and changes nothing.
    bool ReadConfiguration(const kstring& path);
    // Opens the window of the configured size and title and sets up GL
    // (through the engine hooks' setupgl). False with lasterror set when the
    // window cannot be made.
    bool OpenWindow();
    // One frame; -1 once the engine has quit, otherwise the milliseconds to
    // sleep before the next frame.
    int32_t FrameStep();
    // Stops the engine pool (main thread) and sets quit.
    void Quit();

    void Post(uint32_t message, kitem* sender, void* payload) override;
    // Record: u16 count, then each top-level child's record.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

    // Set when this kcore started SDL and TTF (StartEngine), so it quits them.
    uint8_t ownssdl = 0;

private:
    // A draw pass ended early for lack of memory, until one completes.
    uint8_t drawingrefused = 0;

    void DrawPass();
    // Standard error and the error log: the window is not drawn for now.
    void NameDrawingRefused();
    void QueuePhysicsJobs();
    void DeleteTopLevelChildren();
    kitem* TopLevelChild(uint32_t itemid) const { return FindChild(itemid); }
};

// Engine globals.
extern kcore* enginecore;
extern kdebugger* enginedebugger;
extern kstring lasterror;
extern uint16_t halfsecondframes;

// Starts the engine: working directory, SDL and TTF, factories, the kcore
// and its configuration and window.
kcore* StartEngine(const kstring& configpath);
// Keeps the text as lasterror and writes it as a line to the error log.
void LogError(const kstring& text);
// Makes the executable's folder the working directory. False only when the
// executable's path cannot be found.
bool EnterProgramFolder();
// Parses the configuration lines into `config`. Configuration problems set
// lasterror (not the error log); with `notes`, each value that was not read
// adds a line saying which line, what was found and what is used instead.
// Exposed for tests.
void ParseConfigurationFile(FILE* file, kconfig& config, std::vector<std::string>* notes = nullptr);
