// Buttons, the skinned button's face, the framed panel and the chips drawn
// into a real window and read back before the swap: which state image is
// shown, where the face and frame pieces land and how they are turned, the
// child inside the frame, and the passes translucent pictures wait for.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "glwindow.h"
#include "kbutton.h"
#include "kchipitem.h"
#include "kguibutton.h"
#include "kguiquadimg.h"
#include "klabel.h"
#include "kquadcontainer.h"
#include "kshader.h"
#include "kspritemap.h"
#include "pixelcamera.h"

namespace {

const rgba kBlack{0, 0, 0, 255};
const rgba kRed{255, 0, 0, 255};
const rgba kYellow{255, 255, 0, 255};
const rgba kGreen{0, 255, 0, 255};
const rgba kBlue{0, 0, 255, 255};
const rgba kGrey{128, 128, 128, 255};
const rgba kMagenta{255, 0, 255, 255};
const rgba kCyan{0, 255, 255, 255};

// The colour of state image k.
rgba StateColour(int k) { return rgba{static_cast<uint8_t>(25 * k), static_cast<uint8_t>(250 - 25 * k), 100, 255}; }

void FillRect(ksprite& sprite, int x0, int y0, int w, int h, const rgba& c)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            ImagePixel(*sprite.image, x, y) = Pixel(c);
}

class peripherydraw : public pixelcameratest {
protected:
    void Clear() { glClear(GL_COLOR_BUFFER_BIT); }
};

// A skin picture of 2 x 2 cells in a row: the corner (top row red, bottom
// row yellow, so its turning shows), the top/bottom edge green, the side
// edge blue and the centre grey. Kind 1 has a blue centre.
kGUIquadimg* FaceSkin()
{
    auto* skin = new kGUIquadimg(0x119);
    skin->AddRef();  // the test's own
    skin->Allocate(8, 2);
    FillRect(*skin, 0, 0, 2, 1, kRed);
    FillRect(*skin, 0, 1, 2, 1, kYellow);
    FillRect(*skin, 2, 0, 2, 2, kGreen);
    FillRect(*skin, 4, 0, 2, 2, kBlue);
    FillRect(*skin, 6, 0, 2, 2, kGrey);
    return skin;
}

// A corner cell 2 texels high drawn 2 pixels high is filtered between its
// rows: its top row shows as reddish, its bottom row as yellowish.
bool Shows(const rgba& got, const rgba& want)
{
    if (want == kRed)
        return got.r == 255 && got.g < 128 && got.b == 0;
    if (want == kYellow)
        return got.r == 255 && got.g > 128 && got.b == 0;
    return got == want;
}

rect2r SkinCell(int group) { return rect2r(static_cast<float>((group == 2 ? 0 : group == 0 ? 2 : group == 1 ? 4 : 6)), 0, 2, 2); }

}  // namespace

TEST_F(peripherydraw, ButtonShowsTheImageOfItsState)
{
    auto* sprite = new ksprite(0x106);
    sprite->Allocate(40, 10);
    rect2r rects[10];
    for (int k = 0; k < 10; ++k) {
        FillRect(*sprite, 4 * k, 0, 4, 10, StateColour(k));
        rects[k] = rect2r(4.0f * k, 0, 4, 10);
    }
    kbutton button(0x8f);
    button.SetPosition({10, 10, 0});
    button.SetImages(sprite, rects, 1, 2, nullptr, nullptr);
    struct row {
        uint8_t active, focused, state;
        int image;
    };
    for (const row r : {row{1, 0, 0, 0}, row{1, 0, 2, 1}, row{1, 0, 1, 2}, row{1, 1, 3, 9}, row{0, 1, 1, 5},
                        row{0, 0, 3, 0}}) {
        Clear();
        button.active = r.active;
        button.focused = r.focused;
        button.state = r.state;
        button.Draw(0);
        // The image sits at the margins: x 12..16, y 11..21.
        EXPECT_EQ(ReadPixel(12, 11), StateColour(r.image)) << "image " << r.image;
        EXPECT_EQ(ReadPixel(15, 20), StateColour(r.image)) << "image " << r.image;
        EXPECT_EQ(ReadPixel(11, 11), kBlack);
        EXPECT_EQ(ReadPixel(16, 15), kBlack);
        EXPECT_EQ(ReadPixel(13, 21), kBlack);
    }
    button.focused = 0;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(peripherydraw, ShearedButtonIsHitWhereItIsDrawn)
{
    auto* sprite = new ksprite(0x206);
    sprite->Allocate(4, 4);
    sprite->Fill(255, 255, 255, 255);
    kbutton button(0x18f);
    button.SetPosition({10, 10, 0});
    const vect2r e1(20, 0), e2(10, 10);  // a parallelogram leaning right
    button.SetImages(sprite, nullptr, 2, 3, &e1, &e2);
    button.Draw(0);
    // Every pixel centre: drawn exactly where the point is on the button
    // (a pixel whose centre lies on an edge may go either way).
    int drawn = 0, mismatched = 0;
    for (int y = 8; y < 28; ++y)
        for (int x = 8; x < 48; ++x) {
            const vect3r p{x + 0.5f, y + 0.5f, 0};
            const float s = (p.x - 13) - (p.y - 12), t = (p.y - 12) / 10;
            const bool onedge = std::abs(s) < 1e-3f || std::abs(s - 20) < 1e-3f || std::abs(t) < 1e-3f ||
                                std::abs(t - 1) < 1e-3f;
            if (onedge)
                continue;
            const bool shown = ReadPixel(x, y) == rgba{255, 255, 255, 255};
            drawn += shown;
            mismatched += shown != button.PointInside(p);
        }
    EXPECT_GT(drawn, 150);  // most of the 20 x 10 parallelogram's area
    EXPECT_EQ(mismatched, 0);
}

TEST_F(peripherydraw, TranslucentPicturesWaitForTheSortedPass)
{
    auto* sprite = new ksprite(0x306);
    sprite->Allocate(4, 4);
    sprite->Fill(0, 0, 255, 128);
    sprite->SetTranslucent(1);
    kbutton button(0x28f);
    button.SetPosition({10, 10, 0});
    button.SetImages(sprite, nullptr, 0, 0, nullptr, nullptr);
    button.Draw(0);
    EXPECT_EQ(ReadPixel(11, 11), kBlack);
    button.Draw(1);
    EXPECT_TRUE(Near(ReadPixel(11, 11), rgba{0, 0, 128, 255})) << ReadPixel(11, 11);

    auto* map = new kspritemap(0x107);
    map->AddRef();
    map->Allocate(4, 4);
    map->Fill(255, 0, 0, 128);
    map->SetTranslucent(1);
    kchipitem chip(0x202);
    chip.SetPosition({30, 10, 0});
    kfindquery query;
    query.result = map;
    chip.SetSprite(query);
    chip.Draw(0);
    EXPECT_EQ(ReadPixel(31, 11), kBlack);
    chip.Draw(1);
    EXPECT_TRUE(Near(ReadPixel(31, 11), rgba{128, 0, 0, 255})) << ReadPixel(31, 11);
    chip.SetSprite(kfindquery{});
    map->Release();
}

TEST_F(peripherydraw, ChipsDrawTheirFrameAndSyncChipsTheMasters)
{
    auto* map = new kspritemap(0x207);
    map->AddRef();
    map->Allocate(10, 4);
    FillRect(*map, 0, 0, 6, 4, kMagenta);
    FillRect(*map, 6, 0, 4, 4, kCyan);
    map->SetFrameCount(2);
    map->SetFrame(0, rect2r(0, 0, 6, 4));
    map->SetFrame(1, rect2r(6, 0, 4, 4));
    auto* chip = new kchipitem(0x302);
    chip->AddRef();
    chip->SetPosition({10, 10, 0});
    kfindquery query;
    query.result = map;
    chip->SetSprite(query);
    chip->frame = 1;
    ksyncchipitem sync(0x342);
    sync.SetPosition({30, 20, 0});
    sync.Draw(0);  // no master: nothing
    EXPECT_EQ(ReadPixel(31, 21), kBlack);
    sync.SetMaster(chip);
    chip->Draw(0);
    sync.Draw(0);
    EXPECT_EQ(ReadPixel(10, 10), kCyan);
    EXPECT_EQ(ReadPixel(13, 13), kCyan);
    EXPECT_EQ(ReadPixel(14, 10), kBlack);  // frame 1 is 4 wide
    EXPECT_EQ(ReadPixel(33, 23), kCyan);
    EXPECT_EQ(ReadPixel(34, 20), kBlack);

    Clear();
    chip->frame = 0;
    sync.Draw(0);
    EXPECT_EQ(ReadPixel(35, 23), kMagenta);
    Clear();
    chip->frame = kchipitem::kNoFrame;  // no such frame: the whole picture
    chip->Draw(0);
    EXPECT_EQ(ReadPixel(19, 13), kCyan);
    EXPECT_EQ(ReadPixel(10, 10), kMagenta);
    sync.SetMaster(nullptr);
    chip->SetSprite(kfindquery{});
    chip->Release();
    map->Release();
}

TEST_F(peripherydraw, SkinnedButtonFaceAroundItsLabel)
{
    kGUIquadimg* skin = FaceSkin();
    auto* table = new kquadtable;
    table->skin = skin;
    for (int k = 0; k < kSkinKinds; ++k)
        for (int g = 0; g < 4; ++g)
            table->cells[g][k] = SkinCell(g);
    {
        kguibutton button(0x190);
        button.SetPosition({10, 10, 0});
        button.SetSkin(table);
        auto* label = new klabel(0x10d);
        label->SetSize(vect2r(20, 10));
        button.SetLabel(label, 0, 0);
        EXPECT_FLOAT_EQ(button.GetSize().x, 24);
        button.Draw(0);  // the label's pass: no face
        EXPECT_EQ(ReadPixel(20, 15), kBlack);
        button.Draw(1);
        // Corners x 10..12 and 32..34, y 10..12 and 22..24; edges 2 thick.
        struct probe {
            int x, y;
            rgba colour;
        };
        for (const probe p : {probe{10, 10, kRed}, probe{10, 11, kYellow},  // bottom-left: upside down
                              probe{33, 10, kRed}, probe{33, 11, kYellow},  // bottom-right
                              probe{10, 23, kRed}, probe{10, 22, kYellow},  // top-left: as drawn
                              probe{33, 23, kRed}, probe{33, 22, kYellow},  // top-right
                              probe{20, 10, kGreen}, probe{20, 23, kGreen}, probe{10, 16, kBlue},
                              probe{33, 16, kBlue}, probe{20, 16, kGrey}, probe{34, 16, kBlack},
                              probe{20, 24, kBlack}, probe{9, 16, kBlack}})
            EXPECT_TRUE(Shows(ReadPixel(p.x, p.y), p.colour)) << p.x << "," << p.y << ": " << ReadPixel(p.x, p.y);
    }
    skin->Release();
}

TEST_F(peripherydraw, FramedPanelAroundAChild)
{
    kGUIquadimg* skin = FaceSkin();
    auto* set = new kquadset;
    set->skin = skin;
    for (int g = 0; g < 4; ++g) {
        set->groups[g] = new rect2r[kSkinKinds];
        for (int k = 0; k < kSkinKinds; ++k)
            set->groups[g][k] = SkinCell(g);
    }
    set->groups[3][1] = SkinCell(1);  // kind 1: a blue centre

    auto* map = new kspritemap(0x307);
    map->AddRef();
    map->Allocate(6, 4);
    map->Fill(255, 0, 255, 255);
    kchipitem child(0x402);
    child.SetSize(vect2r(6, 4));
    child.SetPosition({30, 20, 0});
    kfindquery query;
    query.result = map;
    child.SetSprite(query);

    kquadcontainer panel(0x114);
    panel.SetQuadSet(set);
    panel.SetChild(&child, 2, 3, nullptr);
    panel.Draw(0);  // only passes with bit 0 draw, the child included
    EXPECT_EQ(ReadPixel(32, 22), kBlack);
    panel.Draw(1);
    // Frame corner (25, 16), inner 12 x 8: x 25..41, y 16..28.
    struct probe {
        int x, y;
        rgba colour;
    };
    const probe frame[] = {
        {25, 16, kRed},    {25, 17, kYellow}, {40, 16, kRed},   {40, 17, kYellow},  // bottom corners mirrored
        {25, 27, kRed},    {25, 26, kYellow}, {40, 27, kRed},   {40, 26, kYellow},  // top corners as is
        {33, 16, kGreen},  {33, 27, kGreen},  {25, 22, kBlue},  {40, 22, kBlue},    // edges
        {28, 19, kGrey},   {35, 25, kGrey},                                         // centre, in the padding
        {30, 20, kMagenta}, {35, 23, kMagenta},                                     // the child on top
        {24, 22, kBlack},  {41, 22, kBlack},  {33, 15, kBlack}, {33, 28, kBlack},
    };
    for (const probe& p : frame)
        EXPECT_TRUE(Shows(ReadPixel(p.x, p.y), p.colour)) << p.x << "," << p.y << ": " << ReadPixel(p.x, p.y);

    // The skin index picks the look: kind 1's centre is blue.
    Clear();
    panel.SetSkinIndex(1);
    panel.Draw(1);
    EXPECT_EQ(ReadPixel(28, 19), kBlue);
    EXPECT_EQ(ReadPixel(30, 20), kMagenta);
    // An index without cells: no frame, the child still drawn.
    Clear();
    panel.SetSkinIndex(12);
    panel.Draw(1);
    EXPECT_EQ(ReadPixel(28, 19), kBlack);
    EXPECT_EQ(ReadPixel(25, 16), kBlack);
    EXPECT_EQ(ReadPixel(30, 20), kMagenta);

    panel.SetChild(nullptr, 0, 0, nullptr);
    child.SetSprite(kfindquery{});
    map->Release();
    panel.SetQuadSet(nullptr);  // the set goes with its owner
    skin->Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
