// ksprite: the binary record with its alpha analysis, and sprite files.
#include <filesystem>
#include <system_error>
#include <vector>

#include "kstream.h"
#include "ksprite.h"
#include "ktexturehooks.h"
#include "valueio.h"

namespace {

// Bits of the record's flag byte. CommonAlpha: one alpha byte follows for all visible pixels.
// FourBytes: every pixel has four bytes, with its alpha. Keyed: a key colour follows. Masked: a
// bit mask of transparent pixels comes before the pixel bytes.
constexpr uint8_t CommonAlpha = 0x01;
constexpr uint8_t FourBytes = 0x02;
constexpr uint8_t Keyed = 0x04;
constexpr uint8_t Masked = 0x08;

// Pixels hold RGB in their low 24 bits and alpha in the top byte, the same layout that Convert
// builds.
uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }
uint8_t AlphaOf(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 24); }

// The key colour for transparent pixels: the first transparent pixel of
// the last row that has one, unless a visible pixel has its colour; then the
// smallest colour no visible pixel has. False when every colour is used.
bool FindKey(const kimage& image, uint32_t& key)
{
    const int w = image.width, h = image.height;
    bool found = false;
    uint32_t candidate = 0;
    // Rows are searched from the bottom, and each row from the left.
    for (int y = h - 1; y >= 0 && !found; --y)
        for (int x = 0; x < w; ++x)
            if (AlphaOf(ImagePixel(image, x, y)) == 0) {
                candidate = ImagePixel(image, x, y);
                found = true;
                break;
            }
    // One pass marks every colour a visible pixel uses: the search is linear
    // in the picture size.
    std::vector<uint64_t> used((1u << 24) / 64, 0);
    const size_t count = ImagePixelCount(image);
    for (size_t k = 0; k < count; ++k)
        if (AlphaOf(image.pixels[k]) != 0) {
            const uint32_t c = Rgb(image.pixels[k]);
            used[c / 64] |= uint64_t{1} << (c % 64);
        }
    auto isused = [&](uint32_t c) { return (used[c / 64] >> (c % 64)) & 1u; };
    // A key that a visible pixel also has would be read back as transparent, because Read turns
    // every pixel whose colour equals the key into the key, with alpha 0.
    if (found && !isused(Rgb(candidate))) {
        key = candidate;
        return true;
    }
    // Takes the smallest free colour; this fails only if visible pixels use all 16777216 colours.
    for (uint32_t c = 0; c <= 0xFFFFFFu; ++c)
        if (!isused(c)) {
            key = c;
            return true;
        }
    return false;
}

// Eight pixels per byte, rounded up: 10 pixels need 2 bytes.
size_t MaskBytes(size_t pixels) { return (pixels + 7) / 8; }

// Reads n bytes in pieces, so a record that claims more than the stream
// holds fails before anything large is allocated.
bool ReadBytes(kstream& stream, uint64_t n, std::vector<uint8_t>& out)
{
    out.clear();
    // The buffer grows 1 MiB at a time, and only after the previous piece was read in full.
    constexpr uint64_t piece = 1u << 20;
    while (out.size() < n) {
        const uint64_t take = std::min<uint64_t>(piece, n - out.size());
        const size_t at = out.size();
        out.resize(at + take);
        // On a short read, out keeps the partial data and the caller gets false.
        if (stream.Read(out.data() + at, 1, static_cast<uint32_t>(take)) != take)
            return false;
    }
    return true;
}

// Bytes are R, G, B and maybe A, from low to high. With three bytes the alpha is commonalpha; with
// four it is scaled by it: alpha byte 255 with common 128 gives 128, and with common 255 any byte
// stays as it is.
uint32_t Convert(const uint8_t* bytes, int s, uint32_t commonalpha)
{
    uint32_t a = commonalpha;
    if (s == 4)
        a = commonalpha * bytes[3] / 255;
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (a << 24);
}

}  // namespace

// Starts by assuming one common alpha and counts transparent pixels in n0. A second, different
// visible alpha replaces the flags with FourBytes alone.
uint8_t ksprite::AnalyseAlpha(uint32_t* key, uint8_t* alpha)
{
    kimage* picture = PixelImage();
    if (!picture)
        return 0;
    const int w = picture->width, h = picture->height;
    uint8_t flags = CommonAlpha;
    uint8_t a = 255;
    bool seen = false;
    size_t n0 = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t pa = AlphaOf(ImagePixel(*picture, x, y));
            if (pa == 0) {
                ++n0;
            } else if (!seen) {
                a = pa;
                seen = true;
            } else if (pa != a) {
                // The rest of this row is neither counted nor compared.
                flags = FourBytes;
                break;
            }
        }
    // A common alpha of 255 is what Read assumes anyway, and with no visible pixel there is
    // nothing to share, so no alpha byte is written: a fully opaque picture starts from flags 0.
    if (a == 255 || !seen)
        flags &= static_cast<uint8_t>(~CommonAlpha);
    if (alpha)
        *alpha = a;
    const size_t s = (flags & FourBytes) ? 4 : 3;
    // A mask is used when it costs less than the pixel bytes it saves, that is when count / 8 < s
    // * n0. For 1000 pixels, s = 3 and n0 = 50: 1000 < 1200, so the record is masked.
    if (ImagePixelCount(*picture) < s * n0 * 8)
        flags |= Masked;
    // Four-byte pixels store alpha 0 themselves, and with no transparent pixels no key is needed.
    if (s == 4 || n0 == 0)
        return flags;
    uint32_t found = 0;
    if (FindKey(*picture, found)) {
        if (key)
            *key = found;
        return flags | Keyed;
    }
    // Every colour is taken: four bytes per pixel, and then the alpha is
    // stored per pixel, not once (both bits would scale it twice on reading).
    return static_cast<uint8_t>((flags & ~CommonAlpha) | FourBytes);
}

// The record is id (4 bytes), width and height (2 each), flags (1), an optional alpha byte, an
// optional 4-byte key, then the optional mask and the pixel bytes, all little-endian. The return
// value counts every byte, starting from those 9, and is clamped to the int32 range.
int32_t ksprite::Store(kstream& stream, uint8_t) const
{
    stream.WriteLE<uint32_t>(id);
    // A sprite with no image, or whose pixels cannot be obtained, is stored as a 0x0 record with
    // flags 0.
    kimage* picture = image && EnsureImagePixels(*image) ? image : nullptr;
    const uint16_t w = picture ? picture->width : 0, h = picture ? picture->height : 0;
    stream.WriteLE<uint16_t>(w);
    stream.WriteLE<uint16_t>(h);
    uint32_t key = 0;
    uint8_t alpha = 255;
    // AnalyseAlpha is not const, hence the cast; here it only reads the pixels.
    const uint8_t flags = picture ? const_cast<ksprite*>(this)->AnalyseAlpha(&key, &alpha) : 0;
    stream.WriteLE<uint8_t>(flags);
    uint64_t size = 9;
    if (flags & CommonAlpha) {
        stream.WriteLE<uint8_t>(alpha);
        size += 1;
    }
    if (flags & Keyed) {
        // Only the key's 24 colour bits are kept; Read masks it in the same way.
        stream.WriteLE<uint32_t>(key & 0xFFFFFFu);
        size += 4;
    }
    if (!picture)
        return static_cast<int32_t>(size);
    const size_t count = ImagePixelCount(*picture);
    const int s = (flags & FourBytes) ? 4 : 3;
    std::vector<uint8_t> out;
    out.reserve(count * s + MaskBytes(count));
    if (flags & Masked) {
        std::vector<uint8_t> mask(MaskBytes(count), 0);
        for (size_t k = 0; k < count; ++k)
            if (AlphaOf(picture->pixels[k]) == 0)
                mask[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
        // The mask replaces the empty buffer, so its bytes come before the pixel bytes.
        out = mask;
    }
    for (size_t k = 0; k < count; ++k) {
        const uint32_t p = picture->pixels[k];
        const bool transparent = AlphaOf(p) == 0;
        if (transparent && (flags & Masked))
            continue;
        // In a three-byte record, an unmasked transparent pixel is written as the key colour so
        // that Read can recognise it. Four-byte pixels keep their own colour with alpha 0.
        const uint32_t shown = (transparent && s == 3) ? key : p;
        out.push_back(static_cast<uint8_t>(shown));
        out.push_back(static_cast<uint8_t>(shown >> 8));
        out.push_back(static_cast<uint8_t>(shown >> 16));
        if (s == 4)
            out.push_back(AlphaOf(p));
    }
    if (!out.empty())
        stream.Write(out.data(), 1, static_cast<uint32_t>(out.size()));
    size += out.size();
    // Clamped so that a very large record cannot wrap to a negative count.
    return size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

// Reads the record after its id, which the caller reads itself. available is the byte budget, and
// kUnbounded lifts the limit. Returns the bytes used, or -1 before the image is touched.
int32_t ksprite::Read(kstream& stream, int32_t available, uint8_t)
{
    uint8_t head[5];
    if (!valueio::ReadExact(stream, available, head, sizeof head))
        return -1;
    const uint16_t w = static_cast<uint16_t>(head[0] | (head[1] << 8));
    const uint16_t h = static_cast<uint16_t>(head[2] | (head[3] << 8));
    const uint8_t flags = head[4];
    uint64_t used = 5;
    // The bytes of the budget still unread; kUnbounded passes through unchanged.
    auto left = [&]() -> int32_t {
        return available == valueio::kUnbounded ? available : static_cast<int32_t>(available - used);
    };
    uint32_t commonalpha = 255;
    if (flags & CommonAlpha) {
        uint8_t a = 0;
        if (!valueio::ReadExact(stream, left(), &a, 1))
            return -1;
        commonalpha = a;
        used += 1;
    }
    uint32_t key = 0;
    if (flags & Keyed) {
        uint32_t k = 0;
        if (!valueio::ReadExact(stream, left(), &k, 4))
            return -1;
        key = k & 0xFFFFFFu;
        used += 4;
    }
    // Up to 65535 x 65535 pixels, computed in size_t.
    const size_t count = static_cast<size_t>(w) * h;
    const int s = (flags & FourBytes) ? 4 : 3;
    std::vector<uint8_t> mask;
    size_t stored = count;
    if (flags & Masked) {
        if (!valueio::Fits(left(), MaskBytes(count)) || !ReadBytes(stream, MaskBytes(count), mask))
            return -1;
        used += mask.size();
        // Masked pixels have no pixel bytes: 10 pixels with 3 mask bits set store 7.
        for (size_t k = 0; k < count; ++k)
            stored -= (mask[k / 8] >> (k % 8)) & 1u;
    }
    std::vector<uint8_t> bytes;
    const uint64_t pixelbytes = static_cast<uint64_t>(stored) * s;
    // The budget is checked before reading, so a record that claims more than it has fails early.
    if (!valueio::Fits(left(), pixelbytes) || !ReadBytes(stream, pixelbytes, bytes))
        return -1;
    used += pixelbytes;

    kimage* picture = NewImage(w, h);  // null for a record of no size
    if (picture) {
        const uint8_t* next = bytes.data();
        for (size_t k = 0; k < count; ++k) {
            if (!mask.empty() && ((mask[k / 8] >> (k % 8)) & 1u)) {
                // A masked pixel becomes the key: its colour with alpha 0.
                picture->pixels[k] = key;
                continue;
            }
            uint32_t p = Convert(next, s, commonalpha);
            next += s;
            // In an unmasked keyed record, any pixel whose colour equals the key becomes
            // transparent, whatever common alpha was applied to it.
            if (mask.empty() && (flags & Keyed) && Rgb(p) == key)
                p = key;
            picture->pixels[k] = p;
        }
        picture->dirty = 1;
    }
    ReplaceImage(picture);
    // The flag follows only FourBytes; a common-alpha record gives 0 without a scan.
    translucent = (flags & FourBytes) ? 1 : 0;
    // The count excludes the id that the caller read.
    return used > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(used);
}

bool ksprite::SaveFile(const kstring& name)
{
    int32_t size = 0;
    {
        kstream stream;
        if (!stream.Open(0x92, name, 256))
            return false;
        size = Store(stream, kstoreflags::Binary);
        stream.Close();
    }
    // The stream does not report failed writes: the file's size does.
    std::error_code error;
    const auto written = std::filesystem::file_size(name.c_str(), error);
    // Store always reports at least 9, so a match with the file's size means every byte was
    // written.
    return !error && size > 0 && written == static_cast<uintmax_t>(size);
}

bool ksprite::LoadFile(const kstring& name)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(name.c_str(), error);
    // The file must hold at least the id and the 5-byte header, and must fit the int32 budget.
    if (error || bytes < 4 + 5 || bytes > 0x7FFFFFFFu)
        return false;
    kstream stream;
    if (!stream.Open(0x8A, name, 256))
        return false;
    uint32_t fileid = 0;
    if (!stream.ReadLE(fileid))
        return false;
    // The budget is the file minus its id, so Read cannot use up more than the file.
    const int32_t read = Read(stream, static_cast<int32_t>(bytes - 4), kstoreflags::Binary);
    stream.Close();
    if (read <= 0)
        return false;
    // The id changes only on success; every failure in Read returns before the image is replaced.
    id = fileid;
    return true;
}
