// Widgets drawn in a real window and read back before the swap: the font
// atlas as a texture, labels, a text box with its selection and blinking
// caret, the slider from the default skin picture, and the console.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL_ttf.h>

#include <string>
#include <vector>

#include "glwindow.h"
#include "kalphabet.h"
#include "kconsole.h"
#include "kcore.h"
#include "kcursor.h"
#include "kguiquadimg.h"
#include "kimage.h"
#include "kpixel.h"
#include "klabel.h"
#include "kshader.h"
#include "kstream.h"
#include "ktextbox.h"
#include "pixelcamera.h"
#include "recordfile.h"
#include "textlayout.h"

namespace {

const std::string kRuntime = ORVANE_RUNTIME_DIR;
const kcolour kInk{0, 0, 100, 255};
const rgba kWhite{255, 255, 255, 255};

// A 320 x 240 window, white, with the root camera's pixel view current.
class widgetdraw : public pixelcameratest {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    widgetdraw() : pixelcameratest(kWidth, kHeight) {}

    void SetUp() override
    {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        pixelcameratest::SetUp();
        if (HasFatalFailure())
            return;
        Clear();
        font = new kalphabet();
        font->AddRef();
        ASSERT_TRUE(font->LoadFont(kstring((kRuntime + "/times.ttf").c_str()), &kInk)) << font->error.c_str();
    }
    void TearDown() override
    {
        if (font)
            font->Release();
        pixelcameratest::TearDown();
        TTF_Quit();
    }
    // An editable, active text box at (20, 120), 200 x 40, in the test font.
    void PlaceEditableBox(ktextbox& box) const
    {
        box.SetFont(font);
        box.SetPosition(vect3r{20, 120, 0});
        box.SetSize(vect2r{200, 40});
        box.SetEditable(1);
        box.SetActive(1);
    }
    static void Clear()
    {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Pixels of the rectangle that are not white.
    static int Inked(int x, int y, int w, int h)
    {
        int n = 0;
        for (const rgba& p : ReadPixels(x, y, w, h))
            n += !(p == kWhite);
        return n;
    }

    kalphabet* font = nullptr;
};

TEST_F(widgetdraw, AtlasLivesInATextureAndItsRecordRoundTripsThroughIt)
{
    ASSERT_EQ(font->nlines, kalphabet::kAtlasLines);
    EXPECT_EQ(font->chartable[10].line, 0);
    EXPECT_EQ(font->chartable[10].index, 0);
    ASSERT_NE(font->atlas.image, nullptr);
    EXPECT_NE(font->atlas.image->texture, -1) << "the atlas is uploaded once loaded";

    DrawText(*font, kstring("Wave 14"), vect3r{10, 200, 0}, nullptr, nullptr, true, nullptr, nullptr, 0);
    const std::vector<rgba> original = ReadPixels(0, 150, kWidth, 70);
    int ink = 0;
    for (const rgba& p : original)
        if (!(p == kWhite)) {
            ++ink;
            EXPECT_LE(p.r, p.b) << "text is drawn in the font's colour";
        }
    EXPECT_GT(ink, 40);

    // The record takes the atlas back from the texture (its alpha map and
    // colour); a font read from it draws the same strokes. Its transparent
    // texels carry the colour's complement, which filtering blends into the
    // edges of the strokes, so only their cores are compared.
    recordfile file;
    const int32_t written = file.Store(*font, 0);
    ASSERT_GT(written, 0);
    const std::vector<uint8_t> bytes = file.Bytes();
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, bytes));
    in.Seek(4);  // the id, read by whoever reads the record
    kalphabet back;
    ASSERT_EQ(back.Read(in, written - 4, kstoreflags::Binary), written - 4);
    EXPECT_EQ(back.nlines, font->nlines);
    EXPECT_EQ(back.lineskip, font->lineskip);
    ASSERT_NE(back.atlas.image, nullptr);
    back.atlas.DownloadTexture(1);
    ASSERT_NE(back.atlas.image->pixels, nullptr);
    ASSERT_NE(font->atlas.image->pixels, nullptr) << "Store kept the downloaded atlas";
    ASSERT_EQ(back.atlas.image->width, font->atlas.image->width);
    ASSERT_EQ(back.atlas.image->height, font->atlas.image->height);
    int opaque = 0;
    for (size_t k = 0; k < ImagePixelCount(*font->atlas.image); ++k) {
        const uint32_t a = PixelAlpha(font->atlas.image->pixels[k]);
        ASSERT_EQ(PixelAlpha(back.atlas.image->pixels[k]), a) << k;
        opaque += a == 255;
        if (a > 0) {
            ASSERT_EQ(back.atlas.image->pixels[k] & 0xFFFFFFu, 100u << 16) << k;
        }
    }
    EXPECT_GT(opaque, 100);
    Clear();
    DrawText(back, kstring("Wave 14"), vect3r{10, 200, 0}, nullptr, nullptr, true, nullptr, nullptr, 0);
    const std::vector<rgba> again = ReadPixels(0, 150, kWidth, 70);
    int differ = 0;
    for (size_t k = 0; k < again.size(); ++k)
        if (original[k].r < 60 && again[k].r >= 128) {
            if (differ++ < 5)
                ADD_FAILURE() << k << ": " << again[k] << " drawn before as " << original[k];
        }
    EXPECT_EQ(differ, 0);
}

TEST_F(widgetdraw, LabelDrawsItsTextInsideItsBoxOnly)
{
    klabel label;
    label.SetFont(font);
    label.SetPosition(vect3r{40, 100, 0});
    label.SetSize(vect2r{120, 60});
    label.SetText(kstring("first line\nsecond line"));
    label.Draw(0);
    EXPECT_EQ(Inked(0, 0, kWidth, kHeight), 0) << "labels draw in the depth-sorted pass only";
    label.Draw(1);
    const int inside = Inked(40, 100, 120, 60);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(Inked(0, 0, kWidth, kHeight), inside) << "nothing outside the label's box";
    // Two lines: ink in the top line's band and in the next one down.
    const int top = 100 + 60 - font->lineskip;
    EXPECT_GT(Inked(40, top, 120, font->lineskip), 20);
    EXPECT_GT(Inked(40, top - font->lineskip, 120, font->lineskip), 20);
}

TEST_F(widgetdraw, TextBoxDrawsItsSelectionFromTheHighlightCopy)
{
    ktextbox box;
    PlaceEditableBox(box);
    box.SetText(kstring("select this"));
    box.Draw(1);
    const std::vector<rgba> plain = ReadPixels(20, 120, 200, 40);

    // Shift+Right over "select" (six columns), then no focus: no caret.
    box.focused = 1;
    box.caretline = 0;
    box.caretcolumn = 0;
    box.OnKeyDown(225, kkeystate{});
    for (int k = 0; k < 6; ++k)
        box.OnKeyDown(79, kkeystate{true, false, false});
    ASSERT_EQ(std::string(box.SelectedText().c_str()), "select");
    box.focused = 0;
    Clear();
    box.Draw(1);
    const std::vector<rgba> selected = ReadPixels(20, 120, 200, 40);

    // Columns where the pictures differ lie left of the unselected " this".
    const float split = box.layout->positions[0][6].x;  // relative to the box
    int changed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (!(plain[y * 200 + x] == selected[y * 200 + x])) {
                ++changed;
                EXPECT_LT(x, split + 1) << "at " << x << "," << y;
            }
    EXPECT_GT(changed, 30);
}

TEST_F(widgetdraw, CaretBlinksWithTheFramePeriod)
{
    const uint16_t saved = halfsecondframes;
    halfsecondframes = 2;  // a 250 ms frame period
    ktextbox box;
    PlaceEditableBox(box);
    box.focused = 1;
    std::string seen;
    for (int frame = 0; frame < 9; ++frame) {
        Clear();
        box.Draw(1);
        seen += Inked(20, 120, 200, 40) > 0 ? '#' : '.';
    }
    halfsecondframes = saved;
    // Shown for two draws, hidden for two, the first draw counting one.
    EXPECT_EQ(seen, "#..##..##");
}

TEST_F(widgetdraw, DefaultSkinPictureHoldsEveryCellTheSliderReads)
{
    kGUIquadimg skin;
    kstring error;
    ASSERT_TRUE(BuildDefaultSliderSkin(skin, kstring((kRuntime + "/").c_str()), &error)) << error.c_str();
    const kskintable& table = *skin.skintable;
    ASSERT_NE(table.sprite, nullptr);
    ASSERT_NE(table.sprite->image, nullptr);
    const kimage& picture = *table.sprite->image;
    ASSERT_NE(picture.pixels, nullptr);
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < kSkinKinds; ++k) {
            const rect2r& cell = table.cells[g][k];
            ASSERT_GT(cell.width, 0);
            ASSERT_LE(cell.position.x + cell.width, picture.width) << g << "," << k;
            ASSERT_LE(cell.position.y + cell.height, picture.height) << g << "," << k;
            // The cell's middle row is opaque from end to end (the caps'
            // rounded corners aside, nothing shows through a slider).
            const int y = static_cast<int>(cell.position.y) + cell.height / 2;
            for (int x = 0; x < cell.width; ++x) {
                const uint32_t p = picture.pixels[y * picture.width + static_cast<int>(cell.position.x) + x];
                ASSERT_EQ(p >> 24, 255u) << "group " << g << " kind " << k << " at " << x;
            }
        }
    int32_t thickness = 0;
    kskintable::SliderThickness(table, &thickness);
    EXPECT_EQ(thickness, 18);
}

// The generator's colours of slider state 0.
const rgba kTrack{30, 90, 160, 255};
const rgba kThumb{90, 150, 220, 255};

TEST_F(widgetdraw, SliderIsDrawnFromTheDefaultSkin)
{
    kcore core(0);
    kstring error;
    ASSERT_TRUE(BuildDefaultSliderSkin(*core.guiskin, kstring((kRuntime + "/").c_str()), &error)) << error.c_str();

    // Horizontal, 200 long, 10 steps at position 3: thumb 10 + 190/10 = 29
    // long at 190 * 3 / 10 = 57, grip over its middle.
    kcursor across;
    across.Configure(200, 10, kcursor::kHorizontal, 3, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    across.SetPosition(vect3r{20, 30, 0});
    ASSERT_EQ(across.thumblength, 29);
    ASSERT_EQ(across.thumboffset, 57.0f);
    // A vertical one, thumb at the bottom.
    kcursor upright;
    upright.Configure(150, 4, kcursor::kVertical, 0, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    upright.SetPosition(vect3r{280, 60, 0});
    across.Draw(1);
    upright.Draw(1);

    EXPECT_EQ(Inked(20, 30, 200, 18), 200 * 18) << "the slider covers its whole box";
    EXPECT_EQ(Inked(0, 0, kWidth, 29), 0);
    EXPECT_EQ(Inked(0, 48, 270, 12), 0);
    EXPECT_TRUE(Near(ReadPixel(20 + 30, 39), kTrack)) << ReadPixel(20 + 30, 39);
    EXPECT_TRUE(Near(ReadPixel(20 + 180, 39), kTrack)) << ReadPixel(20 + 180, 39);
    EXPECT_TRUE(Near(ReadPixel(20 + 57 + 7, 39), kThumb)) << ReadPixel(20 + 57 + 7, 39);

    EXPECT_EQ(Inked(280, 60, 18, 150), 18 * 150);
    EXPECT_TRUE(Near(ReadPixel(289, 60 + 120), kTrack)) << ReadPixel(289, 180);
    // The thumb: 150 long, 4 steps: 10 + 140/4 = 45 long at offset 0.
    EXPECT_TRUE(Near(ReadPixel(289, 60 + 7), kThumb)) << ReadPixel(289, 67);

    // A disabled slider draws nothing.
    Clear();
    across.Disable();
    across.Draw(1);
    EXPECT_EQ(Inked(0, 0, kWidth, kHeight), 0);
}

TEST_F(widgetdraw, ConsoleShowsPromptHistoryAndInputLine)
{
    kcore core(0);
    kstring error;
    ASSERT_TRUE(BuildDefaultSliderSkin(*core.guiskin, kstring((kRuntime + "/").c_str()), &error)) << error.c_str();
    kmother root(1);
    PixelCamera(*root.camera, window);
    auto* console = new kconsole();
    root.Adopt(console);
    console->SetPosition(vect3r{0, 0, 0});
    console->Configure(vect2r{300, 200}, 40, font, font, font, 1);
    console->Print(kstring("} running the banner"), 2);
    console->input->SetText(kstring("typed"));

    console->Draw(0);
    EXPECT_EQ(Inked(0, 0, kWidth, kHeight), 0) << "the console draws in the depth-sorted pass";
    // The root draws it in its depth-sorted pass, with the boxes' scroll bars.
    root.Activate();
    root.Draw(0);
    EXPECT_GT(Inked(0, 0, 300, 40), 20) << "input line";
    EXPECT_GT(Inked(0, 40, 300, 200 - 40 - console->promptskip), 20) << "history";
    EXPECT_GT(Inked(0, 200 - console->promptskip, 300, console->promptskip), 10) << "path and prompt";
    EXPECT_EQ(Inked(0, 200, kWidth, kHeight - 200), 0);

    // Enough history for its scroll bar: drawn at the right edge of the history.
    for (int k = 0; k < 30; ++k)
        console->Print(kstring("line"), 2);
    Clear();
    root.Draw(0);
    EXPECT_TRUE(Near(ReadPixel(300 - 9, 60), kTrack) || Near(ReadPixel(300 - 9, 60), kThumb))
        << ReadPixel(300 - 9, 60);
}

}  // namespace
