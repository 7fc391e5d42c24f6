#pragma once
// The simulation model's screen layout: the console panel that slides in
// and out at the window's left edge, and the quad of the field picture to
// its right. Plain arithmetic, applied to the console and the sprites by
// the model.
#include <cstdint>

// Console panel states.
namespace consolepanel {
constexpr int32_t Shown = 0;
constexpr int32_t Hidden = 1;
constexpr int32_t SlidingIn = 2;
constexpr int32_t SlidingOut = 3;

constexpr int32_t kStayMargin = 40;      // pixels right of the panel that keep it shown
constexpr uint32_t kStayMilliseconds = 800;
constexpr int32_t kSlideInStep = 40;     // pixels per update
constexpr int32_t kSlideOutStep = 20;
constexpr int32_t kCallZone = 150;       // mouse x that calls a hidden panel back
}  // namespace consolepanel

// The slide of the panel: its state, its horizontal offset (0 shown,
// -width hidden), its width and when the mouse was last seen near it.
struct consoleslide {
  int32_t state = consolepanel::Shown;
  int32_t offset = 0;
  int32_t width = 0;
  uint32_t mousetime = 0;
};

// One update of the slide with the mouse at x at tick `now` (milliseconds).
// True when the panel has just slid out completely and must be hidden.
bool StepConsoleSlide(consoleslide& slide, int32_t mousex, uint32_t now);

// Mouse motion to x. True when the hidden panel must be shown again (it then
// slides in): the mouse came within kCallZone of the window's left edge. A
// panel sliding out slides back in for that, or for the mouse over its
// visible part.
bool ConsoleSlideOnMouse(consoleslide& slide, int32_t mousex);

// Where the field picture is drawn: corners (x0, 1), (x0 + width, 1),
// (x0 + width, height + 1), (x0, height + 1). Empty (0 by 0) when the window
// or the picture has no size or no room is left beside the panel.
struct picturequad {
  float x0 = 0;
  float width = 0;
  float height = 0;
};

// The largest quad of the picture's aspect that fits right of the panel, one
// pixel in from the window's edges.
picturequad PictureQuad(uint16_t windowwidth, uint16_t windowheight, int32_t paneloffset,
                        int32_t panelwidth, float picturewidth, float pictureheight);
