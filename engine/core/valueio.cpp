/*
 * Implements the shared helpers of the value types: the append helpers build text with snprintf,
 * SplitFields and the scan helpers take it apart, and ReadExact gates each binary read on the
 * caller's available count through Fits before touching the stream.
 */
#include "valueio.h"

#include <cstdio>
#include <cstring>

#include "kioobject.h"
#include "kstream.h"
#include "kstring.h"

namespace valueio {

void AppendReal(std::string& text, float value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    // snprintf answers the length the whole text would have had, so when that reaches 64 only the
    // 63 bytes actually written are appended.
    if (n > 0) text.append(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

void AppendU16(std::string& text, uint16_t value) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%hu", value);
    if (n > 0) text.append(buffer, n);
}

std::vector<kstring> SplitFields(const kstring& text) {
    return kstring::Split(text, kstring(";"), 1);
}

bool ScanReal(const kstring& piece, float& value) {
    float scanned;
    if (std::sscanf(piece.c_str(), "%g", &scanned) != 1) return false;
    value = scanned;
    return true;
}

bool ScanU16(const kstring& piece, uint16_t& value) {
    unsigned short scanned;
    if (std::sscanf(piece.c_str(), "%hu", &scanned) != 1) return false;
    value = scanned;
    return true;
}

bool Fits(int32_t available, uint64_t needed) {
    if (available == kUnbounded) return true;
    // A negative count other than kUnbounded fits nothing, and it is turned away before the cast,
    // so it never becomes a huge unsigned value.
    return available >= 0 && static_cast<uint64_t>(available) >= needed;
}

bool ReadExact(kstream& stream, int32_t available, void* destination, uint32_t size) {
    if (!Fits(available, size)) return false;
    unsigned char bytes[64];
    // Records larger than the 64-byte staging buffer are refused, and the staging is why
    // destination stays untouched when the stream comes up short.
    if (size > sizeof bytes) return false;
    if (stream.Read(bytes, 1, size) != size) return false;
    std::memcpy(destination, bytes, size);
    return true;
}

int32_t StoreTextForm(const kioobject& value, kstream& stream) {
    kstring text;
    value.ToText(text, 0);
    text.Store(stream, kstoreflags::Text);
    return 0;
}

kstring ReadTextLine(kstream& stream, int32_t available) {
    kstring line;
    line.Read(stream, available, kstoreflags::Text);
    return line;
}

}  // namespace valueio
