#include "picturecheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Deflate gives at most 1032 bytes for one (a run of 258 bytes in two bits
// or less); a PNG's rows are no larger than this many times its file.
constexpr uint64_t kDeflateRatio = 1032;
// A JPEG block of 8 x 8 pixels takes at least one bit per component
// (progressive scans included): 512 pixels per byte at the most, and twice
// that leaves room.
constexpr uint64_t kJpegPixelsPerByte = 1024;
// An LZW code of at least 3 bits gives at most 4096 pixels (the longest
// string its table holds).
constexpr uint64_t kLzwPixelsPerByte = 4096 * 8 / 3 + 1;
// The widest LZW code a GIF may use.
constexpr uint8_t kLzwMaxBits = 12;

uint32_t Little16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t Little32(const uint8_t* p) { return Little16(p) | Little16(p + 2) << 16; }
uint32_t Big16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]); }
uint32_t Big32(const uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }

std::string Number(uint64_t value) { return std::to_string(value); }

std::string Stated(uint64_t width, uint64_t height) {
    return "its header states " + Number(width) + " x " + Number(height) + " pixels";
}

// The bounds every picture is held to.
bool WithinBounds(uint64_t width, uint64_t height, std::string& why) {
    if (width == 0 || height == 0) {
        why = Stated(width, height) + ", an empty picture";
        return false;
    }
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        why = Stated(width, height) + ", more than the " + Number(kMaxPictureSide) + " a side may have";
        return false;
    }
    if (width * height > kMaxPicturePixels) {
        why = Stated(width, height) + ", more than the " + Number(kMaxPicturePixels) + " a picture may have";
        return false;
    }
    return true;
}

// Reads up to `count` bytes at `offset`; fewer at the end of the file.
size_t ReadAt(FILE* file, uint64_t offset, uint8_t* into, size_t count) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(into, 1, count, file);
}

bool CheckBmp(const uint8_t* head, size_t got, uint64_t length, std::string& why) {
    if (got < 26) {
        why = "its BMP header is cut short (" + Number(length) + " bytes)";
        return false;
    }
    const uint32_t offset = Little32(head + 10);
    const uint32_t headersize = Little32(head + 14);
    uint64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0;
    if (headersize == 12) {  // OS/2 core header: 16-bit sizes, no compression
        width = Little16(head + 18);
        height = Little16(head + 20);
        bits = Little16(head + 24);
    } else {
        if (headersize < 16 || got < 30) {
            why = "its BMP header is cut short or of an unknown kind (" + Number(headersize) + " bytes)";
            return false;
        }
        const int32_t w = static_cast<int32_t>(Little32(head + 18));
        const int32_t h = static_cast<int32_t>(Little32(head + 22));  // negative: rows from the top
        if (w <= 0) {
            why = "its header states a width of " + std::to_string(w) + " pixels";
            return false;
        }
        width = static_cast<uint64_t>(w);
        height = h < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(h)) : static_cast<uint64_t>(h);
        bits = Little16(head + 28);
        if (headersize >= 20 && got >= 34) compression = Little32(head + 30);
    }
    if (!WithinBounds(width, height, why)) return false;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        why = Stated(width, height) + " of " + Number(bits) + " bits, a pixel size that BMP files do not have";
        return false;
    }
    // Uncompressed rows (BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS) are read
    // whole, each padded to 4 bytes: they must all be in the file.
    if (compression == 0 || compression == 3 || compression == 6) {
        const uint64_t row = (width * bits + 31) / 32 * 4;
        const uint64_t start = offset != 0 ? offset : 14 + uint64_t{headersize};
        const uint64_t needed = start + row * height;
        if (needed > length) {
            why = Stated(width, height) + " of " + Number(bits) + " bits (" + Number(needed) +
                  " bytes with its headers), but the file holds " + Number(length) + " bytes";
            return false;
        }
    }
    return true;
}

uint32_t Crc32(const uint8_t* data, size_t count, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A chunk type as it can be shown: four letters, or what stands there.
std::string ChunkType(const uint8_t* type) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const bool letter = (type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z');
        text += letter ? static_cast<char>(type[i]) : '?';
    }
    return text;
}

// Every chunk up to IEND must be in the file whole, and the data of each
// critical chunk must match its CRC. The decoder refuses such a file too,
// but its reason ("IDAT: CRC error") goes to standard error and what it
// answers is only "Error reading the PNG file.".
bool CheckPngChunks(FILE* file, uint64_t length, std::string& why) {
    std::vector<uint8_t> block(1 << 16);
    uint64_t at = 8;
    for (;;) {
        uint8_t head[8];
        if (ReadAt(file, at, head, 8) < 8) {
            why = "it ends after " + Number(at) + " bytes without its IEND chunk: the file is cut short";
            return false;
        }
        const uint64_t size = Big32(head);
        const std::string type = ChunkType(head + 4);
        if (type.find('?') != std::string::npos) {
            why = "it holds no chunk at byte " + Number(at) + " where one should begin: the file is damaged";
            return false;
        }
        if (at + 12 + size > length) {
            why = "it ends inside its " + type + " chunk at byte " + Number(at) + " (" + Number(size) +
                  " bytes of data stated, " + Number(length - std::min(length, at + 8)) +
                  " in the file): the file is cut short";
            return false;
        }
        // Ancillary chunks (a lower-case first letter) with a bad CRC are
        // skipped by the decoder: only the critical ones are checked.
        if (type[0] >= 'A' && type[0] <= 'Z') {
            uint32_t crc = Crc32(head + 4, 4, 0);
            for (uint64_t done = 0; done < size;) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
                if (ReadAt(file, at + 8 + done, block.data(), want) < want) {
                    why = "it could not be read past byte " + Number(at + 8 + done);
                    return false;
                }
                crc = Crc32(block.data(), want, crc);
                done += want;
            }
            uint8_t stored[4];
            if (ReadAt(file, at + 8 + size, stored, 4) < 4 || Big32(stored) != crc) {
                why = "its " + type + " chunk at byte " + Number(at) + " fails its CRC check (" + type +
                      ": CRC error): the file is damaged";
                return false;
            }
        }
        if (type == "IEND") return true;
        at += 12 + size;
    }
}

bool CheckPng(FILE* file, const uint8_t* head, size_t got, uint64_t length, std::string& why) {
    if (got < 26 || std::memcmp(head + 12, "IHDR", 4) != 0) {
        why = "its PNG header is cut short or does not begin with IHDR";
        return false;
    }
    const uint64_t width = Big32(head + 16);
    const uint64_t height = Big32(head + 20);
    if (!WithinBounds(width, height, why)) return false;
    static const uint8_t channels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    const uint32_t depth = head[24];
    const uint32_t type = head[25];
    const uint64_t perpixel = type < 7 ? channels[type] * uint64_t{depth} : 0;
    if (perpixel == 0 || depth == 0 || depth > 16) {
        why = Stated(width, height) + " of colour type " + Number(type) + " and depth " + Number(depth) +
              ", which PNG files do not have";
        return false;
    }
    const uint64_t rows = height * (1 + (width * perpixel + 7) / 8);
    if (rows > kDeflateRatio * length) {
        why = Stated(width, height) + " (" + Number(rows) + " bytes of rows), more than its " + Number(length) +
              " bytes could hold compressed";
        return false;
    }
    return CheckPngChunks(file, length, why);
}

// A JPEG cut short still decodes: the decoder warns on standard error and
// fills the rows it lacks with grey, which would paint materials nobody
// drew. The segments after the frame header must lead to a scan, and the
// end-of-picture marker (FF D9) must follow it.
bool CheckJpegEnd(FILE* file, uint64_t at, uint64_t length, std::string& why) {
    uint8_t marker[4];
    for (;;) {
        const size_t got = ReadAt(file, at, marker, 4);
        if (got < 4) {
            why = "it ends after " + Number(length) + " bytes, before its picture data: the file is cut short";
            return false;
        }
        if (marker[0] != 0xFF) {
            why = "it holds no JPEG segment at byte " + Number(at) + " where one should begin: the file is damaged";
            return false;
        }
        if (marker[1] == 0xFF) {  // fill byte
            at += 1;
            continue;
        }
        if (marker[1] == 0xDA) break;
        if (marker[1] == 0xD9) {
            why = "its JPEG data ends at byte " + Number(at) + " before any picture data";
            return false;
        }
        at += 2 + Big16(marker + 2);
    }
    // In the coded data a 0xFF byte is followed by 0 or by a marker.
    std::vector<uint8_t> block(1 << 16);
    bool afterff = false;
    for (size_t got; (got = ReadAt(file, at, block.data(), block.size())) > 0; at += got) {
        for (size_t i = 0; i < got; ++i) {
            if (afterff && block[i] == 0xD9) return true;
            afterff = block[i] == 0xFF;
        }
    }
    why = "it ends after " + Number(at) + " bytes without its end-of-picture marker (FF D9): the file is cut short";
    return false;
}

// The first frame header (SOFn) after the segments before it.
bool CheckJpeg(FILE* file, uint64_t length, std::string& why) {
    uint64_t at = 2;
    uint8_t marker[10];
    for (;;) {
        if (ReadAt(file, at, marker, 4) < 4 || marker[0] != 0xFF) break;
        const uint8_t kind = marker[1];
        if (kind == 0xFF) {  // fill byte
            at += 1;
            continue;
        }
        const bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (frame) {
            if (ReadAt(file, at, marker, 9) < 9) break;
            const uint64_t height = Big16(marker + 5);
            const uint64_t width = Big16(marker + 7);
            // A height of 0 is given later by a DNL segment: the width alone is bounded here.
            if (!WithinBounds(width, height == 0 ? 1 : height, why)) return false;
            if (width * height > kJpegPixelsPerByte * length) {
                why = Stated(width, height) + ", more than its " + Number(length) + " bytes could hold";
                return false;
            }
            return CheckJpegEnd(file, at + 2 + Big16(marker + 2), length, why);
        }
        if (kind == 0xD9 || kind == 0xDA) break;  // end of picture, or a scan before any frame
        at += 2 + Big16(marker + 2);
    }
    why = "its JPEG data holds no frame header";
    return false;
}

// The decoder takes the first frame it can decode, skipping bytes that
// begin no block, frames of a zero size and frames whose LZW code size is
// over 12 bits; after a skipped frame it goes on from the frame's data as
// from stray bytes, so a ',' inside them starts the next frame. It makes the
// frame's surface before reading its data, and fills what the data does not
// give: the frame is held to the bounds and to what its file could ever give.
bool CheckGif(FILE* file, const uint8_t* head, size_t got, uint64_t length, std::string& why) {
    if (got < 13) {
        why = "its GIF header is cut short";
        return false;
    }
    if (!WithinBounds(Little16(head + 6), Little16(head + 8), why)) return false;
    uint64_t at = 13;
    if (head[10] & 0x80) at += 3u << ((head[10] & 7) + 1);
    uint8_t block[10];
    while (ReadAt(file, at, block, 1) == 1) {
        if (block[0] == 0x3B) break;  // the trailer: no more frames
        if (block[0] == 0x21) {       // an extension: label, then sub-blocks up to an empty one
            at += 2;
            while (ReadAt(file, at, block, 1) == 1 && block[0] != 0) at += 1 + uint64_t{block[0]};
            at += 1;
            continue;
        }
        if (block[0] != 0x2C) {  // a byte that begins no block
            at += 1;
            continue;
        }
        if (ReadAt(file, at, block, 10) < 10) break;
        const uint64_t width = Little16(block + 5);
        const uint64_t height = Little16(block + 7);
        at += 10;
        if (block[9] & 0x80) at += 3u << ((block[9] & 7) + 1);  // its own colour table
        // Skipped with its code size byte or before it: the walk goes on
        // before it, so that no frame the decoder may reach is left out.
        if (width == 0 || height == 0) continue;
        uint8_t codesize = 0;
        if (ReadAt(file, at, &codesize, 1) < 1) break;  // no data: nothing is made
        if (codesize > kLzwMaxBits) {
            at += 1;
            continue;
        }
        if (!WithinBounds(width, height, why)) return false;
        if (width * height > kLzwPixelsPerByte * length) {
            why = Stated(width, height) + ", more than its " + Number(length) + " bytes could hold";
            return false;
        }
        return true;
    }
    return true;  // no frame: the decoder finds nothing to make
}

}  // namespace

bool CheckPictureFile(FILE* file, uint64_t length, std::string& why) {
    uint8_t head[64] = {};
    const size_t got = ReadAt(file, 0, head, sizeof head);
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 2 && head[0] == 'B' && head[1] == 'M') return CheckBmp(head, got, length, why);
    if (got >= 8 && std::memcmp(head, png, 8) == 0) return CheckPng(file, head, got, length, why);
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return CheckJpeg(file, length, why);
    if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
    {
        // The GIF decoder of the SDL_image in use frees memory it did not
        // allocate on some damaged files (found by fuzzing): GIF pictures
        // are refused until it is mended, whatever their header states.
        if (!CheckGif(file, head, got, length, why)) return false;
        why = "it is a GIF picture, which is not read (its decoder can corrupt memory on a damaged file): "
              "save it as PNG or BMP";
        return false;
    }
    why = got == 0 ? "the file is empty" : "it is not a BMP, PNG, JPEG or GIF picture";
    return false;
}
