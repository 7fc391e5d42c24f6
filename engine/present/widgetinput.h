#pragma once
// What the widgets share of the input state: the point of a pick ray, the
// claim of a pick when a widget is hit, and the held modifier keys.
#include "kcpstate.h"
#include "ktextbox.h"

// The world point the pick ray passes through.
vect3r PickPoint(const kpick& pick);

// A widget at depth z was hit at the point: asks for the focus when
// requested, and takes the pick when it is nearer than what it holds.
void ClaimPick(kitem& item, kpick& pick, const vect3r& point, float z, bool requestfocus);

// Shift, Ctrl and the left mouse button as the input state holds them.
kkeystate HeldKeys(const kcpstate& input);
