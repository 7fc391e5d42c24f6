// A slider with a skin table of its own draws that table's cells, at the
// places its geometry (taken from that table) gives them, in a real window.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "glwindow.h"
#include "kcore.h"
#include "kcursor.h"
#include "kguiquadimg.h"
#include "kimage.h"
#include "kpixel.h"
#include "ksprite.h"
#include "pixelcamera.h"

namespace {

constexpr int kBlock = 8;  // each cell is an 8 x 8 block of one colour

// The colour of cell index k of group g: all fifty differ.
rgba CellColour(int g, int k)
{
    return rgba{static_cast<uint8_t>(20 + 50 * g), static_cast<uint8_t>(10 + 24 * k), 128, 255};
}

// A picture of 5 x 10 blocks (group across, cell index down) and a table
// naming each block as its cell, grips of one block.
kskintable* BlockTable()
{
    auto* picture = new ksprite;
    picture->Allocate(5 * kBlock, 10 * kBlock);
    auto* table = new kskintable;
    table->sprite = picture;
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < kSkinKinds; ++k) {
            table->cells[g][k] = rect2r(static_cast<float>(g * kBlock), static_cast<float>(k * kBlock), kBlock, kBlock);
            for (int y = 0; y < kBlock; ++y)
                for (int x = 0; x < kBlock; ++x)
                    ImagePixel(*picture->image, g * kBlock + x, k * kBlock + y) = Pixel(CellColour(g, k));
        }
    table->metrics[4] = table->metrics[5] = kBlock;
    return table;
}

class slidertable : public pixelcameratest {
protected:
    slidertable() : pixelcameratest(320, 240) {}
    void SetUp() override
    {
        pixelcameratest::SetUp();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Whether the pixel at (x, y) shows cell index k of group g.
    static ::testing::AssertionResult Shows(int x, int y, int g, int k)
    {
        const rgba seen = ReadPixel(x, y);
        if (Near(seen, CellColour(g, k)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") shows " << seen << ", not group " << g
                                             << " cell " << k << " " << CellColour(g, k);
    }
};

}  // namespace

TEST_F(slidertable, OwnTableCellsAreDrawnWhereItsGeometryPutsThem)
{
    kcore core(0);  // the texture hooks
    // Horizontal at (20, 100), 200 long, 5 steps at 2: smallest thumb
    // 2 x 8 = 16, thumb 16 + 184 / 5 = 52 long at 184 x 2 / 5 = 73, its caps
    // 8 wide, the grip 8 long in its middle, at 73 + 22.
    kcursor across;
    across.Configure(200, 5, kcursor::kHorizontal, 2, kcursor::kFromSkin, kcursor::kFromSkin, BlockTable());
    across.SetPosition(vect3r{20, 100, 0});
    ASSERT_FLOAT_EQ(across.size.y, kBlock);
    ASSERT_EQ(across.thumblength, 52);
    ASSERT_EQ(across.thumboffset, 73.0f);
    across.thumbflags = kcursor::kHover;  // thumb cell 1, track cell 0
    across.Draw(1);
    const int y = 100 + kBlock / 2;
    EXPECT_TRUE(Shows(20 + 4, y, 0, 0));         // end cap
    EXPECT_TRUE(Shows(20 + 160, y, 1, 0));       // track
    EXPECT_TRUE(Shows(20 + 200 - 4, y, 0, 0));   // far end cap
    EXPECT_TRUE(Shows(20 + 73 + 4, y, 2, 1));    // thumb cap
    EXPECT_TRUE(Shows(20 + 73 + 12, y, 3, 1));   // thumb middle
    EXPECT_TRUE(Shows(20 + 73 + 26, y, 4, 1));   // grip
    EXPECT_TRUE(Shows(20 + 73 + 48, y, 2, 1));   // far thumb cap
    EXPECT_EQ(ReadPixel(20 + 50, 100 + kBlock + 1), (rgba{255, 255, 255, 255})) << "as thick as the table's cells";

    // Vertical at (280, 20), focused, thumb at the bottom: cell index 6.
    kcursor upright;
    upright.Configure(200, 5, kcursor::kVertical, 0, kcursor::kFromSkin, kcursor::kFromSkin, BlockTable());
    upright.SetPosition(vect3r{280, 20, 0});
    upright.focused = 1;
    upright.Draw(1);
    const int x = 280 + kBlock / 2;
    EXPECT_TRUE(Shows(x, 20 + 12, 3, 6));
    EXPECT_TRUE(Shows(x, 20 + 26, 4, 6));
    EXPECT_TRUE(Shows(x, 20 + 150, 1, 6));
    EXPECT_TRUE(Shows(x, 20 + 196, 0, 6));
    upright.focused = 0;
}

// A hidden thumb is drawn from the cells the cell list gives a hidden thumb:
// 4, or 5 while held, when focused; 0 otherwise.
TEST_F(slidertable, HiddenThumbTakesTheInactiveCells)
{
    kcore core(0);
    struct row {
        uint8_t focused, held, cell;
    } rows[] = {{1, 0, 4}, {1, 1, 5}, {0, 1, 0}};
    for (const row& r : rows) {
        kcursor s;
        s.Configure(200, 5, kcursor::kHorizontal, 2, kcursor::kFromSkin, kcursor::kFromSkin, BlockTable());
        s.SetPosition(vect3r{20, 100, 0});
        s.HideThumb();
        s.focused = r.focused;
        s.thumbflags = r.held ? kcursor::kHeld : 0;
        s.trackflags = r.held ? kcursor::kHeld : 0;
        s.Draw(1);
        EXPECT_TRUE(Shows(20 + 73 + 12, 104, 3, r.cell)) << int(r.focused) << int(r.held);
        EXPECT_TRUE(Shows(20 + 160, 104, 1, r.cell)) << int(r.focused) << int(r.held);
        s.focused = 0;
    }
}
