#pragma once
// simmodel: the item that owns one simulation and is the user's handle on it.
//
// Threads. The main thread runs the commands, Update and Draw. One run at a
// time is driven by RunSimulation on the driver pool's single thread; the
// worker pool computes the half steps. The driver never waits for the main
// thread: its status texts go into a queue that Update prints one text at a
// time, and requests that need the fields whole (saveDUMP) are handed to it
// and served between two steps.
//
// Run bookkeeping. Every requested run is counted (runsrequested, main
// thread) and every run that is over, whether it finished, failed to compile
// or was dropped before it began, is counted by its job's deleter
// (runsended). A run is pending while the two differ, so batches and
// closefinished see every run end, even one shorter than an update period.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "fielddump.h"
#include "keventitem.h"
#include "kprintsink.h"
#include "kstring.h"
#include "kthreadpool.h"
#include "simcompiler.h"
#include "simmodeldata.h"
#include "solverplan.h"

class ksprite;
struct kimage;
struct picturequad;

// How the last run ended (read by the headless runner and by tests).
enum class runoutcome : uint8_t {
  none,              // no run has ended yet
  finished,          // the time loop ran to its end
  stopped,           // stopped by "stop", a new start or the destructor
  notfinite,         // the fields became infinite or NaN
  compilefailed,     // the description did not compile
  allocationfailed,  // memory ran out (compiling, allocating the fields or stepping)
  workersfailed,     // the solver's worker threads could not run
  devicefailed,      // a device call failed (GPU builds)
  outputsinuse,      // another run holds the output base or an image series, or no lock can be had on them
};

// What went wrong in the runs of a session, as bits (the programs' exit status).
namespace sessionfailure {
constexpr uint8_t compile = 1;    // a description did not compile, or a start was refused before its run
constexpr uint8_t unwritten = 2;  // a run could not write all its files
constexpr uint8_t ended = 4;      // a run ended early: no memory for its fields, its workers or device failed,
                                  // or its fields became infinite or NaN
}  // namespace sessionfailure

class simmodel : public keventitem, public simmodeldata {
public:
  static constexpr uint32_t kItemId = 2;
  static constexpr uint32_t kTypeId = 2;

  // Console panel states.
  static constexpr int32_t kConsoleShown = 0;
  static constexpr int32_t kConsoleHidden = 1;
  static constexpr int32_t kConsoleSlidingIn = 2;
  static constexpr int32_t kConsoleSlidingOut = 3;

  kthreadpool workerpool;  // half steps (configured by the driver per run)
  kthreadpool driverpool;  // one worker, one slot: runs RunSimulation
  kstring filename;        // description file of the last start
  std::atomic<uint8_t> running{0};  // fields allocated, run stepping
  std::atomic<uint8_t> paused{0};   // "pause" given, no resume or stop since
  std::atomic<uint8_t> compiling{0};  // the driver compiles the run's description
  // Pauses given so far, and the count the driver saw when it last rested
  // in a pause (the step in progress done, the measurement files flushed):
  // equal while no step runs until a resume or stop, so that a caller can
  // wait for that state.
  std::atomic<uint32_t> pausesgiven{0};
  std::atomic<uint32_t> pauseheld{0};
  uint8_t batch = 0;
  int32_t consoleoffset = 0;
  int32_t consolewidth = 0;
  std::atomic<uint32_t> lastdrawnstep{0};  // stepsdone at the last rendering
  std::atomic<uint32_t> stepsdone{0};      // 1 at start, +1 per completed step
  // Steady-clock times (ns) at which the run's first and latest steps
  // completed: what stepping alone takes, by the run's own clock however
  // short the run (a step timer that polls could miss every step between).
  std::atomic<int64_t> firststepdonens{0};
  std::atomic<int64_t> laststepdonens{0};
  int32_t consolestate = kConsoleShown;
  kprintsink* console = nullptr;  // replies and status texts go here
  uint32_t mousetime = 0;
  uint8_t ndisplaysprites = 1;
  std::vector<ksprite*> displaysprites;  // one reference each; [0] shows the field
  std::mutex drawlock;  // the overlay, and the grid while the driver frees it
  kstring batchpattern;
  int32_t batchindex = 0;
  int32_t batchend = 0;
  uint8_t waitforrun = 0;  // closefinished: wait for a run still to be requested
  uint8_t graphics = 1;
  uint8_t closefinished = 0;
  // Read by the driver thread at each run start while the main thread may set them.
  std::atomic<uint8_t> exportmaterials{1};
  std::atomic<int32_t> measbufsize{0x1000000};
  ksprite* overlay = nullptr;  // material overlay (main thread, under drawlock)
  std::atomic<uint8_t> materialgraph{0};  // read by the driver thread
  simcompiler compiler;
  std::atomic<uint32_t> overlayalpha{100};  // read by the driver thread
  uint8_t drawmode = 1;

  // Run bookkeeping (see the file comment).
  uint32_t runsrequested = 0;
  std::atomic<uint32_t> runsended{0};
  // Counts a run as ended, adds its failure to sessionfailures, and wakes a
  // stop waiting for it (any thread).
  void CountRunEnded();
  std::atomic<runoutcome> lastoutcome{runoutcome::none};
  // Bits of sessionfailure for every run since the model was made (any thread).
  std::atomic<uint8_t> sessionfailures{0};
  // Output files of the last run that could not be written whole (a full
  // disk...), named by its end-of-run warning: a run that finished with
  // files cut short or missing has lastoutcome finished and this above 0.
  // Stored before lastoutcome.
  std::atomic<int32_t> lastunwritten{0};

  // Later window hooks: the quit request goes to the engine core through
  // this callback; quitrequested records it for callers without a core.
  void (*quithook)(void* userdata) = nullptr;
  void* quituserdata = nullptr;
  uint8_t quitrequested = 0;

  explicit simmodel(uint32_t itemid = kItemId);
  ~simmodel() override;

  // kioobject / kitem
  uint16_t Command(kprintsink* console, const kstring* words, uint16_t index,
                   uint16_t count) override;
  uint32_t TypeId() const override;
  kstring& TypeName(kstring& out) const override;
  void Draw(uint8_t pass) override;
  void OnInput(const SDL_Event& event, kcpstate& input) override;
  void Update() override;
  void Notify(uint32_t message, kitem* container, void* payload) override;

  int32_t StartSimulation(const kstring& file);
  // Stops the run and waits for its end: its files are closed on return.
  int32_t StopSimulation();
  // The same for "stop" in the window, which must never freeze: it returns
  // at the run's end, or as soon as a write of the run waits on the reader
  // of a measurement file (a FIFO's live plotter that has fallen behind);
  // the run then ends on its own once that write returns or gives up
  // (pipeoutput.h).
  void RequestStop();
  // True while the pending run has been asked to stop and has not ended.
  bool StopPending() const;
  int32_t PauseSimulation();
  int32_t StartBatch(const kstring& pattern, int32_t count, int32_t first);
  void StepBatch();
  void AnimateConsole();
  void BuildMaterialGraph();
  // Writes the saveDUMP file through the run's door (outputdoor.h): not
  // done when the name is empty, no run steps, or the file cannot be
  // written (the result says why); into a FIFO, it is sent by a thread of
  // its own. Served by the driver between two steps, so the planes are
  // never half updated.
  virtual outputresult DumpFields(const kstring& name);
  // Saves the shown picture the same way, first asking the driver for the
  // current one (and waiting for it) when the shown one is older than the
  // last step; not done when there is no picture.
  virtual outputresult SavePicture(const kstring& name);

  // Back-end seam: a model that runs elsewhere (the GPU programs' model)
  // prepares its device on the main thread before each run is queued and
  // names its own run driver.
  virtual void PrepareRun() {}
  virtual kjobcallback RunDriver() const;
  // Makes the display sprites of a new run (main thread): plain sprites
  // here, sprites whose pixels the device writes in the GPU programs.
  virtual void MakeDisplaySprites();

  // ---- whole-step pictures (wholesteppictures.cpp) ----
  // The field picture always shows one whole step: the driver renders it
  // between two steps (or while paused), never while the workers write the
  // planes, and the main thread only copies finished pictures. The window
  // side calls RequestPicture when it wants a newer picture and
  // CollectPicture at each draw; the driver serves at most one request per
  // step and keeps its rendering below a tenth of the run's time.
  //
  // Asks for a picture of the current drawmode and viewplane (main thread;
  // a request already waiting is updated).
  void RequestPicture();
  // Copies the newest picture not yet collected into `target`, which must
  // have the grid's plane size; sets lastdrawnstep to the step it shows.
  // False when there is none.
  bool CollectPicture(kimage& target);
  // Asks for a picture and waits until the driver has rendered it, then
  // copies it into `target` as CollectPicture does. False when no run
  // steps (or it ends meanwhile).
  bool AwaitPicture(kimage& target);
  // Queues a status text for the main thread, printed with `flags`
  // (kprintflags::Status or kprintflags::Problem); never blocks.
  void PostStatus(const kstring& text, uint8_t flags = kprintflags::Status);

  // True while a requested run has not yet ended (compiling, stepping, or
  // queued on the driver pool).
  bool RunPending() const { return runsended.load() != runsrequested; }
  // Status texts posted and not yet printed.
  size_t PendingStatusCount();

  // ---- driver side (rundriver.cpp, wholesteppictures.cpp) ----
  // Serves a waiting saveDUMP request; called by the driver between steps.
  void ServeDumpRequest();
  // After this no request is accepted until the next run steps.
  void CloseDumpRequests();
  void OpenDumpRequests();
  // Renders a requested picture; called by the driver between steps.
  // `paused`: no step runs, so the time spent is not limited.
  void ServePictureRequest(bool paused);
  void OpenPictureRequests();
  // Takes the memory of a run's two pictures (the one shown and the one
  // being rendered) before the run empties its outputs, when the model is
  // drawn in a window: the pictures rendered later never allocate (driver
  // thread, before the run steps).
  void ReservePictureBuffers();
  // Wakes every waiter; no request is served until the next run.
  void ClosePictureRequests();
  // Fills the overlay from the material colours of the viewed plane.
  void FillOverlay();
  solverplan plan;  // row segments of the running grid

protected:
  // The quad that the field picture in `sprite` takes in the window, right
  // of the console panel; false without a window or room for it.
  bool ShownPictureQuad(const ksprite& sprite, picturequad& quad) const;

private:
  // Takes the newest whole-step picture into the first display sprite and
  // asks for a newer one when steps have completed since (main thread).
  void RenderPicture();
  // Draws the field picture, and the material overlay when it is on, on
  // the largest quad of the picture's aspect right of the console panel.
  // Builds a missing overlay first: textures are made and freed only here,
  // on the thread that owns the GL context.
  void ShowPicture();
  // Slides the console panel in and out (main thread).
  void SlideConsole();
  void RequestQuit();
  // A status text waits for a console that will print it.
  bool StatusUnprinted();
  // The reply of a command that needs a stepping run, when none steps.
  void ReplyNotRunning(kprintsink* out) const;

  struct statustext {
    kstring text;
    uint8_t flags;
  };
  std::mutex statuslock;
  std::deque<statustext> statusqueue;

  // A stop waits here for the run's end, woken as soon as it is counted.
  std::mutex runendlock;
  std::condition_variable runended;
  // runsrequested when a stop was last asked for.
  uint32_t stoppedrun = 0;
  // Asks the pending run (if any) to stop; `wait`: until the driver has
  // left its job.
  void AskRunToStop(bool wait);
  // Returns once no run is pending, or (`orreaderwait`) as soon as a write
  // of the run waits on the reader of a measurement file.
  void AwaitRunEnd(bool orreaderwait);

  // One saveDUMP request at a time, handed from the main thread to the driver.
  struct dumprequest {
    kstring name;
    bool done = false;
    outputresult result;
  };
  std::mutex dumplock;
  std::condition_variable dumpserved;
  dumprequest* pendingdump = nullptr;
  bool acceptdumps = false;

  // closefinished: runsrequested when "closefinished on" found nothing to wait for.
  uint32_t waitbase = 0;

  // Whole-step pictures, under picturelock. The driver renders into
  // `rendered` (its own buffer) and swaps it with `picture`.
  std::mutex picturelock;
  std::condition_variable picturedone;
  bool acceptpictures = false;
  bool picturewanted = false;   // a request waits
  bool pictureurgent = false;   // someone waits for it: no time limit
  uint8_t wantedmode = 1;
  int32_t wantedplane = 0;
  bool picturenew = false;      // `picture` not yet collected
  uint64_t picturecount = 0;    // pictures rendered in this run
  uint32_t picturestep = 0;     // stepsdone of `picture`
  uint8_t picturemode = 0;      // its quantity and plane
  int32_t pictureplane = 0;
  std::vector<uint32_t> picture;
  std::vector<uint32_t> rendered;  // driver only
  std::chrono::steady_clock::time_point nextpicture{};  // driver only: earliest unhurried render
};

// The driver job's data, made by StartSimulation. Its deleter runs once the
// job has run or has been dropped unstarted, and counts the run as ended.
struct runticket {
  simmodel* model;
};

// The run driver: a job of the driver pool; data is a runticket.
void RunSimulation(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>* workerflags);

// Display sprite set: releases the old sprites, makes `count` new ones
// (plain ksprites, or what `make` returns).
void CreateDisplaySprites(std::vector<ksprite*>& set, uint8_t count, ksprite* (*make)() = nullptr);
void ReleaseDisplaySprites(std::vector<ksprite*>& set);

// The progress that "probe" reports, in whole percent of the final time:
// 0 to 100 whatever the times (a run shorter than its first step ends past
// its final time); 100 when the final time is not positive.
uint16_t ProgressPercent(float time, float finaltime);

// True when the batch pattern holds exactly one integer conversion
// (%d or %i with optional flags "-+ 0", width and precision) and no other
// '%' that printf would interpret.
bool IsBatchPattern(const kstring& pattern);
