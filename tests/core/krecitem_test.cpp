#include "krecitem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keventitem.h"
#include "kfactories.h"
#include "kstream.h"
#include "recordfile.h"

namespace {

// Counts calls and records its own death.
class counted : public kitem {
public:
    explicit counted(uint32_t itemid = 0, std::vector<uint32_t>* graveyard = nullptr)
        : kitem(itemid), graveyard(graveyard) {}
    ~counted() override {
        if (graveyard) graveyard->push_back(id);
    }
    void Draw(uint8_t) override { draws++; }
    void Update() override { updates++; }
    int draws = 0, updates = 0;
    std::vector<uint32_t>* graveyard;
};

// A parent that records what reaches it.
class recordingparent : public krecitem {
public:
    struct post {
        uint32_t message;
        kitem* sender;
        void* payload;
    };
    void Post(uint32_t message, kitem* sender, void* payload) override {
        posts.push_back({message, sender, payload});
        krecitem::Post(message, sender, payload);
    }
    std::vector<post> posts;
};

TEST(KRecItem, AdoptReleaseAndDestroyKeepOrderAndReferences) {
    std::vector<uint32_t> dead;
    auto* box = new krecitem(3);
    auto* a = new counted(0x100, &dead);
    auto* b = new counted(0x200, &dead);
    auto* c = new counted(0x300, &dead);
    for (kitem* i : {static_cast<kitem*>(a), static_cast<kitem*>(b), static_cast<kitem*>(c)})
        ASSERT_TRUE(box->Adopt(i));
    EXPECT_EQ(a->refcount, 1);
    EXPECT_EQ(b->parent, box);
    EXPECT_FALSE(a->Adopt(box)) << "a container cannot become its own descendant";

    box->Adopt(a);  // adopted again: moves to the end, still one reference
    EXPECT_EQ(box->children, (kitemlist{b, c, a}));
    EXPECT_EQ(a->refcount, 1);

    b->AddRef();  // someone else holds b
    box->ReleaseChild(b, false);
    EXPECT_EQ(box->children, (kitemlist{c, a}));
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_TRUE(dead.empty());
    b->Release();  // the last reference of a parentless item deletes it
    EXPECT_EQ(dead, (std::vector<uint32_t>{0x200}));

    c->loadinformations = kloadinfo::LoadedA;
    c->Post(MsgDestroy, c, nullptr);  // goes to the container, which destroys c
    a->Release();                     // count 0: destroyed too, but made at run time
    EXPECT_EQ(dead, (std::vector<uint32_t>{0x200, 0x300, 0x100}));
    EXPECT_EQ(box->deletedids, (std::vector<uint32_t>{0x300}));
    EXPECT_TRUE(box->children.empty());
    box->ReleaseChild(a, true);  // not a child (any more): nothing happens
    delete box;
}

TEST(KRecItem, DeletingANestedContainerDetachesChildrenBeforeReleasingThem) {
    std::vector<uint32_t> dead;
    auto* root = new recordingparent();
    auto* inner = new krecitem(3);
    auto* kept = new counted(0x100, &dead);
    auto* lost = new counted(0x200, &dead);
    root->Adopt(inner);
    inner->Adopt(kept);
    inner->Adopt(lost);
    kept->AddRef();
    root->posts.clear();
    root->ReleaseChild(inner, true);
    // lost deleted itself without posting through the dead container
    EXPECT_EQ(dead, (std::vector<uint32_t>{0x200}));
    EXPECT_EQ(kept->parent, nullptr);
    EXPECT_TRUE(root->posts.empty());
    kept->Release();
    delete root;
}

TEST(KRecItem, ForwardsByChildFlagsAndFollowsItsPosition) {
    krecitem box;
    box.AddRef();
    counted child;
    child.AddRef();
    box.Adopt(&child);
    box.childflags = krecitem::kNoDraw;
    box.Draw(0);
    box.Update();
    EXPECT_EQ(child.draws, 0);
    EXPECT_EQ(child.updates, 1);

    krecitem inner(3);
    inner.AddRef();
    box.Adopt(&inner);
    inner.SetRelativePosition({1, 1, 0});
    box.SetRelativePosition({5, 0, 0});
    EXPECT_EQ(inner.GetPosition().x, 6);
    EXPECT_EQ(inner.GetPosition().y, 1);
    box.ReleaseChild(&inner, false);
    box.ReleaseChild(&child, false);
}

TEST(KRecItem, PostsCarryTheirPayloadUpAndFindByIdSearchesBothWays) {
    recordingparent top;
    top.AddRef();
    krecitem middle(0x20003);
    middle.AddRef();
    counted leaf(0x5000);
    leaf.AddRef();
    top.Adopt(&middle);
    middle.Adopt(&leaf);

    uint32_t payload = 42;
    leaf.Post(MsgCreateItem, &leaf, &payload);
    ASSERT_FALSE(top.posts.empty());
    EXPECT_EQ(top.posts.back().message, MsgCreateItem);
    EXPECT_EQ(top.posts.back().payload, &payload);

    kfindquery byparent{0x20000, nullptr};
    leaf.Post(MsgFindById, &leaf, &byparent);
    EXPECT_EQ(byparent.result, &middle);  // its id with the low 16 bits cleared
    kfindquery down{0x5000, nullptr};
    top.Notify(MsgFindById, nullptr, &down);
    EXPECT_EQ(down.result, &leaf);
    kfindquery none{0x7777, nullptr};
    top.Notify(MsgFindById, nullptr, &none);
    EXPECT_EQ(none.result, nullptr);

    middle.ReleaseChild(&leaf, false);
    top.ReleaseChild(&middle, false);
}

TEST(KRecItem, StoredChildrenAndDeletedIdsReadBack) {
    RegisterFactories();
    recordfile file;
    {
        krecitem box(3);
        box.relposition = {1, 2, 3};
        box.Adopt(new kitem(0x100));
        box.Adopt(new kitem(0x200));
        box.deletedids.push_back(0x300);
        // Text flags: the children still go in binary form.
        EXPECT_EQ(file.Store(box, kstoreflags::Text), 4 + 12 + 2 + 4 + 4 + 2 + 4);
    }
    const std::vector<uint8_t> bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), 32u);

    for (int32_t available : {-1, 28}) {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, bytes));
        uint32_t storedid = 0;
        ASSERT_TRUE(in.ReadLE(storedid));
        EXPECT_EQ(storedid, 3u);
        std::vector<uint32_t> dead;
        krecitem box(3);
        box.Adopt(new counted(0x300, &dead));  // deleted by the record
        box.Adopt(new counted(0x400, &dead));  // kept
        EXPECT_EQ(box.Read(in, available, kstoreflags::Binary), 28);
        ASSERT_EQ(box.children.size(), 3u);
        EXPECT_EQ(box.children[0]->id, 0x100u);
        EXPECT_EQ(box.children[1]->id, 0x200u);
        EXPECT_EQ(box.children[2]->id, 0x400u);
        EXPECT_EQ(box.children[0]->parent, &box);
        EXPECT_EQ(box.children[0]->refcount, 1);
        EXPECT_EQ(dead, (std::vector<uint32_t>{0x300}));
        EXPECT_EQ(box.deletedids, (std::vector<uint32_t>{0x300}));
        EXPECT_EQ(box.relposition.z, 3);
    }

    // A child whose type code has no factory stops the read.
    std::vector<uint8_t> unknown = bytes;
    unknown[4 + 12 + 2] = 0x48;  // first child's type code
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, unknown));
    in.Seek(4);
    krecitem box(3);
    EXPECT_EQ(box.Read(in, -1, kstoreflags::Binary), -1);
    EXPECT_TRUE(box.children.empty());
    // A record cut short fails too.
    kstream shortin;
    ASSERT_TRUE(file.OpenWith(shortin, bytes));
    shortin.Seek(4);
    EXPECT_EQ(box.Read(shortin, 20, kstoreflags::Binary), -1);
}

// A container holds at most 65535 children (its stored count is 16 bits):
// reading a record into a full one fails instead of storing a wrapped count
// later, and keeps the children that fit.
TEST(KRecItem, ReadingPastTheChildCountLimitFails) {
    RegisterFactories();
    recordfile file;
    {
        krecitem box(3);
        box.Adopt(new kitem(0x100));
        box.Adopt(new kitem(0x200));
        file.Store(box, kstoreflags::Binary);
    }
    const std::vector<uint8_t> bytes = file.Bytes();
    for (const size_t held : {size_t{0xffff}, size_t{0xfffe}}) {
        krecitem box(3);
        // Filled directly: adopting one by one checks every earlier child.
        for (size_t k = 0; k < held; ++k) {
            kitem* child = new kitem(0x1000000u + static_cast<uint32_t>(k));
            child->AddRef();
            child->parent = &box;
            box.children.push_back(child);
        }
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, bytes));
        in.Seek(4);
        EXPECT_EQ(box.Read(in, -1, kstoreflags::Binary), -1) << held;
        ASSERT_EQ(box.children.size(), size_t{0xffff}) << held;
        if (held == 0xfffe) {
            EXPECT_EQ(box.children[0]->id, 0x100u);
        }
        uint16_t count = 0;
        box.GetChildren(nullptr, &count);
        EXPECT_EQ(count, 0xffff) << held;
    }
}

TEST(KFactories, CreateByTypeCodeOrNothing) {
    RegisterFactories();
    kitem* k = CreateItemById(0x0A0A);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->id, 0x0A0Au);
    EXPECT_NE(dynamic_cast<keventitem*>(k), nullptr);
    delete k;
    EXPECT_EQ(CreateItemById(0x48), nullptr);
    EXPECT_EQ(CreateItemById(0x11), nullptr) << "resource kinds are made by whoever owns them";
    kitem* m = CreateItemById(0x104);
    EXPECT_NE(dynamic_cast<krecitem*>(m), nullptr);
    delete m;
}

}  // namespace
