#pragma once
// A real window with a current OpenGL context for drawing tests, and reading
// back what was drawn. Display tests run through tests/support/with-display
// (a private Xvfb with Mesa's software GL when there is no display), so the
// window must open: a failure here fails the test, it never skips.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "kpixel.h"
#include "kwindow.h"

// SDL's video subsystem for the lifetime of the object.
struct sdlvideo {
    bool ok = false;
    sdlvideo() { ok = SDL_Init(SDL_INIT_VIDEO) == 0; }
    ~sdlvideo() { SDL_Quit(); }
    sdlvideo(const sdlvideo&) = delete;
    sdlvideo& operator=(const sdlvideo&) = delete;
};

// One RGBA pixel as read back from the colour buffer.
struct rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const rgba&) const = default;
};

// A pixel in the engine's packed form (R in the low byte), as the pictures
// the tests make hold them.
inline uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return MakePixel(r, g, b, a); }
inline uint32_t Pixel(const rgba& c) { return MakePixel(c.r, c.g, c.b, c.a); }

inline std::ostream& operator<<(std::ostream& out, const rgba& p)
{
    return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// Whether two pixels agree within `tolerance` on every channel
// (blending rounds differently between GL implementations).
inline bool Near(const rgba& a, const rgba& b, int tolerance = 1)
{
    auto close = [tolerance](uint8_t x, uint8_t y) { return x > y ? x - y <= tolerance : y - x <= tolerance; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

// Reads the back buffer (call before swapping). Rows come bottom-up as GL
// gives them: pixel (x, y) has y counted from the bottom of the window.
inline std::vector<rgba> ReadPixels(int x, int y, int w, int h)
{
    std::vector<rgba> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

inline rgba ReadPixel(int x, int y) { return ReadPixels(x, y, 1, 1)[0]; }

// A test with a window of kWidth x kHeight (or the size a derived fixture
// gives), its context current, the fixed-function state set, the viewport
// covering the window and the window cleared to black.
class glwindowtest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    glwindowtest() = default;
    glwindowtest(int width, int height) : windowwidth(width), windowheight(height) {}

    void SetUp() override
    {
        ASSERT_TRUE(video.ok) << "SDL video: " << SDL_GetError();
        window.Create("orvane display test", windowwidth, windowheight);
        ASSERT_TRUE(window.HasContext()) << window.lasterror.c_str();
        SetupGlState();
        glViewport(0, 0, windowwidth, windowheight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    const int windowwidth = kWidth;
    const int windowheight = kHeight;
    sdlvideo video;
    kwindow window;
};
