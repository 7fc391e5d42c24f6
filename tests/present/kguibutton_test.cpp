// kguibutton: the face table and its skin reference, the label it sizes
// itself to and carries along, hit sizes per state, input, and the record
// with an own table and a label.
#include "kguibutton.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include "kalphabet.h"
#include "kchipitem.h"
#include "kcore.h"
#include "kcursor.h"
#include "kfactories.h"
#include "kguiquadimg.h"
#include "klabel.h"
#include "kpitem.h"
#include "krecitem.h"
#include "kquadcontainer.h"
#include "kspritemap.h"
#include "ktextbox.h"
#include "kwidgetfactories.h"
#include "postrecorder.h"
#include "recordfile.h"

namespace {

// A skin kept alive by the test's own reference.
kGUIquadimg* HeldSkin(uint32_t id = 0x219) {
    auto* skin = new kGUIquadimg(id);
    skin->AddRef();
    return skin;
}

// An own face table on the skin: corners of kind k are (5 + k) x (6 + k),
// edges 3 wide and 4 high.
kquadtable* FaceTable(kGUIquadimg* skin) {
    auto* table = new kquadtable;
    table->skin = skin;
    for (uint16_t k = 0; k < kSkinKinds; k++) {
        table->cells[0][k] = rect2r(0, 0, 7, 4);
        table->cells[1][k] = rect2r(0, 0, 3, 9);
        table->cells[2][k] = rect2r(10, 20, static_cast<uint16_t>(5 + k), static_cast<uint16_t>(6 + k));
        table->cells[3][k] = rect2r(1, 1, 1, 1);
    }
    return table;
}

klabel* Label(float w, float h, uint32_t id = 0x30d) {
    auto* label = new klabel(id);
    label->SetSize(vect2r(w, h));
    return label;
}

struct calls {
    int press = 0, release = 0;
};
void OnPress(kbutton*, void* data, uint32_t) { static_cast<calls*>(data)->press++; }
void OnRelease(kbutton*, void* data, uint32_t) { static_cast<calls*>(data)->release++; }

struct guibuttonscene : ::testing::Test {
    postrecorder mother;
    kGUIquadimg* skin = HeldSkin();
    kguibutton* button = new kguibutton(0x90);
    guibuttonscene() {
        mother.Adopt(button);
        button->SetSkin(FaceTable(skin));
    }
    ~guibuttonscene() override {
        mother.ReleaseChild(button, true);
        skin->Release();
    }
};

TEST(KGuiButton, FactoryUsesTheEngineSkinsTable) {
    RegisterWidgetFactories();
    {
        // Without an engine there is no skin: no table, nothing held.
        kitem* made = CreateItemById(0x210);
        auto* button = dynamic_cast<kguibutton*>(made);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->loadinformations, 0x10);
        EXPECT_EQ(button->facetable, nullptr);
        ASSERT_EQ(button->frames.size(), 1u);
        button->UpdateHitSize();
        EXPECT_EQ(button->GetSize().x, 0.0f);
        delete made;
    }
    kcore core;
    kGUIquadimg* skin = HeldSkin();
    if (core.guiskin) core.guiskin->Release();
    core.guiskin = skin;  // the core releases this reference
    {
        kguibutton button(0x110);
        EXPECT_EQ(button.facetable, skin->quadtable);
        EXPECT_FALSE(button.OwnsTable());
        EXPECT_EQ(skin->refcount, 2);  // the core's and the button's

        // An own table is owned and referenced; the skin's table comes back
        // for null and for a table without a skin (which stays the caller's).
        button.SetSkin(FaceTable(skin));
        EXPECT_TRUE(button.OwnsTable());
        EXPECT_EQ(skin->refcount, 2);
        kquadtable bare;
        button.SetSkin(&bare);
        EXPECT_EQ(button.facetable, skin->quadtable);
        EXPECT_FALSE(button.OwnsTable());
    }
    EXPECT_EQ(skin->refcount, 1);
}

TEST_F(guibuttonscene, HitSizeFollowsTheLabelMarginsAndStateCorner) {
    struct row {
        float lw, lh;
        int16_t my, mx;
        uint8_t state, focused;
        float w, h;
    };
    // Corner of kind k: (5 + k) x (6 + k).
    const row rows[] = {
        {60, 14, 2, 4, 0, 0, 60 + 8 + 10, 14 + 4 + 12},    // kind 0: (78, 30)
        {60, 14, 2, 4, 2, 0, 60 + 8 + 12, 14 + 4 + 14},    // hovered: kind 1
        {60, 14, 2, 4, 3, 1, 60 + 8 + 28, 14 + 4 + 30},    // focused, hovered, pressed: kind 9
        {10, 4, -8, -7, 0, 0, 0 + 10, 0 + 12},             // negative inner size counts as 0
        {10.7f, 4.2f, 0, 0, 0, 0, 10.7f + 10, 4.2f + 12},  // the size itself is not rounded
    };
    for (const row& r : rows) {
        klabel* label = Label(r.lw, r.lh);
        button->state = r.state;
        button->focused = r.focused;
        button->SetLabel(label, r.my, r.mx);
        EXPECT_FLOAT_EQ(button->GetSize().x, r.w) << r.lw << " state " << int(r.state);
        EXPECT_FLOAT_EQ(button->GetSize().y, r.h) << r.lw << " state " << int(r.state);
        // The frame rectangle keeps the label's whole size.
        EXPECT_EQ(button->frames[0].width, static_cast<uint16_t>(r.lw));
        EXPECT_EQ(button->frames[0].height, static_cast<uint16_t>(r.lh));
    }
    button->focused = 0;
}

TEST_F(guibuttonscene, LabelJoinsPlacesReplacesAndLeaves) {
    button->SetPosition({100, 50, 2});
    klabel* first = Label(60, 14, 0x40d);
    mother.posts.clear();
    button->SetLabel(first, 2, 4);
    EXPECT_EQ(button->Label(), first);
    EXPECT_EQ(first->parent, button);
    EXPECT_EQ(mother.CodesAbout(button), (std::vector<uint32_t>{0x4440}));
    // Inside the face: one kind-0 corner (5 x 6) plus the margins, just above.
    const vect3r at = first->GetPosition();
    EXPECT_FLOAT_EQ(at.x, 100 + 5 + 4);
    EXPECT_FLOAT_EQ(at.y, 50 + 6 + 2);
    EXPECT_NEAR(at.z, 2.00001f, 1e-6);

    // A second label replaces the first, which is let go (it had only the
    // button's reference, so it is destroyed), without joining again.
    first->AddRef();  // kept by the test to look at it afterwards
    mother.posts.clear();
    klabel* second = Label(20, 8, 0x50d);
    button->SetLabel(second, 1, 1);
    EXPECT_EQ(first->parent, nullptr);
    EXPECT_EQ(first->refcount, 1);
    EXPECT_TRUE(mother.CodesAbout(button).empty());
    delete first;

    // Null leaves the lists and keeps the label.
    button->SetLabel(nullptr, 0, 0);
    EXPECT_EQ(mother.CodesAbout(button), (std::vector<uint32_t>{0x8880}));
    EXPECT_EQ(button->Label(), second);

    // After a frame's sync, moving the button carries the label along.
    button->SyncPosition();
    button->SetPosition({200, 60, 2});
    button->SyncPosition();
    EXPECT_FLOAT_EQ(second->GetPosition().x, 200 + 5 + 1);
    EXPECT_FLOAT_EQ(second->GetPosition().y, 60 + 6 + 1);
}

TEST_F(guibuttonscene, DestroyedLabelIsForgotten) {
    klabel* label = Label(30, 10);
    button->SetLabel(label, 0, 0);
    mother.posts.clear();
    button->Post(MsgDestroy, label, nullptr);  // the label asks to go
    EXPECT_EQ(button->Label(), nullptr);
    EXPECT_EQ(mother.CodesAbout(button), (std::vector<uint32_t>{0x8880}));
    button->Draw(0);  // nothing left to draw, nothing used
    button->Draw(1);
}

TEST_F(guibuttonscene, ClicksCallBackAndResizeTheFace) {
    calls seen;
    button->onpress = OnPress;
    button->onrelease = OnRelease;
    button->userdata = &seen;
    button->SetLabel(Label(60, 14), 2, 4);
    button->SetToggle(1);
    button->LeftButtonDown(true);
    EXPECT_EQ(seen.press, 1);
    EXPECT_EQ(button->StateIndex(), 2);
    EXPECT_FLOAT_EQ(button->GetSize().x, 60 + 8 + 2 * 7);  // kind-2 corner is 7 wide
    button->LeftButtonUp();  // a latched toggle stays pressed
    button->LeftButtonDown(true);
    EXPECT_EQ(seen.release, 1);
    EXPECT_EQ(button->StateIndex(), 0);
    EXPECT_FLOAT_EQ(button->GetSize().x, 78);
}

TEST_F(guibuttonscene, AttachAndDetachCarryTheLabel) {
    button->SetLabel(Label(10, 10), 0, 0);
    postrecorder other;
    mother.posts.clear();
    other.Adopt(button);  // detached from the mother, attached to the other
    EXPECT_EQ(mother.CodesAbout(button), (std::vector<uint32_t>{0x8880}));
    EXPECT_EQ(other.CodesAbout(button), (std::vector<uint32_t>{0x4440}));
    mother.Adopt(button);
}

TEST(KGuiButton, RecordWithOwnTableAndLabel) {
    RegisterWidgetFactories();
    postrecorder mother;
    kGUIquadimg* skin = HeldSkin(0x719);
    mother.known[0x719] = skin;
    auto* button = new kguibutton(0x390);
    mother.Adopt(button);
    button->SetSkin(FaceTable(skin));
    klabel* label = Label(60, 14, 0x60d);
    label->SetText(kstring("OK"));
    button->SetLabel(label, 2, 4);
    button->SetToggle(1);
    button->state = 1;
    button->loadinformations = 0;  // made storable

    recordfile file;
    const int32_t stored = file.Store(*button, 0x80);
    const std::vector<uint8_t> bytes = file.Bytes();
    ASSERT_EQ(static_cast<int32_t>(bytes.size()), stored);
    // id, state, options (active, toggle, own table), margins, skin id.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 14),
              (std::vector<uint8_t>{0x90, 0x03, 0, 0, 1, 7, 2, 0, 4, 0, 0x19, 0x07, 0, 0}));
    EXPECT_EQ(bytes[14 + 40 * 12], 0x0d);  // the label's record follows the 40 cells

    auto* copy = new kguibutton(0x390);
    mother.Adopt(copy);
    const int32_t before = skin->refcount;
    const std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        EXPECT_EQ(copy->Read(in, static_cast<int32_t>(body.size()), 0x80), stored - 4);
    }
    EXPECT_EQ(copy->state, 1);
    EXPECT_EQ(copy->toggle, 1);
    EXPECT_TRUE(copy->OwnsTable());
    EXPECT_EQ(copy->facetable->skin, skin);
    EXPECT_EQ(skin->refcount, before + 1);
    EXPECT_EQ(copy->FaceCell(2, 9).width, 14);
    auto* readlabel = dynamic_cast<klabel*>(copy->Label());
    ASSERT_NE(readlabel, nullptr);
    EXPECT_STREQ(readlabel->GetText()->c_str(), "OK");
    EXPECT_FLOAT_EQ(copy->GetSize().x, 60 + 8 + 2 * 7);  // pressed: kind-2 corner

    // A record whose label would be a font is refused, and nothing is made.
    std::vector<uint8_t> other = body;
    other[10 + 40 * 12] = kalphabet::kTypeCode;
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, other));
        kguibutton refused;
        EXPECT_EQ(refused.Read(in, static_cast<int32_t>(other.size()), 0x80), -1);
        EXPECT_EQ(refused.Label(), nullptr);
    }
    // Cut short inside the cells: refused.
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        kguibutton cut;
        EXPECT_EQ(cut.Read(in, 100, 0x80), -1);
    }
    mother.ReleaseChild(copy, true);
    mother.ReleaseChild(button, true);
    EXPECT_EQ(skin->refcount, 1);
    skin->Release();
}

}  // namespace

// Any item placed and drawn in a tree can be a stored button's label; the
// engine's core and the shared pictures and fonts (which draw nothing as
// items) cannot, and a record naming one is refused before anything is made.
TEST(KGuiButton, StoredLabelOfEveryFactoryType) {
    RegisterFactories();
    struct row {
        uint8_t code;
        bool label;
    } rows[] = {
        {0, true},  {kpitem::kTypeCode, true},      {kchipitem::kTypeCode, true}, {3, true},
        {10, true},  {ktextbox::kTypeCode, true},    {klabel::kTypeCode, true},
        {kbutton::kTypeCode, true}, {kguibutton::kTypeCode, true}, {kquadcontainer::kTypeCode, true},
        {kcursor::kTypeCode, true}, {ksyncchipitem::kTypeCode, true},
        // A mother and the console (a mother that draws) are labels too, but
        // write a record only once loaded from a file: they have no row here.
        {5, false}, {ksprite::kTypeCode, false}, {kspritemap::kTypeCode, false},
        {kalphabet::kTypeCode, false}, {kGUIquadimg::kTypeCode, false}, {0x48, false},  // 0x48: no factory
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.code));
        const uint32_t labelid = 0x700u << 8 | r.code;
        postrecorder mother;
        auto* button = new kguibutton(0x390);
        mother.Adopt(button);
        button->loadinformations = 0;
        // The record of a button with a plain label, its type code then set.
        kitem* plain = new kitem(0x70000);
        plain->loadinformations = 0;
        button->SetLabel(plain, 2, 4);
        recordfile file;
        file.Store(*button, 0x80);
        std::vector<uint8_t> body = file.Bytes();
        body.erase(body.begin(), body.begin() + 4);  // the id, read by the caller
        if (r.label) {
            // The type's own record, as the button stores it.
            kitem* made = CreateItemById(labelid);
            ASSERT_NE(made, nullptr);
            made->loadinformations = 0;
            button->SetLabel(made, 2, 4);
            recordfile withlabel;
            const int32_t full = withlabel.Store(*button, 0x80);
            body = withlabel.Bytes();
            body.erase(body.begin(), body.begin() + 4);
            ASSERT_EQ(static_cast<int32_t>(body.size()), full - 4);
        } else {
            body[6] = r.code;  // the label id's low byte, after state, options and margins
        }
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        auto* copy = new kguibutton(0x390);
        mother.Adopt(copy);
        const int32_t got = copy->Read(in, static_cast<int32_t>(body.size()), 0x80);
        if (r.label) {
            EXPECT_EQ(got, static_cast<int32_t>(body.size()));
            ASSERT_NE(copy->Label(), nullptr);
            EXPECT_EQ(copy->Label()->id, labelid);
            EXPECT_EQ(copy->Label()->parent, copy);
        } else {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(copy->Label(), nullptr);
        }
        EXPECT_EQ(enginecore, nullptr) << "no core made by a record";
        mother.ReleaseChild(copy, true);
        mother.ReleaseChild(button, true);
    }
}

// Buttons as labels of buttons nest their records: a stored chain reads back
// while shallow, and a deeper one is refused instead of recursing without
// bound (a crafted file of a few hundred kilobytes would overflow the stack).
TEST(KGuiButton, NestedButtonLabelsReadBackWithinTheNestingLimit) {
    RegisterFactories();
    for (const int depth : {8, kMaxRecordNesting + 4}) {
        SCOPED_TRACE(depth);
        postrecorder mother;
        auto* outer = new kguibutton(0x390);
        mother.Adopt(outer);
        outer->loadinformations = 0;
        kguibutton* inner = outer;
        for (int level = 1; level < depth; level++) {
            auto* next = new kguibutton(0x390u + (static_cast<uint32_t>(level) << 8));
            next->loadinformations = 0;
            inner->SetLabel(next, 1, 1);
            inner = next;
        }
        recordfile file;
        const int32_t stored = file.Store(*outer, 0x80);
        std::vector<uint8_t> body = file.Bytes();
        body.erase(body.begin(), body.begin() + 4);
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        auto* copy = new kguibutton(0x390);
        mother.Adopt(copy);
        const int32_t got = copy->Read(in, static_cast<int32_t>(body.size()), 0x80);
        if (depth <= kMaxRecordNesting) {
            EXPECT_EQ(got, stored - 4);
            int levels = 1;
            for (kitem* label = copy->Label(); label; label = static_cast<kguibutton*>(label)->Label()) levels++;
            EXPECT_EQ(levels, depth);
        } else {
            EXPECT_EQ(got, -1);
        }
        mother.ReleaseChild(copy, true);
        mother.ReleaseChild(outer, true);
    }
}
