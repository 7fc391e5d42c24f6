// kquadcontainer: the framed panel's worked geometry, picking against the
// outer size last computed, transition callbacks, the quad set it owns, a
// skin index outside the cell arrays and a child that dies.
#include "kquadcontainer.h"

#include <gtest/gtest.h>

#include "kcore.h"
#include "kcpstate.h"
#include "kfactories.h"
#include "kguiquadimg.h"
#include "krecitem.h"
#include "kwidgetfactories.h"
#include "postrecorder.h"

namespace {

// A child with a size and a position, counting its draws.
class sizeditem : public keventitem {
public:
    explicit sizeditem(vect2r s) : size(s) {}
    vect2r GetSize() const override { return size; }
    void Draw(uint8_t pass) override { draws.push_back(pass); }
    vect2r size;
    std::vector<uint8_t> draws;
};

// A quad set whose corner cell of kind k is (6 + k) x (5 + k); the other
// groups' sizes must not matter.
kquadset* CornerSet(kGUIquadimg* skin = nullptr) {
    auto* set = new kquadset;
    set->skin = skin;
    for (auto& group : set->groups) group = new rect2r[kSkinKinds];
    for (uint16_t k = 0; k < kSkinKinds; k++) {
        set->groups[0][k] = rect2r(0, 0, 50, 50);
        set->groups[1][k] = rect2r(0, 0, 50, 50);
        set->groups[2][k] = rect2r(0, 0, static_cast<uint16_t>(6 + k), static_cast<uint16_t>(5 + k));
        set->groups[3][k] = rect2r(0, 0, 50, 50);
    }
    return set;
}

kpick PickAt(float x, float y, float z) {
    kpick pick;
    pick.Reset(vect3r{x, y, z});
    return pick;
}

TEST(KQuadContainer, FactoryDefaults) {
    RegisterWidgetFactories();
    kitem* made = CreateItemById(0x314);
    auto* panel = dynamic_cast<kquadcontainer*>(made);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->loadinformations, 0x10);
    EXPECT_EQ(panel->child, nullptr);
    EXPECT_EQ(panel->quadset, nullptr);  // no engine, no skin
    EXPECT_EQ(panel->skinindex, 0);
    EXPECT_EQ(panel->GetSize().x, 0.0f);
    // Without a child: the origin, no size, never hit, nothing drawn.
    EXPECT_EQ(panel->FramePosition().x, 0.0f);
    EXPECT_EQ(panel->OuterSize().x, 0.0f);
    kpick pick = PickAt(0, 0, 10);
    EXPECT_FALSE(panel->HitTest(pick, false));
    panel->Draw(1);
    delete made;
}

TEST(KQuadContainer, DefaultSetIsTheSkinsAndNeverFreed) {
    kcore core;
    auto* skin = new kGUIquadimg(0x119);
    skin->AddRef();
    if (core.guiskin) core.guiskin->Release();
    core.guiskin = skin;
    auto* panel = new kquadcontainer(0x14);
    EXPECT_EQ(panel->quadset, skin->quadset);
    EXPECT_FALSE(panel->OwnsQuadSet());
    panel->SetQuadSet(nullptr);
    EXPECT_EQ(panel->quadset, skin->quadset);
    EXPECT_FALSE(panel->OwnsQuadSet());
    core.guiskin = nullptr;  // the skin goes before the panel does
    skin->Release();
    delete panel;  // must not touch the skin's set
}

TEST(KQuadContainer, WorkedGeometry) {
    struct row {
        int16_t vp, hp;
        vect2r offset;
        uint16_t index;
        vect3r frame;
        vect2r outer;
    };
    // Child at (100, 50, 3), 40 x 20; corner of kind k is (6 + k) x (5 + k).
    const row rows[] = {
        {2, 4, {0, 0}, 0, {100 - 4 - 6, 50 - 2 - 5, 3}, {40 + 2 * 10, 20 + 2 * 7}},
        {2, 4, {3, -2}, 0, {93, 41, 3}, {60, 34}},                      // small shift: box unchanged
        {2, 4, {15, -20}, 0, {105, 23, 3}, {60 + 5, 34 + 13}},           // shifted past the border
        {0, 0, {0, 0}, 4, {100 - 10, 50 - 9, 3}, {40 + 20, 20 + 18}},    // kind 4: 10 x 9
        // Padding below minus the border: the formula keeps one (negative) side.
        {-30, -30, {0, 0}, 0, {124, 75, 3}, {40 - 48 + 24, 20 - 50 + 25}},
        {2, 4, {0, 0}, 12, {100 - 4, 50 - 2, 3}, {48, 24}},              // no cell for 12: no border
    };
    sizeditem child(vect2r(40, 20));
    child.absposition = {100, 50, 3};  // under a parent at (90, 30, 2)
    child.relposition = {10, 20, 1};
    for (const row& r : rows) {
        kquadcontainer panel;
        panel.SetQuadSet(CornerSet());
        panel.SetChild(&child, r.vp, r.hp, &r.offset);
        panel.SetSkinIndex(r.index);
        const vect3r frame = panel.FramePosition();
        EXPECT_FLOAT_EQ(frame.x, r.frame.x) << r.vp << "," << r.hp << " index " << r.index;
        EXPECT_FLOAT_EQ(frame.y, r.frame.y) << r.vp << "," << r.hp << " index " << r.index;
        EXPECT_FLOAT_EQ(frame.z, r.frame.z);
        const vect3r relative = panel.FrameRelativePosition();
        EXPECT_FLOAT_EQ(relative.x - frame.x, 10 - 100);
        EXPECT_FLOAT_EQ(relative.y - frame.y, 20 - 50);
        EXPECT_EQ(panel.outersize.x, 0.0f);  // computed only on request
        const vect2r outer = panel.OuterSize();
        EXPECT_FLOAT_EQ(outer.x, r.outer.x) << r.vp << "," << r.hp << " index " << r.index;
        EXPECT_FLOAT_EQ(outer.y, r.outer.y) << r.vp << "," << r.hp << " index " << r.index;
    }
}

TEST(KQuadContainer, PicksInsideTheOuterSizeLastComputed) {
    postrecorder mother;
    auto* panel = new kquadcontainer(0x214);
    mother.Adopt(panel);
    panel->SetQuadSet(CornerSet());
    sizeditem child(vect2r(40, 20));
    child.SetPosition({100, 50, 3});
    panel->SetChild(&child, 2, 4, nullptr);

    kpick before = PickAt(110, 60, 10);
    EXPECT_FALSE(panel->HitTest(before, false));  // nothing computed yet
    panel->OuterSize();                           // 60 x 34
    struct row {
        float x, y;
        bool hit;
    };
    for (const row r : {row{100, 50, true}, row{159.9f, 83.9f, true}, row{160, 60, false}, row{110, 84, false},
                        row{99.9f, 60, false}}) {
        kpick pick = PickAt(r.x, r.y, 10);
        EXPECT_EQ(panel->HitTest(pick, false), r.hit) << r.x << "," << r.y;
        EXPECT_EQ(pick.item, r.hit ? panel : nullptr);
        if (r.hit) {
            EXPECT_FLOAT_EQ(pick.depth, 7);
        }
    }
    // A nearer pick is kept; a hit still answers true and asks for focus.
    kpick nearer = PickAt(110, 60, 10);
    nearer.depth = 2;
    mother.posts.clear();
    EXPECT_TRUE(panel->HitTest(nearer, true));
    EXPECT_EQ(nearer.item, nullptr);
    EXPECT_EQ(mother.CodesAbout(panel), (std::vector<uint32_t>{MsgRequestFocus}));
    // A change of padding reaches the pick only after the next computation.
    panel->SetPadding(10, 10, nullptr);
    kpick wide = PickAt(170, 60, 10);
    EXPECT_FALSE(panel->HitTest(wide, false));
    panel->ComputeOuterSize();
    EXPECT_TRUE(panel->HitTest(wide, false));
    panel->SetChild(nullptr, 0, 0, nullptr);
}

struct seen {
    std::vector<std::pair<uint16_t, uint16_t>> calls;  // (index seen, tag)
};
void Tagged(kquadcontainer* panel, void* data, int32_t arg) {
    EXPECT_EQ(arg, 0);
    static_cast<seen*>(data)->calls.push_back({panel->skinindex, 1});
}
void Other(kquadcontainer* panel, void* data, int32_t) {
    static_cast<seen*>(data)->calls.push_back({panel->skinindex, 2});
}

TEST(KQuadContainer, TransitionsRunBeforeTheIndexChanges) {
    kquadcontainer panel;
    seen log;
    panel.SetTransitionCallback(0, 3, Tagged, &log);
    panel.SetTransitionCallback(3, 3, Other, &log);
    panel.SetTransitionCallback(3, 0, nullptr, &log);  // kept, never called
    panel.SetSkinIndex(3);   // 0 -> 3 sees the old index 0
    panel.SetSkinIndex(3);   // 3 -> 3 runs the (3, 3) callback
    panel.SetSkinIndex(0);   // null callback: nothing
    panel.SetSkinIndex(5);   // nothing registered
    EXPECT_EQ(panel.skinindex, 5);
    EXPECT_EQ(log.calls, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 1}, {3, 2}}));
    panel.SetSkinIndex(0);
    panel.SetTransitionCallback(0, 3, Other, &log);  // replaced
    panel.RemoveTransitionCallback(3, 3);
    log.calls.clear();
    panel.SetSkinIndex(3);
    panel.SetSkinIndex(3);
    EXPECT_EQ(log.calls, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 2}}));
    EXPECT_EQ(panel.transitions.Count(), 2);
    panel.SetMode(-4);
    EXPECT_EQ(panel.mode, -4);
}

// A list of transitions filled to its 65535 records, straight through its
// list (registering them one by one walks the list each time).
struct fulltransitions : kquadtransitions {
    fulltransitions() {
        for (uint32_t k = 0; k < klist::kMaxCount; k++)
            records.Insert(new kquadtransition{static_cast<int16_t>(k), -1, Tagged, nullptr}, klist::AtEnd);
    }
};

// A full list refuses a new transition and says so; the record made for it
// is freed (the sanitizer build sees a leak otherwise), and replacing or
// removing a registered one still works.
TEST(KQuadContainer, FullTransitionListRefusesANewOneAndSaysSo) {
    fulltransitions full;
    ASSERT_EQ(full.Count(), klist::kMaxCount);
    seen log;
    EXPECT_FALSE(full.Set(1, 2, Other, &log));
    EXPECT_EQ(full.Find(1, 2), nullptr);
    EXPECT_TRUE(full.Set(7, -1, Other, &log));  // replaced
    EXPECT_EQ(full.Find(7, -1)->callback, &Other);
    EXPECT_TRUE(full.Set(7, -1, nullptr, nullptr));  // removed: room for one
    EXPECT_TRUE(full.Set(1, 2, Other, &log));
    EXPECT_EQ(full.Count(), klist::kMaxCount);

    kquadcontainer panel;
    EXPECT_TRUE(panel.SetTransitionCallback(0, 1, Tagged, &log));
}

// The owner closes the panel from its transition callback, deleting it
// directly or releasing its last reference inside a container: the change of
// index then has no panel left to write to (AddressSanitizer).
TEST(KQuadContainer, TransitionCallbackMayDestroyItsPanel) {
    struct row {
        const char* how;
        bool contained;
        kquadcallback close;
    } rows[] = {
        {"deleted", false, [](kquadcontainer* panel, void* closed, int32_t) {
             delete panel;
             *static_cast<bool*>(closed) = true;
         }},
        {"last reference released", true, [](kquadcontainer* panel, void* closed, int32_t) {
             panel->Release();
             *static_cast<bool*>(closed) = true;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.how);
        krecitem holder;
        auto* panel = new kquadcontainer();
        if (r.contained) holder.Adopt(panel);
        bool closed = false;
        panel->SetTransitionCallback(0, 2, r.close, &closed);
        panel->SetSkinIndex(2);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(holder.children.empty());
    }
}

TEST(KQuadContainer, ReplacedOwnSetIsFreedAndReleasesItsSkin) {
    auto* skin = new kGUIquadimg(0x319);
    skin->AddRef();
    {
        kquadcontainer panel;
        kquadset* first = CornerSet(skin);
        skin->AddRef();
        first->heldref = true;  // the set holds its own reference
        panel.SetQuadSet(first);
        EXPECT_TRUE(panel.OwnsQuadSet());
        EXPECT_EQ(skin->refcount, 2);
        panel.SetQuadSet(CornerSet());  // the first set is freed with its reference
        EXPECT_EQ(skin->refcount, 1);
        panel.SetQuadSet(nullptr);  // no engine skin: no set, the second freed
        EXPECT_EQ(panel.quadset, nullptr);
        EXPECT_FALSE(panel.OwnsQuadSet());
    }
    skin->Release();
}

TEST(KQuadContainer, DestroyedChildIsNeverUsed) {
    kquadcontainer panel;
    panel.SetQuadSet(CornerSet());
    auto* child = new sizeditem(vect2r(40, 20));
    panel.SetChild(child, 2, 4, nullptr);
    panel.Draw(1);
    panel.Draw(0);  // the frame and child only in passes with bit 0
    EXPECT_EQ(child->draws, (std::vector<uint8_t>{1}));
    panel.OuterSize();
    delete child;
    EXPECT_EQ(panel.child, nullptr);
    EXPECT_EQ(panel.OuterSize().x, 0.0f);
    kpick pick = PickAt(10, 10, 10);
    EXPECT_FALSE(panel.HitTest(pick, false));
    panel.Draw(1);
    EXPECT_EQ(panel.FramePosition().x, 0.0f);
}

TEST(KQuadContainer, SkinIndexOutsideTheCellsDrawsTheChildOnly) {
    kquadcontainer panel;
    auto* skin = new kGUIquadimg(0x419);
    skin->AddRef();
    skin->Allocate(4, 4);  // a picture to draw from (no display: no texture)
    panel.SetQuadSet(CornerSet(skin));
    sizeditem child(vect2r(10, 10));
    panel.SetChild(&child, 0, 0, nullptr);
    panel.SetSkinIndex(10);
    EXPECT_EQ(panel.Cell(2).width, 0);
    panel.SetSkinIndex(0xffff);
    EXPECT_EQ(panel.Cell(2).width, 0);
    panel.Draw(1);
    EXPECT_EQ(child.draws, (std::vector<uint8_t>{1}));
    panel.SetQuadSet(nullptr);
    skin->Release();
}

}  // namespace
