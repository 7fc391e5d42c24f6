// kalphabet: the binary atlas record (character table, font metrics, glyph
// counts, highlight settings, per-line glyph metrics and rectangles, the
// atlas size, one colour and the alpha of every atlas pixel).
#include <cstring>
#include <vector>

#include "kalphabet.h"
#include "kstream.h"
#include "valueio.h"

namespace {

// Flag byte bits: kHasHighlight is written when a highlight copy exists and makes ReadRecord build
// one again; kCustomHighlight says four highlight colour bytes follow the alpha.
constexpr uint8_t kHasHighlight = 0x01;
constexpr uint8_t kCustomHighlight = 0x02;
// No atlas line holds more glyphs than there are character codes; a larger
// count can only come from a damaged record.
constexpr uint32_t kMaxLineGlyphs = 256;
// ReadRecord rejects a larger line count before it allocates any per-line array.
constexpr uint32_t kMaxLines = 0x10000;

// The colour of the most opaque atlas pixel (the first such pixel, row by
// row), so the record is the same every time it is written.
void OpaqueColour(const kimage& image, uint8_t rgb[3])
{
    // The first pixel is always taken, and later ones replace it only with a strictly higher
    // alpha, so ties keep the earliest: for alphas 10, 200, 200, 255 the pick moves to index 1,
    // stays there at index 2 and ends at index 3.
    uint32_t best = 0;
    bool found = false;
    const size_t n = ImagePixelCount(image);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = image.pixels[i];
        if (!found || PixelAlpha(p) > PixelAlpha(best)) {
            best = p;
            found = true;
            // Nothing can beat full opacity, so the scan stops there.
            if (PixelAlpha(p) == 255)
                break;
        }
    }
    // An atlas with no pixels, or only fully transparent ones, gives black.
    if (!found || PixelAlpha(best) == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    rgb[0] = static_cast<uint8_t>(PixelRed(best));
    rgb[1] = static_cast<uint8_t>(PixelGreen(best));
    rgb[2] = static_cast<uint8_t>(PixelBlue(best));
}

// Reads raw bytes of a record whose remaining size is tracked in
// `available` (-1: unbounded); false when they do not fit or are missing.
bool ReadBytes(kstream& stream, int32_t& available, void* destination, uint64_t size)
{
    // The size is checked against the bytes left before the stream is touched, so a short record
    // fails without reading past its end.
    if (!valueio::Fits(available, size))
        return false;
    // The stream read takes a 32-bit count, so larger sizes fail here.
    if (size > 0xFFFFFFFFu || stream.Read(destination, 1, static_cast<uint32_t>(size)) != size)
        return false;
    // The unbounded marker is never decremented.
    if (available != valueio::kUnbounded)
        available -= static_cast<int32_t>(size);
    return true;
}

template <typename T>
bool ReadValue(kstream& stream, int32_t& available, T& value)
{
    // Reads the raw bytes of the value's memory.
    return ReadBytes(stream, available, &value, sizeof(T));
}

}  // namespace

int32_t kalphabet::Store(kstream& stream, uint8_t) const
{
    // An unloaded font writes nothing and answers -1.
    if (!loaded)
        return -1;
    // An item record: the id first, read by whoever reads the record.
    stream.WriteLE(id);
    // The running total follows each write: 4 for the id, then 1024 for the 256 table entries and
    // 20 for the five values after them.
    int32_t written = 4;
    for (int c = 0; c < 256; ++c) {
        // Without a table every entry is written as (0, 0), which ReadRecord treats as unused.
        const kcharentry e = chartable ? chartable[c] : kcharentry{};
        stream.WriteLE(e.line);
        stream.WriteLE(e.index);
    }
    stream.WriteLE(lineskip);
    stream.WriteLE(ascent);
    stream.WriteLE(descent);
    stream.WriteLE(fontheight);
    stream.WriteLE(nlines);
    written += 1024 + 20;
    for (uint32_t i = 0; i < nlines; ++i)
        stream.WriteLE(nglyphs ? nglyphs[i] : 0u);
    written += 4 * static_cast<int32_t>(nlines);
    const uint8_t flags = (highlight ? kHasHighlight : 0) | (customhighlight ? kCustomHighlight : 0);
    stream.WriteLE(flags);
    stream.WriteLE(highlightalpha);
    written += 2;
    if (customhighlight) {
        stream.Write(highlightcolour, 1, 4);
        written += 4;
    }
    // For each line this writes n metric structs as raw bytes, then n rectangles in binary form,
    // which is the order ReadRecord reads them back in.
    for (uint32_t i = 0; i < nlines; ++i) {
        const uint32_t n = nglyphs ? nglyphs[i] : 0;
        if (n == 0 || !metrics || !metrics[i] || !glyphs || !glyphs[i])
            continue;
        stream.Write(metrics[i], sizeof(glyphmetrics), n);
        written += static_cast<int32_t>(sizeof(glyphmetrics) * n);
        for (uint32_t j = 0; j < n; ++j)
            written += glyphs[i][j].Store(stream, kstoreflags::Binary);
    }

    // The atlas keeps only its texture after a build: read it back first.
    atlas.DownloadTexture(1);
    // Without pixels the size is written as 0 x 0 and the colour as black.
    const kimage* picture = atlas.image && atlas.image->pixels ? atlas.image : nullptr;
    const uint32_t width = picture ? picture->width : 0;
    const uint32_t height = picture ? picture->height : 0;
    stream.WriteLE(width);
    stream.WriteLE(height);
    uint8_t rgb[3] = {0, 0, 0};
    if (picture)
        OpaqueColour(*picture, rgb);
    stream.Write(rgb, 1, 3);
    // 4 width bytes, 4 height bytes and 3 colour bytes.
    written += 11;
    if (picture) {
        // Only one alpha byte per pixel is stored, and ReadRecord paints every visible pixel with
        // the single colour written above.
        std::vector<uint8_t> alphas(ImagePixelCount(*picture));
        for (size_t k = 0; k < alphas.size(); ++k)
            alphas[k] = static_cast<uint8_t>(PixelAlpha(picture->pixels[k]));
        stream.Write(alphas.data(), 1, static_cast<uint32_t>(alphas.size()));
        written += static_cast<int32_t>(alphas.size());
    }
    return written;
}

int32_t kalphabet::Read(kstream& stream, int32_t available, uint8_t)
{
    // Failing leaves the font cleared, unloaded and without an atlas image.
    Clear();
    loaded = 0;
    averagewidth = 0.0f;
    const int64_t start = stream.Offset();
    if (ReadRecord(stream, available) < 0) {
        Clear();
        atlas.SetImage(nullptr, false);
        // A message already set by a deeper read is kept.
        if (error.empty())
            error = "Font atlas record is damaged or cut short";
        return -1;
    }
    error = "";
    // The bytes used, as every reader answers, so that a container reads
    // on after the font.
    return static_cast<int32_t>(stream.Offset() - start);
}

int32_t kalphabet::ReadRecord(kstream& stream, int32_t available)
{
    // Zero-initialised, so an entry never reached keeps (0, 0).
    chartable = new kcharentry[256]();
    for (int c = 0; c < 256; ++c)
        if (!ReadValue(stream, available, chartable[c].line) || !ReadValue(stream, available, chartable[c].index))
            return -1;
    uint32_t lines = 0;
    if (!ReadValue(stream, available, lineskip) || !ReadValue(stream, available, ascent) ||
        !ReadValue(stream, available, descent) || !ReadValue(stream, available, fontheight) ||
        !ReadValue(stream, available, lines))
        return -1;
    // Both the limit and the room for the counts are checked before anything is allocated.
    if (lines > kMaxLines || !valueio::Fits(available, 4ull * lines))
        return -1;
    nlines = lines;
    // Value-initialised, so a line that is never reached keeps zero glyphs and null arrays.
    nglyphs = new uint32_t[nlines]();
    glyphs = new rect2r*[nlines]();
    metrics = new glyphmetrics*[nlines]();
    if (!ReadBytes(stream, available, nglyphs, 4ull * nlines))
        return -1;
    uint8_t flags = 0;
    if (!ReadValue(stream, available, flags) || !ReadValue(stream, available, highlightalpha))
        return -1;
    customhighlight = (flags & kCustomHighlight) ? 1 : 0;
    // Cleared first so that a record without a custom colour does not keep an earlier one.
    std::memset(highlightcolour, 0, sizeof highlightcolour);
    if (customhighlight && !ReadBytes(stream, available, highlightcolour, 4))
        return -1;

    // The average width counts only rectangles wider than zero: widths 6, 0 and 8 give (6 + 8) / 2
    // = 7.
    double widthsum = 0.0;
    int widthcount = 0;
    for (uint32_t i = 0; i < nlines; ++i) {
        const uint32_t n = nglyphs[i];
        if (n == 0)
            continue;
        // Checked before allocating, so a damaged count cannot ask for a huge array.
        if (n > kMaxLineGlyphs)
            return -1;
        metrics[i] = new glyphmetrics[n];
        glyphs[i] = new rect2r[n];
        if (!ReadBytes(stream, available, metrics[i], sizeof(glyphmetrics) * n))
            return -1;
        for (uint32_t j = 0; j < n; ++j) {
            // The rectangle reader is given the bytes left but does not charge them, so the loop
            // subtracts what it used.
            const int32_t used = glyphs[i][j].Read(stream, available, kstoreflags::Binary);
            if (used < 0)
                return -1;
            if (available != valueio::kUnbounded)
                available -= used;
            if (glyphs[i][j].width > 0) {
                widthsum += glyphs[i][j].width;
                ++widthcount;
            }
        }
    }
    averagewidth = widthcount > 0 ? static_cast<float>(widthsum / widthcount) : 0.0f;
    // Entries must point at glyphs the record holds.
    for (int c = 0; c < 256; ++c) {
        const kcharentry& e = chartable[c];
        // An all-zero entry counts as unused and is not checked, so nglyphs is never indexed for
        // it even when there are no lines. With counts {3, 0}, entry (0, 2) passes and (1, 0)
        // fails.
        if ((e.line != 0 || e.index != 0) && (e.line >= nlines || e.index >= nglyphs[e.line]))
            return -1;
    }

    uint32_t width = 0, height = 0;
    uint8_t rgb[3];
    if (!ReadValue(stream, available, width) || !ReadValue(stream, available, height) ||
        !ReadBytes(stream, available, rgb, 3))
        return -1;
    // Only the low 16 bits are kept, which matches the 16-bit sizes Allocate takes and keeps count
    // below 2^32.
    width &= 0xFFFF;
    height &= 0xFFFF;
    const uint64_t count = static_cast<uint64_t>(width) * height;
    // Checked before the vector is sized, so a damaged size fails instead of allocating.
    if (!valueio::Fits(available, count))
        return -1;
    std::vector<uint8_t> alphas(count);
    if (count > 0 && !ReadBytes(stream, available, alphas.data(), count))
        return -1;
    atlas.SetImage(nullptr, false);
    if (count > 0) {
        atlas.Allocate(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
        for (uint64_t k = 0; k < count; ++k) {
            const uint8_t a = alphas[k];
            // Visible pixels take the stored colour with their own alpha, and fully transparent
            // ones take its complement at alpha 0, so rgb (255, 200, 0) gives (0, 55, 255, 0) for
            // them.
            atlas.image->pixels[k] =
                a > 0 ? MakePixel(rgb[0], rgb[1], rgb[2], a) : MakePixel(255 - rgb[0], 255 - rgb[1], 255 - rgb[2], 0);
        }
        atlas.SetTranslucent(1);
    }
    // Built after the pixels are restored, so the recoloured copy is made from the rebuilt atlas;
    // without the custom flag it gets a null colour.
    if (flags & kHasHighlight) {
        const kcolour custom{highlightcolour[0], highlightcolour[1], highlightcolour[2], 255};
        highlight = MakeRecolouredCopy(customhighlight ? &custom : nullptr, atlas, highlightalpha);
    }
    // Called whether or not any pixels were read, before the font is marked loaded.
    atlas.UploadTexture(0);
    loaded = 1;
    return 1;
}
