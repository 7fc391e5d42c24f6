// The GPU programs' field picture in a window: the Draw kernel writes the
// display sprite's GL pixel buffer, and saveBMP reads that buffer back.
#include <gtest/gtest.h>

#include <GL/glew.h>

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
    ASSERT_TRUE(WaitForSteps(10));
    Line("pause");
    ASSERT_TRUE(UpdateUntil([&] {
      const uint32_t before = model->stepsdone.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return model->stepsdone.load() == before;
    }));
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

}  // namespace
