#include "kwindow.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ktexture.h"

namespace {
bool glewinitialised = false;

kstring Reason(const char* what, const char* detail)
{
    char text[512];
    std::snprintf(text, sizeof text, "%s: %s", what, detail ? detail : "");
    return kstring(text);
}

// SDL quietly falls back to its offscreen driver when no display can be
// opened (a wrong DISPLAY, a server that dropped the connection while it was
// being set up): its windows are never shown, so the program would run on
// with nothing on the screen. That driver serves only when asked for
// (SDL_VIDEODRIVER).
bool UnaskedOffscreenDriver()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") != 0)
        return false;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !asked || !std::strstr(asked, "offscreen");
}
}

bool GlewInitialised() { return glewinitialised; }

bool HasCurrentGlContext() { return SDL_GL_GetCurrentContext() != nullptr; }

kwindow::~kwindow() { Destroy(); }

void kwindow::Destroy()
{
    if (glcontext)
        EndPendingTextures();  // while the context still has its window
    if (sdlwindow) {
        SDL_DestroyWindow(sdlwindow);
        sdlwindow = nullptr;
    }
    if (glcontext) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glcontext));
        glcontext = nullptr;
    }
    sdlflags &= ~static_cast<uint32_t>(SDL_WINDOW_OPENGL);
}

bool kwindow::Create(const char* newtitle, int width, int height)
{
    Destroy();
    lasterror = "";
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

    if (newtitle)
        title = newtitle;
    if (title.empty())
        title = "k";

    if (width < 1 || height < 1) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
            width = mode.w;
            height = mode.h;
        } else {
            width = 800;
            height = 600;
        }
    }
    rect.width = static_cast<uint16_t>(width);
    rect.height = static_cast<uint16_t>(height);

    // The GL bit is only claimed once a context exists: kcore swaps buffers
    // and the drawing code calls GL only when it is set.
    sdlflags = SDL_WINDOW_SHOWN;
    if (UnaskedOffscreenDriver()) {
        char detail[300];
        const char* display = std::getenv("DISPLAY");
        std::snprintf(detail, sizeof detail, "no display could be opened (DISPLAY=%s)",
                      display ? display : "");
        lasterror = Reason("Unable to create the window", detail);
        return false;
    }
    sdlwindow = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!sdlwindow) {
        lasterror = Reason("Unable to create the window", SDL_GetError());
        return false;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdlwindow, &x, &y);
    rect.position.x = static_cast<float>(x);
    rect.position.y = static_cast<float>(y);

    glcontext = SDL_GL_CreateContext(sdlwindow);
    if (!glcontext) {
        lasterror = Reason("Unable to create the OpenGL context", SDL_GetError());
        return false;
    }
    sdlflags |= SDL_WINDOW_OPENGL;
    SDL_GL_SetSwapInterval(1);
    if (!glewinitialised) {
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        // GLX-less contexts (Wayland, some software drivers) report
        // GLEW_ERROR_NO_GLX_DISPLAY although every entry point loaded.
        if (result == GLEW_OK
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
            || result == GLEW_ERROR_NO_GLX_DISPLAY
#endif
        )
            glewinitialised = true;
        else
            lasterror = Reason("Unable to initialise GLEW",
                               reinterpret_cast<const char*>(glewGetErrorString(result)));
    }
    // Pictures can become textures from now on.
    InstallTextureHooks();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return lasterror.empty();
}

void SetupGlState()
{
    if (!HasCurrentGlContext())
        return;
    glEnable(GL_TEXTURE_2D);
    if (glActiveTexture)
        glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glAlphaFunc(GL_GREATER, 0.0f);
    glEnable(GL_ALPHA_TEST);
}
