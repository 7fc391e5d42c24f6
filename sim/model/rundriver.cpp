// The run driver of the CPU builds: one call runs one simulation from its
// description file to its end, on the driver pool's thread. It never waits
// for the main thread: status texts are queued, and the main thread's
// requests (stop, pause, saveDUMP, pictures) reach it through the pool's
// flags byte and the dump and picture request slots.
#include <SDL2/SDL_thread.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fieldrender.h"
#include "flushtozero.h"
#include "ksprite.h"
#include "measurements.h"
#include "simmodel.h"
#include "slabschedule.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

bool Cancelled(uint8_t flags) { return (flags & (kthreadpool::kCancel | kthreadpool::kStop)) != 0; }

// Waits at the start of a step while the run is paused. The measurement files
// are flushed here, by the thread that writes them, and saveDUMP requests are
// served meanwhile.
void WaitWhilePaused(simmodel& m, std::atomic<uint8_t>& flags) {
  if (!(flags.load() & kthreadpool::kPause)) return;
  FlushMeasureFiles(m);
  for (;;) {
    const uint8_t f = flags.load();
    if (!(f & kthreadpool::kPause) || Cancelled(f)) return;
    m.ServeDumpRequest();
    m.ServePictureRequest(true);
    std::this_thread::sleep_for(kPollInterval);
  }
}

// One step (both half steps) with the measurements written beside it. False
// when the workers could not take a round of it (nothing is left running then).
bool RunStep(simmodel& m) {
  simgrid& g = m.grid;
  WriteStepEMeasurements(m);  // E is whole between two steps
  if (!ScheduleStepLead(m.workerpool, g, &m.plan)) {
    WaitWorkers(m.workerpool);
    return false;
  }
  WaitWorkers(m.workerpool);
  if (!ScheduleStepTail(m.workerpool, g, &m.plan)) {
    WaitWorkers(m.workerpool);
    return false;
  }
  WriteStepHMeasurements(m);  // H is final after the lead; the tail updates E only
  WaitWorkers(m.workerpool);
  WriteStepImages(m);  // both fields whole
  return true;
}

void PostFormatted(simmodel& m, uint32_t cap, const char* format, const char* text) {
  kstring status;
  status.Format(format, cap, text);
  m.PostStatus(status);
}

// End of a run that compiled: outputs closed, workers stopped, grid freed.
void EndRun(simmodel& m, runoutcome outcome) {
  m.CloseDumpRequests();
  m.ClosePictureRequests();
  const int32_t unwritten = CloseMeasureFiles(m);
  m.workerpool.Shutdown();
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
    m.plan = solverplan{};
    FreeGrid(m.grid);
    m.running.store(0);
  }
  m.lastoutcome.store(outcome);
}

// The picture writers reach SDL on this thread, which keeps per-thread data
// (its error text); freed at the end of every run, before the thread may end.
struct sdlthreaddata {
  ~sdlthreaddata() { SDL_TLSCleanup(); }
};

}  // namespace

void RunSimulation(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>*) {
  const sdlthreaddata cleanup;
  simmodel& m = *static_cast<runticket*>(data)->model;
  std::atomic<uint8_t>& flags = *poolflags;
  simgrid& g = m.grid;

  // Stopped before it began: nothing to undo.
  if (Cancelled(flags.load())) {
    m.lastoutcome.store(runoutcome::stopped);
    return;
  }

  if (!CompileSimulationFile(&m, m.compiler, m.filename)) {
    PostFormatted(m, 800, "An error occurred when parsing file %s. See compilation log for details",
                  m.filename.data);
    m.lastoutcome.store(runoutcome::compilefailed);
    return;
  }
  if (Cancelled(flags.load())) {
    EndRun(m, runoutcome::stopped);
    return;
  }
  // The measurements and pictures that this thread computes from the fields
  // flush subnormals like the half steps do.
  const flushtozeroscope flush;

  const int32_t workers = std::max(1, ProcessorCount() - 1);
  if (!m.workerpool.Configure(workers, workers)) {
    m.PostStatus(kstring("Unable to start the solver's worker threads : the run did not step"));
    EndRun(m, runoutcome::workersfailed);
    return;
  }

  if (g.viewplane >= g.nnodesz) g.viewplane = g.nnodesz - 1;
  if (g.viewplane < 0) g.viewplane = 0;
  // The material overlay is built by the main thread when it first draws
  // this run (its texture belongs to that thread).
  if (m.exportmaterials.load()) WriteMaterialMaps(m, m.compiler);

  if (!AllocateFields(g)) {
    kstring status;
    status.Format("Unable to allocate the E and H planes of %d x %d x %d nodes : not enough memory. "
                  "The run did not step",
                  200, g.nnodesx, g.nnodesy, g.nnodesz);
    m.PostStatus(status);
    EndRun(m, runoutcome::allocationfailed);
    return;
  }
  BuildSolverPlan(g, m.plan);
  if (!m.displaysprites.empty() && m.displaysprites[0] && PlanePicturesFit(g))
    m.displaysprites[0]->Allocate(static_cast<uint16_t>(g.nnodesx), static_cast<uint16_t>(g.nnodesy));

  // The time is computed from the count of completed steps, never summed,
  // so it does not drift and a long run takes exactly its steps.
  int64_t completed = 0;
  g.time = 0;
  m.OpenDumpRequests();
  m.OpenPictureRequests();
  m.running.store(1);
  runoutcome outcome = runoutcome::finished;
  // A time step that is not positive would never move the time: one step only.
  while (g.time <= g.finaltime && (g.tpitch > 0 || completed == 0)) {
    g.step++;
    if (Cancelled(flags.load())) {
      outcome = runoutcome::stopped;
      break;
    }
    WaitWhilePaused(m, flags);
    if (!RunStep(m)) {
      m.PostStatus(kstring("The solver's worker threads did not take a half step : the run was ended"));
      outcome = runoutcome::workersfailed;
      break;
    }
    completed++;
    g.time = static_cast<float>(completed) * g.tpitch;
    m.stepsdone.fetch_add(1);
    // Between two steps both fields are whole: dumps and pictures.
    m.ServeDumpRequest();
    m.ServePictureRequest(false);
  }
  EndRun(m, outcome);
}

// ---- saveDUMP requests ---------------------------------------------------------------

void simmodel::OpenDumpRequests() {
  std::lock_guard<std::mutex> lock(dumplock);
  acceptdumps = true;
}

void simmodel::CloseDumpRequests() {
  std::unique_lock<std::mutex> lock(dumplock);
  acceptdumps = false;
  lock.unlock();
  ServeDumpRequest();  // one that arrived meanwhile still sees whole planes
}

void simmodel::ServeDumpRequest() {
  std::lock_guard<std::mutex> lock(dumplock);
  if (!pendingdump) return;
  bool written = false;
  if (FILE* file = std::fopen(pendingdump->name.data, "wb")) {
    written = WriteFieldDump(grid, file);
    if (std::fclose(file) != 0) written = false;
  }
  pendingdump->written = written;
  pendingdump->done = true;
  pendingdump = nullptr;
  dumpserved.notify_all();
}

bool simmodel::DumpFields(const kstring& name) {
  if (name.length == 0) return false;
  dumprequest request;
  request.name = name;
  std::unique_lock<std::mutex> lock(dumplock);
  if (!acceptdumps || pendingdump) return false;
  pendingdump = &request;
  // The driver serves it between two steps, or while paused, or at the end
  // of the run; it never waits for this thread meanwhile.
  dumpserved.wait(lock, [&] { return request.done; });
  return request.written;
}
