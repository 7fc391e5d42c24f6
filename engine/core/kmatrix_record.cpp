// Text form and stored records of kmatrix.
//
// Text: "%hu;%hu" dimensions (rows first), then ";" and each element with
// "%g", row by row. Binary: u16 rows, u16 cols, then the elements as
// little-endian floats in storage (column-major) order.

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kmatrix.h"
#include "kstream.h"
#include "kstring.h"
#include "valueio.h"

namespace {

constexpr uint32_t kFloatsPerChunk = 16384;

int32_t ClampedCount(uint64_t bytes) {
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(bytes < max ? bytes : max);
}

}  // namespace

kstring& kmatrix::ToText(kstring& out, uint32_t /*format*/) const {
    if (data == nullptr || rows == 0 || cols == 0) {
        out = "0;0";
        return out;
    }
    std::string text;
    valueio::AppendU16(text, rows);
    text += ';';
    valueio::AppendU16(text, cols);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            text += ';';
            valueio::AppendReal(text, data[r + static_cast<size_t>(rows) * c]);
        }
    }
    out = text.c_str();
    return out;
}

bool kmatrix::FromText(const kstring& text) {
    Release();
    const std::vector<kstring> pieces = valueio::SplitFields(text);
    if (pieces.size() < 2) return false;
    uint16_t r = 0, c = 0;
    valueio::ScanU16(pieces[0], r);
    valueio::ScanU16(pieces[1], c);
    if (pieces.size() == 2 || r == 0 || c == 0) return true;  // no elements
    // Allocate only when the text holds every element it announces.
    const uint64_t needed = 2 + static_cast<uint64_t>(r) * c;
    if (pieces.size() < needed) return false;
    kmatrix m(r, c);
    for (uint32_t i = 0; i < r; ++i)
        for (uint32_t j = 0; j < c; ++j)
            valueio::ScanReal(pieces[i * static_cast<size_t>(c) + j + 2],
                              m.data[i + static_cast<size_t>(r) * j]);
    Take(m);
    return true;
}

int32_t kmatrix::Store(kstream& stream, uint8_t flags) const {
    if (flags & kstoreflags::Binary) {
        const bool empty = data == nullptr || rows == 0 || cols == 0;
        const uint16_t r = empty ? 0 : rows, c = empty ? 0 : cols;
        stream.WriteLE(r);
        stream.WriteLE(c);
        if (empty) return 4;
        const uint64_t n = ElementCount();
        for (uint64_t k = 0; k < n; k += kFloatsPerChunk) {
            const uint64_t chunk = n - k < kFloatsPerChunk ? n - k : kFloatsPerChunk;
            stream.Write(data + k, sizeof(float), static_cast<uint32_t>(chunk));
        }
        return ClampedCount(4 + 4 * n);
    }
    if (flags & kstoreflags::Text) return valueio::StoreTextForm(*this, stream);
    return -1;
}

int32_t kmatrix::Read(kstream& stream, int32_t available, uint8_t flags) {
    if (flags & kstoreflags::Binary) {
        Release();
        uint16_t header[2];
        if (!valueio::ReadExact(stream, available, header, sizeof header)) return -1;
        const uint16_t r = header[0], c = header[1];
        if (r == 0 || c == 0) return 4;
        const uint64_t n = static_cast<uint64_t>(r) * c;
        const uint64_t needed = 4 + 4 * n;
        if (!valueio::Fits(available, needed)) return -1;
        // The size comes from the data: grow the buffer only as bytes arrive,
        // so a bogus header on short data never allocates its claimed size.
        std::vector<float> elements;
        for (uint64_t k = 0; k < n; k += kFloatsPerChunk) {
            const uint32_t chunk =
                static_cast<uint32_t>(n - k < kFloatsPerChunk ? n - k : kFloatsPerChunk);
            elements.resize(k + chunk);
            const uint32_t bytes = chunk * sizeof(float);
            if (stream.Read(elements.data() + k, 1, bytes) != bytes) return -1;
        }
        kmatrix m(r, c);
        std::memcpy(m.data, elements.data(), sizeof(float) * n);
        Take(m);
        return ClampedCount(needed);
    }
    if (flags & kstoreflags::Text) {
        const kstring line = valueio::ReadTextLine(stream, available);
        if (line.length == 0) return 0;
        // A line that does not hold the matrix it announces is a failed read.
        return FromText(line) ? 0 : -1;
    }
    return -1;
}
