// Containers whose own walk outlives a handler that lets go of them, and
// scene containers whose lists follow the items that leave them.
#include <gtest/gtest.h>

#include <vector>

#include "keventitem.h"
#include "kmother.h"
#include "krecitem.h"

namespace {

// An item whose update releases one reference of another item (once), and
// counts its updates.
class releaser : public keventitem {
public:
    releaser(kitem* victim, int* updates) : keventitem(0x0A), victim(victim), updates(updates) {}
    void Update() override {
        ++*updates;
        kitem* v = victim;
        victim = nullptr;
        if (v) v->Release();
    }
    kitem* victim;
    int* updates;
};

// The container's last reference goes in the middle of its own walk: the
// walk goes on over the other children, and the container is destroyed
// when the walk ends. Without the walk holding it, the walk reads the freed
// container (AddressSanitizer).
TEST(ContainerWalk, LastReferenceReleasedByAChildDuringTheWalk) {
    struct row {
        const char* what;
        bool scene;  // a kmother walks its update list, a krecitem its children
    } rows[] = {{"krecitem children", false}, {"kmother update list", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        krecitem root;  // at count 0: not governed by references
        krecitem* box = r.scene ? new kmother(0x104) : new krecitem(0x103);
        root.Adopt(box);
        int first = 0, second = 0;
        auto* a = new releaser(box, &first);
        auto* b = new releaser(nullptr, &second);
        box->Adopt(a);
        box->Adopt(b);
        if (r.scene) {
            box->Post(0x10, a, nullptr);  // both on the update list
            box->Post(0x10, b, nullptr);
        }
        root.Update();
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1) << "the walk stops short";
        EXPECT_TRUE(root.children.empty()) << "the container outlives its last reference";
    }
}

// A root at count 0 is not held (a hold released to 0 would destroy it).
TEST(ContainerWalk, AnUncountedContainerIsNotDestroyedByItsWalk) {
    auto* root = new krecitem(0x103);
    int updates = 0;
    root->Adopt(new releaser(nullptr, &updates));
    root->Update();
    root->SyncPosition();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(root->refcount, 0);
    delete root;  // still alive: a second delete would show under ASan
}

// An item that leaves a scene container, moved or released, is taken off
// every list, with the items below it that subscribed through it.
TEST(ContainerWalk, AnItemLeavingASceneContainerLeavesItsLists) {
    constexpr uint32_t kEveryList = 0x0004 | 0x0010 | 0x0040 | 0x0100 | 0x0400 | 0x1000 | 0x4000;
    struct row {
        const char* how;
        bool move;  // moved to another container, else released
    } rows[] = {{"moved", true}, {"released", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.how);
        kmother scene(0x104);
        krecitem other(0x103);
        auto* group = new krecitem(0x203);
        auto* inner = new keventitem(0x30a);
        auto* single = new keventitem(0x40a);
        scene.Adopt(group);
        group->Adopt(inner);
        scene.Adopt(single);
        for (kitem* i : {static_cast<kitem*>(inner), static_cast<kitem*>(single)}) i->Post(kEveryList, i, nullptr);
        scene.Post(0x0001, single, nullptr);  // sorted movers too
        if (r.move) {
            other.Adopt(single);
            other.Adopt(group);
        } else {
            scene.ReleaseChild(single, false);
            scene.ReleaseChild(group, false);
        }
        for (const kitemlist* list : {&scene.sortedmovers, &scene.movers, &scene.sortedlist, &scene.colliders,
                                      &scene.updatelist, &scene.inputlisteners, &scene.eventlisteners,
                                      &scene.focusables})
            EXPECT_TRUE(list->empty());
    }
}

}  // namespace
