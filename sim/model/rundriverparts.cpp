#include "rundriverparts.h"

#include <SDL2/SDL_thread.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "compiledriver.h"
#include "fieldrender.h"
#include "ksprite.h"
#include "measurements.h"
#include "paintwork.h"
#include "steadyclock.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

constexpr uint8_t kCancelBits = kthreadpool::kCancel | kthreadpool::kStop;

// True when the pool asks the run to end (stop, a new start, the destructor).
bool RunCancelled(uint8_t flags) { return (flags & kCancelBits) != 0; }

// A status text posted where memory has just run out: the text needs a
// little of it, and without it the outcome still tells.
void PostStatusQuietly(simmodel& m, const kstring& text) {
  try {
    m.PostStatus(text);
  } catch (const std::bad_alloc&) {
  }
}

// What the user must know of the compilation, which the log alone holds:
// why a failed one failed (the log's last error, or why there is no log)
// and how many errors and warnings the log holds, and where it is.
void ReportCompileLog(simmodel& m, bool failed) {
  const compilelogcount& log = m.compiler.logcount;
  if (failed) {
    const kstring& cause = log.nolog.length ? log.nolog : log.lasterror;
    if (cause.length) m.PostStatus(cause, kprintflags::Problem);
  }
  if (log.nolog.length || log.errors + log.warnings == 0) return;
  kstring counts;
  // The path last: a narrow console clips the end of a line.
  counts.Format("Compilation log : %u error(s), %u warning(s) : %s", 4200, log.errors, log.warnings,
                log.logpath.data);
  m.PostStatus(counts, kprintflags::Problem);
}

// A measurement file that is a FIFO with no reader holds the run's start
// until one opens it: the user learns what the run waits for.
void PostWaitingForReader(void* model, const char* name) {
  kstring status;
  status.Format("The measurement file %s is a FIFO with no reader : the run waits for one to open it",
                static_cast<uint32_t>(std::strlen(name) + 100), name);
  PostStatusQuietly(*static_cast<simmodel*>(model), status);
}

}  // namespace

bool StartRun(simmodel& m, const std::atomic<uint8_t>& flags, bool (*prepare)(simmodel&),
              void (*end)(simmodel&, runoutcome)) {
  m.lastunwritten.store(0);
  // Stopped before it began: nothing to undo.
  if (RunCancelled(flags.load())) {
    m.lastoutcome.store(runoutcome::stopped);
    return false;
  }
  if (prepare && !prepare(m)) return false;
  bool compiled = false;
  {
    // A stop or a new start need not wait for the painting of the geometry,
    // nor for the reading of the description.
    const paintworkstop stop(flags, kCancelBits);
    m.compiler.stopflags = &flags;
    m.compiler.stopbits = kCancelBits;
    // Every output of the run, from the measurement files held now to the
    // last picture, waits on its readers until this stop, on one clock.
    m.waitclock.Reset();
    m.outputwaits = outputstop{&flags, kCancelBits, PostWaitingForReader, &m, &m.waitclock};
    m.compiler.lockoutputs = 1;  // a run holds its output base
    m.compiler.writesmaterialmaps = m.exportmaterials.load();
    m.compiling.store(1);
    try {
      compiled = CompileSimulationFile(&m, m.compiler, m.filename);
    } catch (const std::bad_alloc&) {
      AbandonCompilation(m.compiler, "not enough memory");
    }
    m.compiling.store(0);
    m.compiler.stopflags = nullptr;
  }
  // A compilation given up for a stop is no parse failure.
  const bool memory = m.compiler.memoryfailed != 0;
  if (!compiled && !memory && RunCancelled(flags.load())) {
    m.lastoutcome.store(runoutcome::stopped);
    return false;
  }
  if (!compiled && m.compiler.outputsinuse.length > 0) {
    // Refused before writing anything: the other run's files, its log
    // included, stay as they are.
    kstring status;
    status.Format("Unable to start file %s : %s", m.filename.length + m.compiler.outputsinuse.length + 40,
                  m.filename.data, m.compiler.outputsinuse.data);
    PostStatusQuietly(m, status);
    m.lastoutcome.store(runoutcome::outputsinuse);
    return false;
  }
  if (!compiled) {
    // The file's kind, a line too long or memory are said at once; the
    // sections' own errors are in the log.
    kstring status;
    if (m.compiler.failure.length > 0)
      status.Format("Unable to compile file %s : %s. See compilation log for details",
                    m.filename.length + m.compiler.failure.length + 100, m.filename.data, m.compiler.failure.data);
    else
      status.Format("An error occurred when parsing file %s. See compilation log for details", 800,
                    m.filename.data);
    PostStatusQuietly(m, status);
    PostUnwritten(m);
    // The cause is in the status already when the compiler named one.
    if (!memory) ReportCompileLog(m, m.compiler.failure.length == 0);
    m.lastoutcome.store(memory ? runoutcome::allocationfailed : runoutcome::compilefailed);
    return false;
  }
  ReportCompileLog(m, false);
  if (RunCancelled(flags.load())) {
    end(m, runoutcome::stopped);
    return false;
  }
  return true;
}

void KeepViewPlaneInGrid(simmodel& m) {
  simgrid& g = m.grid;
  if (g.viewplane >= g.nnodesz) g.viewplane = g.nnodesz - 1;
  if (g.viewplane < 0) g.viewplane = 0;
}

void EmptyRunOutputs(simmodel& m, runguard& guard) {
  // The maps first: the picture they are drawn into is taken before any of
  // them is written, and a failure to take it leaves the measurement files
  // as the last run left them.
  if (m.exportmaterials.load()) WriteMaterialMaps(m, m.compiler);
  guard.outputsemptied = true;
  EmptyMeasureFiles(m);
}

int64_t RunStepCount(const simgrid& g) {
  if (!(g.finaltime >= 0)) return 0;
  if (!(g.tpitch > 0)) return 1;
  // The loop's own test, float(n) * tpitch <= finaltime, from an estimate:
  // the last n that passes it, plus the step at time 0.
  constexpr int64_t kMost = INT64_C(1) << 53;
  const double estimate = std::floor(static_cast<double>(g.finaltime) / static_cast<double>(g.tpitch));
  int64_t n = estimate < static_cast<double>(kMost) ? static_cast<int64_t>(estimate) : kMost;
  while (n > 0 && static_cast<float>(n) * g.tpitch > g.finaltime) --n;
  while (n < kMost && static_cast<float>(n + 1) * g.tpitch <= g.finaltime) ++n;
  return n + 1;
}

runsteps::runsteps(simmodel& model, std::atomic<uint8_t>& poolflags, bool serve)
    : m(model), flags(poolflags), serverequests(serve), total(RunStepCount(model.grid)) {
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
  const int64_t now = SteadyNanoseconds();
  if (completed == 1) m.firststepdonens.store(now);
  m.laststepdonens.store(now);
  m.stepsdone.fetch_add(1);
  if (!serverequests) return;
  // Between two steps both fields are whole: dumps and pictures.
  m.ServeDumpRequest();
  m.ServePictureRequest(false);
}

bool runsteps::FiniteCheckDue() const { return completed % kFiniteCheckSteps == 0; }

bool runsteps::TakeFiniteCheck(bool finite, runoutcome& outcome) {
  if (finite) return true;
  // "By": the look that found them may come some steps after they grew
  // past any float.
  kstring status;
  status.Format("The fields became infinite or NaN by step %lld of %lld (time %Lg s) : the run was ended", 200,
                static_cast<long long>(completed), static_cast<long long>(total),
                static_cast<long double>(m.grid.time));
  m.PostStatus(status);
  outcome = runoutcome::notfinite;
  return false;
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

void PostUnwritten(simmodel& m) {
  const kstring warning = UnwrittenWarning(m.unwritten);
  if (warning.length) m.PostStatus(warning);
  const int32_t count = m.unwritten.Count();
  if (count > 0) m.sessionfailures.fetch_or(sessionfailure::unwritten);
  m.lastunwritten.store(count);
}

void FinishRun(simmodel& m, runoutcome outcome, void (*release)(simmodel&)) {
  DestroyMeasures(m);
  m.paused.store(0);
  PostUnwritten(m);
  if (outcome == runoutcome::finished) {
    m.PostStatus(kstring("Simulation finished"));
  } else if (outcome == runoutcome::stopped) {
    // Not to be taken for a run that reached its end: its files stop here.
    kstring status;
    status.Format("Simulation stopped at step %lld of %lld", 100,
                  static_cast<long long>(std::max<uint32_t>(m.stepsdone.load(), 1) - 1),
                  static_cast<long long>(RunStepCount(m.grid)));
    m.PostStatus(status);
  }
  {
    std::lock_guard<std::mutex> lock(m.drawlock);
    m.lastdrawnstep.store(m.stepsdone.load());  // no further rendering
    release(m);
    FreeGrid(m.grid);
    m.running.store(0);
  }
  malloc_trim(0);  // a large grid's planes go back to the system now
  m.outputs.Release();  // its files are closed: the base is free for another run
  m.lastoutcome.store(outcome);
}

sdlthreaddata::~sdlthreaddata() { SDL_TLSCleanup(); }

kstring ThreadStartFailureText(const char* what, const char* consequence, int error) {
  kstring text(what);
  if (error == EAGAIN || error == ENOMEM)
    text.Append(kstring(" : not enough memory (the system refused a new thread, for lack of memory for its stack or of threads)"));
  if (consequence) text.Append(kstring(consequence));
  return text;
}

kstring WorkerStartFailureText(int error) {
  return ThreadStartFailureText("Unable to start the solver's worker threads", " : the run did not step", error);
}

void runguard::End(runoutcome outcome) {
  const bool owed = compiled;
  compiled = false;  // an end that fails is not begun again
  if (owed) end(m, outcome);
}

void PostRunRefusal(simmodel& m, const kstring& reason) {
  std::fprintf(stderr, "Orvane: %s\n", reason.data);
  std::fflush(stderr);
  PostStatusQuietly(m, reason);
}

void runguard::Refuse(const kstring& reason, runoutcome outcome) {
  PostRunRefusal(m, reason);
  End(outcome);
}

void runguard::OutOfMemory() {
  if (outputsemptied)
    PostStatusQuietly(m, kstring("Not enough memory : an allocation failed while the run was under way, the run was ended"));
  else
    PostRunRefusal(m, kstring("Not enough memory : an allocation failed before the run could start. The run did not "
                              "start : its measurement files are as the last run left them"));
  const bool owed = compiled;
  compiled = false;
  if (owed) {
    try {
      end(m, runoutcome::allocationfailed);
      return;
    } catch (const std::bad_alloc&) {
      // The end itself ran out: what the run holds is released below.
    }
  }
  m.paused.store(0);
  {
    std::lock_guard<std::mutex> lock(m.drawlock);
    m.lastdrawnstep.store(m.stepsdone.load());
    FreeGrid(m.grid);
    m.running.store(0);
  }
  m.outputs.Release();
  m.lastoutcome.store(runoutcome::allocationfailed);
}

