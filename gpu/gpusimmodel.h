#pragma once
// The simulation model of the GPU programs: the same item, commands, status
// texts and outputs as the CPU programs' model, with the half steps, the
// measurements and the pictures computed by the kernels of the device module.
//
// Threads and locks. The driver thread (RunGpuSimulation) holds drawlock for
// every whole step, from the E-side measurement launches to the flush of the
// measurement entries, and around the release of the device grid. The main
// thread takes drawlock for the field picture, saveBMP and saveDUMP and looks
// at `running` again under it, so it never reads device fields while a step
// changes them and never uses a released grid. Both threads push the same
// context for their device work and pop it before leaving the lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cudadriver.h"
#include "devicegrid.h"
#include "devicemanager.h"
#include "gpumeasure.h"
#include "simmodel.h"

class gpusimmodel : public simmodel {
public:
  // The update and draw kernels, in this order.
  static constexpr int kHfromE = 0;
  static constexpr int kEfromH = 1;
  static constexpr int kFirstDraw = 2;  // draw mode m uses kernels[kFirstDraw + m - 1]
  static constexpr int kKernelCount = 9;

  static constexpr int32_t kDefaultMeasBufSize = 0x1000000;

  explicit gpusimmodel(uint32_t itemid = kItemId);
  ~gpusimmodel() override;

  uint16_t Command(kprintsink* console, const kstring* words, uint16_t index, uint16_t count) override;
  void Draw(uint8_t pass) override;
  void Update() override;
  outputresult DumpFields(const kstring& name) override;
  outputresult SavePicture(const kstring& name) override;
  void PrepareRun() override;
  kjobcallback RunDriver() const override;
  // kcudasprites: the draw kernel writes the field picture straight into
  // the sprite's GL pixel buffer.
  void MakeDisplaySprites() override;

  // Loads the module and looks the kernels up, once per model (driver
  // thread, context pushed). False when the program must stop: the fatal
  // text has been posted and the quit requested.
  bool LoadGpuProgram();

  // The module file of this build's dimensionality, beside the executable.
  static std::string ModuleFile();

  std::string modulefile = ModuleFile();  // tests point it elsewhere
  std::unique_ptr<devicemanager> manager;
  gpumodule* module = nullptr;
  CUfunction kernels[kKernelCount] = {};
  uint8_t programloaded = 0;
  uint8_t programready = 0;  // the load succeeded

  // The running grid's device side (driver thread, and the main thread under drawlock).
  devicegrid device;
  measurekernels measurefunctions;
  std::vector<gpumeasure> gpumeasures;
  measurebuffer measurebuf;
  CUdeviceptr planepixels = 0;  // one plane of pixels: image measurements, and the display without a GL buffer
  CUfunction checkkernel = nullptr;  // the field check, looked up for each run
  CUdeviceptr finiteflag = 0;        // its answer: one int32, not 0 when a field is infinite or NaN

  // Set by the driver after a fatal start-up failure: the main thread quits
  // the program at its next update.
  std::atomic<uint8_t> fatalquit{0};

  // Renders plane z in draw mode `mode` into `pixels` (nnodesx x nnodesy,
  // top row the highest y) through the device; drawlock held and context
  // pushed by the caller. False when nothing was drawn.
  bool RenderPlaneOnDevice(uint8_t mode, int32_t z, uint32_t* pixels);
  // Renders plane z in draw mode `mode` into the device pixels `target`
  // and waits for it (context pushed by the caller).
  bool RenderPlaneInto(uint8_t mode, int32_t z, CUdeviceptr target);

private:
  // The main thread's picture of the viewed plane (drawlock held).
  bool RefreshDisplayPicture();
  // What the sprite's picture shows: quantity, plane and step. A draw that
  // failed leaves them as they were, so saveBMP never takes an older
  // picture for the current one.
  uint8_t drawnmode = 0;
  int32_t drawnplane = -1;
  uint32_t drawnstep = 0;
};

// The run driver of the GPU programs: a job of the driver pool; data is a
// runticket whose model is a gpusimmodel.
void RunGpuSimulation(void* data, std::atomic<uint8_t>* poolflags, std::atomic<uint8_t>* workerflags);
