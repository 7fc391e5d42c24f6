/*
 * Implements a physical box item: an absolute position plus a motion rectangle holding velocity,
 * width and height. It joins its container's collider and mover lists through words posted on
 * attach, detach, read and collision, and leaves them on rest. Each tick, CollideWith tests next
 * positions, can be vetoed by a filter, and resolves either by layering in z or by an elastic
 * impulse along the contact normal. MoveStep then advances the item and applies friction. Records
 * hold the four physics bytes, the relative position and the motion.
 */
#include "kpitem.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "finitevalues.h"
#include "keventitem.h"
#include "widgetinput.h"
#include "kstream.h"

// Each requested list gets its add or remove bit. For example, Word(true, true, true, false) is
// AddCollider | AddMover.
uint32_t kpitemlists::Word(bool adding, bool collider, bool mover, bool sorted) {
    uint32_t word = 0;
    if (collider) word |= adding ? AddCollider : RemoveCollider;
    if (mover) word |= adding ? AddMover : RemoveMover;
    if (sorted) word |= adding ? AddSorted : RemoveSorted;
    return word;
}

kitem* kpitem::Create(uint32_t itemid) { return new kpitem(itemid); }

// After Close has nulled parent, nothing is posted.
kpitem::~kpitem() { LeaveParent(PlainListWord(false)); }

void kpitem::LeaveParent(uint32_t word) {
    if (!parent) return;
    SyncPosition();
    // A zero word, for a static item at rest, posts nothing, but the parent is still dropped.
    if (word) parent->Post(word, this, nullptr);
    parent = nullptr;
}

// A static item at rest is on no list. A static moving item is a mover only. A non-static item is
// both collider and mover, even when still.
uint32_t kpitem::PlainListWord(bool adding) const {
    if (IsStatic() && !IsMoving()) return 0;
    return kpitemlists::Word(adding, !IsStatic(), true, false);
}

kshape kpitem::ShapeAt(const vect3r& corner) const {
    return kshape{corner, motion.width, motion.height, physflags};
}

bool kpitem::PickPointInside(const vect3r& point) const {
    if (!(physflags & kphys::Pickable)) return false;
    // The box is half-open: with x 10 and width 4, 10 through 13.999 hit and 14 does not.
    return absposition.x <= point.x && point.x < absposition.x + motion.width &&
           absposition.y <= point.y && point.y < absposition.y + motion.height;
}

bool kpitem::HitTest(kpick& pick, bool requestfocus) {
    const vect3r point = PickPoint(pick);
    if (!PickPointInside(point)) return false;
    ClaimPick(*this, pick, point, absposition.z, requestfocus);
    return true;
}

// ---- positions and sizes ------------------------------------------------

void kpitem::SyncPosition() { SyncItemPositions(parent, syncflags, relposition, absposition); }

void kpitem::SetPosition(const vect3r& position) {
    absposition = position;
    // Marks the absolute position as the one to keep. MsgMoved (3) makes the mother re-sort a
    // sorted mover.
    syncflags = keventitem::kAbsoluteSetLast;
    Post(MsgMoved, this, nullptr);
}

void kpitem::SetRelativePosition(const vect3r& position) {
    relposition = position;
    syncflags = keventitem::kRelativeSetLast;
    // The relative position is set as the one to keep, so the absolute one is recomputed before
    // the move is posted.
    SyncPosition();
    Post(MsgMoved, this, nullptr);
}

float kpitem::Radius() const {
    const float w = motion.width;
    const float h = motion.height;
    // The full diagonal, not half of it: a 3 by 4 item gives 5.
    return std::sqrt(w * w + h * h);
}

float kpitem::RadiusFor(uint32_t) const { return kpitem::Radius(); }

vect2r kpitem::GetSize() const { return vect2r(motion.width, motion.height); }

namespace {
// Rounded to the nearest whole size, kept inside the u16 range.
uint16_t RoundedSize(float v) {
    const float r = std::floor(v + 0.5f);
    // The negated test sends NaN to 0 as well as negatives. Examples: 2.5 becomes 3, -1 becomes 0,
    // and 70000 becomes 65535.
    if (!(r > 0.0f)) return 0;
    return r >= 65535.0f ? 65535 : static_cast<uint16_t>(r);
}
}  // namespace

void kpitem::SetSize(const vect2r& size) {
    motion.width = RoundedSize(size.x);
    motion.height = RoundedSize(size.y);
}

// ---- lists ----------------------------------------------------------------

void kpitem::Notify(uint32_t message, kitem* container, void*) {
    uint32_t word = 0;
    // On attach, the absolute position is kept and the plain list word goes to the new container.
    // On detach, positions are synced first and the remove word goes to the old one.
    if (message == MsgAttached) {
        syncflags = keventitem::kAbsoluteSetLast;
        word = PlainListWord(true);
    } else if (message == MsgDetached) {
        SyncPosition();
        word = PlainListWord(false);
    }
    if (word && container) container->Post(word, this, nullptr);
}

// ---- physics ----------------------------------------------------------------

void kpitem::OfferCollision(kitem* other) {
    // A static item never starts a test. The other item runs CollideWith with this one as its
    // partner.
    if (IsStatic() || other == this || other == nullptr) return;
    other->CollideWith(this);
}

void kpitem::CollideWith(kitem* item) {
    // Only moving items collide; anything else on a collider list is ignored.
    auto* other = dynamic_cast<kpitem*>(item);
    if (other == nullptr || other == this) return;
    // Both boxes are tested at their next positions: absolute position plus velocity, with z
    // unchanged.
    vect3r mine{absposition.x + motion.position.x, absposition.y + motion.position.y, absposition.z};
    vect3r theirs{other->absposition.x + other->motion.position.x,
                  other->absposition.y + other->motion.position.y, other->absposition.z};
    uint8_t result = TestCollision(other, mine, theirs);
    // The other item's filter sees the result and may change it. A zero result skips both the
    // resolution and the handler.
    if (other->collisionfilter) result = other->collisionfilter(other, this, theirs, mine, result);
    if (!result) return;
    ResolveCollision(other, mine, theirs);
    if (other->collisionhandler) other->collisionhandler(other, this, theirs, mine);
}

uint8_t kpitem::TestCollision(kpitem* other, vect3r& mynext, vect3r& othernext) {
    return ShapesTouch(ShapeAt(mynext), other->ShapeAt(othernext), mynext, othernext) ? 1 : 0;
}

void kpitem::ResolveCollision(kpitem* other, const vect3r& mine, const vect3r& theirs) {
    const float dz = std::fabs(mine.z - theirs.z);
    // A depth gap of 2 to 4 counts as layering. The shifts come from each item's weight, and only
    // items with a non-zero shift are marked moved.
    if (dz >= 2.0f && dz <= 4.0f) {
        // Layering: the pair settles 3 apart in depth and nothing else moves.
        const float myshift = LayerShift(mine.z, theirs.z, weight);
        const float theirshift = LayerShift(theirs.z, mine.z, other->weight);
        for (auto [item, shift] : {std::pair{static_cast<kpitem*>(this), myshift}, std::pair{other, theirshift}}) {
            if (shift == 0.0f) continue;
            item->absposition.z += shift;
            item->syncflags = keventitem::kAbsoluteSetLast;
            item->Post(MsgMoved, item, nullptr);
            MarkChanged();
        }
        return;
    }

    const vect2r n = ContactNormal(ShapeAt(mine), other->ShapeAt(theirs), mine, theirs);
    vect2r& v1 = motion.position;
    vect2r& v2 = other->motion.position;
    const float u1 = v1.x * n.x + v1.y * n.y;
    const float u2 = v2.x * n.x + v2.y * n.y;
    // Stillness is taken before velocities change, so an item at rest is put back on the mover
    // list once it is pushed.
    const bool wasstill1 = !IsMoving();
    const bool wasstill2 = !other->IsMoving();
    if (weight != kphys::Immovable) {
        MarkChanged();
        if (wasstill1) Post(kpitemlists::AddMover, this, nullptr);
        // Each side's normal speed gets the other side's rebound as a push, with opposite signs,
        // so the pair is driven apart.
        const float d1 = ElasticNormalSpeed(weight, other->weight, u1, u2) -
                         other->rebound * kphys::ReboundPush / kphys::MaxFactor;
        v1 = v1 + n * (d1 - u1);
    }
    if (other->weight != kphys::Immovable) {
        MarkChanged();
        other->MarkChanged();  // its stored motion changed too
        if (wasstill2) other->Post(kpitemlists::AddMover, other, nullptr);
        const float d2 = ElasticNormalSpeed(other->weight, weight, u2, u1) +
                         rebound * kphys::ReboundPush / kphys::MaxFactor;
        v2 = v2 + n * (d2 - u2);
    }
}

void kpitem::MoveStep() {
    absposition.x += motion.position.x;
    absposition.y += motion.position.y;
    syncflags = keventitem::kAbsoluteSetLast;
    // Velocity shrinks by friction / MaxFactor of itself each step; friction equal to MaxFactor
    // stops the item at once.
    motion.position = motion.position * (1.0f - friction / static_cast<float>(kphys::MaxFactor));
    // Below RestSpeed the velocity is zeroed and the item leaves the mover list, so it costs
    // nothing until pushed.
    if (vect2r::Length(motion.position) < kphys::RestSpeed) {
        motion.position = vect2r(0, 0);
        Post(kpitemlists::RemoveMover, this, nullptr);
    }
}

// ---- records ----------------------------------------------------------------

void kpitem::StorePhysics(kstream& stream) const {
    // The order must match ReadRecord, which takes these back as bytes 0 to 3.
    stream.WriteLE(physflags);
    stream.WriteLE(weight);
    stream.WriteLE(friction);
    stream.WriteLE(rebound);
}

int32_t kpitem::Store(kstream& stream, uint8_t flags) const {
    if (!IsStored(flags)) return 0;
    stream.WriteLE(id);
    StorePhysics(stream);
    Vect3rStore(kstoreflags::Binary, stream, relposition);
    motion.Store(stream, kstoreflags::Binary);
    // The returned size counts the 4-byte id on top of the record.
    return 4 + kRecordSize;
}

bool kpitem::ReadRecord(kstream& stream, int32_t available, void* before, uint32_t beforesize,
                        void* after, uint32_t aftersize) {
    const uint32_t size = kRecordSize + beforesize + aftersize;
    // A negative bound means unbounded.
    if (available >= 0 && static_cast<uint32_t>(available) < size) return false;
    // The whole record is read first, and the reals are checked before any field is set, so a
    // rejected record leaves the item unchanged.
    std::vector<uint8_t> record(size);
    if (stream.Read(record.data(), 1, size) != size) return false;
    const uint8_t* at = record.data();
    float reals[5];  // position x, y, z and velocity x, y
    // The layout is 4 physics bytes, then the before block, the relative position
    // (kVect3rRecordSize), the velocity and size (rect2r::kRecordSize), and the after block.
    std::memcpy(reals, at + 4 + beforesize, 3 * 4);
    std::memcpy(reals + 3, at + 4 + beforesize + kVect3rRecordSize, 2 * 4);
    if (!AllFinite({reals[0], reals[1], reals[2], reals[3], reals[4]})) return false;
    physflags = at[0];
    weight = at[1];
    friction = at[2];
    rebound = at[3];
    at += 4;
    if (beforesize) std::memcpy(before, at, beforesize);
    at += beforesize;
    std::memcpy(&relposition.x, at, 4);
    std::memcpy(&relposition.y, at + 4, 4);
    std::memcpy(&relposition.z, at + 8, 4);
    at += kVect3rRecordSize;
    std::memcpy(&motion.position.x, at, 4);
    std::memcpy(&motion.position.y, at + 4, 4);
    std::memcpy(&motion.width, at + 8, 2);
    std::memcpy(&motion.height, at + 10, 2);
    at += rect2r::kRecordSize;
    if (aftersize) std::memcpy(after, at, aftersize);
    // After a read, the relative position is the one kept, so the absolute position follows the
    // container on the next sync.
    syncflags = keventitem::kRelativeSetLast;
    return true;
}

int32_t kpitem::Read(kstream& stream, int32_t available, uint8_t) {
    if (!ReadRecord(stream, available, nullptr, 0, nullptr, 0)) return -1;
    // Unlike PlainListWord, a non-static still item joins colliders only, and no sorted bit is
    // ever set here.
    const uint32_t word = kpitemlists::Word(true, !IsStatic(), IsMoving(), false);
    if (word) Post(word, this, nullptr);
    // The id is read by the caller and is not counted here.
    return kRecordSize;
}
