#pragma once
// Display tests of the GPU builds' drawing: a window with its GL context
// current, a pixel camera (one world unit per window pixel, y upward) and a
// fresh stand-in driver with a context current on the test thread. The
// fixture ends with the driver context destroyed and checks that nothing
// the driver made is left alive.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>

#include "cudadriver.h"
#include "glwindow.h"
#include "pixelcamera.h"
#include "standincontrol.h"

class gpudisplaytest : public pixelcamerawindowtest {
protected:
    void SetUp() override
    {
        pixelcamerawindowtest::SetUp();
        if (HasFatalFailure())
            return;
        standin::Reset();
        ASSERT_EQ(cuInit(0), CUDA_SUCCESS);
        ASSERT_EQ(cuGLCtxCreate(&context, CU_CTX_MAP_HOST, 0), CUDA_SUCCESS);  // current on this thread
    }
    void TearDown() override
    {
        if (context) {
            EXPECT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);
            EXPECT_EQ(standin::LiveGraphicsResources(), 0u);
        }
        pixelcamerawindowtest::TearDown();
        standin::Reset();
    }

    CUcontext context = nullptr;
};
