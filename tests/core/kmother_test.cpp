/*
 * Tests for kmother, which keeps items on per-role lists and acts on them. Items post add or
 * remove codes to join or leave lists such as movers, colliders, the depth-sorted list and
 * focusables; while the mother is active, focusable and input subscriptions are also passed up to
 * its parent. The tests cover the depth-sorted draw, a physics tick that collides movers with
 * colliders before moving them, on-demand resources made by registered factories, and storing and
 * loading records from files and archives. Truncated, oversized and too deeply nested records must
 * be refused. The actor class logs every call into a shared vector, and recordbytes builds records
 * by hand.
 */
#include "kmother.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kenginehooks.h"
#include "keventitem.h"
#include "kfactories.h"
#include "kstream.h"
#include "recordfile.h"

namespace {

// An item at a depth that records draws, moves and collisions in a shared log.
class actor : public keventitem {
public:
    actor(std::string name, std::vector<std::string>* log, float z = 0)
        : keventitem(0x0A), name(std::move(name)), log(log) {
        // The depth goes into absposition, which the sorted list orders by.
        absposition.z = z;
    }
    // A nonzero pass is logged as sorted. mother.Draw(0) yields only sorted entries, so the mother
    // hands its sorted list a nonzero pass.
    void Draw(uint8_t pass) override { log->push_back(name + (pass ? " sorted" : " draw")); }
    void MoveStep() override {
        log->push_back(name + " move");
        // Lets a test change the lists, or delete items, in the middle of a physics tick.
        if (onmove) onmove();
    }
    void CollideWith(kitem* other) override {
        // Every collider in these tests is an actor, so the cast holds.
        log->push_back(name + " hits " + static_cast<actor*>(other)->name);
    }
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> onmove;
};

// Stands in as a parent and records what a child mother passes up to it.
class recordingparent : public krecitem {
public:
    void Post(uint32_t message, kitem* sender, void*) override { posts.push_back({message, sender}); }
    std::vector<std::pair<uint32_t, kitem*>> posts;
};

TEST(KMother, SubscriptionBitsPutTheSenderOnEachListOnce) {
    kmother mother;
    std::vector<std::string> log;
    actor a("a", &log);
    struct row {
        uint32_t add, remove;
        kitemlist* list;
    };
    const row rows[] = {
        {0x0004, 0x0008, &mother.movers},         {0x0010, 0x0020, &mother.updatelist},
        {0x0040, 0x0080, &mother.inputlisteners}, {0x0100, 0x0200, &mother.eventlisteners},
        {0x0400, 0x0800, &mother.sortedlist},     {0x1000, 0x2000, &mother.colliders},
        {0x4000, 0x8000, &mother.focusables},     {0x0001, 0x0002, &mother.sortedmovers},
    };
    for (const row& r : rows) {
        mother.Post(r.add, &a, nullptr);
        // The second add shows that a duplicate subscription leaves a single entry.
        mother.Post(r.add, &a, nullptr);
        EXPECT_EQ(*r.list, kitemlist{&a}) << std::hex << r.add;
        mother.Post(r.remove, &a, nullptr);
        EXPECT_TRUE(r.list->empty()) << std::hex << r.remove;
    }
    // A sorted mover leaves the plain movers.
    mother.Post(0x0004, &a, nullptr);
    // After 0x0004 and then 0x0001, the item sits only on sortedmovers.
    mother.Post(0x0001, &a, nullptr);
    EXPECT_TRUE(mother.movers.empty());
    EXPECT_EQ(mother.sortedmovers, kitemlist{&a});
}

TEST(KMother, FocusablesAndInputArePassedUpOnlyWhileActive) {
    recordingparent top;
    top.AddRef();
    kmother mother(4);
    mother.AddRef();
    top.Adopt(&mother);
    std::vector<std::string> log;
    actor early("early", &log), late("late", &log);
    mother.Post(0x4000, &early, nullptr);
    // An inactive mother keeps focusable subscriptions to itself.
    EXPECT_TRUE(top.posts.empty());
    mother.Activate();
    mother.Post(0x4000, &late, nullptr);
    using post = std::pair<uint32_t, kitem*>;
    // On Activate, the focusable that was already listed is passed up first. The mother then posts
    // 0x140, which is the input add (0x40) ORed with the event add (0x100). A later focusable is
    // passed up at once.
    EXPECT_EQ(top.posts, (std::vector<post>{{0x4000, &early}, {0x140, &mother}, {0x4000, &late}}));
    top.posts.clear();
    mother.Deactivate();  // active though never loaded
    EXPECT_EQ(top.posts,
              (std::vector<post>{{0x8000, &early}, {0x8000, &late}, {0x280, &mother}}));
    EXPECT_FALSE(mother.IsActive());
    // The links are cut by hand before the stack objects go out of scope.
    top.children.clear();
    mother.parent = nullptr;
}

TEST(KMother, DepthSortedPassDrawsFarthestFirstAndListsSurviveChanges) {
    kmother mother;
    mother.Activate();
    std::vector<std::string> log;
    actor five("5", &log, 5), nine("9", &log, 9), seven("7", &log, 7);
    for (actor* a : {&five, &nine, &seven}) mother.Post(0x0400, a, nullptr);
    // Inserted as 5, 9, 7, the list is kept by falling depth: 9, 7, 5.
    EXPECT_EQ(mother.sortedlist, (kitemlist{&nine, &seven, &five}));
    mother.Draw(0);
    EXPECT_EQ(log, (std::vector<std::string>{"9 sorted", "7 sorted", "5 sorted"}));

    // Physics: movers collide with colliders, then move; a mover that takes
    // another off the list and destroys a third during the tick.
    log.clear();
    // Allocated on the heap because the tick deletes it.
    auto* doomed = new actor("doomed", &log);
    for (kitem* m : {static_cast<kitem*>(&five), static_cast<kitem*>(&nine),
                     static_cast<kitem*>(doomed)})
        mother.Post(0x0004, m, nullptr);
    mother.Post(0x1000, &seven, nullptr);
    // Runs during five's move, after every mover has already collided. It takes nine off the
    // movers and destroys doomed, so neither of them may move afterwards.
    five.onmove = [&] {
        mother.Post(0x0008, &nine, nullptr);
        delete doomed;
        five.onmove = nullptr;
    };
    mother.PhysicsTick();
    // All three movers hit the collider before any mover moves, and only five is left to move.
    EXPECT_EQ(log, (std::vector<std::string>{"5 hits 7", "9 hits 7", "doomed hits 7", "5 move"}));
    // nine left through 0x0008, and doomed left through its own destruction.
    EXPECT_EQ(mother.movers, kitemlist{&five});
}

// A resource kind with a factory, for the on-demand tests.
kitem* MakeResource(uint32_t itemid) { return new kitem(itemid); }

TEST(KMother, ResourcesAreCreatedOnceAndDestroyedThroughTheirList) {
    RegisterFactories();
    RegisterFactory(8, MakeResource);
    kmother mother;
    std::vector<std::string> log;
    actor user("user", &log);
    // Id 0x1208 is served by the factory registered for 8.
    kfindquery first{0x1208, nullptr};
    mother.Post(MsgFindById, &user, &first);
    ASSERT_NE(first.result, nullptr);
    kfindquery again{0x1208, nullptr};
    // A second lookup of the same id returns the existing item instead of making another.
    mother.Post(MsgFindById, &user, &again);
    EXPECT_EQ(again.result, first.result);
    EXPECT_EQ(mother.resources[kmother::kKind8], kitemlist{first.result});
    // The resource names the mother as its parent but sits on the resources list, not among the
    // children.
    EXPECT_EQ(first.result->parent, &mother);
    EXPECT_EQ(first.result->loadinformations, kloadinfo::LoadedA);
    EXPECT_TRUE(mother.children.empty());

    kfindquery nofactory{0x1209, nullptr};
    mother.Post(MsgFindById, &user, &nofactory);
    // No factory answers 0x1209, so the lookup finds nothing.
    EXPECT_EQ(nofactory.result, nullptr);

    first.result->AddRef();
    // The count falls to zero, and destruction takes the item off its resource list.
    first.result->Release();  // the last user lets go: destroyed through MsgDestroy
    EXPECT_TRUE(mother.resources[kmother::kKind8].empty());
    // Unregisters the factory so that later tests do not see it.
    RegisterFactory(8, nullptr);
}

TEST(KMother, StoreAndLoadFileRoundTripAndBadFilesAreRefused) {
    RegisterFactories();
    recordfile file;
    {
        kmother mother(0x10004);
        mother.state = kmother::kLoaded;
        mother.relposition = {4, 5, 6};
        mother.Adopt(new krecitem(0x203));
        mother.Adopt(new kitem(0x300));
        // id, resource header, camera (four 4 x 4 matrices), position, children, deleted ids.
        constexpr int32_t kCamera = 4 * (4 + 16 * 4);
        // The record size is 4 + 11 + 272 + 12 + 2 + 20 + 4 + 2 = 327. The parts are: the id; the
        // resource header; four matrices of 4 + 64 bytes; the position; the child count; the
        // krecitem child (id, position, child count, deleted ids); the plain kitem id; and the
        // mother's deleted-id count.
        EXPECT_EQ(file.Store(mother, kstoreflags::Binary),
                  4 + 11 + kCamera + 12 + 2 + (4 + 12 + 2 + 2) + 4 + 2);
    }
    const std::vector<uint8_t> bytes = file.Bytes();
    {
        kmother loaded(0x10004);
        ASSERT_TRUE(loaded.LoadFile(kstring(file.path.c_str())));
        EXPECT_TRUE(loaded.IsLoaded());
        ASSERT_EQ(loaded.children.size(), 2u);
        EXPECT_EQ(loaded.children[0]->id, 0x203u);
        EXPECT_EQ(loaded.relposition.y, 5);
        EXPECT_EQ(loaded.GetPosition().z, 6);

        // Closing through the message deletes the children and the mother.
        struct watchedmother : kmother {
            std::vector<std::string>* log;
            watchedmother(std::vector<std::string>* l) : kmother(4), log(l) {}
            ~watchedmother() override {
                log->push_back("mother gone with " + std::to_string(children.size()) + " children");
            }
        };
        struct watchedchild : kitem {
            std::vector<std::string>* log;
            watchedchild(std::vector<std::string>* l) : kitem(0x400), log(l) {}
            ~watchedchild() override { log->push_back("child gone"); }
        };
        std::vector<std::string> log;
        auto* heap = new watchedmother(&log);
        ASSERT_TRUE(heap->LoadFile(kstring(file.path.c_str())));
        ASSERT_EQ(heap->children.size(), 2u);
        heap->Adopt(new watchedchild(&log));
        // Closing deletes the children first, so the mother's destructor finds none left.
        heap->Notify(MsgClose, nullptr, nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"child gone", "mother gone with 0 children"}));
    }
    const std::string missing = file.folder + "/missing.bin";
    kmother mother;
    EXPECT_FALSE(mother.LoadFile(kstring(missing.c_str())));
    // A failed load must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing file must not be created";
    EXPECT_FALSE(mother.LoadFile(kstring("")));
    kstream dummy;
    // An empty file is refused.
    file.OpenWith(dummy, std::vector<uint8_t>{});
    dummy.Close();
    EXPECT_FALSE(mother.LoadFile(kstring(file.path.c_str())));
    // Every truncation is refused, none crashes.
    for (size_t cut = 1; cut < bytes.size(); cut++) {
        file.OpenWith(dummy, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        dummy.Close();
        kmother partial;
        EXPECT_FALSE(partial.LoadFile(kstring(file.path.c_str()))) << cut;
    }
    // A resource count far beyond the file is refused before anything is made.
    std::vector<uint8_t> huge = bytes;
    // Bytes 4 and 5 are the first 16-bit count of the resource header, directly after the 4-byte
    // id. Setting them makes that count 65535.
    huge[4] = 0xff;
    huge[5] = 0xff;
    file.OpenWith(dummy, huge);
    dummy.Close();
    EXPECT_FALSE(mother.LoadFile(kstring(file.path.c_str())));
}

TEST(KMother, CloseEmptiesAnActiveMotherThatWasNeverLoaded) {
    std::vector<uint32_t> dead;
    struct mortal : kitem {
        std::vector<uint32_t>* dead;
        mortal(uint32_t i, std::vector<uint32_t>* d) : kitem(i), dead(d) {}
        ~mortal() override { dead->push_back(id); }
    };
    kmother mother;
    mother.Adopt(new mortal(0x100, &dead));
    mother.Activate();
    mother.Close();
    EXPECT_EQ(dead, (std::vector<uint32_t>{0x100}));
    // Close resets the state to 0 even though the mother was active and never loaded.
    EXPECT_EQ(mother.state, 0);
    EXPECT_TRUE(mother.children.empty());
}

}  // namespace

namespace {

TEST(KMother, LoadByIdReadsItsArchiveRecordOnce) {
    RegisterFactories();
    recordfile file;
    {
        kmother stored(0x30004);
        stored.state = kmother::kLoaded;
        stored.Adopt(new kitem(0x500));
        kstream out;
        ASSERT_TRUE(file.OpenForWriting(out));
        // The four filler bytes place the mother's record at offset 4.
        out.WriteLE<uint32_t>(0xdeadbeef);  // the record starts at offset 4
        stored.Store(out, kstoreflags::Binary);
    }
    RegisterArchive(7, kstring(file.path.c_str()));
    // This entry, at offset 4 for 0x0004, is what lets mother 0x30004 find its record in archive
    // 7.
    AddArchiveEntry(7, 4, 0x0004);
    kmother mother(0x30004);
    mother.Notify(MsgLoad, nullptr, nullptr);
    EXPECT_TRUE(mother.IsLoaded());
    ASSERT_EQ(mother.children.size(), 1u);
    EXPECT_EQ(mother.children[0]->id, 0x500u);
    // Once the archive has been opened for the load, the same id no longer yields an entry.
    EXPECT_EQ(FindArchiveEntry(0x30004), nullptr) << "its archive is open already";
    EXPECT_EQ(FindArchiveEntry(0x30005), nullptr) << "no entry";
    CloseArchives();
    EXPECT_EQ(FindArchiveEntry(0x30004), nullptr) << "no archives any more";
}

}  // namespace

namespace {

// Bytes of hand-made item records, little-endian.
struct recordbytes {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    // Little-endian: the low byte goes first, so U32(0x10004) writes 04 00 01 00.
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    // The resource header with `others` resources of the other kinds.
    void Resources(uint16_t others) {
        // The header takes 11 bytes: four zero 16-bit counts, the count of other resources, and a
        // zero byte.
        for (int i = 0; i < 4; i++) U16(0);
        U16(others);
        U8(0);
    }
    // Four 4 x 4 matrices of zeros.
    void Camera() {
        for (int m = 0; m < 4; m++) {
            // Each matrix takes 68 bytes: its 4 x 4 dimensions, then 64 zero bytes.
            U16(4);
            U16(4);
            Zeros(16 * 4);
        }
    }
};

// A mother record whose body holds a chain of `depth` containers, each the
// only child of the one before.
std::vector<uint8_t> ChainOfContainers(int depth) {
    recordbytes r;
    r.U32(0x10004);
    r.Resources(0);
    r.Camera();
    // The 12 bytes of the position.
    r.Zeros(12);
    // The child count: one when the chain has a first container, otherwise zero.
    r.U16(depth > 0 ? 1 : 0);
    for (int d = 0; d < depth; d++) {
        // The ids are 0x103, 0x203, and so on, each a krecitem according to the trailing comment.
        r.U32(0x100u * static_cast<uint32_t>(d + 1) + 3);  // a krecitem
        r.Zeros(12);
        // Every container has one child except the innermost.
        r.U16(d + 1 < depth ? 1 : 0);
    }
    // Each nested record closes with its own zero count after its children. That gives depth + 1
    // trailers: the containers' trailers innermost first, then the mother's.
    for (int d = 0; d <= depth; d++) r.U16(0);  // no deleted ids
    return r.b;
}

// A mother record whose one other resource is a mother, whose one other
// resource is a mother, and so on, `depth` times.
std::vector<uint8_t> ChainOfResources(int depth) {
    recordbytes r;
    r.U32(0x10004);
    for (int d = 0; d < depth; d++) {
        // Each header lists one other resource, and that resource's record follows at once, so the
        // headers nest depth deep before any body.
        r.Resources(1);
        r.U32(0x100u * static_cast<uint32_t>(d + 1) + 4);  // the next mother
    }
    r.Resources(0);
    // The bodies follow the headers: one camera, position, child count and deleted-id count for
    // each of the depth + 1 mothers.
    for (int d = 0; d <= depth; d++) {
        r.Camera();
        r.Zeros(12);
        r.U16(0);
        r.U16(0);
    }
    return r.b;
}

size_t Depth(const kitem* item) {
    size_t depth = 0;
    // Follows the only child of each item and counts the steps. It stops at the first item whose
    // child count is not exactly one. GetChildren is called twice: once to read the count, then
    // again to take the child.
    for (uint16_t n = 0; item && (const_cast<kitem*>(item)->GetChildren(nullptr, &n), n == 1); depth++)
        item = const_cast<kitem*>(item)->GetChildren(nullptr, &n)[0];
    return depth;
}

// Records nested in one another are read by recursion. Deeper than the limit
// they fail: a chain of 100000 containers (2 MB) overflowed the stack, and
// one of 10000 left a tree whose position sync ran for hours.
TEST(KMother, RecordsNestedTooDeepAreRefusedQuickly) {
    RegisterFactories();
    recordfile file;
    kstream writer;
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    const row rows[] = {
        {"containers at the limit", ChainOfContainers(kMaxRecordNesting - 1), true},
        {"one container more", ChainOfContainers(kMaxRecordNesting), false},
        {"10000 containers", ChainOfContainers(10000), false},
        {"100000 containers", ChainOfContainers(100000), false},
        {"resources at the limit", ChainOfResources(kMaxRecordNesting - 1), true},
        {"one resource more", ChainOfResources(kMaxRecordNesting), false},
        {"30000 resources", ChainOfResources(30000), false},
    };
    for (const row& r : rows) {
        file.OpenWith(writer, r.bytes);
        writer.Close();
        kmother mother(0x10004);
        EXPECT_EQ(mother.LoadFile(kstring(file.path.c_str())), r.loads) << r.what;
        // Container rows begin with 'c' and resource rows with 'r'.
        if (r.loads && r.what[0] == 'c') {
            EXPECT_EQ(Depth(&mother), static_cast<size_t>(kMaxRecordNesting - 1)) << r.what;
        }
        if (r.loads && r.what[0] == 'r') {
            const kitem* inner = &mother;
            size_t depth = 0;
            while (true) {
                // Walks the chain of single other-kind resources, one mother deep per step.
                const auto& list = static_cast<const kmother*>(inner)->resources[kmother::kOtherKinds];
                if (list.size() != 1) break;
                inner = list[0];
                depth++;
            }
            EXPECT_EQ(depth, static_cast<size_t>(kMaxRecordNesting - 1)) << r.what;
        }
    }
}

}  // namespace
