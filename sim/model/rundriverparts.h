#pragma once
// What the run drivers of the CPU and GPU programs share: the start of a
// run (compiling its description), the bookkeeping of its step loop (stop,
// pause, count and time) and the end that every compiled run goes through.
// All of it runs on the driver pool's thread.
#include <atomic>
#include <cstdint>

#include "simmodel.h"

// The start of every run: nothing when it was stopped before it began;
// then `prepare` (when given; false ends the run, which records its own
// outcome); then the description is compiled, a failure posting a status
// that names the file; a run stopped meanwhile is ended by `end` as
// stopped. A stop during the compilation gives up its painting (which may
// take a painting budget's time) and ends the run as stopped, posting
// nothing. A run whose output base or image series another run holds, or
// that can have no lock on them, is refused with a status naming them and
// why (outputsinuse); a run that goes on holds them until FinishRun. True
// when the run goes on.
bool StartRun(simmodel& m, const std::atomic<uint8_t>& flags, bool (*prepare)(simmodel&),
              void (*end)(simmodel&, runoutcome));

// An allocation failure anywhere in a run ends that run, never the program.
// Inside the compilation StartRun catches it: the compilation is abandoned
// (its log says "not enough memory"), a status names memory and the outcome
// is allocationfailed. After it, a driver runs its work inside a try block
// and, on std::bad_alloc, calls OutOfMemory: a status names memory and the
// run is ended through `end` as allocationfailed (once compiled; a failure
// inside that end releases the grid and no more). Before the run's outputs
// were emptied (EmptyRunOutputs), that is a refusal (Refuse). The driver
// ends its run through End, so that an end is never run twice.
struct runguard {
  simmodel& m;
  void (*end)(simmodel&, runoutcome);
  bool compiled = false;        // StartRun succeeded and the run has not been ended
  bool outputsemptied = false;  // EmptyRunOutputs has run: the last run's results are gone

  void End(runoutcome outcome);
  void OutOfMemory();
  // A resource of the run refused before its outputs were emptied: `reason`
  // is posted and written on standard error (PostRunRefusal), and the run
  // ends as `outcome` with the last run's files as they were.
  void Refuse(const kstring& reason, runoutcome outcome);
};

// Names why a compiled run cannot start: on the console, and on standard
// error as "Orvane: " and the text, since a script that ran a program with a
// window sees only that and the exit status.
void PostRunRefusal(simmodel& m, const kstring& reason);

// The status of a pool that could not start, from its StartFailure: `what`
// then, for a thread refused for memory (or threads), " : not enough
// memory (...)", then `consequence` (when given).
kstring ThreadStartFailureText(const char* what, const char* consequence, int error);
// That of the solver's worker pool.
kstring WorkerStartFailureText(int error);

// Keeps the view plane within the compiled grid; the overlay and the
// pictures that a driver prepares read it.
void KeepViewPlaneInGrid(simmodel& m);

// The outputs of a compiled run, once it has taken everything it needs to
// step (workers, fields, device memory, the measurement buffer, the
// picture and overlay buffers): the material maps are written when they are
// asked for, then the measurement files that the compilation held are
// emptied (`guard` notes it). A run that ends before this leaves every
// output file as it was; a driver therefore takes no resource of the run
// after it.
void EmptyRunOutputs(simmodel& m, runguard& guard);

// Fields that become infinite or NaN end the run. The drivers look at the
// rows of kLookRowStride (finitefields.h) every this many completed steps,
// which costs a small share of a step, and at the whole fields once more
// when the time loop reaches its end, so a run is never said to have
// finished with such fields.
constexpr int64_t kFiniteCheckSteps = 64;

// The steps of a whole run of the grid: those the time loop takes while the
// time, counted from the steps done, is not past the final time.
int64_t RunStepCount(const simgrid& g);

// The step loop's bookkeeping. The time is computed from the count of
// completed steps, never summed, so it does not drift, a long run takes
// exactly its steps, and both back-ends write the same times.
class runsteps {
public:
  // The run steps from here: step and time 0, `running` set. With `serverequests`
  // the saveDUMP and picture requests are served from the host fields
  // between two steps and while paused.
  runsteps(simmodel& m, std::atomic<uint8_t>& flags, bool serverequests);

  // Opens the next step, once the run is not paused. False at the end of
  // the time loop, or when the run was stopped (`outcome` then stopped).
  bool Next(runoutcome& outcome);
  // Counts the step just completed (both fields whole).
  void Completed();

  // Whether the fields are due for the periodic look after the step just
  // completed: every kFiniteCheckSteps steps.
  bool FiniteCheckDue() const;
  // Takes the answer of a look. Fields that are not finite post the status
  // that names the step and set `outcome` to notfinite. Answers `finite`.
  bool TakeFiniteCheck(bool finite, runoutcome& outcome);

private:
  bool Due() const;
  void WaitWhilePaused();

  simmodel& m;
  std::atomic<uint8_t>& flags;
  const bool serverequests;
  int64_t completed = 0;
  const int64_t total;  // the steps of the whole run
};

// The first display sprite takes the size of a plane, when plane pictures
// fit the grid.
void SizeDisplayPicture(simmodel& m);

// The end of every run that compiled, once the driver has closed its
// outputs (CloseMeasureFiles): measures destroyed, the pause cleared and the
// end texts posted, the warning naming the files that could not be written
// whole first; then, under drawlock so no drawing reads them, `release`
// frees the driver's own run state, the grid is freed and the run no longer
// counts as running. The outcome is recorded last.
void FinishRun(simmodel& m, runoutcome outcome, void (*release)(simmodel&));

// Posts the warning that names the run's unwritten files, when there are
// any, and records their count in lastunwritten.
void PostUnwritten(simmodel& m);

// The picture writers reach SDL on the driver thread, which keeps
// per-thread data (its error text): an object of this kind frees it at the
// end of every run, before the thread may end.
struct sdlthreaddata {
  sdlthreaddata() = default;
  ~sdlthreaddata();
  sdlthreaddata(const sdlthreaddata&) = delete;
  sdlthreaddata& operator=(const sdlthreaddata&) = delete;
};
