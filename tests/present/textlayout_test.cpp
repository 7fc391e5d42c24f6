// Layout, picking, clipping and selection drawing over a synthetic font
// whose numbers are round (tests/support/fontfixture.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fontfixture.h"
#include "glyphrecorder.h"
#include "kalphabet.h"
#include "textlayout.h"

using namespace fontfixture;

namespace {

// Fill gives the font round metrics from the fixture. The highlight sprite is set so that drawing
// code has a second sprite to pick for selected glyphs.
struct fixedfont : ::testing::Test {
    kalphabet font;
    void SetUp() override
    {
        Fill(font);
        font.highlight = new ksprite(0);
    }
};

struct linelist {
    std::vector<kstring> lines;
    // LayoutText calls this to fetch each line. self is the linelist, the third argument is not
    // used, and an index past the end yields nullptr.
    static const kstring* Get(void* self, uint32_t index, void*)
    {
        auto* l = static_cast<linelist*>(self);
        return index < l->lines.size() ? &l->lines[index] : nullptr;
    }
};

}  // namespace

TEST_F(fixedfont, LayoutLinePlacesGlyphsAndMeasuresWidth)
{
    rect2r* cells = nullptr;
    vect2r* positions = nullptr;
    // The 9s are sentinels, so the checks show that LayoutLine overwrote each output.
    uint32_t count = 9, first = 9, width = 0;
    const float clip = 1000;
    LayoutLine(font, kstring("AB C"), vect3r{10, 50, 0}, 0, &cells, &count, &first, &width, &clip, 0, 100,
               &positions, false, kNoSelectionStart, 0);
    std::unique_ptr<rect2r[]> c(cells);
    std::unique_ptr<vect2r[]> p(positions);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(first, 0u);
    // The width covers all four advances, the space included.
    EXPECT_EQ(width, 4u * kAdvance);
    for (int j = 0; j < 4; ++j) {
        // Each glyph's corner is the origin plus j advances plus the fixture's bearing kMinX; y is
        // offset by kMinY.
        EXPECT_FLOAT_EQ(positions[j].x, 10 + j * kAdvance + kMinX);
        EXPECT_FLOAT_EQ(positions[j].y, 50 + kMinY);
    }
    // The fixture lays out atlas cells by character code, kWidth * (code - 32), so 'A' sits at
    // kWidth * 33 and the space at 0.
    EXPECT_FLOAT_EQ(cells[0].position.x, kWidth * ('A' - 32));
    EXPECT_FLOAT_EQ(cells[2].position.x, 0);  // the space
}

TEST_F(fixedfont, CharactersWithoutGlyphUseTheSpace)
{
    rect2r* cells = nullptr;
    // Neither the newline nor the non-ASCII byte has a glyph in the fixture, so both take the
    // space's cell at x 0.
    LayoutLine(font, kstring("a\nb\xC8"), vect3r{}, 0, &cells, nullptr, nullptr, nullptr, nullptr, 0, 100, nullptr,
               false, kNoSelectionStart, 0);
    std::unique_ptr<rect2r[]> c(cells);
    EXPECT_FLOAT_EQ(cells[1].position.x, 0);
    EXPECT_FLOAT_EQ(cells[3].position.x, 0);
    EXPECT_FLOAT_EQ(cells[2].position.x, kWidth * ('b' - 32));
}

TEST_F(fixedfont, LayoutLineClipping)
{
    // Glyph j spans [8j + 1 + xoffset, 8j + 7 + xoffset).
    struct row {
        float xoffset, clip;
        uint32_t count, first, width;
    } rows[] = {
        {0, 1000, 5, 0, 40},   // all visible
        {0, 23, 2, 0, 40},     // glyph 2 ends exactly at 23: not visible
        {0, 23.5f, 3, 0, 40},  // now it is
        {-8, 1000, 4, 1, 40},  // first glyph scrolled off
        {-40, 1000, 0, 0, 0},  // every glyph left of the view
    };
    for (const row& r : rows) {
        // Each output is preset to 99, so a row can only pass if LayoutLine wrote it. Width stays
        // at the full 5 * 8 = 40 even when the clip hides glyphs, and it drops to 0 only when
        // nothing is visible.
        uint32_t count = 99, first = 99, width = 99;
        LayoutLine(font, kstring("hello"), vect3r{}, r.xoffset, nullptr, &count, &first, &width, &r.clip, 0,
                   0xFFFFFFFF, nullptr, false, kNoSelectionStart, 0);
        EXPECT_EQ(count, r.count) << r.xoffset << " " << r.clip;
        EXPECT_EQ(first, r.first) << r.xoffset << " " << r.clip;
        EXPECT_EQ(width, r.width) << r.xoffset << " " << r.clip;
    }
}

TEST_F(fixedfont, LayoutLineDrawsSelectedColumnsFromTheHighlight)
{
    glyphrecorder rec;
    // The position's z of 3 reaches the drawn corners. With selection columns 2 to 3, only the
    // middle of the three drawn glyphs comes from the highlight sprite.
    LayoutLine(font, kstring("abcd"), vect3r{0, 0, 3}, -8, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 3, nullptr,
               true, 2, 3);
    ASSERT_EQ(rec.Drawn().size(), 3u);  // columns 1, 2, 3
    EXPECT_EQ(rec.Drawn()[0].sprite, &font.atlas);
    EXPECT_EQ(rec.Drawn()[1].sprite, font.highlight);
    EXPECT_EQ(rec.Drawn()[2].sprite, &font.atlas);
    EXPECT_FLOAT_EQ(rec.Drawn()[0].corner.x, -8 + kMinX);
    EXPECT_FLOAT_EQ(rec.Drawn()[2].corner.z, 3);
}

TEST_F(fixedfont, VerticalScrollTable)
{
    // Eight lines, with a box 100 tall whose top is at y 200. The rows imply a line skip of 18:
    // scrolling 18 moves exactly one line, while scrolling 1 drops the partly hidden line and
    // keeps one line fewer.
    linelist text{{"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7"}};
    const vect2r box(200, 100);
    struct row {
        float scroll;
        uint32_t firstline;
        float baseline;  // of the first kept line
        uint16_t count;
    } rows[] = {
        {0, 0, 200 - kAscent, 5},
        {1, 1, 200 - kAscent - kLineSkip + 1, 4},  // the 1-pixel sliver costs a line
        {18, 1, 200 - kAscent, 5},                 // exactly one step
        {19, 2, 200 - kAscent - kLineSkip + 1, 4},
        {-5, 0, 200 - kAscent - 5, 5},
        {200, 8, 0, 0},
    };
    for (const row& r : rows) {
        charpos layout;
        uint32_t firstline = 99, *widths = nullptr;
        uint16_t count = 99;
        const vect2r scroll(0, r.scroll);
        LayoutText(font, 8, &linelist::Get, &text, vect3r{0, 200, 0}, nullptr, &box, &scroll, &layout, &firstline,
                   false, &widths, &count, 0, nullptr);
        // LayoutText allocates the widths array, and the caller frees it.
        std::unique_ptr<uint32_t[]> w(widths);
        EXPECT_EQ(count, r.count) << r.scroll;
        EXPECT_EQ(layout.nlines, r.count) << r.scroll;
        if (r.count == 0)
            continue;
        EXPECT_EQ(firstline, r.firstline) << r.scroll;
        EXPECT_EQ(layout.firstline, r.firstline) << r.scroll;
        EXPECT_FLOAT_EQ(layout.baseline, r.baseline) << r.scroll;
        // Every line has two characters, so the first kept line is two advances wide.
        EXPECT_EQ(widths[0], 2u * kAdvance);
    }
}

TEST(textlayout, LinesInABox)
{
    // A line counts only when its whole font height fits: 15 gives none and 16 gives one. After
    // that, each further line needs one more line skip.
    EXPECT_EQ(LinesInBox(100, 0, kFontHeight, kLineSkip), 5u);
    EXPECT_EQ(LinesInBox(15, 0, kFontHeight, kLineSkip), 0u);
    EXPECT_EQ(LinesInBox(16, 0, kFontHeight, kLineSkip), 1u);
    // A zero line skip returns 0 instead of dividing by it.
    EXPECT_EQ(LinesInBox(100, 0, kFontHeight, 0), 0u);  // no metrics: no division
}

TEST(textlayout, UnloadedFontLaysOutNothing)
{
    kalphabet font;
    // A failed load leaves an error message and loaded at 0; layout and drawing then produce
    // nothing.
    EXPECT_FALSE(font.LoadFont(kstring("/nonexistent/times.ttf"), nullptr));
    EXPECT_FALSE(font.error.empty());
    EXPECT_EQ(font.loaded, 0);
    linelist text{{"abc", "def"}};
    charpos layout;
    uint16_t count = 99;
    const vect2r box(100, 100), scroll(0, 30);
    LayoutText(font, 2, &linelist::Get, &text, vect3r{}, nullptr, &box, &scroll, &layout, nullptr, false, nullptr,
               &count, 0, nullptr);
    EXPECT_EQ(count, 0);
    // widths is preset to a non-null dummy that is never dereferenced, so the check shows DrawText
    // set it to nullptr.
    uint32_t* widths = reinterpret_cast<uint32_t*>(1);
    DrawText(font, kstring("a\nb"), vect3r{}, &scroll, &box, false, &widths, &count, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(widths, nullptr);
}

TEST_F(fixedfont, DrawTextSplitsLinesAndScrolls)
{
    uint32_t* widths = nullptr;
    uint16_t count = 0;
    const vect2r box(1000, 100), scroll(0, 18);
    // Four lines, with the scroll of 18 hiding "a". This leaves "bb", the empty line and "ccc",
    // whose widths are 2, 0 and 3 advances.
    DrawText(font, kstring("a\nbb\n\nccc"), vect3r{0, 100, 0}, &scroll, &box, false, &widths, &count, 0);
    std::unique_ptr<uint32_t[]> w(widths);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(widths[0], 2u * kAdvance);
    EXPECT_EQ(widths[1], 0u);
    EXPECT_EQ(widths[2], 3u * kAdvance);

    glyphrecorder rec;
    // Line spacing 2 adds to the line skip, so the second line's glyphs sit kLineSkip + 2 lower.
    // The draw flag makes the recorder see all three glyphs.
    DrawText(font, kstring("a\nbb"), vect3r{0, 100, 0}, nullptr, &box, true, nullptr, nullptr, 2);
    ASSERT_EQ(rec.Drawn().size(), 3u);
    EXPECT_FLOAT_EQ(rec.Drawn()[0].corner.y, 100 - kAscent + kMinY);
    EXPECT_FLOAT_EQ(rec.Drawn()[1].corner.y, 100 - kAscent - (kLineSkip + 2) + kMinY);
}

namespace {

// A layout of the given lines at the origin (0, top), all in view.
void Lay(const kalphabet& font, linelist& text, charpos& layout, float xoffset = 0, float width = 1000)
{
    // The box is 1000 high, so every line fits. The x scroll is the xoffset passed in.
    const vect2r box(width, 1000), scroll(xoffset, 0);
    LayoutText(font, static_cast<uint32_t>(text.lines.size()), &linelist::Get, &text, vect3r{0, 1000, 0}, nullptr,
               &box, &scroll, &layout, nullptr, false, nullptr, nullptr, 0, nullptr);
}

}  // namespace

TEST_F(fixedfont, PickCharTable)
{
    linelist text{{"abcd", "", "xy"}};
    charpos layout;
    Lay(font, text, layout);
    // b0, b1 and b2 are the three baselines, each one line skip below the last.
    const float b0 = 1000 - kAscent, b1 = b0 - kLineSkip, b2 = b1 - kLineSkip;
    constexpr uint32_t none = charpos::kNone;
    struct row {
        float x, y;
        uint32_t line, column;
    } rows[] = {
        {1, b0, 0, 0},            // left edge of the first glyph
        {3.9f, b0 + 5, 0, 0},     // within half a glyph of it
        {8, b0, 0, 1},            // between a and b
        {17, b0, 0, 2},
        {31, b0, 0, 4},           // right edge of the last glyph
        {60, b0, 0, none},        // far right of the line
        {5, b1, 1, none},         // empty line
        {9, b2 + kDescent, 2, 1}, // bottom of the band
        {5, b0 + kAscent + 1, none, none},
    };
    for (const row& r : rows) {
        // PickChar rounds to the nearer glyph edge: x 3.9 is still closest to column 0, and x 8
        // lands on column 1. Column 4 means after the last glyph, an empty line has no column, and
        // a point above the text has no line.
        const charpos::pick p = layout.PickChar(vect2r(r.x, r.y), 0);
        EXPECT_EQ(p.line, r.line) << r.x << "," << r.y;
        EXPECT_EQ(p.column, r.column) << r.x << "," << r.y;
    }
    // Scrolled by one glyph: the same screen point picks one column later.
    charpos scrolled;
    Lay(font, text, scrolled, -8);
    // PickChar is given the same xoffset as the layout, so a screen point maps to the column that
    // is actually shown there.
    EXPECT_EQ(scrolled.PickChar(vect2r(1, b0), -8).column, 1u);  // first visible glyph
    EXPECT_EQ(scrolled.PickChar(vect2r(8, b0), -8).column, 2u);
    EXPECT_EQ(scrolled.PickChar(vect2r(23, b0), -8).column, 4u);
}

TEST_F(fixedfont, ClipLinesRecomputesVisibleRanges)
{
    linelist text{{"abcdef", "ab", ""}};
    charpos layout;
    Lay(font, text, layout);
    layout.ClipLines(-16, 30, 0);  // glyphs start at 8j + 1 - 16
    EXPECT_EQ(layout.firstvisible[0], 2u);
    EXPECT_EQ(layout.nvisible[0], 3u);  // glyph 5 reaches 41 - 16 + 6 >= 30
    // "ab" lies wholly left of 0 after the shift of -16, so the line gets no visible range.
    EXPECT_EQ(layout.firstvisible[1], charpos::kNone);
    EXPECT_EQ(layout.nvisible[1], 0u);
    EXPECT_EQ(layout.firstvisible[2], 0u);  // no glyphs: untouched
}

TEST_F(fixedfont, DrawLayoutSelectionAcrossLines)
{
    linelist text{{"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff"}};
    charpos layout;
    layout.selection = new charselection{2, 4, 3, 1};
    Lay(font, text, layout);
    glyphrecorder rec;
    DrawLayout(layout, vect3r{100, 0, 0}, font);
    // Six lines of four glyphs, all in view, are 24 drawn glyphs.
    ASSERT_EQ(rec.Drawn().size(), 24u);
    std::string marks;
    for (const drawnglyph& g : rec.Drawn())
        marks += g.sprite == font.highlight ? 'H' : '.';
    EXPECT_EQ(marks, "........" "...H" "HHHH" "H..." "....");
    // The draw position of x 100 moves every glyph, so the first corner is 100 + kMinX.
    EXPECT_FLOAT_EQ(rec.Drawn()[0].corner.x, 100 + kMinX);
}

TEST_F(fixedfont, DrawLayoutSelectionLeftOfTheView)
{
    // The whole selection lies in the scrolled-off part of line 0: nothing
    // that is visible is highlighted, on that line or the next.
    linelist text{{"abcdefgh", "ijkl"}};
    charpos layout;
    layout.selection = new charselection{0, 0, 0, 2};
    // The scroll of -32 hides the first four glyphs, which contain the selected columns 0 and 1.
    Lay(font, text, layout, -32);
    glyphrecorder rec;
    DrawLayout(layout, vect3r{}, font);
    ASSERT_FALSE(rec.Drawn().empty());
    for (const drawnglyph& g : rec.Drawn())
        EXPECT_EQ(g.sprite, &font.atlas);
}

TEST_F(fixedfont, DrawLayoutSelectionBegunOutOfView)
{
    // Each held line's visible glyphs, '|' between lines: H from the
    // highlight copy. A selection whose start lies above the lines held or
    // right of its line's visible glyphs still covers the lines after it,
    // and one that ends on its own line past the view covers no other.
    struct row {
        const char* what;
        std::vector<kstring> lines;
        vect2r scroll;
        float width;
        charselection selection;  // start line, end line, start column, end column
        const char* marks;
    } rows[] = {
        {"start on a line scrolled off the top", {"aaaa", "bbbb", "cccc", "dddd"}, {0, kLineSkip}, 1000,
         {0, 2, 2, 1}, "HHHH|H...|...."},
        {"whole selection above the lines held", {"aaaa", "bbbb", "cccc", "dddd"}, {0, 2 * kLineSkip}, 1000,
         {0, 1, 1, 2}, "....|...."},
        {"start right of the visible glyphs", {"abcdefgh", "ijkl", "mnop"}, {0, 0}, 40, {0, 2, 6, 2},
         ".....|HHHH|HH.."},
        {"start at the view's edge, end on that line", {"abcdefgh", "ijkl"}, {0, 0}, 40, {0, 0, 5, 7},
         ".....|...."},
    };
    for (const row& r : rows) {
        linelist text{r.lines};
        charpos layout;
        layout.selection = new charselection(r.selection);
        const vect2r box(r.width, 1000);
        LayoutText(font, static_cast<uint32_t>(text.lines.size()), &linelist::Get, &text, vect3r{0, 1000, 0},
                   nullptr, &box, &r.scroll, &layout, nullptr, false, nullptr, nullptr, 0, nullptr);
        glyphrecorder rec;
        DrawLayout(layout, vect3r{}, font);
        std::string marks;
        size_t k = 0;
        for (uint32_t i = 0; i < layout.nlines; ++i) {
            if (i > 0)
                marks += '|';
            // The recorded glyphs are split by each line's visible count to rebuild one mark
            // string per line.
            for (uint32_t j = 0; j < layout.nvisible[i] && k < rec.Drawn().size(); ++j, ++k)
                marks += rec.Drawn()[k].sprite == font.highlight ? 'H' : '.';
        }
        // The count check makes sure no drawn glyph was left out of the marks.
        EXPECT_EQ(k, rec.Drawn().size()) << r.what;
        EXPECT_EQ(marks, r.marks) << r.what;
    }
}

TEST_F(fixedfont, DrawLayoutEmptyLineInsideSelection)
{
    linelist text{{"ab", "", "cd"}};
    charpos layout;
    layout.selection = new charselection{0, 2, 1, 1};
    Lay(font, text, layout);
    glyphrecorder rec;
    DrawLayout(layout, vect3r{}, font);
    std::string marks;
    for (const drawnglyph& g : rec.Drawn())
        marks += g.sprite == font.highlight ? 'H' : '.';
    EXPECT_EQ(marks, ".H" "H.");
}
