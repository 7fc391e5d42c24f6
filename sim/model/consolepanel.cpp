/*
 * Runs the console panel's slide state machine, called once per update and on each mouse move, and
 * fits the field picture beside the panel. PictureQuad takes the panel's current offset, so the
 * picture follows the panel as it slides.
 */
#include "consolepanel.h"

#include <algorithm>

using namespace consolepanel;

bool StepConsoleSlide(consoleslide& slide, int32_t mousex, uint32_t now) {
  if (slide.state == Shown) {
    if (mousex <= slide.width + kStayMargin) slide.mousetime = now;
    else if (now - slide.mousetime > kStayMilliseconds) slide.state = SlidingOut;
  }
  if (slide.state == SlidingIn) {
    slide.offset += kSlideInStep;
    if (slide.offset >= 0) {
      slide.offset = 0;
      slide.state = Shown;
    }
  }
  if (slide.state == SlidingOut) {
    slide.offset -= kSlideOutStep;
    // The test is strictly below -width: with width 300 and steps of 20, the offset reaches -300
    // after 15 updates and is clamped on the 16th, and true is returned that one time.
    if (slide.offset < -slide.width) {
      slide.offset = -slide.width;
      slide.state = Hidden;
      return true;
    }
  }
  return false;
}

bool ConsoleSlideOnMouse(consoleslide& slide, int32_t mousex) {
  if (mousex <= kCallZone && slide.state == Hidden) {
    slide.state = SlidingIn;
    return true;
  }
  // While it slides out, the left edge calls it back as when hidden: the
  // mouse that stops there moves no more once the panel is gone.
  if (mousex <= std::max(kCallZone, slide.width + slide.offset) && slide.state == SlidingOut)
    slide.state = SlidingIn;
  return false;
}

picturequad PictureQuad(uint16_t windowwidth, uint16_t windowheight, int32_t paneloffset,
                        int32_t panelwidth, float picturewidth, float pictureheight) {
  picturequad quad;
  const float freewidth = static_cast<float>(windowwidth) - static_cast<float>(paneloffset + panelwidth);
  if (windowheight == 0 || picturewidth <= 0 || pictureheight <= 0 || freewidth <= 2) return quad;
  const float freeaspect = freewidth / windowheight;
  const float aspect = picturewidth / pictureheight;
  // When the free area is narrower in proportion than the picture, its width limits the quad;
  // otherwise the window height does. Either way 2 is taken off for the one-pixel margins.
  if (freeaspect < aspect) {
    quad.width = freewidth - 2;
    quad.height = quad.width / aspect;
  } else {
    quad.height = static_cast<float>(windowheight) - 2;
    quad.width = aspect * quad.height;
  }
  if (quad.width <= 0 || quad.height <= 0) return picturequad{};
  quad.x0 = static_cast<float>(paneloffset + panelwidth + 1);
  return quad;
}
