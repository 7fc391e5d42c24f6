// The run driver of the GPU programs: one call runs one simulation from its
// description file to its end on the driver pool's thread. The description
// is compiled and the material maps written on the host as in the CPU
// programs; the grid is then uploaded and the kernels take the half steps,
// the measurements and the image series. Every device call is checked: a
// failure ends the run with a status text naming it, never with results
// computed from memory the device did not write.
#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "driveranswer.h"
#include "fieldrender.h"
#include "finitefields.h"
#include "gpusimmodel.h"
#include "kimage.h"
#include "kernelnames.h"
#include "kimagefile.h"
#include "picturefiles.h"
#include "ksprite.h"
#include "measurements.h"
#include "rundriverparts.h"
#include "timestep.h"
#include "updatelaunch.h"

namespace {

// The driver never waits for the device otherwise: it yields this often so
// the main thread is not starved.
constexpr uint32_t kYieldEveryMs = 50;

kstring DeviceFailureText(const char* what, CUresult result) {
  kstring status;
  status.Format("The device failed (%s, %s) : the run was ended", 300, what, DriverAnswer(result).c_str());
  return status;
}

void PostDeviceFailure(gpusimmodel& m, const char* what, CUresult result) { m.PostStatus(DeviceFailureText(what, result)); }

// What the driver keeps for one run beside the model's device side.
struct runstate {
  std::vector<uint8_t> refused;     // per record: cannot be taken at all in this run (reported at the start)
  std::vector<uint8_t> overflowed;  // per record: skipped at a step for want of room (reported once)
  std::vector<uint8_t> missed;      // per record: a due sample was not written
  std::vector<uint32_t> plane;      // host copy of one rendered plane (images)
  std::vector<kimage*> frames;      // per image record: the picture its zone is cut into, else null

  runstate() = default;
  runstate(const runstate&) = delete;
  runstate& operator=(const runstate&) = delete;
  ~runstate() {
    for (kimage* frame : frames) FreeImage(frame);
  }
};


// The file a measurement record writes (the compiler opened it).
kstring MeasureFileName(const gpusimmodel& m, const simmeasure& record) {
  kstring name;
  name.Format("%s_%s.txt", m.outputbase.length + record.measurename.length + 8, m.outputbase.data,
              record.measurename.data);
  return name;
}

// The measurements whose samples the run could not all write: the end of
// the run names them with the files that could not be written.
void NoteMissedMeasurements(gpusimmodel& m, const runstate& run) {
  for (size_t i = 0; i < run.missed.size() && i < static_cast<size_t>(std::max(m.nmeasures, 0)); ++i)
    if (run.missed[i]) m.unwritten.Add(MeasureFileName(m, m.measures[i]));
}

// At the start of a run, every buffered measurement that no step can take:
// an entry larger than the whole buffer (or no buffer at all), or no kernel
// in the device program. Each is named once, with the sizes, and skipped
// for the whole run; its file stays empty, and says so here.
void RefuseMeasurementsThatCannotFit(gpusimmodel& m, runstate& run) {
  for (int32_t i = 0; i < m.nmeasures && i < static_cast<int32_t>(m.gpumeasures.size()); ++i) {
    const simmeasure& record = m.measures[i];
    const gpumeasure& gm = m.gpumeasures[i];
    if (record.typecode == MEASURE_IMAGE || gm.nvalues <= 0) continue;
    const kstring file = MeasureFileName(m, record);
    const uint32_t cap = record.measurename.length + file.length + 300;
    kstring status;
    if (gm.typecode != MEASURE_FULL_BINARY_DUMP && (!gm.ekernel || !gm.hkernel)) {
      status.Format("Measurement %s cannot be taken on the device :\nthe device program has no kernel for it.\n"
                    "Nothing is written to\n%s",
                    cap, record.measurename.data, file.data);
    } else if (gm.nvalues > m.measurebuf.capacity) {
      status.Format("Measurement %s cannot be taken on the device :\na sample needs %lld values (%lld bytes),\n"
                    "the measurement buffer holds %lld\n(see measbufsize). Nothing is written to\n%s",
                    cap, record.measurename.data, static_cast<long long>(gm.nvalues),
                    static_cast<long long>(gm.nvalues) * 4, static_cast<long long>(m.measurebuf.capacity),
                    file.data);
    } else {
      continue;
    }
    run.refused[i] = 1;
    m.PostStatus(status);
  }
}

// Saves the image measurements due at this step; both fields are whole.
// The picture keeps the CPU programs' orientation (top row the highest y).
CUresult WriteImageMeasurements(gpusimmodel& m, runstate& run) {
  const simgrid& g = m.grid;
  for (int32_t i = 0; i < m.nmeasures && i < static_cast<int32_t>(run.frames.size()); ++i) {
    const simmeasure& record = m.measures[i];
    if (record.typecode != MEASURE_IMAGE || !MeasureDue(record, g.step)) continue;
    imagezone zone;
    kimage* image = run.frames[i];
    if (!image || !MeasureImageZone(record, g, zone)) continue;
    if (!m.RenderPlaneOnDevice(record.quantity, zone.z, run.plane.data())) {
      if (record.quantity < 1 || record.quantity > 7) continue;  // no such picture: nothing drawn
      return CUDA_ERROR_INVALID_VALUE;
    }
    const int32_t firstrow = g.nnodesy - zone.y0 - zone.rows;  // plane row of the zone's highest y
    for (int32_t r = 0; r < zone.rows; ++r)
      std::copy_n(run.plane.data() + static_cast<size_t>(firstrow + r) * g.nnodesx + zone.x0, zone.columns,
                  image->pixels + static_cast<size_t>(r) * zone.columns);
    const kstring name = MeasureImageName(record, g.step);
    WriteRunPicture(m, *image, name);
  }
  return CUDA_SUCCESS;
}

// One launch side of every due record but images. A record refused for the
// run is skipped; one that does not fit beside the other entries of its
// step is skipped at that step, and reported the first time.
CUresult LaunchMeasurements(gpusimmodel& m, runstate& run, bool eside) {
  const simgrid& g = m.grid;
  for (int32_t i = 0; i < m.nmeasures && i < static_cast<int32_t>(m.gpumeasures.size()); ++i) {
    const simmeasure& record = m.measures[i];
    gpumeasure& gm = m.gpumeasures[i];
    if (record.typecode == MEASURE_IMAGE || !MeasureDue(record, g.step) || gm.nvalues <= 0) continue;
    if (run.refused[i]) {
      run.missed[i] = 1;
      continue;
    }
    if (!eside && gm.entry < 0) continue;  // its E side was skipped
    const int64_t used = m.measurebuf.used;
    const CUresult r = eside ? LaunchMeasureE(gm, m.measurebuf, m.device, g.time)
                             : LaunchMeasureH(gm, m.measurebuf, m.device);
    if (r == CUDA_SUCCESS) continue;
    gm.entry = -1;  // never written as data
    if (eside && r == CUDA_ERROR_INVALID_VALUE) {
      run.missed[i] = 1;
      if (!run.overflowed[i]) {
        run.overflowed[i] = 1;
        kstring status;
        status.Format("Measurement %s cannot be taken on the device\nat step %d : with the other measurements\n"
                      "of that step it needs %lld values,\nthe measurement buffer holds %lld\n"
                      "(see measbufsize).\nIt is skipped at such steps",
                      record.measurename.length + 300, record.measurename.data, static_cast<int>(g.step),
                      static_cast<long long>(used + gm.nvalues), static_cast<long long>(m.measurebuf.capacity));
        m.PostStatus(status);
      }
      continue;
    }
    return r;
  }
  return CUDA_SUCCESS;
}

// The phases of a step (timestep.h) on the device, under drawlock with the
// context pushed. Launches on the one stream run in their order, so the
// H-side measurement kernels launched after the E half step still read the
// H it does not write. A failing call is kept with its name.
struct gpustep {
  gpusimmodel& m;
  runstate& run;
  const char* what = "context";
  CUresult result = CUDA_SUCCESS;

  bool Check(const char* call, CUresult r) {
    what = call;
    result = r;
    return r == CUDA_SUCCESS;
  }
  bool Launch(int kernel, const char* call) {
    return Check(call, LaunchUpdate(m.kernels[kernel], m.device, m.grid.time));
  }
  bool MeasureE() { return Check("measurement launch", LaunchMeasurements(m, run, true)); }
  bool UpdateH() { return Launch(gpusimmodel::kHfromE, "H half step") && Check("H half step", cuCtxSynchronize()); }
  bool StartE() { return Launch(gpusimmodel::kEfromH, "E half step"); }
  bool MeasureH() { return Check("measurement launch", LaunchMeasurements(m, run, false)); }
  bool FinishE() { return Check("E half step", cuCtxSynchronize()); }
  bool Pictures() { return Check("image measurement", WriteImageMeasurements(m, run)); }
  bool EndStep() {
    m.measurebuf.Flush();
    return true;
  }
};

// Frees the device side of a run (context pushed by the caller).
void ReleaseDeviceRun(gpusimmodel& m) {
  if (m.planepixels) cuMemFree(m.planepixels);
  m.planepixels = 0;
  if (m.finiteflag) cuMemFree(m.finiteflag);
  m.finiteflag = 0;
  FreeDeviceGrid(m.device);
}

// End of a run that compiled: outputs closed, device and host grid freed.
void EndRun(simmodel& run, runoutcome outcome) {
  auto& m = static_cast<gpusimmodel&>(run);
  {
    const contextpush push(*m.manager);
    if (push) cuCtxSynchronize();
    m.measurebuf.pending.clear();  // entries of an unfinished step are not data
    m.measurebuf.used = 0;
    CloseMeasureFiles(m);
    m.measurebuf.Free();
  }
  m.gpumeasures.clear();
  FinishRun(m, outcome, [](simmodel& ending) {
    auto& gm = static_cast<gpusimmodel&>(ending);
    const contextpush push(*gm.manager);
    ReleaseDeviceRun(gm);
  });
}

// Whether any measurement of the run goes through the measurement buffer
// (every kind but the image series).
bool RunNeedsMeasureBuffer(const gpusimmodel& m) {
  for (const gpumeasure& gm : m.gpumeasures)
    if (gm.typecode != MEASURE_IMAGE && gm.nvalues > 0) return true;
  return false;
}

// Makes the device side of a compiled run. False, with `refusal` saying why
// and `outcome` how the run ends, when the run cannot step: the driver
// refuses the run before its outputs are emptied.
bool PrepareDeviceRun(gpusimmodel& m, runstate& run, kstring& refusal, runoutcome& outcome) {
  simgrid& g = m.grid;
  std::string failure;
  if (!UploadGridToDevice(g, m.device, failure)) {
    refusal.Format("Unable to copy the grid to the device : %s. The run did not step",
                   static_cast<uint32_t>(failure.size()) + 120, failure.c_str());
    return false;
  }
  m.gpumeasures.assign(static_cast<size_t>(std::max(m.nmeasures, 0)), gpumeasure{});
  run.refused.assign(m.gpumeasures.size(), 0);
  run.overflowed.assign(m.gpumeasures.size(), 0);
  run.missed.assign(m.gpumeasures.size(), 0);
  for (int32_t i = 0; i < m.nmeasures; ++i)
    SetupGpuMeasurement(m.gpumeasures[i], m.measures[i], g, m.measurefunctions);
  // A run whose measurements have no buffer would empty their files and
  // write nothing into them: it does not start. A run that measures nothing
  // through the buffer does not take one.
  const int64_t capacity = RunNeedsMeasureBuffer(m) ? m.measbufsize.load() : 0;
  if (!m.measurebuf.Allocate(capacity, failure)) {
    outcome = runoutcome::allocationfailed;
    refusal.Format("Unable to make the measurement buffer : %s. The run did not start : the files of the last "
                   "run are as they were",
                   static_cast<uint32_t>(failure.size()) + 120, failure.c_str());
    return false;
  }
  RefuseMeasurementsThatCannotFit(m, run);
  if (PlanePicturesFit(g)) {
    const size_t bytes = static_cast<size_t>(g.nnodesx) * static_cast<size_t>(g.nnodesy) * sizeof(uint32_t);
    if (const CUresult r = cuMemAlloc(&m.planepixels, bytes); r != CUDA_SUCCESS) {
      m.planepixels = 0;
      refusal = DeviceFailureText("picture buffer", r);
      return false;
    }
  }
  m.checkkernel = m.module ? m.module->GetFunction(kstring(kernelname::kCheckFields)) : nullptr;
  if (const CUresult r = cuMemAlloc(&m.finiteflag, sizeof(int32_t)); r != CUDA_SUCCESS) {
    m.finiteflag = 0;
    refusal = DeviceFailureText("field check word", r);
    return false;
  }
  if (const CUresult r = cuCtxSynchronize(); r != CUDA_SUCCESS) {
    refusal = DeviceFailureText("upload", r);
    return false;
  }
  return true;
}

// The host side of a run, taken before its outputs are emptied too: the
// view plane kept within the grid, the material overlay (read from the host
// node planes, which the host keeps after the upload), the display picture,
// the copy of a rendered plane and the pictures the image series are cut
// into from it.
void PrepareHostRun(gpusimmodel& m, runstate& run) {
  KeepViewPlaneInGrid(m);
  if (m.materialgraph.load()) {
    {
      std::lock_guard<std::mutex> lock(m.drawlock);
      delete m.overlay;
      m.overlay = nullptr;
    }
    m.FillOverlay();
  }
  SizeDisplayPicture(m);
  const simgrid& g = m.grid;
  run.frames.assign(static_cast<size_t>(std::max(m.nmeasures, 0)), nullptr);
  if (!PlanePicturesFit(g)) return;
  for (int32_t i = 0; i < m.nmeasures; ++i) {
    imagezone zone;
    if (!MeasureImageZone(m.measures[i], g, zone)) continue;
    run.plane.resize(static_cast<size_t>(g.nnodesx) * static_cast<size_t>(g.nnodesy));
    run.frames[i] = NewImage(static_cast<uint16_t>(zone.columns), static_cast<uint16_t>(zone.rows));
  }
}

// Looks at the fields after the step just completed as the CPU programs do
// (rundriverparts.h): the sampled rows when they are due, the whole fields
// `atend` (drawlock held, context pushed when `pushed`). False when the run
// must end: the fields are not finite, or the look failed on the device
// (`outcome` and the status say which).
bool FieldsStayFinite(gpusimmodel& m, runsteps& steps, bool atend, bool pushed, runoutcome& outcome) {
  if (!atend && !steps.FiniteCheckDue()) return true;
  bool finite = true;
  const int32_t rowstride = atend ? 1 : kLookRowStride;
  const CUresult r = pushed ? CheckFieldsOnDevice(m.checkkernel, m.device, m.finiteflag, rowstride, finite)
                            : CUDA_ERROR_INVALID_CONTEXT;
  if (r != CUDA_SUCCESS) {
    PostDeviceFailure(m, "field check", r);
    outcome = runoutcome::devicefailed;
    return false;
  }
  return steps.TakeFiniteCheck(finite, outcome);
}

// Loads the device program before the first compile (context pushed).
bool LoadProgram(simmodel& run) {
  auto& m = static_cast<gpusimmodel&>(run);
  const contextpush push(*m.manager);
  // Without a context the module load fails and says so.
  if (m.LoadGpuProgram()) return true;
  m.lastoutcome.store(runoutcome::devicefailed);
  return false;
}

}  // namespace

namespace {

void DriveGpuRun(gpusimmodel& m, std::atomic<uint8_t>& flags, runguard& guard) {
  if (!StartRun(m, flags, LoadProgram, EndRun)) return;
  guard.compiled = true;

  // Everything the run takes is taken before its outputs are emptied: a
  // refusal leaves the last run's files as they were.
  runstate run;
  {
    const contextpush push(*m.manager);
    kstring refusal("The device context could not be made current : the run did not step");
    runoutcome outcome = runoutcome::devicefailed;
    if (!push || !PrepareDeviceRun(m, run, refusal, outcome)) {
      guard.Refuse(refusal, outcome);
      return;
    }
  }
  PrepareHostRun(m, run);

  // The run has all it needs: only now are its outputs emptied and the
  // material maps written.
  EmptyRunOutputs(m, guard);

  uint32_t lastyield = SDL_GetTicks();
  runsteps steps(m, flags, false);
  runoutcome outcome = runoutcome::finished;
  while (steps.Next(outcome)) {
    const uint32_t now = SDL_GetTicks();
    if (now - lastyield > kYieldEveryMs) {
      lastyield = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The step is counted under the lock too: a dump never pairs this
    // step's fields with the time before it.
    std::lock_guard<std::mutex> lock(m.drawlock);
    const contextpush push(*m.manager);
    gpustep step{m, run};
    if (!(push ? RunTimeStep(step) : step.Check("context", CUDA_ERROR_INVALID_CONTEXT))) {
      PostDeviceFailure(m, step.what, step.result);
      outcome = runoutcome::devicefailed;
      break;
    }
    steps.Completed();
    if (!FieldsStayFinite(m, steps, false, static_cast<bool>(push), outcome)) break;
  }
  if (outcome == runoutcome::finished) {
    std::lock_guard<std::mutex> lock(m.drawlock);
    const contextpush push(*m.manager);
    FieldsStayFinite(m, steps, true, static_cast<bool>(push), outcome);
  }
  // Named before the end counts the files that could not be written.
  NoteMissedMeasurements(m, run);
  guard.End(outcome);
}

}  // namespace

void RunGpuSimulation(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>*) {
  const sdlthreaddata cleanup;
  auto& m = static_cast<gpusimmodel&>(*static_cast<runticket*>(data)->model);
  runguard guard{m, EndRun};
  try {
    DriveGpuRun(m, *poolflags, guard);
  } catch (const std::bad_alloc&) {
    guard.OutOfMemory();
  }
}
