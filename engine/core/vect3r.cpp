/*
 * Gives the plain vect3r struct its text and binary forms through free functions; Vect3rStore and
 * Vect3rRead take the binary path first when both flags are set, and the text path goes through
 * Vect3rToText and Vect3rFromText.
 */
#include "vect3r.h"

#include <string>

#include "kioobject.h"
#include "kstream.h"
#include "kstring.h"
#include "valueio.h"

kstring Vect3rToText(const vect3r& v) {
    std::string text;
    valueio::AppendReal(text, v.x);
    text += ';';
    valueio::AppendReal(text, v.y);
    text += ';';
    valueio::AppendReal(text, v.z);
    return kstring(text.c_str());
}

bool Vect3rFromText(vect3r& v, const kstring& text) {
    const std::vector<kstring> pieces = valueio::SplitFields(text);
    if (pieces.size() < 3) {
        v = vect3r{};
        return false;
    }
    valueio::ScanReal(pieces[0], v.x);
    valueio::ScanReal(pieces[1], v.y);
    valueio::ScanReal(pieces[2], v.z);
    return true;
}

int32_t Vect3rStore(uint8_t flags, kstream& stream, const vect3r& v) {
    if (flags & kstoreflags::Binary) {
        stream.WriteLE(v.x);
        stream.WriteLE(v.y);
        stream.WriteLE(v.z);
        return kVect3rRecordSize;
    }
    if (flags & kstoreflags::Text) {
        // The line is built here rather than through valueio::StoreTextForm, because that helper
        // takes a kioobject and vect3r is not one.
        Vect3rToText(v).Store(stream, kstoreflags::Text);
        return 0;
    }
    return -1;
}

int32_t Vect3rRead(int32_t available, kstream& stream, uint8_t flags, vect3r& v) {
    if (flags & kstoreflags::Binary) {
        float record[3];
        if (!valueio::ReadExact(stream, available, record, kVect3rRecordSize)) return -1;
        v.x = record[0];
        v.y = record[1];
        v.z = record[2];
        return kVect3rRecordSize;
    }
    if (flags & kstoreflags::Text) {
        const kstring line = valueio::ReadTextLine(stream, available);
        // A line with fewer than three pieces zeroes v, yet the read still answers 0.
        if (line.length != 0) Vect3rFromText(v, line);
        return 0;
    }
    return -1;
}
