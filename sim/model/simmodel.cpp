#include "simmodel.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_timer.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "consolepanel.h"
#include "fieldrender.h"
#include "kconsole.h"
#include "kcpstate.h"
#include "kcore.h"
#include "kprintsink.h"
#include "ksprite.h"
#include "kwindow.h"
#include "outputsends.h"
#include "picturefiles.h"
#include "pipeoutput.h"
#include "rundriverparts.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Subscription words: on (0x150) and off (0x2a0) the update, input and
// event lists of the container.
constexpr uint32_t kSubscribeLists = 0x150;
constexpr uint32_t kUnsubscribeLists = 0x2a0;

void EndRunTicket(void* data) {
  auto* ticket = static_cast<runticket*>(data);
  ticket->model->CountRunEnded();
  delete ticket;
}

}  // namespace

simmodel::simmodel(uint32_t itemid) : keventitem(itemid) {}

simmodel::~simmodel() {
  if (parent) parent->Post(kUnsubscribeLists, this, nullptr);
  StopSimulation();
  if (RunPending()) StopSimulation();
  // Saves still sent into FIFOs get their readers' last moments; those that
  // fail now can only be named on standard error.
  StopBackgroundSends();
  for (const kstring& failed : TakeFailedSends()) std::fprintf(stderr, "Orvane: Unable to send %s\n", failed.data);
  ReleaseDisplaySprites(displaysprites);
  DestroyMeasures(*this);
  {
    std::lock_guard<std::mutex> lock(drawlock);
    delete overlay;
    overlay = nullptr;
  }
  driverpool.Shutdown();
  workerpool.Shutdown();
}

kjobcallback simmodel::RunDriver() const { return RunSimulation; }

void simmodel::MakeDisplaySprites() { CreateDisplaySprites(displaysprites, ndisplaysprites); }

uint32_t simmodel::TypeId() const { return kTypeId; }

kstring& simmodel::TypeName(kstring& out) const {
  out = "FDTD simulation model";
  return out;
}

// ---- runs -------------------------------------------------------------------

int32_t simmodel::StartSimulation(const kstring& file) {
  if (RunPending()) StopSimulation();
  filename = file;
  // A run of a batch names its log and image series apart from the others.
  compiler.batchnumber = batch ? batchindex : -1;
  // The overlay shows the last run's materials: the first drawing of the
  // new run builds it again (the overlay is only made and freed here, on
  // the main thread, which owns its texture).
  {
    std::lock_guard<std::mutex> lock(drawlock);
    delete overlay;
    overlay = nullptr;
  }
  lastdrawnstep.store(0);
  stepsdone.store(1);
  // The run's own outcome, or none when it is dropped before it begins.
  lastoutcome.store(runoutcome::none);
  PrepareRun();
  MakeDisplaySprites();
  if (driverpool.IsRunning() && driverpool.WorkerCount() != 1) driverpool.Shutdown();
  driverpool.Configure(1, 1);  // also clears the pause and cancel bits
  paused.store(0);

  // The ticket first: a run is counted as requested only once its end can
  // be counted too.
  auto* ticket = new runticket{this};
  runsrequested++;
  if (!driverpool.AddJob(RunDriver(), static_cast<void*>(ticket), kjobdeleter(EndRunTicket))) {
    PostStatus(ThreadStartFailureText("The run driver could not be started", nullptr, driverpool.StartFailure()));
    // A run that could not start ended early, as one whose workers failed:
    // the session's exit status tells it.
    lastoutcome.store(runoutcome::workersfailed);
    EndRunTicket(ticket);
  }
  return 0;
}

void simmodel::AskRunToStop(bool wait) {
  // A batch between two of its runs has none pending, and ends here too.
  batch = 0;
  if (!RunPending()) return;
  if (paused.load() && driverpool.IsRunning()) driverpool.Start();
  // Pause and cancel reach a compiling or stepping driver; a run still
  // queued is dropped (and counted as ended by its ticket).
  driverpool.PauseAndClear(wait);
  paused.store(0);
  stoppedrun = runsrequested;
}

// Woken when the run is counted as ended, and looking again at least every
// poll interval: a stop takes as long as the driver's end, not a poll
// interval more (a script of many starts stops as many runs).
void simmodel::AwaitRunEnd(bool orreaderwait) {
  std::unique_lock<std::mutex> lock(runendlock);
  while (RunPending() && !(orreaderwait && OutputsWaitingForReader() > 0)) runended.wait_for(lock, kPollInterval);
}

void simmodel::RequestStop() {
  AskRunToStop(false);
  // A run whose write waits on a measurement file's reader ends on its own
  // once that write returns or gives up.
  AwaitRunEnd(true);
}

bool simmodel::StopPending() const { return RunPending() && stoppedrun == runsrequested; }

int32_t simmodel::StopSimulation() {
  AskRunToStop(true);
  AwaitRunEnd(false);
  return 0;
}

void simmodel::CountRunEnded() {
  switch (lastoutcome.load()) {
    case runoutcome::compilefailed:
      sessionfailures.fetch_or(sessionfailure::compile);
      break;
    case runoutcome::allocationfailed:
    case runoutcome::workersfailed:
    case runoutcome::devicefailed:
    case runoutcome::outputsinuse:
    case runoutcome::notfinite:
      sessionfailures.fetch_or(sessionfailure::ended);
      break;
    case runoutcome::none:
    case runoutcome::finished:
    case runoutcome::stopped:
      break;
  }
  {
    // Under the lock, so that a stop between its test and its wait is woken.
    std::lock_guard<std::mutex> lock(runendlock);
    runsended.fetch_add(1);
  }
  runended.notify_all();
}

int32_t simmodel::PauseSimulation() {
  // The driver flushes the measurement files when it sees the bit.
  pausesgiven.fetch_add(1);
  if (driverpool.IsRunning()) driverpool.Flags().fetch_or(kthreadpool::kPause);
  paused.store(1);
  return 0;
}

int32_t simmodel::StartBatch(const kstring& pattern, int32_t count, int32_t first) {
  // Stopping a run clears the batch, so the old run goes first.
  if (RunPending()) StopSimulation();
  batchindex = first;
  batchend = first + count;
  batchpattern = pattern;
  kstring name;
  name.Format(batchpattern.data, 1000, batchindex);
  batch = 1;
  waitforrun = 1;
  waitbase = runsrequested;
  kstring line;
  line.Format("running script #%d/%d", 500, batchindex, batchend - 1);
  if (console) console->Print(line, kprintflags::Status);
  return StartSimulation(name);
}

void simmodel::StepBatch() {
  // The previous run's status texts come before the next run's announcement.
  if (RunPending() || StatusUnprinted()) return;
  batchindex++;
  if (batchindex >= batchend) {
    batch = 0;
    return;
  }
  kstring name;
  name.Format(batchpattern.data, 1000, batchindex);
  waitforrun = 1;
  waitbase = runsrequested;
  StartSimulation(name);
  kstring line;
  line.Format("running script #%d/%d", 500, batchindex, batchend - 1);
  if (console) console->Print(line, kprintflags::Status);
}

void simmodel::Update() {
  // A save sent into a FIFO whose reader quit, or did not take it all.
  for (const kstring& failed : TakeFailedSends()) {
    PostStatus(kstring::Concat(kstring("Unable to send "), failed));
  }
  AnimateConsole();
  // A run requested since waitforrun was set is the awaited one; whether it
  // has ended is told by RunPending, however short it was.
  if (waitforrun && runsrequested != waitbase) waitforrun = 0;
  if (batch) StepBatch();
  // Every status text of the last run is printed before the program ends.
  if (closefinished && !quitrequested && !RunPending() && !waitforrun && !batch && !StatusUnprinted())
    RequestQuit();
}

void simmodel::RequestQuit() {
  quitrequested = 1;
  // The program ends through the engine core; a model without one (the
  // headless runner, tests) only records the request.
  if (quithook) quithook(quituserdata);
  else if (enginecore) enginecore->Quit();
}

// ---- status texts -------------------------------------------------------------

void simmodel::PostStatus(const kstring& text, uint8_t flags) {
  std::lock_guard<std::mutex> lock(statuslock);
  statusqueue.push_back(statustext{text, flags});
}

size_t simmodel::PendingStatusCount() {
  std::lock_guard<std::mutex> lock(statuslock);
  return statusqueue.size();
}

bool simmodel::StatusUnprinted() { return console != nullptr && PendingStatusCount() != 0; }

void simmodel::AnimateConsole() {
  if (console) {
    statustext status{kstring(), kprintflags::Status};
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(statuslock);
      if (!statusqueue.empty()) {
        status = std::move(statusqueue.front());
        statusqueue.pop_front();
        have = true;
      }
    }
    // One text per update, in the order the driver posted them.
    if (have) console->Print(status.text, status.flags);
  }
  SlideConsole();
}

// ---- pictures -------------------------------------------------------------------

void simmodel::RenderPicture() {
  if (displaysprites.empty() || !displaysprites[0]) return;
  // The planes are never read here: the driver renders between two steps.
  if (kimage* image = displaysprites[0]->PixelImage())
    if (CollectPicture(*image)) displaysprites[0]->SetDirty(1);
  if (lastdrawnstep.load() < stepsdone.load()) RequestPicture();
}

void simmodel::Draw(uint8_t) {
  if (!running.load() || !graphics) return;
  RenderPicture();
  ShowPicture();
}

bool simmodel::ShownPictureQuad(const ksprite& sprite, picturequad& quad) const {
  if (!enginecore || !enginecore->window) return false;
  const vect2r size = sprite.GetSize();
  const rect2r window = enginecore->window->GetRect();
  quad = PictureQuad(static_cast<uint16_t>(window.width), static_cast<uint16_t>(window.height), consoleoffset,
                     consolewidth, size.x, size.y);
  return !(quad.width <= 0 || quad.height <= 0);
}

void simmodel::ShowPicture() {
  if (displaysprites.empty() || !displaysprites[0]) return;
  ksprite& sprite = *displaysprites[0];
  picturequad quad;
  if (!ShownPictureQuad(sprite, quad)) return;
  const vect3r corners[4] = {
      {quad.x0, 1, 1},
      {quad.x0 + quad.width, 1, 1},
      {quad.x0 + quad.width, quad.height + 1, 1},
      {quad.x0, quad.height + 1, 1},
  };
  sprite.DrawQuad(nullptr, corners, nullptr, nullptr);
  if (!materialgraph.load()) return;
  if (!overlay) BuildMaterialGraph();
  // Still none (the run ended meanwhile, or the plane does not fit a
  // picture): nothing to draw over the field.
  if (overlay) overlay->DrawQuad(nullptr, corners, nullptr, nullptr);
}

outputresult simmodel::SavePicture(const kstring& name) {
  if (displaysprites.empty() || !displaysprites[0]) return outputresult{};
  // The shown picture, unless it is older than the last step (or of another
  // quantity or plane, or never rendered): then the driver renders the
  // current one first. Never stale or empty pixels, never two half steps.
  ksprite& sprite = *displaysprites[0];
  kimage* image = sprite.PixelImage();
  if (!image) return outputresult{};
  if (lastdrawnstep.load() < stepsdone.load()) {
    if (!AwaitPicture(*image)) return outputresult{};
    sprite.SetDirty(1);
  }
  // The picture's top row already shows the highest y, as on screen, in the
  // image series and in the material maps: it is saved as it is.
  return WritePictureFile(*image, name, OutputRules(), true);
}

void simmodel::BuildMaterialGraph() {
  if (!running.load()) return;
  FillOverlay();
}

void simmodel::FillOverlay() {
  std::lock_guard<std::mutex> lock(drawlock);
  if (grid.nodes == nullptr || !PlanePicturesFit(grid)) return;
  if (!overlay) overlay = new ksprite();
  overlay->Allocate(static_cast<uint16_t>(grid.nnodesx), static_cast<uint16_t>(grid.nnodesy));
  kimage* image = overlay->PixelImage();
  if (!image) return;
  DrawMaterialMap(grid, compiler, grid.viewplane, *image);
  const uint32_t mask = (overlayalpha.load() << 24) | 0xFFFFFFu;
  const size_t n = ImagePixelCount(*image);
  for (size_t i = 0; i < n; ++i) image->pixels[i] &= mask;
  overlay->SetDirty(1);
}

// ---- items ------------------------------------------------------------------------

void simmodel::SlideConsole() {
  auto* panel = dynamic_cast<kconsole*>(console);
  if (!panel) return;
  consoleslide slide{consolestate, consoleoffset, consolewidth, mousetime};
  const bool hide = StepConsoleSlide(slide, inputstate.mousex, SDL_GetTicks());
  consolestate = slide.state;
  consoleoffset = slide.offset;
  mousetime = slide.mousetime;
  if (hide) panel->Hide();
  // The panel stands at its offset from the window's left edge; it is never
  // shifted from where the last update put it, which would add up.
  vect3r position = panel->GetPosition();
  if (position.x != static_cast<float>(consoleoffset)) {
    position.x = static_cast<float>(consoleoffset);
    panel->SetPosition(position);
  }
}

void simmodel::OnInput(const SDL_Event& event, kcpstate&) {
  if (event.type == SDL_MOUSEMOTION) {
    consoleslide slide{consolestate, consoleoffset, consolewidth, mousetime};
    const bool show = ConsoleSlideOnMouse(slide, event.motion.x);
    consolestate = slide.state;
    if (auto* panel = dynamic_cast<kconsole*>(console); panel && show) panel->Show();
    return;
  }
  if (event.type == SDL_QUIT) {
    StopSimulation();
    RequestQuit();
  }
}

void simmodel::Notify(uint32_t message, kitem* container, void*) {
  kitem* to = container ? container : parent;
  if (!to) return;
  if (message == MsgAttached) to->Post(kSubscribeLists, this, nullptr);
  else if (message == MsgDetached) to->Post(kUnsubscribeLists, this, nullptr);
}

// ---- display sprites ---------------------------------------------------------------

void ReleaseDisplaySprites(std::vector<ksprite*>& set) {
  for (ksprite* sprite : set)
    if (sprite) sprite->Release();
  set.clear();
}

void CreateDisplaySprites(std::vector<ksprite*>& set, uint8_t count, ksprite* (*make)()) {
  ReleaseDisplaySprites(set);
  for (uint8_t i = 0; i < count; ++i) {
    ksprite* sprite = make ? make() : new ksprite();
    sprite->AddRef();
    set.push_back(sprite);
  }
}
