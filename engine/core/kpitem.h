#pragma once
// kpitem: the engine's moving item. It has a velocity and a size, physics
// bytes (flags, weight, rebound, friction) and two optional collision
// callbacks. Inside an active kmother it is moved every physics step with
// friction, collides with the items on the mother's collider list (a disc
// or a box, an elastic response weighted by the weights, and a layering
// rule in depth) and can be picked with the mouse. It keeps itself on the
// mother's lists by posting subscription words when it is attached,
// detached, read, or starts or stops moving.
//
// Records are binary whatever the text bit: a text form of these items is
// refused (nothing reads or writes one).

#include <cstdint>

#include "kcollision.h"
#include "kitem.h"
#include "rect2r.h"

class kpitem;

// Asked, as an operation of the item that owns it, whether a collision
// with `colliding` counts: gets both next positions and the test's result
// and returns the result to use.
using kcollisionfilter = uint8_t (*)(kpitem* owner, kitem* colliding, const vect3r& ownernext,
                                     const vect3r& collidingnext, uint8_t result);
// Told, as an operation of its owner, of a collision after the response.
using kcollisionhandler = void (*)(kpitem* owner, kitem* colliding, const vect3r& ownernext,
                                   const vect3r& collidingnext);

// Subscription words of the moving items (kmother's list bits).
namespace kpitemlists {
constexpr uint32_t AddMover = 0x0004;
constexpr uint32_t RemoveMover = 0x0008;
constexpr uint32_t AddSorted = 0x0400;
constexpr uint32_t RemoveSorted = 0x0800;
constexpr uint32_t AddCollider = 0x1000;
constexpr uint32_t RemoveCollider = 0x2000;
// The word that puts an item on (adding) or takes it off the lists it
// belongs to: colliders, movers and the depth-sorted list.
uint32_t Word(bool adding, bool collider, bool mover, bool sorted);
}  // namespace kpitemlists

class kpitem : public kitem {
public:
    static constexpr uint32_t kTypeCode = 1;
    // Stored record after the id: the four physics bytes, the relative
    // position and the motion.
    static constexpr int32_t kRecordSize = 4 + kVect3rRecordSize + rect2r::kRecordSize;

    rect2r motion;             // position: velocity per physics step; width, height: size
    uint8_t physflags = 0;     // kphys bits; as a whole value the shape
    uint8_t weight = kphys::Immovable;
    uint8_t rebound = 0;
    uint8_t friction = kphys::MaxFactor;  // velocity kept per step: 1 - friction / 127
    kcollisionfilter collisionfilter = nullptr;
    kcollisionhandler collisionhandler = nullptr;
    uint8_t syncflags = 0;     // as keventitem's: which position was set last
    vect3r relposition;
    vect3r absposition;

    static kitem* Create(uint32_t itemid);
    explicit kpitem(uint32_t itemid = 0) : kitem(itemid) {}
    // With a parent: syncs, takes itself off the parent's lists, forgets it.
    ~kpitem() override;

    bool IsStatic() const { return (physflags & kphys::Static) != 0; }
    bool IsMoving() const { return vect2r::Length(motion.position) != 0.0f; }
    // The collision shape with its corner at the given point.
    kshape ShapeAt(const vect3r& corner) const;
    // Whether a pick point lies in the item's box: absx <= x < absx + width,
    // likewise in y. Only pickable items can be hit.
    bool PickPointInside(const vect3r& point) const;

    // kioobject
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

    // kitem
    bool HitTest(kpick& pick, bool requestfocus) override;
    void CollideWith(kitem* other) override;
    void OfferCollision(kitem* other) override;
    void MoveStep() override;
    void SyncPosition() override;
    void SetPosition(const vect3r& position) override;
    void SetRelativePosition(const vect3r& position) override;
    vect3r GetPosition() const override { return absposition; }
    vect3r GetRelativePosition() const override { return relposition; }
    float Radius() const override;
    float RadiusFor(uint32_t query) const override;
    vect2r GetSize() const override;
    void SetSize(const vect2r& size) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;

    // True when the two items touch at their next positions, which become
    // the shapes' centres on contact.
    virtual uint8_t TestCollision(kpitem* other, vect3r& mynext, vect3r& othernext);
    // The response to a contact found by TestCollision.
    virtual void ResolveCollision(kpitem* other, const vect3r& mine, const vect3r& theirs);

protected:
    // The lists a kpitem belongs to: a static item at rest on none.
    uint32_t PlainListWord(bool adding) const;
    // Sync, post the detach word to the parent, forget the parent. Each
    // class's destructor calls it with its own word.
    void LeaveParent(uint32_t word);
    // Writes the four physics bytes in record order.
    void StorePhysics(kstream& stream) const;
    // Reads a whole record after the id: the four physics bytes, `before`
    // extra bytes, the relative position, the motion and `after` extra
    // bytes. The extras are copied out raw. Nothing changes unless the whole
    // record could be read.
    bool ReadRecord(kstream& stream, int32_t available, void* before, uint32_t beforesize,
                    void* after, uint32_t aftersize);
    void MarkChanged() { loadinformations |= kloadinfo::StoreAnyway; }
};
