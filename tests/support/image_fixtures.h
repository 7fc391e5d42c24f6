/*
 * Builds PNG files byte by byte and decodes BMP files into packed pixels, so image tests can give
 * the engine known pictures and check what it writes without going through the engine's own
 * codecs. MakePng writes the signature and chunks through PutChunk, which frames each body with
 * its length and a CRC from Crc32. The image rows, each with a filter byte, go through ZlibStored,
 * which wraps them in uncompressed deflate blocks. DecodeBmp reads header fields with LE, splits
 * each pixel into channels with Channel, and puts the top row first.
 */
#pragma once
// Picture files for the image tests, made and read here without the
// engine: a small PNG writer (stored deflate blocks) and a BMP reader.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imagefixtures {

inline uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0)
{
    // Inverted at the start and again at the end, so passing an earlier result as crc continues
    // one running CRC.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    PutBE32(out, static_cast<uint32_t>(body.size()));
    // The CRC covers the type and the body but not the length, so they are gathered in a separate
    // buffer first.
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBE32(out, Crc32(typed.data(), typed.size()));
}

// zlib stream of stored (uncompressed) deflate blocks.
inline std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out{0x78, 0x01};
    size_t pos = 0;
    // A do-while, so empty input still yields one final stored block of length 0. Example: 70000
    // bytes give blocks of 65535 and 4465, and only the second is marked last.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        // Block header byte: bit 0 is the final flag, and the block type is stored (0).
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        // Stored blocks repeat their length as its one's complement, little-endian.
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, appended big-endian as the zlib trailer.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(out, (b << 16) | a);
    return out;
}

// colourtype 6: rows of RGBA bytes; colourtype 3: rows of palette indices,
// palette as RGB triples, trns the alpha of the first palette entries.
inline std::vector<uint8_t> MakePng(int width, int height, int colourtype, const std::vector<uint8_t>& pixels,
                                    const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& trns = {})
{
    // Any colour type other than 6 is taken as one byte per pixel, and the bit depth is always 8.
    const int bytesperpixel = colourtype == 6 ? 4 : 1;
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutBE32(ihdr, static_cast<uint32_t>(width));
    PutBE32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(colourtype), 0, 0, 0});
    PutChunk(out, "IHDR", ihdr);
    if (!palette.empty())
        PutChunk(out, "PLTE", palette);
    if (!trns.empty())
        PutChunk(out, "tRNS", trns);
    std::vector<uint8_t> raw;
    const size_t rowbytes = static_cast<size_t>(width) * bytesperpixel;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        // Copies height rows of rowbytes each out of pixels, so pixels must hold at least height *
        // rowbytes bytes.
        raw.insert(raw.end(), pixels.begin() + static_cast<long>(y * rowbytes),
                   pixels.begin() + static_cast<long>((y + 1) * rowbytes));
    }
    PutChunk(out, "IDAT", ZlibStored(raw));
    PutChunk(out, "IEND", {});
    return out;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False when the stream failed on opening or on writing.
    return static_cast<bool>(f);
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Result of DecodeBmp: on failure ok stays false, error names the reason, and pixels stay empty.
struct decodedbmp {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // R | G<<8 | B<<16 | A<<24, top row first
};

inline uint32_t LE(const std::vector<uint8_t>& b, size_t at, int n)
{
    uint32_t v = 0;
    // The least significant byte sits at the lowest offset, so reading from the highest byte down
    // builds the value. Example: the bytes 0x36 0x00 give 54.
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

inline uint32_t Channel(uint32_t value, uint32_t mask)
{
    // A channel with no mask reads as a full 255.
    if (mask == 0)
        return 255;
    int shift = 0;
    // Shifts down to the mask's lowest set bit without rescaling, so a 5-bit mask yields values
    // from 0 to 31.
    while (!((mask >> shift) & 1u))
        ++shift;
    return (value & mask) >> shift;
}

// Reads uncompressed or bit-field BMP files of 24 or 32 bits per pixel.
inline decodedbmp DecodeBmp(const std::vector<uint8_t>& b)
{
    decodedbmp d;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        d.error = "not a BMP file";
        return d;
    }
    const uint32_t offset = LE(b, 10, 4);
    const uint32_t headersize = LE(b, 14, 4);
    const int32_t width = static_cast<int32_t>(LE(b, 18, 4));
    const int32_t height = static_cast<int32_t>(LE(b, 22, 4));
    const uint32_t bpp = LE(b, 28, 2);
    const uint32_t compression = LE(b, 30, 4);
    // Defaults for uncompressed files: blue in the low byte and no alpha, so every pixel comes out
    // opaque.
    uint32_t rmask = 0x00FF0000u, gmask = 0x0000FF00u, bmask = 0x000000FFu, amask = 0;
    // Bit-field masks follow the 40-byte info header at offset 54, and the alpha mask is read only
    // when the header is long enough to hold it.
    if (compression == 3) {
        rmask = LE(b, 54, 4);
        gmask = LE(b, 58, 4);
        bmask = LE(b, 62, 4);
        if (headersize >= 56)
            amask = LE(b, 66, 4);
    } else if (compression != 0) {
        d.error = "compressed BMP";
        return d;
    }
    if (bpp != 24 && bpp != 32) {
        d.error = "unsupported bit depth";
        return d;
    }
    d.width = width;
    d.height = height < 0 ? -height : height;
    // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits gives 15 bytes, rounded up to
    // 16.
    const size_t stride = ((static_cast<size_t>(width) * bpp / 8) + 3) & ~size_t(3);
    if (b.size() < offset + stride * d.height) {
        d.error = "file shorter than its pixels";
        return d;
    }
    d.pixels.resize(static_cast<size_t>(d.width) * d.height);
    for (int row = 0; row < d.height; ++row) {
        // A negative height means the rows are stored top-down.
        const int y = height > 0 ? d.height - 1 - row : row;  // positive height: bottom row first
        for (int x = 0; x < d.width; ++x) {
            const size_t at = offset + stride * row + static_cast<size_t>(x) * (bpp / 8);
            const uint32_t v = LE(b, at, static_cast<int>(bpp / 8));
            const uint32_t r = Channel(v, rmask), g = Channel(v, gmask), bl = Channel(v, bmask);
            const uint32_t a = amask ? Channel(v, amask) : 255;
            d.pixels[static_cast<size_t>(x) + static_cast<size_t>(d.width) * y] = r | g << 8 | bl << 16 | a << 24;
        }
    }
    d.ok = true;
    return d;
}

}  // namespace imagefixtures
