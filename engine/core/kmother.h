#pragma once
// kmother: the engine's scene container. A krecitem with its own camera and
// lists through which its items take part in drawing order, physics,
// updates, input and focus, and through which it shares resource items
// (sprites and the like) among the items that ask for them by id. Items put
// themselves on and off the lists with subscription words (bits below
// 0x10000 posted about themselves); the mother takes the bits that concern
// it and passes the rest up.
//
// The lists never hold a dead item: an item that dies is taken off them at
// once. Physics runs on the engine pool's worker while the main thread
// draws and polls, so the lists are guarded by one lock; handlers always
// run without it.
//
// Stored record (Store and Read agree on it):
//   id u32 (read by whoever reads the record)
//   unless the flags hold 0x04: 5 x u16 resource counts (sprites 6/7, 9, 8,
//     17, others), u8 reserved 0, the ids (u32) of the sprite, 9, 8 and 17
//     resources, then each other resource's own record (starting with its id)
//   the camera's record
//   the container part: position, children, deleted ids (as krecitem)

#include <cstdint>
#include <mutex>

#include "kitemwatch.h"
#include "krecitem.h"

class kcamera;
class kstring;

class kmother : public krecitem, public kitemwatcher {
public:
    // state bits.
    static constexpr uint8_t kLoaded = 1;
    static constexpr uint8_t kActive = 2;
    // Resource lists, by the low byte of the id.
    enum : uint8_t { kSprites = 0, kKind8 = 1, kKind9 = 2, kKind17 = 3, kOtherKinds = 4 };
    static constexpr int kResourceLists = 5;
    static uint8_t ResourceList(uint32_t itemid);

    kcamera* camera = nullptr;  // owned, made by the constructor
    kitemlist sortedmovers;   // movers that are also kept in depth order
    kitemlist movers;         // moved by PhysicsTick
    kitemlist sortedlist;     // depth-sorted pass, decreasing camera depth
    kitemlist colliders;
    kitemlist updatelist;
    kitemlist inputlisteners;  // keyboard and mouse events
    kitemlist eventlisteners;  // every other event
    kitemlist focusables;
    kitemlist resources[kResourceLists];
    uint8_t state = 0;

    explicit kmother(uint32_t itemid = 0);
    ~kmother() override;

    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    void Draw(uint8_t pass) override;
    void OnInput(const SDL_Event& event, kcpstate& input) override;
    void PhysicsTick() override;
    void CollideWith(kitem* other) override;
    void OfferCollision(kitem* other) override;
    void Update() override;
    void Post(uint32_t message, kitem* sender, void* payload) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;

    virtual void Activate();
    virtual void Deactivate();
    // Loads a record that Store wrote to a file. Refuses (false) an empty
    // path, a missing, empty or unreadable file and a record that does not
    // fit the file.
    virtual bool LoadFile(const kstring& path);
    virtual void LoadById();
    virtual void Close();
    virtual void FindOrCreateResource(kitem* sender, kfindquery& query);
    virtual void InsertSorted(kitem* item);
    // Takes the resource item (matched by pointer) off the mother: it is
    // detached and the mother's own reference, if it holds one, released;
    // one that nobody holds is deleted, one still held lives on without a
    // parent until its last holder releases it. False when it is not one of
    // this mother's resources.
    bool RemoveResource(kitem* item);

    bool IsLoaded() const { return state & kLoaded; }
    bool IsActive() const { return state & kActive; }
    // A copy of one list, taken under the lists' lock.
    kitemlist Snapshot(const kitemlist& list) const;

    void ForgetItem(const kitem* item) override;
    // A child that leaves is taken off the lists, with the items below it.
    void ChildLeaving(kitem* child) override;

private:
    void TakeOffLists(const kitem* leaving);
    // Every resource goes through RemoveResource.
    void LetGoOfResources();
    // Resources the mother holds a reference on (those read with its
    // record); those made on request are held by their users only.
    kitemlist heldresources;
    float Depth(kitem* item) const;
    void TakeSubscription(uint32_t word, kitem* sender);
    // Reads the resource header and resources; -1 on failure.
    int32_t ReadResources(kstream& stream, int32_t available, int64_t& used);
    mutable std::mutex listlock;
};

// Item archives: files holding item records, and a directory mapping the low
// 16 bits of an item id to a record inside one of them. Nothing in this
// program registers archives; LoadById finds nothing until something does.
void RegisterArchive(uint16_t archiveid, const kstring& path);
void AddArchiveEntry(uint16_t archiveid, uint32_t offset, uint16_t key);
// A stream at the record of the id, opened for the first lookup of its
// archive; null when no entry matches or the archive is unknown or open.
kstream* FindArchiveEntry(uint32_t itemid);
void CloseArchives();
