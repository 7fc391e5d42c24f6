// The run driver of the CPU builds: one call runs one simulation from its
// description file to its end, on the driver pool's thread. It never waits
// for the main thread: status texts are queued, and the main thread's
// requests (stop, pause, saveDUMP, pictures) reach it through the pool's
// flags byte and the dump and picture request slots.
#include <algorithm>
#include <cerrno>
#include <new>

#include "fieldrender.h"
#include "finitefields.h"
#include "flushtozero.h"
#include "measurements.h"
#include "rundriverparts.h"
#include "simmodel.h"
#include "slabschedule.h"
#include "timestep.h"

namespace {

// The phases of a step (timestep.h) on the worker pool. The lead round
// finishes H and updates most rows of E; the tail round updates the rest.
// A round the workers could not take leaves nothing running.
struct cpustep {
  simmodel& m;

  bool Round(bool (*schedule)(kthreadpool&, simgrid&, const solverplan*)) {
    if (schedule(m.workerpool, m.grid, &m.plan)) return true;
    WaitWorkers(m.workerpool);
    return false;
  }
  bool MeasureE() {
    WriteStepEMeasurements(m);
    return true;
  }
  bool UpdateH() {
    if (!Round(ScheduleStepLead)) return false;
    WaitWorkers(m.workerpool);
    return true;
  }
  bool StartE() { return Round(ScheduleStepTail); }
  bool MeasureH() {
    WriteStepHMeasurements(m);
    return true;
  }
  bool FinishE() {
    WaitWorkers(m.workerpool);
    return true;
  }
  bool Pictures() {
    WriteStepImages(m);
    return true;
  }
  bool EndStep() { return true; }  // every measurement is written already
};

// End of a run that compiled: outputs closed, workers stopped, grid freed.
void EndRun(simmodel& m, runoutcome outcome) {
  m.CloseDumpRequests();
  m.ClosePictureRequests();
  CloseMeasureFiles(m);
  m.workerpool.Shutdown();
  FinishRun(m, outcome, [](simmodel& run) { run.plan = solverplan{}; });
}

}  // namespace

namespace {

void DriveRun(simmodel& m, std::atomic<uint8_t>& flags, runguard& guard) {
  simgrid& g = m.grid;
  if (!StartRun(m, flags, nullptr, EndRun)) return;
  guard.compiled = true;
  // The measurements and pictures that this thread computes from the fields
  // flush subnormals like the half steps do.
  const flushtozeroscope flush;

  // Everything the run takes is taken before its outputs are emptied: a
  // refusal leaves the last run's files as they were.
  const int32_t workers = std::max(1, ProcessorCount() - 1);
  if (!StartSlabWorkers(m.workerpool, workers)) {
    guard.Refuse(WorkerStartFailureText(m.workerpool.StartFailure()), runoutcome::workersfailed);
    return;
  }

  if (!AllocateFields(g)) {
    kstring status;
    status.Format("Unable to allocate the E and H planes of %d x %d x %d nodes : not enough memory. "
                  "The run did not step",
                  200, g.nnodesx, g.nnodesy, g.nnodesz);
    guard.Refuse(status, runoutcome::allocationfailed);
    return;
  }
  BuildSolverPlan(g, m.plan);
  KeepViewPlaneInGrid(m);
  SizeDisplayPicture(m);
  m.ReservePictureBuffers();
  // The run has all it needs: only now are its outputs emptied and the
  // material maps written. The material overlay is built by the main thread
  // when it first draws this run (its texture belongs to that thread).
  EmptyRunOutputs(m, guard);

  m.OpenDumpRequests();
  m.OpenPictureRequests();
  runsteps steps(m, flags, true);
  runoutcome outcome = runoutcome::finished;
  cpustep step{m};
  while (steps.Next(outcome)) {
    if (!RunTimeStep(step)) {
      m.PostStatus(kstring("The solver's worker threads did not take a half step : the run was ended"));
      outcome = runoutcome::workersfailed;
      break;
    }
    steps.Completed();
    if (steps.FiniteCheckDue() && !steps.TakeFiniteCheck(FieldsFinite(g, kLookRowStride), outcome)) break;
  }
  if (outcome == runoutcome::finished) steps.TakeFiniteCheck(FieldsFinite(g), outcome);
  guard.End(outcome);
}

}  // namespace

void RunSimulation(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>*) {
  const sdlthreaddata cleanup;
  simmodel& m = *static_cast<runticket*>(data)->model;
  runguard guard{m, EndRun};
  try {
    DriveRun(m, *poolflags, guard);
  } catch (const std::bad_alloc&) {
    guard.OutOfMemory();
  }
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
  // Into a FIFO, the dump is made here and sent by a thread of its own:
  // neither this run nor the window waits on its reader.
  pendingdump->result = WriteWholeOutput(
      pendingdump->name, OutputRules(), [this](FILE* file) { return WriteFieldDump(grid, file); }, true);
  pendingdump->done = true;
  pendingdump = nullptr;
  dumpserved.notify_all();
}

outputresult simmodel::DumpFields(const kstring& name) {
  if (name.length == 0) return outputresult{};
  dumprequest request;
  request.name = name;
  std::unique_lock<std::mutex> lock(dumplock);
  if (!acceptdumps || pendingdump) return outputresult{};
  pendingdump = &request;
  // The driver serves it between two steps, or while paused, or at the end
  // of the run; it never waits for this thread meanwhile.
  dumpserved.wait(lock, [&] { return request.done; });
  return request.result;
}
