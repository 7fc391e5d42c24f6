/*
 * Tests whether two item shapes touch and works out the response to a contact. ShapesTouch rejects
 * pairs by depth, static flag and shape code. It then compares disc distances or bounding boxes,
 * and on contact it returns both centres. ContactNormal takes those centres and gives either a
 * unit vector or an axis direction. ElasticNormalSpeed and LayerShift give the new speed along the
 * normal and the depth step.
 */
#include "kcollision.h"

#include <cmath>
#include <numbers>

namespace {

struct box {
    float x0, y0, x1, y1;
};

// The shape's bounding box and its centre. A disc's box is the square of
// its diameter around the centre of the item's box.
box BoundsOf(const kshape& s, vect3r& centre) {
    const float w = s.width;
    const float h = s.height;
    centre = {s.corner.x + w / 2, s.corner.y + h / 2, s.corner.z};
    // A disc takes its width for both sides and ignores its height. With corner (0,0), width 10
    // and height 20, the centre is (5,10) and the box runs from (0,5) to (10,15).
    if (s.physflags == kphys::Disc)
        return {centre.x - w / 2, centre.y - w / 2, centre.x + w / 2, centre.y + w / 2};
    return {s.corner.x, s.corner.y, s.corner.x + w, s.corner.y + h};
}

bool Apart(const box& a, const box& b) {
    // Only a strict gap separates two boxes, so boxes whose edges meet count as overlapping.
    return a.x0 > b.x1 || b.x0 > a.x1 || a.y0 > b.y1 || b.y0 > a.y1;
}

bool HasShape(const kshape& s) { return s.physflags == kphys::Disc || s.physflags == kphys::Box; }

// A disc whose centre lies outside both ranges of the box misses it when the
// nearest corner of the box is farther than the radius.
bool DiscReachesBox(const vect3r& centre, float radius, const box& b) {
    const bool outsidex = centre.x < b.x0 || centre.x > b.x1;
    const bool outsidey = centre.y < b.y0 || centre.y > b.y1;
    // The boxes already overlap here, so a centre inside either range of the box means the disc
    // reaches it along the other axis.
    if (!(outsidex && outsidey)) return true;
    const float cx = centre.x < b.x0 ? b.x0 : b.x1;
    const float cy = centre.y < b.y0 ? b.y0 : b.y1;
    return std::hypot(centre.x - cx, centre.y - cy) <= radius;
}

// Offset divided by the summed sizes; a zero sum leaves the offset as it is.
float Scaled(float offset, float sum) { return sum != 0.0f ? offset / sum : offset; }

}  // namespace

bool ShapesTouch(const kshape& a, const kshape& b, vect3r& pa, vect3r& pb) {
    // A depth difference of exactly 4 still passes.
    if (std::fabs(a.corner.z - b.corner.z) > 4.0f) return false;
    if ((a.physflags & kphys::Static) || (b.physflags & kphys::Static)) return false;
    if (!HasShape(a) || !HasShape(b)) return false;

    vect3r ca, cb;
    const box ba = BoundsOf(a, ca);
    const box bb = BoundsOf(b, cb);
    const bool adisc = a.physflags == kphys::Disc;
    const bool bdisc = b.physflags == kphys::Disc;
    if (adisc && bdisc) {
        const float reach = (static_cast<float>(a.width) + b.width) / 2;
        if (std::hypot(cb.x - ca.x, cb.y - ca.y) > reach) return false;
    } else if (Apart(ba, bb)) {
        return false;
    } else if (adisc != bdisc) {
        const bool touches = adisc ? DiscReachesBox(ca, a.width / 2.0f, bb)
                                   : DiscReachesBox(cb, b.width / 2.0f, ba);
        if (!touches) return false;
    }
    pa = ca;
    pb = cb;
    return true;
}

vect2r ContactNormal(const kshape& a, const kshape& b, const vect3r& pa, const vect3r& pb) {
    if (a.physflags == kphys::Disc && b.physflags == kphys::Disc) {
        const vect2r d(pb.x - pa.x, pb.y - pa.y);
        return vect2r::Divided(d, vect2r::Length(d));
    }
    // Scaling makes the offsets relative to the pair's extents. With widths 10+10, heights 2+2 and
    // offset (5,1), both scaled offsets are 0.25 and the angle is exactly pi/4.
    const float dx = Scaled(pb.x - pa.x, static_cast<float>(a.width) + b.width);
    const float dy = Scaled(pb.y - pa.y, static_cast<float>(a.height) + b.height);
    const double angle = std::atan2(dy, dx);
    constexpr double quarter = std::numbers::pi / 4;
    constexpr double half = std::numbers::pi / 2;
    // Checked first, so a tie at 45 degrees goes to the x axis, as in the example above, giving
    // {1,0}.
    if (std::fabs(angle) <= quarter) return {1, 0};
    if (std::fabs(angle - half) <= quarter) return {0, 1};
    if (std::fabs(angle + half) <= quarter) return {0, -1};
    return {-1, 0};
}

float ElasticNormalSpeed(uint8_t mine, uint8_t theirs, float u, float v) {
    if (theirs == kphys::Immovable) return v;
    const float total = static_cast<float>(mine) + theirs;
    if (total == 0.0f) return v;
    // With weights 1 and 3, u = 2 and v = 0, the result is (-2*2 + 0)/4 = -1.
    return ((static_cast<float>(mine) - theirs) * u + 2.0f * theirs * v) / total;
}

float LayerShift(float myz, float theirz, uint8_t myweight) {
    if (myweight == kphys::Immovable) return 0.0f;
    const float above = myz - theirz;
    // Exact comparisons: only gaps of exactly 2 or 4 move, by +1 or -1, toward 3. Any other gap
    // gives 0.
    if (above == 2.0f) return 1.0f;
    if (above == 4.0f) return -1.0f;
    return 0.0f;
}
