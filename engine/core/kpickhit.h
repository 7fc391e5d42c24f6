#pragma once
// What every HitTest shares once it knows where the pick ray points: the
// ray's point, and the end of a hit (ask for the focus when requested, take
// the pick when the item is nearer than what it holds).

#include "kcpstate.h"

// The world point of the pick: the second column of its ray.
vect3r PickPoint(const kpick& pick);

// Records a hit of `item`, whose depth is `itemz`: with request focus the
// item posts MsgRequestFocus about itself; when 0 < point z - itemz < the
// pick's depth, the pick takes the item and that depth. Returns true.
bool TakeHit(kpick& pick, kitem* item, float itemz, bool requestfocus);
