// The GPU programs' field picture in a window: the Draw kernel writes the
// display sprite's GL pixel buffer, and saveBMP reads that buffer back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "gpusimmodel.h"
#include "kcudasprite.h"
#include "modelrun.h"
#include "pixelcamera.h"
#include "standincontrol.h"

namespace {

std::string Module() { return std::string(ORVANE_PTX_DIR) + "/main_simulation_kernel_3D.ptx"; }

// A GPU model run on the test thread, where the window's GL context is
// current: the device context it makes shares buffers with it.
struct windowrun : modelrun {
  windowrun()
      : modelrun([] {
          standin::Reset();
          auto* m = new gpusimmodel();
          m->modulefile = Module();
          m->vectorvariant = vectorcolours::clamped;
          return m;
        }) {}
  gpusimmodel& gpu() { return *static_cast<gpusimmodel*>(model); }
  kcudasprite* Display() {
    return gpu().displaysprites.empty() ? nullptr : dynamic_cast<kcudasprite*>(gpu().displaysprites[0]);
  }
  // Starts a long run of a pulse in a box and pauses it a few steps in.
  void StartPaused() {
    Write("box.txt", BoxDescription(10, 100000,
                                    "make wave 1;0;0 0;1;0 3e11 1e11\nput wave 2;1;0 0;5;0 0;0;3\n"));
    Line("start box.txt");
    PauseAfter(10);
  }
  // Pauses once `steps` steps are done and waits until the driver rests.
  void PauseAfter(uint32_t steps) {
    ASSERT_TRUE(WaitForSteps(steps));
    Line("pause");
    ASSERT_TRUE(UpdateUntilPaused());
  }
};

using gpupicturetest = pixelcamerawindowtest;

TEST_F(gpupicturetest, SaveBmpReadsTheDrawnBufferAndFailsWhenItCannot) {
  windowrun run;
  ASSERT_NO_FATAL_FAILURE(run.StartPaused());
  run.model->Draw(0);  // the kernel draws into the mapped pixel buffer
  kcudasprite* sprite = run.Display();
  ASSERT_NE(sprite, nullptr);
  ASSERT_NE(sprite->CudaImage()->buffer, 0u);
  ASSERT_EQ(sprite->CudaImage()->buffernewer, 1);

  run.Clear();
  run.Line("saveBMP read");
  EXPECT_EQ(run.Replies(), (std::vector<std::string>{"E graph has been saved to simulation_read.bmp"}));
  EXPECT_TRUE(run.Exists("simulation_read.bmp"));

  // A new picture in the buffer that cannot be read back: the host pixels
  // still hold the previous one, which must not be saved as the current.
  run.gpu().drawmode = 5;
  run.model->Draw(0);
  ASSERT_EQ(sprite->CudaImage()->buffernewer, 1);
  const GLuint buffer = sprite->CudaImage()->buffer;
  glDeleteBuffers(1, &buffer);
  run.Clear();
  run.Line("saveBMP lost");
  EXPECT_EQ(run.Replies(), (std::vector<std::string>{"Unable to save E graph to simulation_lost.bmp"}));
  EXPECT_FALSE(run.Exists("simulation_lost.bmp"));
  while (glGetError() != GL_NO_ERROR) {
  }

  run.Line("stop");
  ASSERT_TRUE(run.UpdateUntilIdle());
}

// When the pixel buffer cannot be mapped the picture is drawn through the
// host pixels; saveBMP then saves those, not the buffer's older picture.
TEST_F(gpupicturetest, SaveBmpThroughTheHostPixelsWhenTheBufferCannotBeMapped) {
  windowrun run;
  ASSERT_NO_FATAL_FAILURE(run.StartPaused());
  run.model->Draw(0);
  kcudasprite* sprite = run.Display();
  ASSERT_NE(sprite, nullptr);
  {
    // The buffer's picture, marked so that it is known wherever it is saved.
    const contextpush push(*run.gpu().manager);
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(sprite->MappedPointer()));
    ASSERT_NE(out, nullptr);
    std::fill(out, out + 100, 0x12345678u);
    sprite->Unmap();
  }

  run.Line("resume");
  ASSERT_NO_FATAL_FAILURE(run.PauseAfter(run.model->stepsdone.load() + 5));
  standin::InjectFailure("cuGraphicsMapResources", 0, CUDA_ERROR_UNKNOWN);
  run.Clear();
  run.Line("saveBMP late");
  EXPECT_EQ(run.Replies(), (std::vector<std::string>{"E graph has been saved to simulation_late.bmp"}));
  ASSERT_NE(sprite->PixelImage(), nullptr);
  EXPECT_NE(sprite->PixelImage()->pixels[0], 0x12345678u);
  run.model->lastdrawnstep.store(0);  // a new picture of the same step, through the buffer
  run.Line("saveBMP fresh");
  EXPECT_EQ(run.Read("simulation_late.bmp"), run.Read("simulation_fresh.bmp"));

  run.Line("stop");
  ASSERT_TRUE(run.UpdateUntilIdle());
}

}  // namespace
