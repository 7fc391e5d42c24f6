// kbutton against the input state: picking and the SDL events it follows.
#include <SDL.h>

#include "kbutton.h"
#include "kpickhit.h"

namespace {
constexpr uint8_t kLeftButton = 1;
}  // namespace

bool kbutton::HitTest(kpick& pick, bool requestfocus) {
    if (!PointInside(PickPoint(pick))) return false;
    return TakeHit(pick, this, GetPosition().z, requestfocus);
}

void kbutton::OnInput(const SDL_Event& event, kcpstate& input) {
    if (!Reacts()) return;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            MouseMoved(HitTest(input.pick, false), HitTest(input.prevpick, false));
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == kLeftButton) LeftButtonDown(HitTest(input.pick, false));
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == kLeftButton) LeftButtonUp();
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.scancode == SDL_SCANCODE_HOME) HomeKey();
            break;
        default:
            break;
    }
}
