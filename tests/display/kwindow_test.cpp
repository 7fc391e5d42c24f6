// kwindow against a real X server: caption, size, centring, the desktop
// size for a missing size, replacement by a second Create, the GL state,
// and windows that cannot be made.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "glwindow.h"
#include "kwindow.h"

namespace {

SDL_DisplayMode Desktop()
{
    SDL_DisplayMode mode{};
    SDL_GetDesktopDisplayMode(0, &mode);
    return mode;
}

class kwindowtest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(video.ok) << SDL_GetError(); }
    sdlvideo video;
};

}  // namespace

TEST_F(kwindowtest, CaptionFollowsTheTitleRules)
{
    struct row {
        const char* before;  // title set by a first Create (null: fresh record)
        const char* title;
        const char* caption;
    };
    const row rows[] = {
        {nullptr, nullptr, "k"},
        {nullptr, "", "k"},
        {nullptr, "Orvane 3D", "Orvane 3D"},
        {"first", nullptr, "first"},  // a null title keeps the old one
        {"first", "second", "second"},
    };
    for (const row& r : rows) {
        kwindow window;
        if (r.before)
            window.Create(r.before, 40, 30);
        window.Create(r.title, 40, 30);
        ASSERT_NE(window.sdlwindow, nullptr) << window.lasterror.c_str();
        EXPECT_STREQ(SDL_GetWindowTitle(window.sdlwindow), r.caption);
        EXPECT_STREQ(window.title.c_str(), r.caption);
    }
}

TEST_F(kwindowtest, GivenSizeIsCentredAndReported)
{
    kwindow window;
    window.Create("sized", 320, 200);
    ASSERT_TRUE(window.HasContext()) << window.lasterror.c_str();
    EXPECT_STREQ(window.lasterror.c_str(), "");
    EXPECT_EQ(window.sdlflags, static_cast<uint32_t>(SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN));

    const rect2r rect = window.GetRect();
    EXPECT_EQ(rect.width, 320);
    EXPECT_EQ(rect.height, 200);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(window.sdlwindow, &w, &h);
    SDL_GetWindowPosition(window.sdlwindow, &x, &y);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(rect.position.x, static_cast<float>(x));
    EXPECT_EQ(rect.position.y, static_cast<float>(y));
    const SDL_DisplayMode desktop = Desktop();
    EXPECT_EQ(x, (desktop.w - 320) / 2);
    EXPECT_EQ(y, (desktop.h - 200) / 2);
}

TEST_F(kwindowtest, MissingSizeGivesTheDesktopSize)
{
    const SDL_DisplayMode desktop = Desktop();
    ASSERT_GT(desktop.w, 0);
    const int sizes[][2] = {{0, 0}, {0, 300}, {300, 0}, {-5, 300}, {300, -1}};
    for (const auto& size : sizes) {
        kwindow window;
        window.Create("desktop", size[0], size[1]);
        ASSERT_NE(window.sdlwindow, nullptr) << window.lasterror.c_str();
        EXPECT_EQ(window.GetRect().width, desktop.w) << size[0] << " x " << size[1];
        EXPECT_EQ(window.GetRect().height, desktop.h) << size[0] << " x " << size[1];
    }
}

TEST_F(kwindowtest, SecondCreateReplacesTheWindowAndKeepsGlew)
{
    kwindow window;
    window.Create("one", 50, 40);
    ASSERT_TRUE(window.HasContext()) << window.lasterror.c_str();
    ASSERT_TRUE(GlewInitialised());
    const Uint32 firstid = SDL_GetWindowID(window.sdlwindow);

    window.Create("two", 60, 30);
    ASSERT_TRUE(window.HasContext()) << window.lasterror.c_str();
    EXPECT_EQ(SDL_GetWindowFromID(firstid), nullptr);
    EXPECT_NE(SDL_GetWindowID(window.sdlwindow), firstid);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), window.glcontext);
    EXPECT_EQ(window.GetRect().width, 60);
    EXPECT_TRUE(GlewInitialised());
    // GL calls through GLEW still work on the new context.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(glwindowtest, SetupGlStateGivesTheFixedFunctionState)
{
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    SetupGlState();

    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    GLint value = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &value);
    EXPECT_EQ(value, GL_GREATER);
    GLfloat ref = -1;
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_EQ(ref, 0.0f);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_PROJECTION);
    for (GLenum matrix : {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX}) {
        GLfloat m[16];
        glGetFloatv(matrix, m);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << matrix << " element " << i;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The dummy video driver has no OpenGL: the window cannot be made. The
// program must go on without GL: no GL bit, a reason, no GL calls.
TEST(kwindowfailure, WindowWithoutOpenGlFailsCleanly)
{
    // SDL offers its dummy driver only when asked for by the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const int started = SDL_Init(SDL_INIT_VIDEO);
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(started, 0) << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
    {
        kwindow window;
        window.Create("no gl", 100, 80);
        EXPECT_FALSE(window.HasContext());
        EXPECT_EQ(window.sdlflags & SDL_WINDOW_OPENGL, 0u);
        EXPECT_EQ(window.glcontext, nullptr);
        EXPECT_NE(std::string(window.lasterror.c_str()), "");
        EXPECT_FALSE(HasCurrentGlContext());
        SetupGlState();  // must not call GL without a context
        window.Create("again", 0, 0);
        EXPECT_FALSE(window.HasContext());
    }
    SDL_Quit();
}

// Without SDL's video subsystem the desktop mode cannot be read: a missing
// size falls back to 800 x 600.
TEST(kwindowfailure, UnreadableDesktopFallsBackTo800x600)
{
    ASSERT_EQ(SDL_Init(0), 0);
    {
        kwindow window;
        window.Create("fallback", 0, 0);
        EXPECT_EQ(window.GetRect().width, 800);
        EXPECT_EQ(window.GetRect().height, 600);
    }
    SDL_Quit();
}
