// kbutton: state images, input rules and callbacks, hit areas, images
// attached and replaced, and the stored record.
#include "kbutton.h"

#include <gtest/gtest.h>

#include "ksprite.h"
#include "postrecorder.h"
#include "recordfile.h"

namespace {

ksprite* Picture(uint16_t w, uint16_t h, uint32_t id = 0x106) {
    auto* sprite = new ksprite(id);
    sprite->Allocate(w, h);
    return sprite;
}

// Ten distinct state rectangles: state k is k + 1 wide and 2k + 1 high.
std::vector<rect2r> StateRects() {
    std::vector<rect2r> rects;
    for (uint16_t k = 0; k < 10; k++)
        rects.emplace_back(10.0f * k, 0, static_cast<uint16_t>(k + 1), static_cast<uint16_t>(2 * k + 1));
    return rects;
}

struct calls {
    int press = 0, release = 0;
    std::vector<char> order;
};
void OnPress(kbutton*, void* data, uint32_t unused) {
    auto* c = static_cast<calls*>(data);
    c->press++;
    c->order.push_back('p');
    EXPECT_EQ(unused, 0u);
}
void OnRelease(kbutton*, void* data, uint32_t) {
    auto* c = static_cast<calls*>(data);
    c->release++;
    c->order.push_back('r');
}

struct buttonscene : ::testing::Test {
    postrecorder mother;
    kbutton* button = new kbutton(0x8f);
    calls seen;
    buttonscene() {
        mother.Adopt(button);
        button->onpress = OnPress;
        button->onrelease = OnRelease;
        button->userdata = &seen;  // a full pointer, not a 32-bit value
    }
};

TEST(KButton, NewButtonFromItsFactory) {
    kitem* made = kbutton::Create(0x20f);
    auto* button = dynamic_cast<kbutton*>(made);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->id, 0x20fu);
    EXPECT_EQ(button->loadinformations, 0x10);  // never stored by its container
    EXPECT_EQ(button->active, 1);
    EXPECT_EQ(button->toggle, 0);
    EXPECT_EQ(button->images, nullptr);
    EXPECT_TRUE(button->frames.empty());
    EXPECT_EQ(button->GetSize().x, 0);
    delete made;
}

TEST(KButton, StateIndexTable) {
    struct row {
        uint8_t active, focused, state, index;
    };
    const row rows[] = {
        {1, 0, 0, 0}, {1, 0, 2, 1}, {1, 0, 1, 2}, {1, 0, 3, 3},
        {1, 1, 0, 6}, {1, 1, 2, 7}, {1, 1, 1, 8}, {1, 1, 3, 9},
        {0, 0, 3, 0},  // inactive, not focused: always 0
        {0, 1, 0, 4}, {0, 1, 2, 4}, {0, 1, 1, 5}, {0, 1, 3, 5},
    };
    for (const row& r : rows) {
        kbutton b;
        b.active = r.active;
        b.focused = r.focused;
        b.state = r.state;
        EXPECT_EQ(b.StateIndex(), r.index) << int(r.active) << int(r.focused) << int(r.state);
    }
}

TEST_F(buttonscene, ImagesJoinAndLeaveTheListsAndSetTheHitSize) {
    ksprite* sprite = Picture(30, 12);
    mother.posts.clear();
    button->SetImages(sprite, nullptr, 2, 3, nullptr, nullptr);
    EXPECT_EQ(sprite->parent, button);
    EXPECT_EQ(mother.CodesAbout(button), std::vector<uint32_t>{0x4040});
    for (const rect2r& r : button->frames) {  // whole picture for every state
        EXPECT_EQ(r.width, 30);
        EXPECT_EQ(r.height, 12);
    }
    EXPECT_FLOAT_EQ(button->GetSize().x, 36);
    EXPECT_FLOAT_EQ(button->GetSize().y, 16);

    // Own rectangles: the hit size follows the state shown.
    const std::vector<rect2r> rects = StateRects();
    mother.posts.clear();
    button->SetImages(sprite, rects.data(), 0, 1, nullptr, nullptr);
    EXPECT_TRUE(mother.posts.empty());  // already listed
    EXPECT_FLOAT_EQ(button->GetSize().x, 3);
    button->state = kbuttonstate::Hovered | kbuttonstate::Pressed;
    button->UpdateHitSize();
    EXPECT_FLOAT_EQ(button->GetSize().x, 4 + 2);
    EXPECT_FLOAT_EQ(button->GetSize().y, 7);

    // Detaching: leaves the lists and lets the picture go.
    button->SetImages(nullptr, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(button->images, nullptr);
    EXPECT_EQ(mother.CodesAbout(button), std::vector<uint32_t>{0x8080});
}

TEST_F(buttonscene, ReplacedImagesAreReleased) {
    ksprite* first = Picture(10, 10, 0x206);
    first->AddRef();  // the test's own reference, to watch the count
    button->SetImages(first, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(first->refcount, 2);
    ksprite* second = Picture(20, 5, 0x306);
    button->SetImages(second, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(first->refcount, 1);
    EXPECT_EQ(first->parent, nullptr);
    EXPECT_EQ(button->images, second);
    // The same picture again keeps its single reference.
    button->SetImages(second, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(second->refcount, 1);
    first->Release();  // deletes it
}

TEST_F(buttonscene, DestroyedImagesAreForgotten) {
    ksprite* sprite = Picture(10, 10);
    button->SetImages(sprite, nullptr, 0, 0, nullptr, nullptr);
    mother.posts.clear();
    sprite->Release();  // its count reaches 0: the button destroys it
    EXPECT_EQ(button->images, nullptr);
    EXPECT_EQ(mother.CodesAbout(button), std::vector<uint32_t>{0x8080});
    EXPECT_FALSE(button->PointInside({1, 1, 0}));
}

TEST_F(buttonscene, ClicksPressReleaseAndLatch) {
    button->SetImages(Picture(10, 10), nullptr, 0, 0, nullptr, nullptr);

    // Plain button: a click calls onpress; the mouse going up only clears.
    button->LeftButtonDown(true);
    EXPECT_EQ(button->state & kbuttonstate::Pressed, 1);
    button->LeftButtonDown(true);  // already pressed, not a toggle: nothing
    button->LeftButtonUp();
    EXPECT_EQ(button->state & kbuttonstate::Pressed, 0);
    EXPECT_EQ(seen.order, (std::vector<char>{'p'}));

    // Toggle: first click latches, mouse up changes nothing, second releases.
    seen = {};
    button->SetToggle(1);
    button->LeftButtonDown(true);
    button->LeftButtonUp();
    EXPECT_EQ(button->state & kbuttonstate::Pressed, 1);
    button->LeftButtonDown(true);
    EXPECT_EQ(button->state & kbuttonstate::Pressed, 0);
    EXPECT_EQ(seen.order, (std::vector<char>{'p', 'r'}));

    // Clicks beside the button, and any input while inactive, do nothing.
    seen = {};
    button->LeftButtonDown(false);
    button->SetEnabled(0);
    button->LeftButtonDown(true);
    button->MouseMoved(true, false);
    EXPECT_EQ(button->state, 0);
    EXPECT_TRUE(seen.order.empty());

    // SetToggle(0) clears a latched press.
    button->SetEnabled(1);
    button->LeftButtonDown(true);
    button->SetToggle(0);
    EXPECT_EQ(button->state & kbuttonstate::Pressed, 0);
}

TEST_F(buttonscene, HomeKeyAndHover) {
    button->SetImages(Picture(10, 10), StateRects().data(), 0, 0, nullptr, nullptr);
    button->HomeKey();  // not focused: nothing
    EXPECT_TRUE(seen.order.empty());

    button->GainFocus();
    button->HomeKey();  // plain button: pressed until a mouse button goes up
    EXPECT_EQ(seen.order, (std::vector<char>{'p'}));
    EXPECT_EQ(button->StateIndex(), 8);
    button->LeftButtonUp();

    seen = {};
    button->SetToggle(1);
    button->HomeKey();  // toggle: press and release at once
    EXPECT_EQ(seen.order, (std::vector<char>{'p', 'r'}));
    EXPECT_EQ(button->state, 0);

    button->MouseMoved(true, false);  // entering
    EXPECT_EQ(button->state, kbuttonstate::Hovered);
    EXPECT_FLOAT_EQ(button->GetSize().x, 8);  // image 7 is 8 wide
    button->MouseMoved(true, true);   // moving inside changes nothing
    button->MouseMoved(false, true);  // leaving
    EXPECT_EQ(button->state, 0);
    EXPECT_FLOAT_EQ(button->GetSize().x, 7);
}

TEST_F(buttonscene, HitAreaMatchesTheDrawnPicture) {
    button->SetPosition({100, 50, 0});
    EXPECT_FALSE(button->PointInside({101, 51, 0}));  // no images yet
    button->SetImages(Picture(20, 10), nullptr, 2, 3, nullptr, nullptr);  // hit 26 x 14
    struct row {
        float x, y;
        bool hit;
    };
    for (const row& r : {row{100, 50, true}, row{125.9f, 63.9f, true}, row{126, 55, false},
                         row{110, 64, false}, row{99.9f, 55, false}}) {
        EXPECT_EQ(button->PointInside({r.x, r.y, 5}), r.hit) << r.x << "," << r.y;
    }

    // Turned a quarter: drawn from the corner (103, 52) along (0, 20) and,
    // made from it, (-20, 0). Both edges of the area count.
    const vect2r up(0, 20);
    button->SetImages(button->Picture(), nullptr, 2, 3, &up, nullptr);
    EXPECT_TRUE(button->PointInside({103, 52, 0}));
    ASSERT_TRUE(button->edge2.has_value());  // made at the first test and kept
    EXPECT_FLOAT_EQ(button->edge2->x, -20);
    for (const row& r : {row{103, 52, true}, row{83, 72, true}, row{93, 62, true},
                         row{104, 60, false}, row{93, 73, false}, row{82, 60, false}}) {
        EXPECT_EQ(button->PointInside({r.x, r.y, 0}), r.hit) << r.x << "," << r.y;
    }
    const vect2r flat(0, 0);
    button->SetImages(button->Picture(), nullptr, 0, 0, &flat, &flat);
    EXPECT_FALSE(button->PointInside({100, 50, 0}));
}

TEST_F(buttonscene, LosingFocusTellsOnlyWhenActive) {
    button->GainFocus();
    mother.posts.clear();
    button->LoseFocus(true);
    EXPECT_EQ(mother.Count(MsgFocusLost), 1);
    EXPECT_EQ(button->focused, 0);
    button->SetEnabled(0);
    button->GainFocus();
    button->LoseFocus(true);
    EXPECT_EQ(mother.Count(MsgFocusLost), 1);
}

TEST_F(buttonscene, AttachDetachAndFindById) {
    ksprite* sprite = Picture(4, 4, 0x406);
    button->SetImages(sprite, nullptr, 0, 0, nullptr, nullptr);
    postrecorder other;
    mother.posts.clear();
    other.Adopt(button);  // leaves the first scene, joins the second
    EXPECT_EQ(mother.CodesAbout(button), std::vector<uint32_t>{0x8080});
    EXPECT_EQ(other.CodesAbout(button), std::vector<uint32_t>{0x4040});
    kfindquery query;
    query.id = 0x406;
    button->Notify(MsgFindById, &other, &query);
    EXPECT_EQ(query.result, sprite);
    other.ReleaseChild(button, true);
    button = nullptr;
}

TEST(KButton, RecordRoundTrip) {
    postrecorder mother;
    ksprite* sprite = Picture(40, 20, 0x506);
    sprite->AddRef();
    mother.known[0x506] = sprite;
    auto* button = new kbutton(0x38f);
    mother.Adopt(button);
    const std::vector<rect2r> rects = StateRects();
    button->SetImages(sprite, rects.data(), -2, 5, nullptr, nullptr);
    button->state = 2;
    button->SetToggle(1);
    button->loadinformations = 0;  // made storable

    recordfile file;
    EXPECT_EQ(file.Store(*button, 0x80), 14 + 120);
    const std::vector<uint8_t> bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), 134u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
              (std::vector<uint8_t>{0x8f, 0x03, 0, 0, 2, 3, 0xfe, 0xff, 5, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{6, 5, 0, 0}));
    button->loadinformations = 0x10;
    EXPECT_EQ(file.Store(*button, 0x80), 0);  // factory-made buttons are never stored

    auto* copy = new kbutton(0x38f);
    mother.Adopt(copy);
    mother.posts.clear();
    const std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        EXPECT_EQ(copy->Read(in, 130, 0x80), 130);
    }
    EXPECT_EQ(copy->state, 2);
    EXPECT_EQ(copy->toggle, 1);
    EXPECT_EQ(copy->marginy, -2);
    EXPECT_EQ(copy->marginx, 5);
    EXPECT_EQ(copy->images, sprite);
    EXPECT_EQ(copy->frames[9].height, 19);
    EXPECT_EQ(mother.Count(MsgFindById), 1);
    EXPECT_EQ(mother.CodesAbout(copy).back(), 0x4040u);

    // Cut short: refused.
    {
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, body));
        kbutton other;
        EXPECT_EQ(other.Read(in, 100, 0x80), -1);
    }
    copy->SetImages(nullptr, nullptr, 0, 0, nullptr, nullptr);
    sprite->Release();
}

}  // namespace
