/*
 * Moves, prints, parses and stores a rectangle with a real position and 16-bit width and height.
 * It is kept either as ';'-separated text or as a fixed binary record, and Read takes back what
 * Store writes under the same flags.
 */
#include "rect2r.h"

#include <cstring>
#include <string>

#include "kstream.h"
#include "kstring.h"
#include "valueio.h"

rect2r rect2r::Offset(const rect2r& r, const vect2r& offset) {
    rect2r moved(r);
    // Only the position moves; width and height keep the values of r.
    moved.position = vect2r::Sum(r.position, offset);
    return moved;
}

kstring& rect2r::ToText(kstring& out, uint32_t /*format*/) const {
    // The text is x;y;width;height, the order in which FromText reads the fields.
    std::string text;
    valueio::AppendReal(text, position.x);
    text += ';';
    valueio::AppendReal(text, position.y);
    text += ';';
    valueio::AppendU16(text, width);
    text += ';';
    valueio::AppendU16(text, height);
    out = text.c_str();
    return out;
}

bool rect2r::FromText(const kstring& text) {
    const std::vector<kstring> pieces = valueio::SplitFields(text);
    // Fewer than four fields reset the rectangle to zero and answer false. Extra fields are
    // ignored, and a field that fails to scan does not change the answer.
    if (pieces.size() < 4) {
        position.x = position.y = 0.0f;
        width = height = 0;
        return false;
    }
    valueio::ScanReal(pieces[0], position.x);
    valueio::ScanReal(pieces[1], position.y);
    valueio::ScanU16(pieces[2], width);
    valueio::ScanU16(pieces[3], height);
    return true;
}

int32_t rect2r::Store(kstream& stream, uint8_t flags) const {
    // Binary is checked first, so with both flags set the binary record is written. With neither
    // flag, the answer is -1.
    if (flags & kstoreflags::Binary) {
        stream.WriteLE(position.x);
        stream.WriteLE(position.y);
        stream.WriteLE(width);
        stream.WriteLE(height);
        return kRecordSize;
    }
    if (flags & kstoreflags::Text) return valueio::StoreTextForm(*this, stream);
    return -1;
}

int32_t rect2r::Read(kstream& stream, int32_t available, uint8_t flags) {
    if (flags & kstoreflags::Binary) {
        unsigned char record[kRecordSize];
        if (!valueio::ReadExact(stream, available, record, kRecordSize)) return -1;
        // The record holds x at byte 0, y at 4, width at 8 and height at 10.
        std::memcpy(&position.x, record, 4);
        std::memcpy(&position.y, record + 4, 4);
        std::memcpy(&width, record + 8, 2);
        std::memcpy(&height, record + 10, 2);
        return kRecordSize;
    }
    if (flags & kstoreflags::Text) {
        const kstring line = valueio::ReadTextLine(stream, available);
        // An empty line is a failure. Otherwise the answer of FromText is not checked, and 0 is
        // returned.
        if (line.length == 0) return -1;
        FromText(line);
        return 0;
    }
    return -1;
}

kstring& rect2r::TypeName(kstring& out) const {
    out = "rect2r";
    return out;
}
