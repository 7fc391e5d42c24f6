/*
 * Implements the tree node's behaviour. Most virtual operations are empty defaults. The reference
 * count is changed through compare-and-swap loops so the physics worker and the main thread can
 * both touch it. A count reaching 0 posts MsgDestroy up the tree, and Post forwards every message
 * parent by parent until the root. There only the root's own destroy request is acted on, by
 * deleting it. Adopt and ReleaseChild keep parent links, references and the attach and detach
 * notifications in a fixed order. The console commands add "info", "type" and "help" over
 * kioobject's.
 */
#include "kitem.h"

#include <atomic>

#include "kprintsink.h"
#include "kstream.h"
#include "kstring.h"

namespace {

kitemdestroyedhook destroyedhook = nullptr;

// The index is clamped at kEndOfLine: 0xfffe plus 2 gives 0x10000, which becomes 0xffff and so
// ends the line.
uint16_t NextIndex(uint16_t index, uint16_t step) {
    const uint32_t next = static_cast<uint32_t>(index) + step;
    return next >= kEndOfLine ? kEndOfLine : static_cast<uint16_t>(next);
}

bool WordIs(const kstring& word, const char* verb) {
    return kstring::Equals(word, kstring(verb));
}

void PrintTo(kprintsink* console, const kstring& text, uint8_t flags) {
    if (console) console->Print(text, flags);
}

}  // namespace

// Returning the previous hook lets a new hook call it, chaining several watchers.
kitemdestroyedhook SetItemDestroyedHook(kitemdestroyedhook hook) {
    kitemdestroyedhook previous = destroyedhook;
    destroyedhook = hook;
    return previous;
}

kitem::~kitem() {
    // The hook runs from the base destructor, after every derived part is gone, so it may only
    // compare the pointer.
    if (destroyedhook) destroyedhook(this);
}

// The checks go in priority order. NeverStored always suppresses storing. OriginA in the flags
// always stores. Otherwise an item loaded with LoadedA or LoadedB is skipped unless StoreAnyway is
// set. Example: loadinformations 0x81 with flags 0 is stored.
bool kitem::IsStored(uint8_t storeflags) const {
    if (loadinformations & kloadinfo::NeverStored) return false;
    if (storeflags & kstoreflags::OriginA) return true;
    if ((loadinformations & (kloadinfo::LoadedA | kloadinfo::LoadedB)) &&
        !(loadinformations & kloadinfo::StoreAnyway))
        return false;
    return true;
}

void kitem::Draw(uint8_t) {}
bool kitem::HitTest(kpick&, bool) { return false; }
void kitem::OnInput(const SDL_Event&, kcpstate&) {}
void kitem::PhysicsTick() {}
void kitem::CollideWith(kitem*) {}
void kitem::OfferCollision(kitem*) {}
void kitem::Update() {}
void kitem::MoveStep() {}
void kitem::SyncPosition() {}
void kitem::SetPosition(const vect3r&) {}
void kitem::SetRelativePosition(const vect3r&) {}
vect3r kitem::GetPosition() const { return vect3r{}; }
vect3r kitem::GetRelativePosition() const { return vect3r{}; }
float kitem::Radius() const { return 0.0f; }
void kitem::Reserved(uint32_t) {}
float kitem::RadiusFor(uint32_t) const { return Radius(); }
vect2r kitem::GetSize() const { return vect2r(); }
void kitem::SetSize(const vect2r&) {}
void kitem::GainFocus() {}

void kitem::LoseFocus(bool notify) {
    if (notify) Post(MsgFocusLost, this, nullptr);
}

namespace {

// The count changes atomically: a walk on the engine pool's worker may hold
// an item (kitemhold) while the main thread changes its count.
using refview = std::atomic_ref<uint16_t>;

// Applies `change` (old count -> new count) atomically; returns the new count.
template <typename F>
uint16_t ChangeCount(uint16_t& refcount, F change) {
    // If another thread changes the count between load and exchange, the exchange fails, refreshes
    // seen, and the change is recomputed from the fresh value.
    refview count(refcount);
    uint16_t seen = count.load();
    uint16_t next = change(seen);
    while (!count.compare_exchange_weak(seen, next)) next = change(seen);
    return next;
}

}  // namespace

uint16_t kitem::AddRef() {
    // At 0xffff the count stays put instead of wrapping to 0.
    return ChangeCount(refcount, [](uint16_t c) { return static_cast<uint16_t>(c < kMaxRefs ? c + 1 : c); });
}

bool kitem::HoldReference() {
    refview count(refcount);
    uint16_t seen = count.load();
    do {
        // A count of 0 or 0xffff refuses the hold, so the caller's later Release cannot drop an
        // uncounted item to 0 or act on a saturated one.
        if (seen == 0 || seen == kMaxRefs) return false;
    } while (!count.compare_exchange_weak(seen, static_cast<uint16_t>(seen + 1)));
    return true;
}

void kitem::Release() {
    // Release at count 0 leaves it at 0 and still posts MsgDestroy; on a parentless item that
    // deletes it.
    const uint16_t now = ChangeCount(refcount, [](uint16_t c) { return static_cast<uint16_t>(c > 0 ? c - 1 : 0); });
    if (now == 0) Post(MsgDestroy, this, nullptr);
}

void kitem::AdjustRefs(int32_t delta) {
    // The low 16 bits of the magnitude; int64 so that INT32_MIN has one.
    const int64_t wide = delta;
    // Example: delta -3 gives magnitude 3. Against a count of 2 the result is 0, which posts
    // MsgDestroy.
    const uint32_t magnitude = static_cast<uint32_t>((wide < 0 ? -wide : wide) & 0xffff);
    const uint16_t now = ChangeCount(refcount, [&](uint16_t c) {
        if (delta > 0) {
            const uint32_t sum = c + magnitude;
            // Additions clamp: 65530 plus 10 gives 65535, not a wrapped 4.
            return static_cast<uint16_t>(sum > kMaxRefs ? kMaxRefs : sum);
        }
        return static_cast<uint16_t>(magnitude >= c ? 0 : c - magnitude);
    });
    if (now == 0) Post(MsgDestroy, this, nullptr);
}

uint8_t kitem::FocusHandover(kitem*, uint32_t) { return 1; }

// Messages climb parent by parent with sender and payload unchanged; at the root every message
// except the root's own MsgDestroy is dropped.
void kitem::Post(uint32_t message, kitem* sender, void* payload) {
    if (parent) {
        parent->Post(message, sender, payload);
        return;
    }
    // At the root: only a request to destroy the root itself is taken.
    if (message == MsgDestroy && sender == this) delete this;
}

void kitem::Notify(uint32_t, kitem*, void*) {}

kitem** kitem::GetChildren(uint8_t* flags, uint16_t* count) {
    if (flags) *flags = 0;
    if (count) *count = 0;
    return nullptr;
}

bool kitem::IsSelfOrAncestor(const kitem* item) const {
    // The walk follows parent links up to the root, comparing each one with item.
    for (const kitem* up = this; up != nullptr; up = up->parent)
        if (up == item) return true;
    return false;
}

bool kitem::CanAdopt(const kitem* child) const {
    return child != nullptr && !IsSelfOrAncestor(child);
}

// The reference is taken before leaving the old container. Otherwise the old container's release
// could drop the child to 0 and, now parentless, it would delete itself in the middle of the move.
bool kitem::Adopt(kitem* child) {
    if (!CanAdopt(child)) return false;
    child->AddRef();
    if (child->parent) child->parent->ReleaseChild(child, false);
    child->parent = this;
    // Notify comes after the link is set, so the child already sees its new parent; keventitem
    // uses this to make its absolute position win.
    child->Notify(MsgAttached, this, nullptr);
    return true;
}

void kitem::ReleaseChild(kitem* child, bool destroy) {
    if (!child) return;
    // Notify comes before the link is cleared, so the child can still read its old container, as
    // keventitem's detach sync needs.
    child->Notify(MsgDetached, this, nullptr);
    child->parent = nullptr;
    if (destroy)
        delete child;
    else
        child->Release();
}

int32_t kitem::Store(kstream& stream, uint8_t flags) const {
    if (flags & kstoreflags::Binary) {
        // The binary form is just the id as four little-endian bytes, and 4 is the byte count
        // returned.
        stream.WriteLE<uint32_t>(id);
        return 4;
    }
    kstring text;
    // The text form is the id in decimal, stored as a kstring line; 0 is returned as the text-form
    // contract requires.
    text.Format("%ld", 24, static_cast<long>(id));
    text.Store(stream, flags);
    return 0;
}

uint16_t kitem::Command(kprintsink* console, const kstring* words, uint16_t index,
                        uint16_t count) {
    if (index >= count || words == nullptr) return kioobject::Command(console, words, index, count);
    const kstring& word = words[index];
    if (WordIs(word, "info")) {
        kstring reply;
        reply.Format("This kitem is stored at address %p.", 60, static_cast<const void*>(this));
        PrintTo(console, reply, kprintflags::Info);
    } else if (WordIs(word, "type")) {
        kstring reply;
        // The reply text is fixed, flag and precision included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        reply.Format("This object is an kitem (typeid %08.8X).", 80, 15u);
#pragma GCC diagnostic pop
        PrintTo(console, reply, kprintflags::Info);
    } else if (WordIs(word, "help")) {
        PrintTo(console,
                kstring("You can access following parameters :\n"
                        "id(r/w), loadinformations(r/w), refcount(r)"),
                kprintflags::Help);
    } else {
        // Unknown words, "print" and "scan" included, go to kioobject::Command, which dispatches
        // "print" and "scan" back to this class's overrides.
        return kioobject::Command(console, words, index, count);
    }
    return NextIndex(index, 1);
}

uint16_t kitem::PrintCommand(kprintsink*, const kstring*, uint16_t index, uint16_t) {
    // The word is not consumed: the returned index still points at the argument, so it is read
    // next as a word of its own.
    return index;
}

uint16_t kitem::ScanCommand(kprintsink*, const kstring*, uint16_t index, uint16_t) {
    // Two words are skipped without being read: an index of 4 returns 6.
    return NextIndex(index, 2);
}
