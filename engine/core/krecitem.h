#pragma once
// krecitem: the engine's container item. A kitem with a position that holds
// an ordered array of child items and the ids of loaded children that were
// destroyed. It forwards drawing, picking, collisions and updates to its
// children, answers the tree messages about children, keeps its children's
// absolute positions in step with its own, and stores and reads itself with
// its children. kcore and kmother derive from it.
//
// The container holds one reference per child. Deleting a container detaches
// every child first (clears its parent) and then releases it, so a child
// whose count falls to zero deletes itself without calling back into the
// dying container.

#include <cstdint>
#include <vector>

#include "kitem.h"
#include "kitemlists.h"
#include "vect3r.h"

class krecitem : public kitem {
public:
    // childflags bits.
    static constexpr uint8_t kNoDraw = 1;
    static constexpr uint8_t kNoCollide = 2;
    static constexpr uint8_t kNoUpdate = 4;
    // syncflags values, as keventitem's.
    static constexpr uint8_t kRelativeSetLast = 1;
    static constexpr uint8_t kAbsoluteSetLast = 2;

    uint8_t childflags = 0;
    uint8_t syncflags = 0;
    vect3r relposition;
    vect3r absposition;
    kitemlist children;                // adoption order
    std::vector<uint32_t> deletedids;  // loaded children that were destroyed

    explicit krecitem(uint32_t itemid = 0) : kitem(itemid) {}
    ~krecitem() override;

    // Record: id u32, relposition (12 bytes), n u16, n child records (each
    // in binary form, starting with its id), m u16, m deleted ids u32.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    // The id is already consumed. Returns the bytes consumed, or -1 when the
    // record is short, nested too deep (kMaxRecordNesting), a new child would
    // be the 65536th (the count is stored in 16 bits) or a child record
    // cannot be read (its type code has no factory, or its own Read fails):
    // reading stops there, and the children read before it are kept.
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

    void Draw(uint8_t pass) override;
    bool HitTest(kpick& pick, bool requestfocus) override;
    void CollideWith(kitem* other) override;
    void OfferCollision(kitem* other) override;
    void Update() override;
    void SyncPosition() override;
    void SetPosition(const vect3r& position) override;
    void SetRelativePosition(const vect3r& position) override;
    vect3r GetPosition() const override { return absposition; }
    vect3r GetRelativePosition() const override { return relposition; }
    float RadiusFor(uint32_t) const override { return 0.0f; }
    void Post(uint32_t message, kitem* sender, void* payload) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;
    kitem** GetChildren(uint8_t* flags, uint16_t* count) override;
    bool Adopt(kitem* child) override;
    void ReleaseChild(kitem* child, bool destroy) override;

    virtual void SyncOwnPosition();
    // A child is leaving the array (released, destroyed, or deleted by a
    // record's deleted ids), told after its MsgDetached and while its parent
    // is still this container: a container that keeps pointers to its
    // children besides the array lets go of them here.
    virtual void ChildLeaving(kitem* /*child*/) {}

    bool HasChild(const kitem* child) const { return IsListed(children, child); }
    // The first child whose full id is the id, or null.
    kitem* FindChild(uint32_t itemid) const;
    // The first child with the id that is not listed, or null.
    kitem* FindUnreadChild(uint32_t itemid, const kitemlist& readalready) const;

protected:
    // The record after the id: position, children, deleted ids.
    int32_t StoreBody(kstream& stream, uint8_t flags) const;
    int32_t ReadBody(kstream& stream, int32_t available, uint8_t flags);
    // Every child in order, skipping those that left meanwhile.
    template <typename F>
    void EachChild(F handler) {
        ForEachStillListed(children, handler);
    }
    // Down the tree: the first child with the id ends the search; otherwise
    // each child passes the query on to its own children.
    void FindInChildren(kfindquery& query);
};

// Bytes still available after `used` of `available` (-1 stays -1).
int32_t Remaining(int32_t available, int64_t used);

// Item records nested in one another (containers in containers, resources
// of resources) are read by recursion. A record nested deeper than this
// fails: a crafted file of a few hundred kilobytes would otherwise overflow
// the stack, or leave a tree whose position sync after loading (its cost
// grows with the cube of the depth) runs for hours. Stored scenes nest a
// handful of levels.
constexpr int kMaxRecordNesting = 32;

// One level of record nesting while it lives (per thread).
class krecordnesting {
public:
    krecordnesting();
    ~krecordnesting();
    krecordnesting(const krecordnesting&) = delete;
    krecordnesting& operator=(const krecordnesting&) = delete;
    // False when this level is deeper than kMaxRecordNesting.
    bool Allowed() const;
};
