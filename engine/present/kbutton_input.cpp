// kbutton against the input state: picking and the SDL events it follows.
#include <SDL.h>

#include "kbutton.h"
#include "widgetinput.h"

namespace {
// SDL numbers the left mouse button 1.
constexpr uint8_t kLeftButton = 1;
}  // namespace

bool kbutton::HitTest(kpick& pick, bool requestfocus) {
    const vect3r point = PickPoint(pick);
    if (!PointInside(point)) return false;
    // A hit claims the pick at the button's depth, asking for focus only when requested.
    ClaimPick(*this, pick, point, GetPosition().z, requestfocus);
    return true;
}

void kbutton::OnInput(const SDL_Event& event, kcpstate& input) {
    if (!Reacts()) return;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            // Inside comes from the current pick and before from the previous one, so MouseMoved
            // sees the pointer entering and leaving.
            MouseMoved(HitTest(input.pick, false), HitTest(input.prevpick, false));
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == kLeftButton) LeftButtonDown(HitTest(input.pick, false));
            break;
        case SDL_MOUSEBUTTONUP:
            // Releases are taken wherever the pointer is.
            if (event.button.button == kLeftButton) LeftButtonUp();
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.scancode == SDL_SCANCODE_HOME) HomeKey();
            break;
        default:
            break;
    }
}
