#pragma once
// The root camera's set-up for drawing tests: the programs' pixel camera
// (MakePixelCamera).
#include <gtest/gtest.h>

#include "glwindow.h"
#include "kcamera.h"
#include "kmatrix.h"
#include "kshader.h"
#include "kwindow.h"

inline void PixelCamera(kcamera& camera, kwindow& window) { ASSERT_TRUE(MakePixelCamera(camera, window)); }

// A window test with the pixel camera current and no shader chosen.
class pixelcamerawindowtest : public glwindowtest {
protected:
    using glwindowtest::glwindowtest;

    void SetUp() override
    {
        glwindowtest::SetUp();
        if (HasFatalFailure())
            return;
        PixelCamera(camera, window);
        camera.MakeCurrent();
    }
    void TearDown() override
    {
        kcamera::ClearCurrent();
        ClearCurrentShader();
    }
    kcamera camera;
};

// A window test drawing through the pixel camera with the default shader.
class pixelcameratest : public pixelcamerawindowtest {
protected:
    using pixelcamerawindowtest::pixelcamerawindowtest;

    void SetUp() override
    {
        pixelcamerawindowtest::SetUp();
        if (HasFatalFailure())
            return;
        DefaultTextureShader().MakeCurrent();  // loads the current camera
    }
};
