// The font atlas of a real TrueType font (Liberation Serif from Debian's
// fonts-liberation) and its stored record. Needs no display: without the
// texture hooks the atlas keeps its pixels in memory.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "kalphabet.h"
#include "kstream.h"
#include "recordfile.h"
#include "tempdir.h"

namespace {

// Every realfont test loads the font from this fixed system path, so the font must be installed
// there.
const char* const kFontPath = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";

// Before each test it starts SDL_ttf and loads the font with the ink colour; after each test it
// shuts SDL_ttf down.
struct realfont : ::testing::Test {
    kalphabet font;
    const kcolour ink{0, 0, 100, 255};
    void SetUp() override
    {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        ASSERT_TRUE(font.LoadFont(kstring(kFontPath), &ink)) << font.error.c_str();
    }
    void TearDown() override { TTF_Quit(); }
};

// Predicts the stored record size from fixed parts, four bytes per atlas line, four more when a
// custom highlight is set, 24 + 12 bytes per glyph and one byte per atlas pixel.
uint32_t StoredBytes(const kalphabet& font)
{
    uint32_t glyphs = 0;
    for (uint32_t i = 0; i < font.nlines; ++i)
        glyphs += font.nglyphs[i];
    const kimage& a = *font.atlas.image;
    return 4 + 1046 + 4 * font.nlines + (font.customhighlight ? 4 : 0) + glyphs * (24 + 12) + 8 + 3 + a.width * a.height;
}

}  // namespace

TEST_F(realfont, AtlasLinesHoldSixteenCodesEach)
{
    ASSERT_EQ(font.loaded, 1);
    ASSERT_EQ(font.nlines, kalphabet::kAtlasLines);
    EXPECT_EQ(font.nglyphs[0], 0u);
    EXPECT_EQ(font.chartable[10].line, 0);
    EXPECT_EQ(font.chartable[10].index, 0);
    EXPECT_EQ(font.Glyph('\n').cell, font.Glyph(' ').cell);  // shown as a space
    EXPECT_EQ(font.chartable['A'].line, ('A' - 1) / 16 + 1);
    uint32_t widest = 0, height = 0;
    for (uint32_t k = 1; k < font.nlines; ++k) {
        const uint32_t lo = 16 * (k - 1) + 1, hi = k == 16 ? 255 : 16 * k;
        uint32_t x = 0, lineheight = 0, previous = 0;
        for (uint32_t j = 0; j < font.nglyphs[k]; ++j) {
            const glyphmetrics& m = font.metrics[k][j];
            const rect2r& r = font.glyphs[k][j];
            EXPECT_GE(m.code, lo);
            EXPECT_LE(m.code, hi);
            // Codes rise strictly within a line, so none repeats, and code 10 never gets a glyph.
            EXPECT_GT(m.code, previous);
            EXPECT_NE(m.code, 10);
            previous = m.code;
            // Glyphs sit side by side from x 0, each as wide as its metrics' maxx - minx; each
            // line starts at the summed heights of the tallest glyphs in the lines before it.
            EXPECT_FLOAT_EQ(r.position.x, x);
            EXPECT_FLOAT_EQ(r.position.y, height);
            EXPECT_EQ(r.width, m.maxx - m.minx);
            EXPECT_EQ(font.chartable[m.code].line, k);
            EXPECT_EQ(font.chartable[m.code].index, j);
            x += r.width;
            lineheight = std::max<uint32_t>(lineheight, r.height);
        }
        widest = std::max(widest, x);
        height += lineheight;
    }
    ASSERT_NE(font.atlas.image, nullptr);
    // So the atlas is as wide as its widest line and as tall as all its line heights together.
    EXPECT_EQ(font.atlas.image->width, widest);
    EXPECT_EQ(font.atlas.image->height, height);
    // Opens the font again at the atlas point size, to check that the stored line skip and ascent
    // match SDL_ttf's own values.
    TTF_Font* direct = TTF_OpenFont(kFontPath, kalphabet::kPointSize);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(font.lineskip, TTF_FontLineSkip(direct));
    EXPECT_EQ(font.ascent, TTF_FontAscent(direct));
    TTF_CloseFont(direct);
    EXPECT_GT(font.AverageGlyphWidth(), 3.0f);
    EXPECT_LT(font.AverageGlyphWidth(), 12.0f);
}

TEST_F(realfont, StoreAndReadGiveTheSameAtlas)
{
    // MakeHighlight runs first, so both the stored record and the font read back from it carry a
    // highlight.
    font.MakeHighlight();
    recordfile file;
    // Store writes into the record file and returns a byte count, which must equal StoredBytes and
    // the buffer size.
    const int32_t written = file.Store(font, 0);
    EXPECT_EQ(static_cast<uint32_t>(written), StoredBytes(font));
    EXPECT_EQ(file.Bytes().size(), static_cast<size_t>(written));

    // Writing twice gives the same bytes: nothing is sampled at random.
    const std::vector<uint8_t> first = file.Bytes();
    file.Store(font, 0);
    EXPECT_EQ(file.Bytes(), first);

    // An item record: the id first, then the bytes Read answers for.
    uint32_t id = 0;
    std::memcpy(&id, first.data(), 4);
    EXPECT_EQ(id, font.id);
    kalphabet back;
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, first));
    // Skips the four-byte id; Read is given the remaining byte count and must report reading
    // exactly that many bytes.
    in.Seek(4);
    EXPECT_EQ(back.Read(in, written - 4, kstoreflags::Binary), written - 4);
    ASSERT_EQ(back.loaded, 1);
    EXPECT_EQ(std::memcmp(back.chartable, font.chartable, 256 * sizeof(kcharentry)), 0);
    EXPECT_EQ(back.lineskip, font.lineskip);
    EXPECT_EQ(back.ascent, font.ascent);
    EXPECT_EQ(back.descent, font.descent);
    EXPECT_EQ(back.fontheight, font.fontheight);
    ASSERT_EQ(back.nlines, font.nlines);
    for (uint32_t k = 0; k < font.nlines; ++k) {
        ASSERT_EQ(back.nglyphs[k], font.nglyphs[k]);
        for (uint32_t j = 0; j < font.nglyphs[k]; ++j) {
            EXPECT_EQ(std::memcmp(&back.metrics[k][j], &font.metrics[k][j], sizeof(glyphmetrics)), 0);
            EXPECT_FLOAT_EQ(back.glyphs[k][j].position.x, font.glyphs[k][j].position.x);
            EXPECT_EQ(back.glyphs[k][j].width, font.glyphs[k][j].width);
            EXPECT_EQ(back.glyphs[k][j].height, font.glyphs[k][j].height);
        }
    }
    EXPECT_FLOAT_EQ(back.AverageGlyphWidth(), font.AverageGlyphWidth());
    EXPECT_NE(back.highlight, nullptr);
    const kimage& a = *font.atlas.image;
    const kimage& b = *back.atlas.image;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // Every alpha must match, and fully opaque pixels must come back in the ink colour; the
    // colours of other pixels are not compared.
    size_t opaque = 0;
    for (size_t k = 0; k < ImagePixelCount(a); ++k) {
        ASSERT_EQ(PixelAlpha(b.pixels[k]), PixelAlpha(a.pixels[k]));
        if (PixelAlpha(b.pixels[k]) == 255) {
            ++opaque;
            EXPECT_EQ(b.pixels[k], MakePixel(ink.r, ink.g, ink.b, 255));
        }
    }
    // At least one opaque pixel must exist, or the colour check above would pass on nothing.
    EXPECT_GT(opaque, 0u);
}

TEST_F(realfont, TransparentAtlasStoresBlackAndZeroAlpha)
{
    // Every atlas pixel is made clear but keeps the colour (10, 20, 30).
    kimage& a = *font.atlas.image;
    for (size_t k = 0; k < ImagePixelCount(a); ++k)
        a.pixels[k] = MakePixel(10, 20, 30, 0);
    recordfile file;
    const int32_t written = file.Store(font, 0);
    const std::vector<uint8_t> bytes = file.Bytes();
    const size_t map = ImagePixelCount(a);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(written));
    // The last map + 3 bytes, the alpha map and the three bytes before it, must all be zero, so
    // the colour under clear pixels does not reach the record.
    for (size_t k = bytes.size() - map - 3; k < bytes.size(); ++k)
        ASSERT_EQ(bytes[k], 0) << k;
}

TEST_F(realfont, ReadRefusesShortOrDamagedRecords)
{
    recordfile file;
    file.Store(font, 0);
    // The record after the id, as a container hands it to the font.
    const std::vector<uint8_t> whole = file.Bytes();
    const std::vector<uint8_t> bytes(whole.begin() + 4, whole.end());
    const int32_t written = static_cast<int32_t>(bytes.size());

    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t available;
    } rows[] = {
        {"available one byte short", bytes, written - 1},
        {"file cut in the alpha map", std::vector<uint8_t>(bytes.begin(), bytes.end() - 10), -1},
        {"file cut in the table", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 500), -1},
    };
    // A line count far beyond the record.
    std::vector<uint8_t> huge = bytes;
    const uint32_t lines = 0x7FFFFFFF;
    std::memcpy(&huge[1024 + 16], &lines, 4);
    // The first row keeps every byte but claims one fewer is available; the other two pass -1 and
    // cut the bytes instead, so both kinds of shortfall must be refused.
    for (const row& r : rows) {
        kalphabet back;
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, r.bytes));
        // A refused record must leave the font unloaded and without a char table, not half filled.
        EXPECT_EQ(back.Read(in, r.available, kstoreflags::Binary), -1) << r.what;
        EXPECT_EQ(back.loaded, 0) << r.what;
        EXPECT_EQ(back.chartable, nullptr) << r.what;
    }
    kalphabet back;
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, huge));
    EXPECT_EQ(back.Read(in, -1, kstoreflags::Binary), -1);
}

TEST(kalphabet, MissingFontIsReportedAndStoresNothing)
{
    ASSERT_EQ(TTF_Init(), 0);
    kalphabet font;
    EXPECT_FALSE(font.LoadFont(kstring("/nonexistent.ttf"), nullptr));
    // The error must name the path that was asked for.
    EXPECT_NE(std::strstr(font.error.c_str(), "/nonexistent.ttf"), nullptr);
    EXPECT_EQ(font.chartable, nullptr);
    // On a font that never loaded, MakeHighlight must leave the highlight null.
    font.MakeHighlight();
    EXPECT_EQ(font.highlight, nullptr);
    recordfile file;
    // Store refuses an unloaded font with -1 and writes no bytes at all.
    EXPECT_EQ(file.Store(font, 0), -1);
    EXPECT_TRUE(file.Bytes().empty());
    TTF_Quit();
}

// A font file that is missing, empty, no font, cut short or no regular file
// is refused with the file and the reason, and nothing is loaded (the
// program then cannot show text and ends at start-up).
TEST(kalphabet, FontsThatCannotBeDrawnAreRefusedWithTheReason)
{
    ASSERT_EQ(TTF_Init(), 0);
    tempdir dir;
    const std::string whole = tempdir::ReadAll(kFontPath);
    ASSERT_GT(whole.size(), 20000u);
    // The noise comes from a fixed formula, so this case gives the same bytes on every run.
    std::string noise(5000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(i * 2654435761u >> 13);
    struct fontcase {
        const char* name;
        std::string bytes;  // written unless the case makes its own file
        const char* reason;
    };
    const fontcase cases[] = {
        {"missing.ttf", "", ": No such file or directory"},
        {"empty.ttf", "", ": Couldn't load font file"},
        {"noise.ttf", noise, ": Couldn't load font file"},
        // Its tables open; the outlines of its glyphs are past the cut.
        {"half.ttf", whole.substr(0, whole.size() / 2), ": none of its glyphs can be drawn ("},
        {"pipe.ttf", "", ": it is a FIFO (named pipe), not a regular file"},
    };
    for (const fontcase& c : cases) {
        const std::string path = dir.File(c.name);
        // The pipe is made with mkfifo and the missing font is never written; every other case
        // writes its bytes to the file.
        if (std::string(c.name) == "pipe.ttf")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (std::string(c.name) != "missing.ttf")
            tempdir::WriteAll(path, c.bytes);
        kalphabet font;
        EXPECT_FALSE(font.LoadFont(kstring(path.c_str()), nullptr)) << c.name;
        const std::string error = font.error.c_str();
        // The error must hold the path followed directly by the case's reason.
        EXPECT_NE(error.find(path + c.reason), std::string::npos) << error;
        EXPECT_EQ(font.loaded, 0) << c.name;
        EXPECT_EQ(font.chartable, nullptr) << c.name;
        EXPECT_EQ(font.nlines, 0u) << c.name;
    }
    // The whole file still loads after the refusals.
    kalphabet font;
    EXPECT_TRUE(font.LoadFont(kstring(kFontPath), nullptr)) << font.error.c_str();
    // A successful load leaves the error empty.
    EXPECT_EQ(font.error.c_str(), std::string());
    TTF_Quit();
}
