// The GPU programs' simulation model: its start-up of the device, its module
// load and the main thread's device work (field picture, saveBMP, saveDUMP).
#include "gpusimmodel.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdlib>
#include <thread>

#include "commandwords.h"
#include "consolepanel.h"
#include "driveranswer.h"
#include "fieldrender.h"
#include "kcore.h"
#include "kernelnames.h"
#include "kcudasprite.h"
#include "kimage.h"
#include "kprintsink.h"
#include "ksprite.h"
#include "kwindow.h"
#include "updatelaunch.h"
#include "picturefiles.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// A fatal text waits at most this long for a console to print it.
constexpr auto kPrintWait = std::chrono::seconds(10);
// The last line of a fatal text: the program ends by itself, as a failed start.
constexpr const char* kProgramEnds = "The program will now end.";

// A picture not saved for want of one: no file failed, so nothing to name.
outputresult NothingSaved() { return outputresult{}; }

std::string ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return std::string(".");
  path[n] = '\0';
  std::string folder(path);
  const size_t cut = folder.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? std::string("/") : folder.substr(0, cut);
}

}  // namespace

gpusimmodel::gpusimmodel(uint32_t itemid) : simmodel(itemid), manager(std::make_unique<devicemanager>()) {
  measbufsize = kDefaultMeasBufSize;
  ndisplaysprites = 1;
}

gpusimmodel::~gpusimmodel() {
  // The run uses this object's device side: it ends first, then the device
  // manager unloads the module and destroys the context (which frees what is
  // still made in it).
  StopSimulation();
  if (RunPending()) StopSimulation();
  {
    // The sprites' buffer registrations belong to the device context.
    const contextpush push(*manager);
    ReleaseDisplaySprites(displaysprites);
    ReleasePendingCudaBuffers();
    measurebuf.Free();
  }
  manager.reset();
}

kjobcallback gpusimmodel::RunDriver() const { return RunGpuSimulation; }

std::string gpusimmodel::ModuleFile() {
  return ExecutableFolder() + "/device/bin/main_simulation_kernel_" + std::to_string(ORVANE_DIMS) + "D.ptx";
}

// CUDA starts once per model, on the main thread where the window's OpenGL
// context is current (the interoperable context needs it).
void gpusimmodel::PrepareRun() {
  if (manager->cudastarted) return;
  manager->cudastarted = 1;
  manager->InitDevices();
  manager->AllocateContexts();
  manager->CreateGlContext();
}

namespace {
ksprite* NewCudaSprite() { return new kcudasprite(); }
}  // namespace

// Main thread, GL context current: the old sprites' buffers are released
// here, their registrations with the device context pushed.
void gpusimmodel::MakeDisplaySprites() {
  drawnstep = 0;  // the new sprites show no step yet (steps count from 1)
  const contextpush push(*manager);
  CreateDisplaySprites(displaysprites, ndisplaysprites, NewCudaSprite);
  ReleasePendingCudaBuffers();
}

// ---- module load (driver thread) --------------------------------------------------

namespace {

// Posts a fatal text, waits until it is printed, lets the user read it and
// asks the main thread to end the program. `cause` names the file and what
// is wrong with it: it is shown on the console before the end is announced,
// and on standard error, which is what a script that ran the program sees.
void FatalStop(gpusimmodel& m, kstring text, const std::string& console, const std::string& cause,
               int milliseconds) {
  std::fprintf(stderr, "Orvane: %s\n", cause.c_str());
  text.Append(kstring(("\n" + console + "\n" + kProgramEnds).c_str()));
  m.PostStatus(text);
  const auto deadline = std::chrono::steady_clock::now() + kPrintWait;
  while (m.console && m.PendingStatusCount() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollInterval);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  m.fatalquit.store(1);
}

// The kernel's own name within its mangled one ("_Z10DrawPVNormPK7simgridPji": DrawPVNorm).
std::string KernelName(const char* mangled) {
  const std::string text(mangled);
  size_t at = 2;
  size_t length = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') length = length * 10 + (text[at++] - '0');
  if (text.compare(0, 2, "_Z") != 0 || length == 0 || at + length > text.size()) return text;
  return text.substr(at, length);
}

}  // namespace

bool gpusimmodel::LoadGpuProgram() {
  // After a failed first load the program is already stopping.
  if (programloaded) return programready != 0;
  programloaded = 1;
  const std::string& path = modulefile;
  module = &manager->GetModule(kstring("simulation"));
  if (FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    const std::string why = std::strerror(errno);
    FatalStop(*this, kstring("\nSource Code was not found."), "Cannot read the kernel module (" + why + ") :\n" + path,
              "cannot read the kernel module " + path + " : " + why, 2000);
    return false;
  }
  if (!module->Load(kstring(path.c_str())) || module->state != gpumodule::kLoaded) {
    const std::string answer = DriverAnswer(module->loadresult);
    FatalStop(*this, kstring("Something failed when loading CUDA main program"),
              "The driver refused the kernel module (" + answer + ") :\n" + path,
              "the driver refused the kernel module " + path + " : " + answer, 2000);
    return false;
  }
  kstring loaded("CUDA binary code loaded successfully.");
  measurefunctions = LoadMeasureKernels(*module);
  const char* names[kKernelCount] = {kernelname::kRunIterationHfromE, kernelname::kRunIterationEfromH};
  for (int i = 0; i < 7; ++i) names[kFirstDraw + i] = kernelname::kDraw[i];
  std::string missing;
  for (int i = 0; i < kKernelCount; ++i) {
    uint8_t found = 0;
    kernels[i] = module->GetFunction(kstring(names[i]), &found);
    if (found && kernels[i]) continue;
    missing += (missing.empty() ? "" : ", ") + KernelName(names[i]) + " (" + names[i] + ")";
  }
  if (!missing.empty()) {
    loaded.Append(kstring("\nAt least one kernel not found."));
    FatalStop(*this, loaded, "Missing kernel " + missing + " in :\n" + path,
              "the kernel module " + path + " lacks the kernel " + missing, 5000);
    return false;
  }
  int32_t major = 0, minor = 0;
  kstring name;
  uint64_t memory = 0;
  manager->ReportDevice(&major, &minor, &name, &memory);
  kstring arch;
  arch.Format("\n(arch %ld.%ld, %ld MB VRAM)", 500, static_cast<long>(major), static_cast<long>(minor),
              static_cast<long>(memory / 1048576u));
  loaded.Append(kstring("\nRunning on\n")).Append(name).Append(arch);
  PostStatus(loaded);
  cuCtxSetCacheConfig(CU_FUNC_CACHE_PREFER_L1);
  programready = 1;
  return true;
}

void gpusimmodel::Update() {
  simmodel::Update();
  if (fatalquit.load() && !quitrequested) {
    quitrequested = 1;
    if (quithook) quithook(quituserdata);
    else if (enginecore) enginecore->Quit();
  }
}

// ---- pictures and dumps (main thread) ---------------------------------------------

bool gpusimmodel::RenderPlaneInto(uint8_t mode, int32_t z, CUdeviceptr target) {
  if (mode < 1 || mode > 7 || !target || !device.record) return false;
  CUfunction kernel = kernels[kFirstDraw + mode - 1];
  if (!kernel || LaunchDraw(kernel, device, target, z) != CUDA_SUCCESS) return false;
  return cuCtxSynchronize() == CUDA_SUCCESS;
}

bool gpusimmodel::RenderPlaneOnDevice(uint8_t mode, int32_t z, uint32_t* pixels) {
  if (!pixels || !RenderPlaneInto(mode, z, planepixels)) return false;
  const size_t bytes = static_cast<size_t>(grid.nnodesx) * static_cast<size_t>(grid.nnodesy) * sizeof(uint32_t);
  return cuMemcpyDtoH(pixels, planepixels, bytes) == CUDA_SUCCESS;
}

bool gpusimmodel::RefreshDisplayPicture() {
  if (displaysprites.empty() || !displaysprites[0]) return false;
  ksprite& sprite = *displaysprites[0];
  if (!sprite.image || sprite.image->width != grid.nnodesx || sprite.image->height != grid.nnodesy) return false;
  const contextpush push(*manager);
  if (!push) return false;
  const int32_t plane = grid.viewplane;
  // A quantity outside the table draws nothing: the previous pixels stay.
  auto* cuda = dynamic_cast<kcudasprite*>(&sprite);
  const CUdeviceptr target = cuda ? cuda->MappedPointer() : 0;
  if (target) {
    // Straight into the sprite's pixel buffer, given back to GL before the
    // next draw copies it into the texture.
    const bool drawn = RenderPlaneInto(drawmode, plane, target);
    cuda->Unmap();
    if (!drawn) return false;
    cuda->SetRefresh(1);
  } else {
    // No mappable buffer (no GL context, or its registration failed): the
    // picture goes through the host pixels.
    kimage* image = sprite.PixelImage();
    if (!image || !RenderPlaneOnDevice(drawmode, plane, image->pixels)) return false;
    sprite.SetDirty(1);
    // The host pixels are the newest picture now: a buffer drawn before is
    // not read back over them.
    if (cuda) cuda->SetRefresh(0);
  }
  drawnmode = drawmode;
  drawnplane = plane;
  drawnstep = stepsdone.load();
  lastdrawnstep.store(drawnstep);
  return true;
}

void gpusimmodel::Draw(uint8_t) {
  if (!running.load() || !graphics) return;
  if (displaysprites.empty() || !displaysprites[0]) return;
  ksprite& sprite = *displaysprites[0];
  std::lock_guard<std::mutex> lock(drawlock);
  if (!running.load()) return;
  if (lastdrawnstep.load() < stepsdone.load() || drawmode != drawnmode || grid.viewplane != drawnplane) {
    RefreshDisplayPicture();
    lastdrawnstep.store(stepsdone.load());  // also when nothing could be drawn: no retry each frame
  }
  picturequad quad;
  if (!ShownPictureQuad(sprite, quad)) return;
  const vect3r corner{quad.x0, 1, 1};
  const vect2r across(quad.width, 0), up(0, quad.height);
  // A sprite's draw may replace its buffer, whose registration needs the context.
  const contextpush push(*manager);
  sprite.DrawAt(nullptr, corner, &across, &up, nullptr, nullptr);
  if (materialgraph.load() && overlay) overlay->DrawAt(nullptr, corner, &across, &up, nullptr, nullptr);
}

outputresult gpusimmodel::SavePicture(const kstring& name) {
  if (displaysprites.empty() || !displaysprites[0]) return NothingSaved();
  ksprite& sprite = *displaysprites[0];
  {
    std::lock_guard<std::mutex> lock(drawlock);
    if (!running.load()) return NothingSaved();
    // The current picture of the chosen quantity and plane, never an older one.
    if (drawnstep != stepsdone.load() || drawmode != drawnmode || grid.viewplane != drawnplane)
      if (!RefreshDisplayPicture()) return NothingSaved();
    // A picture drawn into the pixel buffer is read back into the host pixels.
    // When that read fails the host pixels still hold an older picture,
    // which is not saved in its place.
    if (auto* cuda = dynamic_cast<kcudasprite*>(&sprite)) {
      const contextpush push(*manager);
      cuda->DownloadTexture(1);
      if (cuda->CudaImage() && cuda->CudaImage()->buffernewer) return NothingSaved();
    }
  }
  // The top row already shows the highest y, as on screen and in the maps.
  kimage* picture = sprite.PixelImage();
  if (!picture) return NothingSaved();
  return WritePictureFile(*picture, name, OutputRules(), true);
}

outputresult gpusimmodel::DumpFields(const kstring& name) {
  if (name.length == 0) return NothingSaved();
  // Into a FIFO, the dump is made here and sent by a thread of its own.
  return WriteWholeOutput(name, OutputRules(), [this](FILE* file) {
    std::lock_guard<std::mutex> lock(drawlock);
    // The run may have ended since the command looked: no grid to read then.
    if (!running.load() || !device.record) return false;
    const contextpush push(*manager);
    if (!push) return false;
    const size_t floats = static_cast<size_t>(grid.nnodesx) * static_cast<size_t>(grid.nnodesy) * 3;
    std::vector<float> plane(floats);
    bool written = std::fwrite(&grid.time, sizeof(float), 1, file) == 1;
    for (int side = 0; side < 2 && written; ++side) {
      const CUdeviceptr block = side == 0 ? device.efield : device.hfield;
      for (int32_t z = 0; z < grid.nnodesz && written; ++z)
        written = cuMemcpyDtoH(plane.data(), block + floats * sizeof(float) * static_cast<size_t>(z),
                               floats * sizeof(float)) == CUDA_SUCCESS &&
                  std::fwrite(plane.data(), sizeof(float), floats, file) == floats;
    }
    return written;
  }, true);
}

// ---- commands ----------------------------------------------------------------------

uint16_t gpusimmodel::Command(kprintsink* out, const kstring* words, uint16_t index, uint16_t count) {
  if (words && index < count && commandwords::Is(words[index], "measbufsize")) {
    // A size that is missing, or a word that reads as no number or as one
    // past the capacity's range, changes nothing and says so: the reply of
    // a set size would claim the buffer was changed.
    const char* what = "set the measurement buffer";
    if (static_cast<uint32_t>(index) + 1 >= count) {
      commandwords::ReplyMissing(out, what, "its size");
      return count;
    }
    const kstring& arg = words[index + 1];
    int64_t value = 0;
    if (!commandwords::ReadInteger(arg, value) || value > INT32_MAX) {
      commandwords::ReplyNotANumber(out, what, "number of values up to 2147483647", arg);
      return commandwords::Next(index, 1);
    }
    measbufsize = value < 0 ? kDefaultMeasBufSize : static_cast<int32_t>(value);
    kstring reply;
    reply.Format("Maximum allowed buffer size for measurement is now %ld MB.\n", 100,
                 static_cast<long>(static_cast<int64_t>(measbufsize) * 4 / 1048576));
    commandwords::Reply(out, reply);
    return commandwords::Next(index, 1);
  }
  return simmodel::Command(out, words, index, count);
}
