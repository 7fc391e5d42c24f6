/*
 * Implements the vector's division, its length and its kioobject text and binary forms; a binary
 * read goes through valueio::ReadExact, so a short or bounded stream leaves x and y as they were.
 */
#include "vect2r.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kstream.h"
#include "kstring.h"
#include "valueio.h"

vect2r vect2r::Divided(const vect2r& v, float s) {
    // Example: Divided({4, 2}, 0) gives (0, 0), while Divided({4, 2}, 2) gives (2, 1).
    if (s == 0.0f) return {};
    return {v.x / s, v.y / s};
}

float vect2r::Length(const vect2r& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

kstring& vect2r::ToText(kstring& out, uint32_t /*format*/) const {
    std::string text;
    valueio::AppendReal(text, x);
    text += ';';
    valueio::AppendReal(text, y);
    out = text.c_str();
    return out;
}

bool vect2r::FromText(const kstring& text) {
    const std::vector<kstring> pieces = valueio::SplitFields(text);
    // Fewer than two pieces zero the vector; with two or more, a piece that is not a number keeps
    // its old component, yet the answer is still true.
    if (pieces.size() < 2) {
        x = y = 0.0f;
        return false;
    }
    valueio::ScanReal(pieces[0], x);
    valueio::ScanReal(pieces[1], y);
    return true;
}

int32_t vect2r::Store(kstream& stream, uint8_t flags) const {
    if (flags & kstoreflags::Binary) {
        stream.WriteLE(x);
        stream.WriteLE(y);
        return kRecordSize;
    }
    if (flags & kstoreflags::Text) return valueio::StoreTextForm(*this, stream);
    return -1;
}

int32_t vect2r::Read(kstream& stream, int32_t available, uint8_t flags) {
    if (flags & kstoreflags::Binary) {
        float record[2];
        if (!valueio::ReadExact(stream, available, record, kRecordSize)) return -1;
        x = record[0];
        y = record[1];
        return kRecordSize;
    }
    if (flags & kstoreflags::Text) {
        const kstring line = valueio::ReadTextLine(stream, available);
        // An empty line leaves the vector as it was, and a text read answers 0 whether or not it
        // parsed.
        if (line.length != 0) FromText(line);
        return 0;
    }
    return -1;
}

kstring& vect2r::TypeName(kstring& out) const {
    out = "vect2r";
    return out;
}
