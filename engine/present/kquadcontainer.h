#pragma once
// kquadcontainer: the engine's panel frame. It draws a border of GUI skin
// cells around one child item, with padding between the child and the
// border, and then draws the child. The look of the border is one of the
// ten widget kinds of a quad set (the skin index); owners can register a
// callback for each change of the skin index from one value to another.
//
// The child is neither owned nor referenced: the panel watches for its
// destruction and forgets it then, so it never draws or asks a dead item. The quad set is the GUI skin's unless
// another was given, which the panel then owns.

#include <cstdint>

#include "keventitem.h"
#include "kitemwatch.h"
#include "kquadtransitions.h"
#include "rect2r.h"

struct kquadset;

class kquadcontainer : public keventitem, public kitemwatcher {
public:
    static constexpr uint32_t kTypeCode = 20;

    kquadtransitions transitions;
    vect2r offset;               // shift of the frame relative to the child
    int16_t vpadding = 0;        // above and below the child
    int16_t hpadding = 0;        // left and right of the child
    kitem* child = nullptr;      // framed item; not owned, no reference
    kquadset* quadset = nullptr; // the GUI skin's set, or an owned one
    vect2r outersize;            // as last computed
    int16_t mode = 0;            // kept; nothing reads it
    uint16_t skinindex = 0;      // widget kind of the frame's cells

    static kitem* Create(uint32_t itemid);
    explicit kquadcontainer(uint32_t itemid = 0);
    ~kquadcontainer() override;

    // kitem
    void Draw(uint8_t pass) override;
    bool HitTest(kpick& pick, bool requestfocus) override;

    virtual void SetPadding(int16_t vertical, int16_t horizontal, const vect2r* newoffset);
    virtual void SetChild(kitem* item, int16_t vertical, int16_t horizontal, const vect2r* newoffset);
    virtual vect3r FramePosition();
    virtual vect3r FrameRelativePosition();
    // Null selects the GUI skin's set; another set is owned from then on. A
    // replaced set that the panel owned is freed.
    virtual void SetQuadSet(kquadset* set);
    virtual void SetOffset(float x, float y);
    // False when a new callback does not fit (the list is full): it is not
    // registered.
    virtual bool SetTransitionCallback(int16_t from, int16_t to, kquadcallback callback, void* userdata);
    virtual void RemoveTransitionCallback(int16_t from, int16_t to);
    // Runs the callback registered for (current, index), then takes index.
    virtual void SetSkinIndex(uint16_t index);
    virtual void SetMode(int16_t value);
    virtual vect2r OuterSize();
    virtual vect2r ComputeOuterSize();

    // The cell of the current skin index in a group; (0, 0, 0, 0) for an
    // index outside the cell arrays or a set without cells.
    rect2r Cell(uint8_t group) const;

    // kitemwatcher: a destroyed child is forgotten.
    void ForgetItem(const kitem* item) override;

    bool OwnsQuadSet() const;

private:
    // Kept apart from the set itself: the GUI skin may be gone by the time
    // the panel is destroyed, and its set must never be freed here.
    bool ownsquadset = false;
    vect3r FrameAround(const vect3r& childposition) const;
};
