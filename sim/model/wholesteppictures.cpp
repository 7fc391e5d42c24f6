// Whole-step pictures: the field picture is rendered by the run driver
// between two steps, while no worker writes the planes, and handed to the
// main thread as a finished copy (simmodel.h tells the protocol).
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "fieldrender.h"
#include "flushtozero.h"
#include "kcore.h"
#include "kimage.h"
#include "simmodel.h"
#include "slabschedule.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Rendering may take at most this share of the driver's time: after a
// picture that took t, the next unhurried one waits for 9 t of stepping.
constexpr int kStepTimePerRenderTime = 9;

// One band of picture rows, rendered by one worker.
struct pictureband {
  const simmodeldata* model;
  kimage view;  // the band's rows of the whole picture
  uint8_t mode;
  int32_t plane;
  int32_t firsty;
};

void RenderBand(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
  const flushtozeroscope flush;
  auto* band = static_cast<pictureband*>(data);
  DrawPlane(band->mode, band->view.height, *band->model, band->plane, band->view, 0, band->firsty,
            band->view.width);
}

// Renders plane `plane` of the model's grid into `pixels` (nnodesx x
// nnodesy), in bands over the worker pool when it runs, else on this thread.
void RenderPlane(simmodel& m, uint8_t mode, int32_t plane, std::vector<uint32_t>& pixels) {
  const simgrid& g = m.grid;
  const int32_t width = g.nnodesx, height = g.nnodesy;
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
  const int32_t workers = m.workerpool.IsRunning() ? std::max(1, m.workerpool.WorkerCount()) : 1;
  const int32_t bands = std::min(workers, height);
  bool queued = true;
  for (int32_t b = 0; b < bands; ++b) {
    // Band b covers picture rows r0 .. r1 - 1, which show y = height - r1 .. height - 1 - r0.
    const int32_t r0 = static_cast<int32_t>(static_cast<int64_t>(height) * b / bands);
    const int32_t r1 = static_cast<int32_t>(static_cast<int64_t>(height) * (b + 1) / bands);
    pictureband band{&m, kimage{}, mode, plane, height - r1};
    band.view.width = static_cast<uint16_t>(width);
    band.view.height = static_cast<uint16_t>(r1 - r0);
    band.view.pixels = pixels.data() + static_cast<size_t>(r0) * static_cast<size_t>(width);
    if (bands == 1 || !queued || !m.workerpool.AddJob(RenderBand, new pictureband(band), true)) {
      queued = false;  // the pool takes no more: the rest on this thread
      RenderBand(&band, nullptr, nullptr);
    }
  }
  if (bands > 1) WaitWorkers(m.workerpool);
}

bool SamePlaneSize(const kimage& target, const simgrid& g) {
  return target.pixels != nullptr && target.width == g.nnodesx && target.height == g.nnodesy;
}

}  // namespace

void simmodel::RequestPicture() {
  std::lock_guard<std::mutex> lock(picturelock);
  if (!acceptpictures) return;
  picturewanted = true;
  wantedmode = drawmode;
  wantedplane = grid.viewplane;
}

bool simmodel::CollectPicture(kimage& target) {
  std::lock_guard<std::mutex> lock(picturelock);
  if (!picturenew || !SamePlaneSize(target, grid) || picture.size() != ImagePixelCount(target)) return false;
  std::copy(picture.begin(), picture.end(), target.pixels);
  picturenew = false;
  // A picture of another quantity or plane than the one now chosen is shown
  // until the next one, which is asked for at once.
  lastdrawnstep.store(picturemode == drawmode && pictureplane == grid.viewplane ? picturestep : 0);
  return true;
}

bool simmodel::AwaitPicture(kimage& target) {
  {
    std::unique_lock<std::mutex> lock(picturelock);
    if (!acceptpictures) return false;
    picturewanted = true;
    pictureurgent = true;
    wantedmode = drawmode;
    wantedplane = grid.viewplane;
    const uint64_t before = picturecount;
    picturedone.wait(lock, [&] { return picturecount != before || !acceptpictures; });
    if (picturecount == before) return false;
  }
  return CollectPicture(target);
}

void simmodel::ReservePictureBuffers() {
  // Only a model drawn in a window asks for pictures.
  if (!enginecore || !enginecore->window || !PlanePicturesFit(grid)) return;
  const size_t pixels = static_cast<size_t>(grid.nnodesx) * static_cast<size_t>(grid.nnodesy);
  std::lock_guard<std::mutex> lock(picturelock);
  picture.reserve(pixels);
  rendered.reserve(pixels);
}

void simmodel::OpenPictureRequests() {
  std::lock_guard<std::mutex> lock(picturelock);
  acceptpictures = true;
  picturewanted = pictureurgent = picturenew = false;
  picturecount = 0;
  nextpicture = clock_type::time_point{};
}

void simmodel::ClosePictureRequests() {
  std::lock_guard<std::mutex> lock(picturelock);
  acceptpictures = false;
  picturewanted = pictureurgent = picturenew = false;
  picture.clear();
  picture.shrink_to_fit();
  rendered.clear();
  rendered.shrink_to_fit();
  picturedone.notify_all();
}

void simmodel::ServePictureRequest(bool paused) {
  uint8_t mode;
  int32_t plane;
  {
    std::lock_guard<std::mutex> lock(picturelock);
    if (!picturewanted || !PlanePicturesFit(grid)) return;
    if (!pictureurgent && !paused && clock_type::now() < nextpicture) return;
    mode = wantedmode;
    plane = std::clamp(wantedplane, 0, grid.nnodesz - 1);
  }
  const auto start = clock_type::now();
  RenderPlane(*this, mode, plane, rendered);
  const auto end = clock_type::now();
  nextpicture = end + kStepTimePerRenderTime * (end - start);
  std::lock_guard<std::mutex> lock(picturelock);
  std::swap(picture, rendered);
  picturestep = stepsdone.load();
  picturemode = mode;
  pictureplane = plane;
  picturenew = true;
  picturewanted = pictureurgent = false;
  ++picturecount;
  picturedone.notify_all();
}
