/*
 * Implements the container item: an ordered array of children, one reference held per child, to
 * which it forwards drawing, picking, collisions and updates. Messages posted by children are
 * handled here (destroy, move to grandparent, find by id) or passed up to the parent, while
 * notifications from the parent are repeated to each child. Position sync runs children first,
 * then the container itself, and rebuilds every child's absolute position when the container's own
 * changed. A record holds the position, the children's binary records under a back-patched count,
 * and the deleted ids. Reading matches records to current children by id, makes the rest through
 * the factory, and is limited in depth by a per-thread counter.
 */
#include "krecitem.h"

#include "finitevalues.h"
#include "kfactories.h"
#include "kitemhold.h"
#include "kstream.h"
#include "valueio.h"

// Example: available 10 and used 12 give 0, not -2, so an overrun reads as nothing left rather
// than as the unbounded marker.
int32_t Remaining(int32_t available, int64_t used) {
    if (available == valueio::kUnbounded) return valueio::kUnbounded;
    const int64_t left = static_cast<int64_t>(available) - used;
    return left < 0 ? 0 : static_cast<int32_t>(left);
}

namespace {

// Depth of records being read on this thread; each live krecordnesting adds one.
thread_local int recordnesting = 0;

}  // namespace

krecordnesting::krecordnesting() { ++recordnesting; }
krecordnesting::~krecordnesting() { --recordnesting; }
// The test comes after the constructor's increment, so the outermost record is level 1 and level
// 33 is the first one refused.
bool krecordnesting::Allowed() const { return recordnesting <= kMaxRecordNesting; }

namespace {

// Writes a u16 count at `at` and returns to `end`.
void PatchCount(kstream& stream, int64_t at, int64_t end, uint16_t count) {
    stream.Seek(static_cast<uint32_t>(at));
    stream.WriteLE<uint16_t>(count);
    stream.Seek(static_cast<uint32_t>(end));
}

// Fails when fewer than sizeof(T) bytes remain after `used` of `available`; the caller then adds
// sizeof(T) to `used` itself.
template <typename T>
bool ReadField(kstream& stream, int32_t available, int64_t used, T& value) {
    return valueio::ReadExact(stream, Remaining(available, used), &value, sizeof(T));
}

}  // namespace

krecitem::~krecitem() {
    // Detach first: a child released to zero then deletes itself instead
    // of asking this dying container to destroy it.
    const kitemlist held = std::move(children);
    // A moved-from vector is only valid but unspecified; clearing it makes sure no child still
    // finds itself listed here while it is released.
    children.clear();
    for (kitem* child : held)
        if (child->parent == this) child->parent = nullptr;
    for (kitem* child : held) child->Release();
}

// Each current child answers at most one record: children already in readalready are skipped, so
// the second record with id 0 goes to the second child with id 0.
kitem* krecitem::FindUnreadChild(uint32_t itemid, const kitemlist& readalready) const {
    for (kitem* child : children)
        if (child->id == itemid && !IsListed(readalready, child)) return child;
    return nullptr;
}

kitem* krecitem::FindChild(uint32_t itemid) const {
    for (kitem* child : children)
        if (child->id == itemid) return child;
    return nullptr;
}

void krecitem::Draw(uint8_t pass) {
    const kitemhold hold(this);
    if (childflags & kNoDraw) return;
    EachChild([pass](kitem* c) { c->Draw(pass); });
}

bool krecitem::HitTest(kpick& pick, bool requestfocus) {
    const kitemhold hold(this);
    // Only the last child's answer is returned: a hit on an earlier child is overwritten by a
    // later child's miss.
    bool last = false;
    EachChild([&](kitem* c) { last = c->HitTest(pick, requestfocus); });
    return last;
}

void krecitem::CollideWith(kitem* other) {
    const kitemhold hold(this);
    if (childflags & kNoCollide) return;
    EachChild([other](kitem* c) { c->CollideWith(other); });
}

void krecitem::OfferCollision(kitem* other) {
    const kitemhold hold(this);
    if (childflags & kNoCollide) return;
    EachChild([other](kitem* c) { c->OfferCollision(other); });
}

void krecitem::Update() {
    const kitemhold hold(this);
    if (childflags & kNoUpdate) return;
    EachChild([](kitem* c) { c->Update(); });
}

// The returned pointer points into the vector and goes stale once children are added or removed;
// without a count pointer nothing is returned.
kitem** krecitem::GetChildren(uint8_t* flags, uint16_t* count) {
    if (flags) *flags = 0;
    if (!count) return nullptr;
    *count = static_cast<uint16_t>(children.size());
    return children.data();
}

bool krecitem::Adopt(kitem* child) {
    if (!CanAdopt(child)) return false;
    // At 65535 children a new child is refused, but one already listed can still be adopted again,
    // since it does not grow the stored count.
    if (children.size() >= 0xffff && !HasChild(child)) return false;  // u16 count
    // The reference is taken before the old parent drops its own, so a child held only by that
    // parent is not deleted in between. When the old parent is this container, the child ends up
    // at the end of the array.
    child->AddRef();
    if (child->parent) child->parent->ReleaseChild(child, false);
    children.push_back(child);
    child->parent = this;
    child->Notify(MsgAttached, this, nullptr);
    return true;
}

// The child is told while it is still listed and parented, then the hook runs, then both links go.
// With destroy it is deleted whatever other references exist; otherwise only this container's
// reference is dropped.
void krecitem::ReleaseChild(kitem* child, bool destroy) {
    if (child == nullptr || !HasChild(child)) return;
    child->Notify(MsgDetached, this, nullptr);
    ChildLeaving(child);
    child->parent = nullptr;
    RemoveItem(children, child);
    if (destroy) {
        const uint8_t info = child->loadinformations;
        // Only a child that came from a load and is not marked never-stored leaves its id, so that
        // reading this container's stored record deletes that same child again.
        if ((info & (kloadinfo::LoadedA | kloadinfo::LoadedB)) && !(info & kloadinfo::NeverStored))
            deletedids.push_back(child->id);
        delete child;
    } else {
        child->Release();
    }
}

void krecitem::FindInChildren(kfindquery& query) {
    for (kitem* child : children) {
        if (child->id == query.id) {
            query.result = child;
            return;
        }
        child->Notify(MsgFindById, this, &query);
    }
}

// MsgDestroy from this item goes up for the parent to destroy it, or deletes it at the root; from
// a child it destroys that child here.
void krecitem::Post(uint32_t message, kitem* sender, void* payload) {
    if (message == MsgDestroy) {
        if (sender == this) {
            if (parent)
                parent->Post(MsgDestroy, this, payload);
            else
                delete this;
        } else {
            ReleaseChild(sender, true);
        }
        return;
    }
    // The parent's Adopt takes the child out of this array through ReleaseChild; at the root the
    // child is only released.
    if (message == MsgMoveToGrandparent && sender != this) {
        if (parent)
            parent->Adopt(sender);
        else
            ReleaseChild(sender, false);
        return;
    }
    if (message == MsgFindById && sender != this && payload != nullptr) {
        auto& query = *static_cast<kfindquery*>(payload);
        // This container matches on the high 16 bits of its id alone, children on their full id:
        // an id of 0x00050003 answers a query for 0x00050000.
        if ((id & 0xffff0000u) == query.id) {
            query.result = this;
            return;
        }
        if (kitem* child = FindChild(query.id)) {
            query.result = child;
            return;
        }
    }
    // Everything else goes up whole: item messages carry their payload.
    if (parent) parent->Post(message, sender, payload);
}

// Detached settles this container's relative position against the departing parent; attached marks
// the absolute position as set last, so the next sync derives relposition from the new parent.
void krecitem::Notify(uint32_t message, kitem*, void* payload) {
    const kitemhold hold(this);
    if (message == MsgFindById) {
        if (payload) FindInChildren(*static_cast<kfindquery*>(payload));
    } else if (message == MsgDetached) {
        SyncOwnPosition();
        EachChild([this](kitem* c) { c->Notify(MsgDetached, this, nullptr); });
    } else if (message == MsgAttached) {
        syncflags = kAbsoluteSetLast;
        EachChild([this](kitem* c) { c->Notify(MsgAttached, this, nullptr); });
    }
}

// No sync runs here, unlike SetRelativePosition; relposition and the children follow at the next
// SyncPosition.
void krecitem::SetPosition(const vect3r& position) {
    absposition = position;
    syncflags = kAbsoluteSetLast;
}

void krecitem::SetRelativePosition(const vect3r& position) {
    relposition = position;
    syncflags = kRelativeSetLast;
    SyncPosition();
}

// Example: parent at (10,0,0) and absposition (15,2,0) set last give relposition (5,2,0). With no
// flag set nothing changes and the flags stay as they are.
void krecitem::SyncOwnPosition() {
    const vect3r base = parent ? parent->GetPosition() : vect3r{};
    if (syncflags == kAbsoluteSetLast)
        relposition = {absposition.x - base.x, absposition.y - base.y, absposition.z - base.z};
    else if (syncflags == kRelativeSetLast)
        absposition = {relposition.x + base.x, relposition.y + base.y, relposition.z + base.z};
    else
        return;
    syncflags = 0;
}

// Children settle their own pending changes first; then, if this container had one, each child's
// relative position is set again so its absolute position is rebuilt from the container's new one,
// all the way down.
void krecitem::SyncPosition() {
    const kitemhold hold(this);
    EachChild([](kitem* c) { c->SyncPosition(); });
    // Read before SyncOwnPosition, which clears the flags.
    const bool moved = syncflags != 0;
    SyncOwnPosition();
    if (!moved) return;
    EachChild([](kitem* c) {
        c->SetRelativePosition(c->GetRelativePosition());
        c->SyncPosition();
    });
    syncflags = 0;
}

int32_t krecitem::Store(kstream& stream, uint8_t flags) const {
    if (!IsStored(flags)) return 0;
    stream.WriteLE<uint32_t>(id);
    // The 4 bytes of the id plus the body's bytes.
    return 4 + StoreBody(stream, flags);
}

int32_t krecitem::StoreBody(kstream& stream, uint8_t flags) const {
    int64_t bytes = Vect3rStore(kstoreflags::Binary, stream, relposition);
    const int64_t countat = stream.Offset();
    // A placeholder count: a child may store nothing, so the real number is known only after the
    // loop.
    stream.WriteLE<uint16_t>(0);
    bytes += 2;
    uint16_t stored = 0;
    // Children go in the container's binary form, so the record reads back
    // whatever form the caller asked for.
    for (kitem* child : children) {
        const int32_t written = child->Store(stream, flags | kstoreflags::Binary);
        // A child that wrote nothing is not counted, so the count matches the records that follow.
        if (written <= 0) continue;
        stored++;
        bytes += written;
    }
    PatchCount(stream, countat, stream.Offset(), stored);
    stream.WriteLE<uint16_t>(static_cast<uint16_t>(deletedids.size()));
    for (uint32_t deleted : deletedids) stream.WriteLE<uint32_t>(deleted);
    bytes += 2 + 4 * static_cast<int64_t>(deletedids.size());
    return static_cast<int32_t>(bytes);
}

int32_t krecitem::Read(kstream& stream, int32_t available, uint8_t flags) {
    return ReadBody(stream, available, flags);
}

int32_t krecitem::ReadBody(kstream& stream, int32_t available, uint8_t flags) {
    // The level lasts until the return, so the child records read below count one level deeper.
    const krecordnesting level;
    if (!level.Allowed()) return -1;
    vect3r position;
    int64_t used = Vect3rRead(available, stream, kstoreflags::Binary, position);
    // A short or non-finite position fails before anything has changed.
    if (used < 0 || !IsFinite(position)) return -1;
    relposition = position;
    // The record holds the relative position; the absolute one is rebuilt at the next sync.
    syncflags = kRelativeSetLast;
    uint16_t n = 0;
    if (!ReadField(stream, available, used, n)) return -1;
    used += 2;

    // New items first, then the current children, in their order.
    kitemlist fresh;
    // Children may share an id (the console's input box and history are
    // both 0): each current child reads at most one record, so records
    // with the same id go to those children in order.
    kitemlist readalready;
    bool failed = false;
    for (uint16_t i = 0; i < n && !failed; i++) {
        uint32_t childid = 0;
        if (!ReadField(stream, available, used, childid)) {
            failed = true;
            break;
        }
        used += 4;
        if (kitem* current = FindUnreadChild(childid, readalready)) {
            readalready.push_back(current);
            const int32_t got = current->Read(stream, Remaining(available, used), flags);
            // A failed child read ends the loop and adds no bytes for that child.
            if (got < 0) failed = true;
            used += got < 0 ? 0 : got;
            continue;
        }
        if (children.size() + fresh.size() >= 0xffff) {
            failed = true;  // the child count is stored in 16 bits
            break;
        }
        kitem* made = CreateItemById(childid);
        if (made == nullptr) {
            failed = true;  // unknown type code: the rest cannot be found
            break;
        }
        // The new item gets its parent and this container's load flags before it reads, so its
        // nested records see them; it is not sent MsgAttached.
        made->parent = this;
        made->loadinformations = loadinformations;
        made->AddRef();
        const int32_t got = made->Read(stream, Remaining(available, used), flags);
        // Listed even when its read failed, so it joins the children below with the others.
        fresh.push_back(made);
        if (got < 0) failed = true;
        used += got < 0 ? 0 : got;
    }
    children.insert(children.begin(), fresh.begin(), fresh.end());
    // After a failure the deleted ids are not read.
    if (failed) return -1;

    uint16_t m = 0;
    if (!ReadField(stream, available, used, m)) return -1;
    used += 2;
    for (uint16_t i = 0; i < m; i++) {
        uint32_t deleted = 0;
        if (!ReadField(stream, available, used, deleted)) return -1;
        used += 4;
        // Every child with the id is deleted, and the id is appended once per child: two children
        // with id 7 add 7 twice.
        for (kitem* child = FindChild(deleted); child != nullptr; child = FindChild(deleted)) {
            // As any child that goes: detached, and the container told,
            // so that nothing keeps a pointer to it.
            child->Notify(MsgDetached, this, nullptr);
            ChildLeaving(child);
            child->parent = nullptr;
            RemoveItem(children, child);
            delete child;
            deletedids.push_back(deleted);
        }
    }
    return static_cast<int32_t>(used);
}
