#include "rundriverparts.h"

#include <SDL2/SDL_thread.h>

#include <chrono>
#include <thread>

#include "compiledriver.h"
#include "fieldrender.h"
#include "ksprite.h"
#include "measurements.h"
#include "paintwork.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// True when the pool asks the run to end (stop, a new start, the destructor).
bool RunCancelled(uint8_t flags) { return (flags & (kthreadpool::kCancel | kthreadpool::kStop)) != 0; }

}  // namespace

bool StartRun(simmodel& m, const std::atomic<uint8_t>& flags, bool (*prepare)(simmodel&),
              void (*end)(simmodel&, runoutcome)) {
  // Stopped before it began: nothing to undo.
  if (RunCancelled(flags.load())) {
    m.lastoutcome.store(runoutcome::stopped);
    return false;
  }
  if (prepare && !prepare(m)) return false;
  bool compiled = false;
  {
    // A stop or a new start need not wait for the painting of the geometry.
    const paintworkstop stop(flags, kthreadpool::kCancel | kthreadpool::kStop);
    compiled = CompileSimulationFile(&m, m.compiler, m.filename);
  }
  // A compilation given up for a stop is no parse failure.
  if (!compiled && RunCancelled(flags.load())) {
    m.lastoutcome.store(runoutcome::stopped);
    return false;
  }
  if (!compiled) {
    kstring status;
    status.Format("An error occurred when parsing file %s. See compilation log for details", 800,
                  m.filename.data);
    m.PostStatus(status);
    m.lastoutcome.store(runoutcome::compilefailed);
    return false;
  }
  if (RunCancelled(flags.load())) {
    end(m, runoutcome::stopped);
    return false;
  }
  return true;
}

void PrepareRunView(simmodel& m) {
  simgrid& g = m.grid;
  if (g.viewplane >= g.nnodesz) g.viewplane = g.nnodesz - 1;
  if (g.viewplane < 0) g.viewplane = 0;
  if (m.exportmaterials.load()) WriteMaterialMaps(m, m.compiler);
}

runsteps::runsteps(simmodel& model, std::atomic<uint8_t>& poolflags, bool serve)
    : m(model), flags(poolflags), serverequests(serve) {
  // Counted from here whatever the run before left, so that image names and
  // measurement steps repeat from one run to the next.
  m.grid.step = 0;
  m.grid.time = 0;
  m.running.store(1);
}

// A time step that is not positive would never move the time: one step only.
bool runsteps::Due() const {
  const simgrid& g = m.grid;
  return g.time <= g.finaltime && (g.tpitch > 0 || completed == 0);
}

bool runsteps::Next(runoutcome& outcome) {
  if (!Due()) return false;
  m.grid.step++;
  if (RunCancelled(flags.load())) {
    outcome = runoutcome::stopped;
    return false;
  }
  WaitWhilePaused();
  return true;
}

void runsteps::Completed() {
  completed++;
  m.grid.time = static_cast<float>(completed) * m.grid.tpitch;
  m.stepsdone.fetch_add(1);
  if (!serverequests) return;
  // Between two steps both fields are whole: dumps and pictures.
  m.ServeDumpRequest();
  m.ServePictureRequest(false);
}

// The measurement files are flushed here, by the thread that writes them.
void runsteps::WaitWhilePaused() {
  if (!(flags.load() & kthreadpool::kPause)) return;
  FlushMeasureFiles(m);
  for (;;) {
    const uint8_t f = flags.load();
    if (!(f & kthreadpool::kPause) || RunCancelled(f)) return;
    // Read after the bit: a pause counted before its bit was set.
    m.pauseheld.store(m.pausesgiven.load());
    if (serverequests) {
      m.ServeDumpRequest();
      m.ServePictureRequest(true);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void SizeDisplayPicture(simmodel& m) {
  const simgrid& g = m.grid;
  if (!m.displaysprites.empty() && m.displaysprites[0] && PlanePicturesFit(g))
    m.displaysprites[0]->Allocate(static_cast<uint16_t>(g.nnodesx), static_cast<uint16_t>(g.nnodesy));
}

void FinishRun(simmodel& m, int32_t unwritten, runoutcome outcome, void (*release)(simmodel&)) {
  DestroyMeasures(m);
  m.paused.store(0);
  if (unwritten > 0) {
    kstring status;
    status.Format("Warning : %d measurement file(s) could not be written completely", 120, unwritten);
    m.PostStatus(status);
  }
  if (outcome == runoutcome::finished || outcome == runoutcome::stopped)
    m.PostStatus(kstring("Simulation finished"));
  {
    std::lock_guard<std::mutex> lock(m.drawlock);
    m.lastdrawnstep.store(m.stepsdone.load());  // no further rendering
    release(m);
    FreeGrid(m.grid);
    m.running.store(0);
  }
  m.lastoutcome.store(outcome);
}

sdlthreaddata::~sdlthreaddata() { SDL_TLSCleanup(); }
