/*
 * Implements the scene container: items post subscription words about themselves, and
 * TakeSubscription decodes them into list membership under listlock. Draw, PhysicsTick, Update and
 * OnInput then walk those lists through ForEachStillListed, handing it the lock. Resources are
 * looked up by id in per-kind lists, then among the children, then made through a factory. The
 * lifecycle runs Activate (loading first if needed), Deactivate, then Close (children deleted,
 * resources let go). Store and Read write and read the record described in the header, and the
 * archive functions map the low 16 bits of an id to an open archive stream.
 */
#include "kmother.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "kcpstate.h"
#include "kcamera.h"
#include "kfactories.h"
#include "kitemhold.h"
#include "kstream.h"
#include "ksprite.h"
#include "kstring.h"
#include "valueio.h"

namespace {

using guard = std::lock_guard<std::mutex>;

// Subscription bits a mother takes.
constexpr uint32_t kSortedMover = 0x0001;
// Together with kSortedMover it asks only for a resort. Alone it takes the sender off
// sortedmovers. MsgMoved (3) is exactly kSortedMover | kSortedMoverEnd, so a move re-sorts the
// mover.
constexpr uint32_t kSortedMoverEnd = 0x0002;
constexpr uint32_t kMoverAdd = 0x0004, kMoverRemove = 0x0008;
constexpr uint32_t kUpdateAdd = 0x0010, kUpdateRemove = 0x0020;
constexpr uint32_t kInputAdd = 0x0040, kInputRemove = 0x0080;
constexpr uint32_t kEventAdd = 0x0100, kEventRemove = 0x0200;
constexpr uint32_t kSortedAdd = 0x0400, kSortedRemove = 0x0800;
constexpr uint32_t kColliderAdd = 0x1000, kColliderRemove = 0x2000;
constexpr uint32_t kFocusableAdd = 0x4000, kFocusableRemove = 0x8000;
// kInputAdd | kEventAdd (0x40 | 0x100). The mother posts this about itself to its parent on
// activation; kUnsubscribeAllInput is the matching 0x80 | 0x200.
constexpr uint32_t kSubscribeAllInput = 0x140;
constexpr uint32_t kUnsubscribeAllInput = 0x280;

// Store order of the resource lists.
constexpr uint8_t kStoreOrder[kmother::kResourceLists] = {kmother::kSprites, kmother::kKind9,
                                                         kmother::kKind8, kmother::kKind17,
                                                         kmother::kOtherKinds};

// Reads sizeof(T) bytes only when they fit in what Remaining(available, used) leaves. The caller
// adds the size to used itself.
template <typename T>
bool ReadField(kstream& stream, int32_t available, int64_t used, T& value) {
    return valueio::ReadExact(stream, Remaining(available, used), &value, sizeof(T));
}

// The stream stays null until FindArchiveEntry opens it. The table owns it, so clearing the table
// closes it.
struct archive {
    uint16_t archiveid = 0;
    kstring path;
    std::unique_ptr<kstream> stream;  // null until opened
};
// key is matched against the low 16 bits of an item id; offset is where the record starts in the
// archive.
struct archiveentry {
    uint16_t archiveid;
    uint32_t offset;
    uint16_t key;
};
// Function-local statics, built on first use, so registration works from any point of startup.
std::vector<archive>& Archives() {
    static std::vector<archive> table;
    return table;
}
std::vector<archiveentry>& Directory() {
    static std::vector<archiveentry> entries;
    return entries;
}

}  // namespace

// Only the low byte of the id counts: 0x00120306 has low byte 6 and goes to kSprites, as does 7.
// Ids with an unlisted low byte, for example 0x0A, share kOtherKinds.
uint8_t kmother::ResourceList(uint32_t itemid) {
    switch (itemid & 0xff) {
        case 6:
        case 7:
            return kSprites;
        case 8:
            return kKind8;
        case 9:
            return kKind9;
        case 17:
            return kKind17;
        default:
            return kOtherKinds;
    }
}

// Watch is paired with Unwatch at the end of the destructor.
kmother::kmother(uint32_t itemid) : krecitem(itemid) {
    camera = new kcamera();
    Watch();
}

// Unwatch comes last so that resources deleted by LetGoOfResources can still be taken off the
// lists through ForgetItem.
kmother::~kmother() {
    // Close empties only a loaded or active mother; the rest goes as a
    // plain container.
    Close();
    {
        guard g(listlock);
        for (kitemlist* list : {&sortedmovers, &movers, &sortedlist, &colliders, &updatelist,
                                &inputlisteners, &eventlisteners, &focusables})
            list->clear();
    }
    delete camera;
    camera = nullptr;
    LetGoOfResources();
    Unwatch();
}

// Returns a copy, so the caller can loop over it without the lock while handlers add to or remove
// from the original.
kitemlist kmother::Snapshot(const kitemlist& list) const {
    guard g(listlock);
    return list;
}

// Matches by pointer only, across the behaviour lists, the resource lists and heldresources.
// Unlike TakeOffLists, it leaves the item's descendants listed.
void kmother::ForgetItem(const kitem* item) {
    guard g(listlock);
    for (kitemlist* list : {&sortedmovers, &movers, &sortedlist, &colliders, &updatelist,
                            &inputlisteners, &eventlisteners, &focusables})
        RemoveItem(*list, item);
    for (kitemlist& list : resources) RemoveItem(list, item);
    RemoveItem(heldresources, item);
}

// IsSelfOrAncestor drops the leaving item and every listed item that has it as an ancestor.
// Resource lists are left alone.
void kmother::TakeOffLists(const kitem* leaving) {
    // Items below the one that leaves subscribed through it: they leave too.
    guard g(listlock);
    for (kitemlist* list : {&sortedmovers, &movers, &sortedlist, &colliders, &updatelist,
                            &inputlisteners, &eventlisteners, &focusables})
        std::erase_if(*list, [leaving](const kitem* listed) { return listed->IsSelfOrAncestor(leaving); });
}

// The lists are cleared before the base class handles the child, so no pass reaches a child that
// is on its way out.
void kmother::ChildLeaving(kitem* child) {
    TakeOffLists(child);
    krecitem::ChildLeaving(child);
}

// With a camera the depth is the projected z (row 2, column 0 of the projection). Without one it
// is the raw position z.
float kmother::Depth(kitem* item) const {
    const vect3r p = item->GetPosition();
    if (!camera) return p.z;
    return kcamera::Project(p, *camera).At(2, 0);
}

// Re-sorts only an item already on sortedlist; for one that is not listed, RemoveItem fails and
// nothing is inserted. The scan passes every entry of equal or greater depth. For example, with
// depths [5, 3, 1], a new item at 3 lands after the old 3: [5, 3, new 3, 1].
void kmother::InsertSorted(kitem* item) {
    const float depth = Depth(item);
    guard g(listlock);
    if (!RemoveItem(sortedlist, item)) return;
    auto it = sortedlist.begin();
    while (it != sortedlist.end() && Depth(*it) >= depth) ++it;
    sortedlist.insert(it, item);
}

void kmother::TakeSubscription(uint32_t word, kitem* sender) {
    bool resort = false;
    bool addsorted = false;
    {
        guard g(listlock);
        // kSortedMover alone moves the sender from movers to sortedmovers, then it is re-sorted.
        if ((word & kSortedMover) && !(word & kSortedMoverEnd)) {
            RemoveItem(movers, sender);
            AddOnce(sortedmovers, sender);
            resort = true;
        } else if ((word & kSortedMover) && (word & kSortedMoverEnd)) {
            resort = true;
        } else if (word & kSortedMoverEnd) {
            RemoveItem(sortedmovers, sender);
        }
        if (word & kMoverAdd) AddOnce(movers, sender);
        if (word & kMoverRemove) RemoveItem(movers, sender);
        if (word & kUpdateAdd) AddOnce(updatelist, sender);
        if (word & kUpdateRemove) RemoveItem(updatelist, sender);
        if (word & kInputAdd) AddOnce(inputlisteners, sender);
        if (word & kInputRemove) RemoveItem(inputlisteners, sender);
        if (word & kEventAdd) AddOnce(eventlisteners, sender);
        if (word & kEventRemove) RemoveItem(eventlisteners, sender);
        // A new sorted item is pushed to the back, then InsertSorted moves it into depth order
        // after the lock is dropped.
        if ((word & kSortedAdd) && !IsListed(sortedlist, sender)) {
            sortedlist.push_back(sender);
            addsorted = true;
        }
        // Removes are tested after adds, so a word carrying both bits of a pair leaves the sender
        // off that list. With both sorted bits, InsertSorted then finds nothing to move.
        if (word & kSortedRemove) RemoveItem(sortedlist, sender);
        if (word & kColliderAdd) AddOnce(colliders, sender);
        if (word & kColliderRemove) RemoveItem(colliders, sender);
        if (word & kFocusableAdd) AddOnce(focusables, sender);
        if (word & kFocusableRemove) RemoveItem(focusables, sender);
    }
    // This runs outside the guarded block because InsertSorted takes listlock itself, and
    // std::mutex is not recursive.
    if (resort || addsorted) InsertSorted(sender);
    // The input state learns of focusables only while the mother is active.
    const uint32_t passed = word & (kFocusableAdd | kFocusableRemove);
    // Only the focusable bits go up, and only while active; Activate forwards the items already
    // listed at that point.
    if (passed && IsActive() && parent) parent->Post(passed, sender, nullptr);
}

void kmother::Post(uint32_t message, kitem* sender, void* payload) {
    // A query that the mother posts itself, or one without a payload, skips this branch and goes
    // on to the parent.
    if (message == MsgFindById && sender != this && payload != nullptr) {
        auto& query = *static_cast<kfindquery*>(payload);
        // The query matches the mother only when its low 16 bits are zero and its high 16 bits
        // equal those of the mother's id. Otherwise the resources and children are searched.
        if ((id & 0xffff0000u) == query.id)
            query.result = this;
        else
            FindOrCreateResource(sender, query);
        return;
    }
    if (message == MsgDestroy) {
        if (sender == this) {
            krecitem::Post(message, sender, payload);
        } else if (!RemoveResource(sender)) {
            ReleaseChild(sender, true);
        }
        return;
    }
    // Subscription words with a null sender are not decoded here; they are passed up.
    if (sender != nullptr && IsSubscriptionWord(message)) {
        TakeSubscription(message, sender);
        return;
    }
    if (parent) parent->Post(message, sender, payload);
}

void kmother::Notify(uint32_t message, kitem*, void* payload) {
    switch (message) {
        case MsgFindById:
            if (payload) FindInChildren(*static_cast<kfindquery*>(payload));
            break;
        case MsgActivate:
            Activate();
            break;
        case MsgDeactivate:
            Deactivate();
            break;
        case MsgLoad:
            LoadById();
            break;
        case MsgClose:
            Close();
            // Posting MsgDestroy with this as sender goes to krecitem::Post, so no member may be
            // touched after this line.
            Post(MsgDestroy, this, nullptr);  // the mother is gone after this
            break;
        default:
            break;
    }
}

// If LoadById finds no record, the mother is still activated, just not loaded.
void kmother::Activate() {
    if (!IsLoaded()) LoadById();
    if (IsActive()) return;
    // Focusables are forwarded before kActive is set. Later focusable words reach the parent
    // through TakeSubscription only once the bit is on.
    if (parent)
        for (kitem* f : Snapshot(focusables)) parent->Post(kFocusableAdd, f, nullptr);
    state |= kActive;
    if (parent) parent->Post(kSubscribeAllInput, this, nullptr);
}

// Deactivate is the mirror of Activate. It withdraws the focusables first, then clears kActive and
// takes the mother off its parent's input and event lists.
void kmother::Deactivate() {
    // An active mother that was never loaded (the root is activated
    // directly) must be able to leave the input state too.
    if (!IsActive()) return;
    if (parent)
        for (kitem* f : Snapshot(focusables)) parent->Post(kFocusableRemove, f, nullptr);
    state &= static_cast<uint8_t>(~kActive);
    if (parent) parent->Post(kUnsubscribeAllInput, this, nullptr);
}

void kmother::Close() {
    // A mother that is neither loaded nor active has no children or resources of its own to close.
    if (!IsLoaded() && !IsActive()) return;
    Deactivate();
    // Children first: they release the resources they hold.
    kitemlist held = std::move(children);
    children.clear();
    for (kitem* child : held) {
        child->Notify(MsgDetached, this, nullptr);
        ChildLeaving(child);
        // parent is nulled before the delete, so the child's destructor (as in
        // kpitem::LeaveParent) posts nothing back to this mother.
        child->parent = nullptr;
        delete child;
    }
    LetGoOfResources();
    // state = 0 clears both kLoaded and kActive, so a later Activate loads the mother again.
    state = 0;
}

// Each pass takes the front of the first non-empty list in enum order, sprites first. The loop
// ends because RemoveResource always takes a listed item off every resource list.
void kmother::LetGoOfResources() {
    // One at a time from the lists as they are now: letting go of one
    // resource may destroy others (a chip resource holding a sprite), and
    // the dead leave the lists through ForgetItem.
    for (;;) {
        kitem* next = nullptr;
        {
            guard g(listlock);
            for (const kitemlist& list : resources)
                if (!list.empty()) {
                    next = list.front();
                    break;
                }
        }
        if (next == nullptr) return;
        RemoveResource(next);
    }
}

bool kmother::RemoveResource(kitem* item) {
    if (item == nullptr) return false;
    bool ownreference = false;
    {
        guard g(listlock);
        bool listed = false;
        // RemoveItem is on the left of ||, so it runs on every list even after a match. With
        // listed on the left, the first match would skip the rest.
        for (kitemlist& list : resources) listed = RemoveItem(list, item) || listed;
        if (!listed) return false;
        ownreference = RemoveItem(heldresources, item);
    }
    // Detaching and clearing the lists happen outside the guarded block, since TakeOffLists takes
    // listlock itself.
    item->Notify(MsgDetached, this, nullptr);
    TakeOffLists(item);
    item->parent = nullptr;
    // Whoever still holds a reference keeps the resource, now parentless:
    // its last release deletes it. Deleting it under its holders would
    // leave them pointing at freed memory.
    if (ownreference)
        item->Release();
    else if (item->refcount == 0)
        delete item;
    return true;
}

void kmother::FindOrCreateResource(kitem*, kfindquery& query) {
    // The lookup uses the list for the id's kind and needs an exact match on the whole id.
    const uint8_t listindex = ResourceList(query.id);
    {
        guard g(listlock);
        for (kitem* r : resources[listindex]) {
            if (r->id == query.id) {
                query.result = r;
                return;
            }
        }
    }
    FindInChildren(query);
    if (query.result) return;
    // Only kinds with a factory can be made on demand.
    kitem* made = CreateItemById(query.id);
    if (made == nullptr) return;
    // A resource made after the mother is loaded is marked NoHeader; one made while loading is
    // marked LoadedA.
    made->loadinformations = IsLoaded() ? kloadinfo::NoHeader : kloadinfo::LoadedA;
    {
        guard g(listlock);
        resources[listindex].push_back(made);
    }
    // MsgDetached with a null container lets the item settle its position without posting
    // anywhere. MsgAttached then lets it subscribe to this mother. The item is not added to
    // heldresources and gets no reference from the mother.
    made->Notify(MsgDetached, nullptr, nullptr);
    made->parent = this;
    made->Notify(MsgAttached, this, nullptr);
    query.result = made;
}

void kmother::Draw(uint8_t pass) {
    const kitemhold hold(this);
    if (!IsActive() || (childflags & kNoDraw)) return;
    if (camera) camera->MakeCurrent();
    // Every sorted mover is re-sorted each frame, since its depth may have changed since the last
    // one.
    for (kitem* m : Snapshot(sortedmovers)) InsertSorted(m);
    EachChild([pass](kitem* c) { c->Draw(pass); });
    // The depth-sorted pass runs only with pass 0, and draws its items with pass 1 in decreasing
    // depth.
    if (pass == 0) ForEachStillListed(sortedlist, [](kitem* i) { i->Draw(1); }, &listlock);
}

void kmother::PhysicsTick() {
    const kitemhold hold(this);
    if (!IsActive() || (childflags & kNoCollide)) return;
    auto collide = [this](kitem* mover) {
        ForEachStillListed(colliders, [mover](kitem* c) { mover->CollideWith(c); }, &listlock);
    };
    // All collisions are tested before any mover steps, so every test in a tick sees the positions
    // from before that tick's moves.
    ForEachStillListed(sortedmovers, collide, &listlock);
    ForEachStillListed(movers, collide, &listlock);
    ForEachStillListed(sortedmovers, [](kitem* m) { m->MoveStep(); }, &listlock);
    ForEachStillListed(movers, [](kitem* m) { m->MoveStep(); }, &listlock);
}

void kmother::CollideWith(kitem* other) {
    const kitemhold hold(this);
    // CollideWith and OfferCollision both simply pass the other item on to each child.
    EachChild([other](kitem* c) { c->CollideWith(other); });
}

void kmother::OfferCollision(kitem* other) {
    const kitemhold hold(this);
    EachChild([other](kitem* c) { c->OfferCollision(other); });
}

void kmother::Update() {
    const kitemhold hold(this);
    ForEachStillListed(updatelist, [](kitem* i) { i->Update(); }, &listlock);
}

void kmother::OnInput(const SDL_Event& event, kcpstate& input) {
    const kitemhold hold(this);
    // Events that kcpstate classes as kOther go to eventlisteners; keyboard and mouse events go to
    // inputlisteners.
    const kitemlist& list =
        kcpstate::Category(event.type) == kcpstate::kOther ? eventlisteners : inputlisteners;
    ForEachStillListed(list, [&](kitem* i) { i->OnInput(event, input); }, &listlock);
}

int32_t kmother::Store(kstream& stream, uint8_t flags) const {
    // An unloaded mother writes nothing and returns 0, so its container does not count a record
    // for it.
    if (!IsStored(flags) || !IsLoaded()) return 0;
    int64_t bytes = 4;
    stream.WriteLE<uint32_t>(id);
    if (!(flags & kstoreflags::NoResourceHeader)) {
        kitemlist lists[kResourceLists];
        // kStoreOrder maps store slots to lists, so the file order is sprites, 9, 8, 17, others,
        // unlike the enum order.
        for (int i = 0; i < kResourceLists; i++) lists[i] = Snapshot(resources[kStoreOrder[i]]);
        for (const kitemlist& list : lists) stream.WriteLE<uint16_t>(static_cast<uint16_t>(list.size()));
        // The last count written is the others count. Its offset is kept, because that count is
        // patched once it is known how many records were written.
        const int64_t othercountat = stream.Offset() - 2;
        stream.WriteLE<uint8_t>(0);
        // That is five 2-byte counts plus the reserved byte: 11 bytes.
        bytes += 2 * kResourceLists + 1;
        for (int i = 0; i + 1 < kResourceLists; i++) {
            for (kitem* r : lists[i]) stream.WriteLE<uint32_t>(r->id);
            bytes += 4 * static_cast<int64_t>(lists[i].size());
        }
        // The other kinds keep their values: their own records, id first.
        // One that writes nothing (a font never loaded) is not counted, or
        // the reader would take what follows for its record.
        uint16_t others = 0;
        for (kitem* r : lists[kResourceLists - 1]) {
            const int32_t written = r->Store(stream, flags | kstoreflags::Binary);
            if (written <= 0) continue;
            bytes += written;
            others++;
        }
        // For example, with three other resources of which one writes 0 bytes, the header first
        // says 3 and is patched to 2. The stream then returns to the end.
        const int64_t end = stream.Offset();
        stream.Seek(static_cast<uint32_t>(othercountat));
        stream.WriteLE<uint16_t>(others);
        stream.Seek(static_cast<uint32_t>(end));
    }
    if (camera) {
        const int32_t written = camera->Store(stream, kstoreflags::Binary);
        bytes += written > 0 ? written : 0;
    }
    bytes += StoreBody(stream, flags);
    return static_cast<int32_t>(bytes);
}

int32_t kmother::ReadResources(kstream& stream, int32_t available, int64_t& used) {
    // krecordnesting limits how deep nested resource records may go; beyond that the read fails
    // with -1.
    const krecordnesting level;  // resources may hold resources
    if (!level.Allowed()) return -1;
    uint16_t counts[kResourceLists] = {};
    for (uint16_t& c : counts) {
        if (!ReadField(stream, available, used, c)) return -1;
        used += 2;
    }
    uint8_t reserved = 0;
    if (!ReadField(stream, available, used, reserved)) return -1;
    used += 1;
    loadinformations = kloadinfo::LoadedA;
    // The id lists must fit before anything is made from them.
    int64_t idbytes = 0;
    // For example, counts 2, 0, 1, 0 (others aside) need 12 bytes left before any resource is
    // made.
    for (int i = 0; i + 1 < kResourceLists; i++) idbytes += 4 * static_cast<int64_t>(counts[i]);
    if (!valueio::Fits(Remaining(available, used), static_cast<uint64_t>(idbytes))) return -1;

    // i is the store slot. The list an item joins is chosen by ResourceList of its own id, not by
    // the slot.
    for (int i = 0; i < kResourceLists; i++) {
        const bool shared = i + 1 < kResourceLists;
        for (uint16_t k = 0; k < counts[i]; k++) {
            uint32_t rid = 0;
            if (!ReadField(stream, available, used, rid)) return -1;
            used += 4;
            kitem* made = CreateItemById(rid);
            // Resources already made stay listed and held after a failure; the caller only sees
            // -1.
            if (made == nullptr) return -1;  // unknown kind: the rest cannot be found
            // Each read resource gets a reference from the mother and goes on heldresources, so
            // RemoveResource releases it later.
            made->AddRef();
            made->parent = this;
            made->loadinformations = shared ? kloadinfo::NeverStored : kloadinfo::LoadedA;
            {
                guard g(listlock);
                resources[ResourceList(rid)].push_back(made);
                heldresources.push_back(made);
            }
            // Ids in the first four slots are shared: nothing more is read for them. Sprites
            // upload their texture at once.
            if (shared) {
                if (kStoreOrder[i] == kSprites)
                    if (auto* sprite = dynamic_cast<ksprite*>(made)) sprite->UploadTexture(0);
                continue;
            }
            // Each other resource's id was read above, so its own Read goes on from the bytes
            // after the id.
            const int32_t got = made->Read(stream, Remaining(available, used), kstoreflags::Binary);
            if (got < 0) return -1;
            used += got;
        }
    }
    return 0;
}

int32_t kmother::Read(kstream& stream, int32_t available, uint8_t flags) {
    int64_t used = 0;
    if (!(flags & kstoreflags::NoResourceHeader) && ReadResources(stream, available, used) < 0)
        return -1;
    if (camera) {
        // The camera and body are read in the order Store writes them. The returned count leaves
        // out the id, which the caller reads.
        const int32_t got = camera->Read(stream, Remaining(available, used), kstoreflags::Binary);
        if (got < 0) return -1;
        used += got;
    }
    const int32_t body = ReadBody(stream, Remaining(available, used), flags);
    if (body < 0) return -1;
    used += body;
    // The position is synced only once the body is in, and only then is the mother marked loaded.
    SyncPosition();
    state |= kLoaded;
    return static_cast<int32_t>(used);
}

namespace {

// Reads a whole record (id first, as Store writes it) into the mother.
bool ReadWholeRecord(kmother& mother, kstream& stream, int32_t available, uint8_t flags) {
    // The stored id is read and dropped, not checked against the mother's id.
    uint32_t storedid = 0;
    if (!valueio::ReadExact(stream, available, &storedid, 4)) return false;
    return mother.Read(stream, Remaining(available, 4), flags) >= 0;
}

}  // namespace

bool kmother::LoadFile(const kstring& path) {
    if (path.empty()) return false;
    // The stream would create a missing file: look first.
    struct stat info {};
    // The size must be from 1 to 0x7fffffff bytes so that it fits the int32 bound passed on to
    // Read.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > 0x7fffffff)
        return false;
    kstream stream;
    if (!stream.Open(0x8A, path)) return false;
    return ReadWholeRecord(*this, stream, static_cast<int32_t>(info.st_size), 0x81);
}

void kmother::LoadById() {
    if (IsLoaded()) return;
    kstream* stream = FindArchiveEntry(id);
    // No archive entry means nothing happens, and the mother stays unloaded.
    if (stream) ReadWholeRecord(*this, *stream, valueio::kUnbounded, 0x82);
}

void RegisterArchive(uint16_t archiveid, const kstring& path) {
    // Ids are not checked for duplicates; FindArchiveEntry uses the first archive with a matching
    // id that is still closed.
    archive a;
    a.archiveid = archiveid;
    a.path = path;
    Archives().push_back(std::move(a));
}

void AddArchiveEntry(uint16_t archiveid, uint32_t offset, uint16_t key) {
    Directory().push_back({archiveid, offset, key});
}

// Only the first directory entry with the key is tried. If its archive is missing, unknown or
// already open, the result is null. So a second lookup in the same archive returns null until
// CloseArchives clears the table.
kstream* FindArchiveEntry(uint32_t itemid) {
    const uint16_t key = static_cast<uint16_t>(itemid & 0xffff);
    for (const archiveentry& entry : Directory()) {
        if (entry.key != key) continue;
        for (archive& a : Archives()) {
            if (a.archiveid != entry.archiveid || a.stream) continue;
            struct stat info {};
            if (stat(a.path.c_str(), &info) != 0) return nullptr;  // never create it
            a.stream = std::make_unique<kstream>();
            if (!a.stream->Open(0x98, a.path)) {
                a.stream.reset();
                return nullptr;
            }
            // The stream is left at the record's offset, and the archive table keeps it open.
            a.stream->Seek(entry.offset);
            return a.stream.get();
        }
        return nullptr;
    }
    return nullptr;
}

void CloseArchives() {
    // Clearing the table destroys the open streams, so any pointer that FindArchiveEntry returned
    // is invalid afterwards.
    Archives().clear();
    Directory().clear();
}
