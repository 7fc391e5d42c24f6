/*
 * Pick handling and held-key reading that widgets share: a hit takes the pick only at a positive
 * depth below the one already held, so the nearest widget wins, and left and right modifiers count
 * alike.
 */
#include "widgetinput.h"

vect3r PickPoint(const kpick& pick)
{
    return vect3r{pick.ray.At(0, 1), pick.ray.At(1, 1), pick.ray.At(2, 1)};
}

void ClaimPick(kitem& item, kpick& pick, const vect3r& point, float z, bool requestfocus)
{
    if (requestfocus)
        item.Post(MsgRequestFocus, &item, nullptr);
    const float depth = point.z - z;
    if (depth > 0 && depth < pick.depth) {
        pick.item = &item;
        pick.depth = depth;
    }
}

kkeystate HeldKeys(const kcpstate& input)
{
    kkeystate keys;
    if (input.keyboard) {
        keys.shift = input.keyboard[SDL_SCANCODE_LSHIFT] || input.keyboard[SDL_SCANCODE_RSHIFT];
        keys.ctrl = input.keyboard[SDL_SCANCODE_LCTRL] || input.keyboard[SDL_SCANCODE_RCTRL];
    }
    keys.leftbutton = (input.mousebuttons & 1) != 0;
    return keys;
}
