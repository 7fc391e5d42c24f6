#pragma once
// kitem: the engine's item. Every object in the item tree derives from it.
// It adds to kioobject an id, origin flags, a parent and a 16-bit saturating
// reference count, the virtual operations for drawing, picking, input,
// physics, positions, sizes and focus, and the two message paths of the
// tree: Post (up, towards the root) and Notify (down, to a child).
//
// Ownership: a container holds one reference per child. An item whose count
// falls to zero posts MsgDestroy about itself; its container then destroys
// it, and an item without a parent deletes itself. Items therefore live on
// the heap.

#include <cstdint>

#include "kioobject.h"
#include "kmessages.h"
#include "vect2r.h"
#include "vect3r.h"

union SDL_Event;
class kcpstate;
struct kpick;

// loadinformations bits.
namespace kloadinfo {
constexpr uint8_t LoadedA = 0x01;     // came from loading (container's own mark)
constexpr uint8_t LoadedB = 0x02;     // came from loading (second origin mark)
constexpr uint8_t NoHeader = 0x04;    // shared resource created for a loaded container
constexpr uint8_t NeverStored = 0x10; // never written by a container
constexpr uint8_t StoreAnyway = 0x80; // store even when marked as loaded
}  // namespace kloadinfo

class kitem : public kioobject {
public:
    uint32_t id = 0;                // low 7 bits: the factory's type code
    uint8_t loadinformations = 0;   // kloadinfo bits; 0 at creation
    kitem* parent = nullptr;        // the container holding the item
    uint16_t refcount = 0;          // saturates at 0 and 0xffff

    static constexpr uint16_t kMaxRefs = 0xffff;

    explicit kitem(uint32_t itemid = 0) : id(itemid) {}
    kitem(const kitem&) = delete;
    kitem& operator=(const kitem&) = delete;
    // Tells the destroyed-item hook, so nothing outside the tree keeps a
    // pointer to a dead item.
    ~kitem() override;

    // Whether a container writes this item with the given store flags.
    virtual bool IsStored(uint8_t storeflags) const;
    virtual void Draw(uint8_t pass);  // 0 normal pass, 1 depth-sorted pass
    virtual bool HitTest(kpick& pick, bool requestfocus);
    virtual void OnInput(const SDL_Event& event, kcpstate& input);
    virtual void PhysicsTick();
    virtual void CollideWith(kitem* other);
    virtual void OfferCollision(kitem* other);
    virtual void Update();
    virtual void MoveStep();
    virtual void SyncPosition();
    virtual void SetPosition(const vect3r& position);
    virtual void SetRelativePosition(const vect3r& position);
    virtual vect3r GetPosition() const;
    virtual vect3r GetRelativePosition() const;
    virtual float Radius() const;
    virtual void Reserved(uint32_t unused);
    virtual float RadiusFor(uint32_t query) const;
    virtual vect2r GetSize() const;
    virtual void SetSize(const vect2r& size);
    virtual void GainFocus();
    virtual void LoseFocus(bool notify);
    // Reference operations. Release and AdjustRefs may delete the item (when
    // it has no parent and its count reaches 0): do not touch it afterwards.
    virtual uint16_t AddRef();
    virtual void Release();
    virtual void AdjustRefs(int32_t delta);
    // Takes a reference for a walk over the item's own children or lists
    // (kitemhold) unless the count is 0 (the item's life is not counted) or
    // saturated; true when one was taken and must be released.
    bool HoldReference();
    // Asked of the focus holder when `newitem` wants the focus: 0 keep it,
    // bit 2 stack the new item above, else bit 1 replace the holder.
    virtual uint8_t FocusHandover(kitem* newitem, uint32_t unused);
    virtual void Post(uint32_t message, kitem* sender, void* payload);
    virtual void Notify(uint32_t message, kitem* container, void* payload);
    // Sets *flags to 0; the base holds no children (count 0, null array).
    virtual kitem** GetChildren(uint8_t* flags, uint16_t* count);
    // Takes a reference on the child, moves it out of its old container and
    // makes this item its parent. Refuses (false) a null child, the item
    // itself and any of its ancestors, which would close a loop in the tree.
    virtual bool Adopt(kitem* child);
    // Detaches the child; destroy deletes it at once, otherwise its
    // reference is released (a parentless child at count 0 deletes itself).
    virtual void ReleaseChild(kitem* child, bool destroy);

    // kioobject
    int32_t Store(kstream& stream, uint8_t flags) const override;
    uint16_t Command(kprintsink* console, const kstring* words, uint16_t index,
                     uint16_t count) override;
    uint16_t PrintCommand(kprintsink* console, const kstring* words, uint16_t index,
                          uint16_t count) override;
    uint16_t ScanCommand(kprintsink* console, const kstring* words, uint16_t index,
                         uint16_t count) override;

    // True when `child` may be adopted by this item: not null, not this item
    // and not one of its ancestors. Containers check it in their Adopt.
    bool CanAdopt(const kitem* child) const;
    // True when `item` is this item or one of its ancestors.
    bool IsSelfOrAncestor(const kitem* item) const;
};

// Whatever keeps item pointers outside the tree (the input state's focus
// stack and its lists) registers a hook here; it is called from the
// destructor of every item with the dying item, which may then only be
// compared, never used. Returns the hook it replaces (null: none).
using kitemdestroyedhook = void (*)(kitem* item);
kitemdestroyedhook SetItemDestroyedHook(kitemdestroyedhook hook);
