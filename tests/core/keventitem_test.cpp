#include "keventitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Records the messages posted up to it.
class recorder : public keventitem {
public:
    struct Post_ {
        uint32_t message;
        const kitem* sender;
    };
    void Post(uint32_t message, kitem* sender, void* payload) override {
        posts.push_back({message, sender});
        keventitem::Post(message, sender, payload);
    }
    int Count(uint32_t message) const {
        return static_cast<int>(std::count_if(posts.begin(), posts.end(),
                                              [&](const Post_& p) { return p.message == message; }));
    }
    std::vector<Post_> posts;
};

void ExpectAt(const vect3r& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

TEST(KEventItem, NewItemIsEnabledAtTheOrigin) {
    keventitem item(3);
    ExpectAt(item.GetPosition(), 0, 0, 0);
    ExpectAt(item.GetRelativePosition(), 0, 0, 0);
    EXPECT_EQ(item.syncflags, 0);
    EXPECT_EQ(item.focused, 0);
    EXPECT_TRUE(item.IsEnabled());
    item.Disable();
    EXPECT_FALSE(item.IsEnabled());
    item.Enable();
    EXPECT_TRUE(item.IsEnabled());
}

TEST(KEventItem, PositionsFollowTheParent) {
    recorder parent;
    parent.SetPosition({10, 20, 0});
    auto* child = new keventitem();
    ASSERT_TRUE(parent.Adopt(child));
    EXPECT_EQ(child->syncflags, keventitem::kAbsoluteSetLast);  // attached

    parent.posts.clear();
    child->SetRelativePosition({1, 2, 3});
    ExpectAt(child->GetPosition(), 11, 22, 3);
    ExpectAt(child->GetRelativePosition(), 1, 2, 3);
    EXPECT_EQ(child->syncflags, 0);
    EXPECT_EQ(parent.Count(MsgMoved), 1);

    // The absolute position is kept; the relative one follows at the sync.
    child->SetPosition({15, 25, 5});
    EXPECT_EQ(child->syncflags, keventitem::kAbsoluteSetLast);
    ExpectAt(child->GetRelativePosition(), 1, 2, 3);
    EXPECT_EQ(parent.Count(MsgMoved), 2);
    child->SyncPosition();
    ExpectAt(child->GetRelativePosition(), 5, 5, 5);
    child->SyncPosition();  // nothing left to bring up to date
    ExpectAt(child->GetRelativePosition(), 5, 5, 5);

    // Detaching syncs against the old parent before it is forgotten.
    child->SetPosition({12, 20, 1});
    child->AddRef();
    parent.ReleaseChild(child, false);
    EXPECT_EQ(child->parent, nullptr);
    ExpectAt(child->GetRelativePosition(), 2, 0, 1);

    // Re-attached elsewhere: the absolute position stays, the relative one
    // is recomputed against the new parent.
    recorder other;
    other.SetPosition({2, 0, 0});
    ASSERT_TRUE(other.Adopt(child));
    child->SyncPosition();
    ExpectAt(child->GetPosition(), 12, 20, 1);
    ExpectAt(child->GetRelativePosition(), 10, 20, 1);
    other.ReleaseChild(child, true);
}

TEST(KEventItem, WithoutParentBothPositionsAgree) {
    keventitem item;
    item.SetRelativePosition({4, 5, 6});
    ExpectAt(item.GetPosition(), 4, 5, 6);
    item.SetPosition({-1, 0.5f, 2});
    item.SyncPosition();
    ExpectAt(item.GetRelativePosition(), -1, 0.5f, 2);
}

TEST(KEventItem, FocusAndEventsPostAboutTheItem) {
    recorder parent;
    auto* item = new keventitem();
    parent.Adopt(item);
    parent.posts.clear();

    item->GainFocus();
    EXPECT_EQ(item->focused, 1);
    item->LoseFocus(false);
    EXPECT_EQ(item->focused, 0);
    EXPECT_TRUE(parent.posts.empty());
    item->GainFocus();
    item->LoseFocus(true);
    EXPECT_EQ(item->focused, 0);
    item->PostEvent6();
    item->PostEvent7();
    ASSERT_EQ(parent.posts.size(), 3u);
    EXPECT_EQ(parent.posts[0].message, MsgFocusLost);
    EXPECT_EQ(parent.posts[1].message, MsgEvent6);
    EXPECT_EQ(parent.posts[2].message, MsgEvent7);
    for (const auto& p : parent.posts) EXPECT_EQ(p.sender, item);
    parent.ReleaseChild(item, true);
}

// A stand-in for whatever tracks focus: it keeps raw item pointers and
// forgets an item through the destroyed-item hook.
std::vector<kitem*> focusstack;
void ForgetItem(kitem* item) { std::erase(focusstack, item); }

TEST(KEventItem, DestroyingAFocusedItemLeavesNoDanglingPointer) {
    kitemdestroyedhook previous = SetItemDestroyedHook(ForgetItem);
    recorder parent;
    auto* focused = new keventitem();
    auto* below = new keventitem();  // stacked under the holder, no longer focused
    parent.Adopt(focused);
    parent.Adopt(below);
    focusstack = {below, focused};
    focused->GainFocus();
    parent.posts.clear();

    // A container destroying its child first detaches it: no parent is left
    // to tell, but the tracker still forgets the item.
    parent.ReleaseChild(below, true);
    EXPECT_EQ(focusstack, std::vector<kitem*>{focused});

    // An item deleted while still attached tells its parent it lost focus.
    delete focused;
    ASSERT_EQ(parent.posts.size(), 1u);
    EXPECT_EQ(parent.posts[0].message, MsgFocusLost);
    EXPECT_TRUE(focusstack.empty());
    EXPECT_EQ(SetItemDestroyedHook(previous), ForgetItem);
}

}  // namespace
