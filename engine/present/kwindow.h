#pragma once
// The program's one desktop window and its OpenGL context. kcore creates the
// record while it reads its configuration, keeps it for the whole run and
// deletes it at shutdown.

#include <cstdint>

#include "kstring.h"
#include "rect2r.h"

struct SDL_Window;

class kwindow {
public:
    kstring title;
    // SDL window flags: 0 until created. The bit SDL_WINDOW_OPENGL (2) means
    // that a GL context exists; it is set only once one does.
    uint32_t sdlflags = 0;
    // Position on the desktop as SDL reports it; width and height: client size.
    rect2r rect;
    SDL_Window* sdlwindow = nullptr;
    void* glcontext = nullptr;  // SDL_GLContext, valid while the GL bit is set

    kwindow() = default;
    kwindow(const kwindow&) = delete;
    kwindow& operator=(const kwindow&) = delete;
    ~kwindow();

    // Replaces any window with a new centred one (OpenGL 1.3, double buffer,
    // 24-bit depth, vertical sync). A null title keeps the old one; an empty
    // title becomes "k". A width or height below 1 gives the desktop's size
    // (800 x 600 when even that cannot be read). Returns false with the
    // reason in `lasterror` when the window or its context cannot be made.
    bool Create(const char* newtitle, int width, int height);
    rect2r GetRect() const { return rect; }
    bool HasContext() const { return sdlwindow && (sdlflags & 2u) && glcontext; }

    // What the last failed Create could not do ("" after a success).
    kstring lasterror;

private:
    void Destroy();
};

// Whether GLEW has been initialised in this process (once, on the first
// context, and only marked on success).
bool GlewInitialised();

// The fixed-function state every draw of the CPU builds relies on: textures,
// alpha blending, and an alpha test that keeps fully transparent texels out
// of the colour and depth buffers. Does nothing without a current context.
void SetupGlState();

// Whether a GL context is current on this thread: drawing code skips its GL
// calls without one, so items can be drawn headless.
bool HasCurrentGlContext();
