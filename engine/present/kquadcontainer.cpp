/*
 * Frames one child item with GUI skin cells and answers picks over it. The cells come from the
 * engine skin's set unless SetQuadSet gave another, the skin index picks the cell in each group,
 * and the kskinpieces helpers turn the child's position, size, padding and offset into the frame's
 * corner, pieces and outer size. HitTest uses the outer size stored by the last ComputeOuterSize
 * or OuterSize call.
 */
#include "kquadcontainer.h"

#include "kcore.h"
#include "kguiquadimg.h"
#include "kskinpieces.h"
#include "widgetinput.h"

namespace {

// The quad set of the engine's GUI skin, or null without one.
kquadset* SkinQuadSet() {
    // Without the engine core or a quad-image skin there is no set, and no frame is drawn.
    if (!enginecore) return nullptr;
    auto* skin = dynamic_cast<kGUIquadimg*>(enginecore->guiskin);
    return skin ? skin->quadset : nullptr;
}

}  // namespace

kitem* kquadcontainer::Create(uint32_t itemid) { return new kquadcontainer(itemid); }

kquadcontainer::kquadcontainer(uint32_t itemid) : keventitem(itemid), quadset(SkinQuadSet()) {
    loadinformations = kloadinfo::NeverStored;
    // Watching lets ForgetItem clear the child when it is destroyed.
    Watch();
}

kquadcontainer::~kquadcontainer() {
    Unwatch();
    if (OwnsQuadSet()) delete quadset;
    quadset = nullptr;
    // The keventitem part tells the parent when the panel held the focus.
}

bool kquadcontainer::OwnsQuadSet() const { return ownsquadset; }

void kquadcontainer::ForgetItem(const kitem* item) {
    if (item == child) child = nullptr;
}

rect2r kquadcontainer::Cell(uint8_t group) const {
    if (!quadset || skinindex >= kSkinKinds || group >= 4 || !quadset->groups[group]) return rect2r();
    return quadset->groups[group][skinindex];
}

// ---- settings ---------------------------------------------------------------

void kquadcontainer::SetPadding(int16_t vertical, int16_t horizontal, const vect2r* newoffset) {
    vpadding = vertical;
    hpadding = horizontal;
    // A null offset resets any earlier shift to (0, 0) rather than keeping it.
    offset = newoffset ? *newoffset : vect2r(0, 0);
}

void kquadcontainer::SetChild(kitem* item, int16_t vertical, int16_t horizontal, const vect2r* newoffset) {
    child = item;
    SetPadding(vertical, horizontal, newoffset);
}

void kquadcontainer::SetQuadSet(kquadset* set) {
    kquadset* next = set ? set : SkinQuadSet();
    // Giving the current set again returns here, so an owned set is not freed while still in use.
    if (next == quadset) return;
    // A set the panel owned is freed when another replaces it.
    if (OwnsQuadSet()) delete quadset;
    quadset = next;
    // Passing the skin's own set explicitly does not make the panel its owner.
    ownsquadset = set && set != SkinQuadSet();
}

void kquadcontainer::SetOffset(float x, float y) { offset = vect2r(x, y); }

bool kquadcontainer::SetTransitionCallback(int16_t from, int16_t to, kquadcallback callback, void* userdata) {
    return transitions.Set(from, to, callback, userdata);
}

void kquadcontainer::RemoveTransitionCallback(int16_t from, int16_t to) {
    SetTransitionCallback(from, to, nullptr, nullptr);
}

void kquadcontainer::SetSkinIndex(uint16_t index) {
    // The callback may destroy the panel (its owner closing it on a change
    // of look): then there is no index left to set.
    const kitemalive panel(this);
    transitions.Run(this, static_cast<int16_t>(skinindex), static_cast<int16_t>(index));
    // The index changes only after the callback, so the callback still sees the old skin index on
    // the panel.
    if (panel) skinindex = index;
}

void kquadcontainer::SetMode(int16_t value) { mode = value; }

// ---- geometry -----------------------------------------------------------------

vect3r kquadcontainer::FrameAround(const vect3r& childposition) const {
    // Example: child at (100, 50), hpadding 4, vpadding 2, corner cell 8 x 6, no offset: the
    // frame's outer corner is (88, 42).
    const rect2r corner = Cell(kskingroup::Corner);
    return FrameCorner(childposition, hpadding, vpadding, corner.width, corner.height, offset);
}

vect3r kquadcontainer::FramePosition() { return child ? FrameAround(child->GetPosition()) : vect3r{}; }

vect3r kquadcontainer::FrameRelativePosition() {
    return child ? FrameAround(child->GetRelativePosition()) : vect3r{};
}

vect2r kquadcontainer::ComputeOuterSize() {
    if (!child) {
        outersize = vect2r(0, 0);
    } else {
        const rect2r corner = Cell(kskingroup::Corner);
        // Kept in outersize for HitTest. With the numbers above and a 40 x 20 child this is 64 x
        // 36; an offset.x of 15 passes the 12 of border and padding by 3, giving width 67.
        outersize = FrameOuterSize(child->GetSize(), hpadding, vpadding, corner.width, corner.height, offset);
    }
    return outersize;
}

vect2r kquadcontainer::OuterSize() {
    ComputeOuterSize();
    return outersize;
}

// ---- drawing and picking ---------------------------------------------------------

void kquadcontainer::Draw(uint8_t pass) {
    if (!child || !(pass & 1)) return;
    // An index naming no cell draws no frame; the child is drawn all the same.
    ksprite* skin = quadset ? quadset->skin : nullptr;
    if (skin && skinindex < kSkinKinds) {
        const rect2r corner = Cell(kskingroup::Corner);
        const vect2r size = child->GetSize();
        // The inner area is the child's size plus padding on both sides, so a 40-wide child with
        // hpadding 4 gets a 48-wide centre.
        const kskinpieces pieces = FramePieces(FramePosition(), corner.width, corner.height,
                                               InnerExtent(size.x, hpadding), InnerExtent(size.y, vpadding));
        for (const kskinpiece& piece : pieces) {
            const rect2r cell = Cell(piece.group);
            skin->DrawAt(&cell, piece.corner, &piece.edge1, &piece.edge2, nullptr, nullptr);
        }
    }
    child->Draw(pass);
}

bool kquadcontainer::HitTest(kpick& pick, bool requestfocus) {
    if (!child) return false;
    const vect3r p = PickPoint(pick);
    const vect3r c = child->GetPosition();
    // The box starts at the child's position, not the frame corner, and its far edges are
    // excluded.
    if (!(c.x <= p.x && p.x < c.x + outersize.x && c.y <= p.y && p.y < c.y + outersize.y)) return false;
    ClaimPick(*this, pick, p, c.z, requestfocus);
    return true;
}
