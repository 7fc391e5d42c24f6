// Text rendered into sprites with SDL_ttf, and the rows of a font atlas.
// Uses a font from Debian's fonts-liberation; no display is needed.
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <memory>

#include "charpos.h"
#include "ksprite.h"

namespace {

// The fixture depends on this exact file being present; if it is missing, SetUp fails with
// SDL_ttf's error message instead of the test going on without a font.
const char* const kFontPath = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";

// Each test gets SDL_ttf initialised and a 14-point font. TearDown closes the font only when SetUp
// opened it, and it always calls TTF_Quit, so an open that fails still balances TTF_Init.
class SpriteText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with a null
        // font.
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        font = TTF_OpenFont(kFontPath, 14);
        ASSERT_NE(font, nullptr) << "font " << kFontPath << ": " << TTF_GetError();
    }
    void TearDown() override
    {
        if (font)
            TTF_CloseFont(font);
        TTF_Quit();
    }

    // Whether some pixel of the rows [top, top + height) has ink.
    static bool HasInk(const ksprite& sprite, int top, int height)
    {
        // The second bound keeps the scan inside the picture, so a band that reaches past the
        // bottom reads only the rows that exist, and a band starting below the picture reports no
        // ink.
        for (int y = top; y < top + height && y < sprite.image->height; ++y)
            for (int x = 0; x < sprite.image->width; ++x)
                if (PixelAlpha(ImagePixel(*sprite.image, x, y)) > 0)
                    return true;
        return false;
    }

    TTF_Font* font = nullptr;
};

}  // namespace

TEST_F(SpriteText, LinesStackByLineSkipAndKeepTheColour)
{
    const kcolour colour{200, 30, 60, 255};
    ksprite sprite;
    charpos layout;
    // With spacing 0, the single-line flag false, line spacing -1 and the last flag false, each
    // piece between newlines becomes its own line of the picture.
    sprite.RenderText(kstring("Hi\nthere"), font, colour, &layout, 0, false, -1, false);
    ASSERT_TRUE(sprite.image);
    const int skip = TTF_FontLineSkip(font), height = TTF_FontHeight(font);
    // Every line but the last advances by the line skip, and the last keeps only the font height:
    // a skip of 17 and a height of 16 would give a picture 33 rows tall.
    EXPECT_EQ(sprite.image->height, skip + height);
    EXPECT_TRUE(HasInk(sprite, 0, height));
    EXPECT_TRUE(HasInk(sprite, skip, height));
    EXPECT_EQ(sprite.IsTranslucent(), 1);

    // Glyph pixels keep the requested colour; the rest is its complement at alpha 0.
    for (size_t k = 0; k < ImagePixelCount(*sprite.image); ++k) {
        // The mask drops the alpha byte, so only the colour channels are compared, against
        // MakePixel with alpha 0.
        const uint32_t p = sprite.image->pixels[k];
        if (PixelAlpha(p) > 0) {
            ASSERT_EQ(p & 0xFFFFFFu, MakePixel(200, 30, 60, 0)) << k;
        } else {
            // Each channel of the background is 255 minus the text's channel: 255-200=55,
            // 255-30=225 and 255-60=195.
            ASSERT_EQ(p, MakePixel(55, 225, 195, 0)) << k;
        }
    }

    // The layout holds one entry per line: "Hi" has 2 glyphs and "there" has 5.
    ASSERT_EQ(layout.nlines, 2u);
    EXPECT_EQ(layout.nglyphs[0], 2u);
    EXPECT_EQ(layout.nglyphs[1], 5u);
    EXPECT_EQ(layout.lineskip, skip);
    // The second line's first cell starts one line skip down, the same band that HasInk found ink
    // in above.
    EXPECT_EQ(layout.glyphs[1][0].position.y, static_cast<float>(skip));
    EXPECT_EQ(layout.glyphs[1][0].height, height);
    EXPECT_LT(layout.glyphs[1][0].position.x, layout.glyphs[1][1].position.x);

    // Single line: the new line is one more character of the same line.
    sprite.RenderText(kstring("Hi\nthere"), font, colour, &layout, 0, true, -1, false);
    // With the single-line flag set, the newline stays inside one line, so the picture shrinks to
    // a single font height.
    EXPECT_EQ(layout.nlines, 1u);
    EXPECT_EQ(sprite.image->height, height);
}

TEST_F(SpriteText, GlyphByGlyphWithSpacingAndLineSpacing)
{
    const kcolour black{0, 0, 0, 255};
    ksprite plain, spaced;
    charpos a, b;
    // plain is drawn glyph by glyph (last flag true) with no spacing, and spaced uses spacing 4;
    // this gives two pictures of the same word to compare.
    plain.RenderText(kstring("WAVE"), font, black, &a, 0, false, -1, true);
    spaced.RenderText(kstring("WAVE"), font, black, &b, 4, false, -1, false);
    ASSERT_TRUE(plain.image);
    ASSERT_TRUE(spaced.image);
    EXPECT_TRUE(HasInk(plain, 0, plain.image->height));
    // Four glyphs have three gaps of 4 pixels, 12 in all; the bound allows one pixel less than
    // plain width + 12.
    EXPECT_GE(spaced.image->width, plain.image->width + 3 * 4 - 1);
    // The fourth glyph follows three gaps, so spacing 4 moves its cell exactly 3 * 4 = 12 to the
    // right.
    EXPECT_EQ(b.glyphs[0][3].position.x - a.glyphs[0][3].position.x, 12.0f);

    ksprite lines;
    charpos spacedlines;
    lines.RenderText(kstring("a\nb\nc"), font, black, &spacedlines, 0, false, 5, false);
    // Line spacing 5 takes the place of the line skip: each of the first two lines uses font
    // height + 5 and the last uses the bare height, so a height of 16 gives 2*21+16 = 58 rows.
    EXPECT_EQ(lines.image->height, 2 * (TTF_FontHeight(font) + 5) + TTF_FontHeight(font));
    EXPECT_EQ(spacedlines.glyphs[2][0].position.y, 2.0f * (TTF_FontHeight(font) + 5));
    // The layout still records the font's own line skip, even when a line spacing is given.
    EXPECT_EQ(spacedlines.lineskip, TTF_FontLineSkip(font));
}

TEST_F(SpriteText, EmptyTextRemovesThePicture)
{
    ksprite sprite;
    sprite.Allocate(4, 4);
    // Empty text drops the 4x4 picture made by Allocate, and a null layout pointer is accepted.
    sprite.RenderText(kstring(""), font, kcolour{}, nullptr, 0, false, -1, false);
    EXPECT_EQ(sprite.image, nullptr);
}

TEST_F(SpriteText, GlyphRowsPackTheInkBoxes)
{
    const kcolour blue{0, 0, 100, 255};
    ksprite atlas;
    charpos layout;
    // Starting at -1 shows that RenderGlyphRows wrote the average.
    float average = -1.0f;
    const uint8_t alpha = 100;
    // The caller owns the returned highlight copy, so unique_ptr frees it. Alpha 100 is requested
    // for that copy.
    std::unique_ptr<ksprite> highlight(
        RenderGlyphRows(kstring("\nABC\nxyz"), font, layout, atlas, average, blue, &alpha));

    ASSERT_EQ(layout.nlines, 3u);
    // The leading newline makes an empty first line with no glyph array at all.
    EXPECT_EQ(layout.nglyphs[0], 0u);
    EXPECT_EQ(layout.glyphs[0], nullptr);
    ASSERT_EQ(layout.nglyphs[1], 3u);
    EXPECT_EQ(layout.lineskip, TTF_FontLineSkip(font));
    EXPECT_EQ(layout.ascent, TTF_FontAscent(font));
    EXPECT_EQ(layout.descent, TTF_FontDescent(font));
    EXPECT_EQ(layout.fontheight, TTF_FontHeight(font));

    // Boxes are packed without gaps; line 2 starts below the tallest of line 1.
    int width1 = 0, height1 = 0, sum = 0, count = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        const glyphmetrics& m = layout.metrics[1][j];
        const rect2r& cell = layout.glyphs[1][j];
        EXPECT_EQ(m.code, static_cast<uint16_t>("ABC"[j]));
        EXPECT_EQ(m.provided, 1);
        EXPECT_EQ(cell.position.x, static_cast<float>(width1));
        EXPECT_EQ(cell.position.y, 0.0f);
        // A cell is the size of the glyph's ink box (maxx-minx by maxy-miny), not its advance, so
        // the atlas holds no blank margin.
        EXPECT_EQ(cell.width, m.maxx - m.minx);
        EXPECT_EQ(cell.height, m.maxy - m.miny);
        width1 += cell.width;
        height1 = std::max<int>(height1, cell.height);
        sum += cell.width;
        ++count;
    }
    int width2 = 0, height2 = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        // Every cell of the second row starts at the height of the tallest cell in the first row.
        EXPECT_EQ(layout.glyphs[2][j].position.y, static_cast<float>(height1));
        width2 += layout.glyphs[2][j].width;
        height2 = std::max<int>(height2, layout.glyphs[2][j].height);
        sum += layout.glyphs[2][j].width;
        ++count;
    }
    ASSERT_TRUE(atlas.image);
    // The atlas is as wide as its widest row and as tall as its rows put together.
    EXPECT_EQ(atlas.image->width, std::max(width1, width2));
    EXPECT_EQ(atlas.image->height, height1 + height2);
    // The average is the mean cell width over all six glyphs of both rows.
    EXPECT_FLOAT_EQ(average, static_cast<float>(sum) / static_cast<float>(count));
    EXPECT_EQ(atlas.IsTranslucent(), 1);

    // Every box holds ink in the text colour; outside ink the colour is
    // kept at alpha 0.
    for (uint32_t k = 1; k < 3; ++k)
        for (uint32_t j = 0; j < 3; ++j) {
            const rect2r& cell = layout.glyphs[k][j];
            int ink = 0;
            for (int y = 0; y < cell.height; ++y)
                for (int x = 0; x < cell.width; ++x) {
                    // Cell positions are whole pixels in the atlas, so truncating them to int
                    // addresses the box exactly.
                    const uint32_t p = ImagePixel(*atlas.image, static_cast<int>(cell.position.x) + x,
                                                  static_cast<int>(cell.position.y) + y);
                    ink += PixelAlpha(p) > 0;
                    if (PixelAlpha(p) > 0) {
                        EXPECT_EQ(p & 0xFFFFFFu, MakePixel(0, 0, 100, 0));
                    }
                }
            EXPECT_GT(ink, 0) << k << "," << j;
        }

    ASSERT_TRUE(highlight);
    // The highlight copy matches the atlas in size, so a glyph's cell addresses the same box in
    // both.
    EXPECT_EQ(highlight->GetSize().x, atlas.GetSize().x);
    EXPECT_EQ(highlight->GetSize().y, atlas.GetSize().y);
}

TEST_F(SpriteText, GlyphRowsWithoutAlphaGiveNoCopy)
{
    ksprite atlas;
    charpos layout;
    float average = 0.0f;
    // A null alpha asks for no highlight copy, but the atlas is still drawn.
    EXPECT_EQ(RenderGlyphRows(kstring("a"), font, layout, atlas, average, kcolour{}, nullptr), nullptr);
    EXPECT_TRUE(atlas.image);
    // Text without any ink leaves the atlas without a picture.
    EXPECT_EQ(RenderGlyphRows(kstring("\n \n"), font, layout, atlas, average, kcolour{}, nullptr), nullptr);
    EXPECT_EQ(atlas.image, nullptr);
    // The three lines are still recorded although none of them holds ink.
    EXPECT_EQ(layout.nlines, 3u);
}
