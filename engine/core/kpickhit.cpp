/*
 * The pick point is column 1 of the ray. TakeHit keeps only a hit in front of the point that is
 * nearer than the current one.
 */
#include "kpickhit.h"

vect3r PickPoint(const kpick& pick) {
    return {pick.ray.At(0, 1), pick.ray.At(1, 1), pick.ray.At(2, 1)};
}

bool TakeHit(kpick& pick, kitem* item, float itemz, bool requestfocus) {
    if (requestfocus) item->Post(MsgRequestFocus, item, nullptr);
    const float depth = PickPoint(pick).z - itemz;
    if (depth > 0.0f && depth < pick.depth) {
        pick.item = item;
        pick.depth = depth;
    }
    return true;
}
