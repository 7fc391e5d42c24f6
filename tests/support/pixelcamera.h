#pragma once
// The root camera's set-up for drawing tests: one world unit per window
// pixel, y upward, the eye at z = 150 looking down -z with the near plane
// at depth 0.
#include <gtest/gtest.h>

#include "glwindow.h"
#include "kcamera.h"
#include "kmatrix.h"
#include "kshader.h"
#include "kwindow.h"

inline void PixelCamera(kcamera& camera, kwindow& window)
{
    const rect2r size = window.GetRect();
    camera.window = &window;
    ASSERT_TRUE(kmatrix::MakeOrtho(camera.projection, &camera.inverseprojection, 0.0f, size.width, 0.0f,
                                   size.height, 0.0f, 300.0f));
    float eye[3] = {0.0f, 0.0f, -150.0f}, back[3] = {0.0f, 0.0f, 150.0f};
    ASSERT_TRUE(kmatrix::MakeTranslation(camera.view, kmatrix::FromColumn(eye, 3, 1)));
    ASSERT_TRUE(kmatrix::MakeTranslation(camera.inverseview, kmatrix::FromColumn(back, 3, 1)));
    camera.UpdateProducts();
}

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
