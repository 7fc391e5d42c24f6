/*
 * Converts plain values, reached through void pointers, to and from text. Each scanner runs sscanf
 * with a fixed format through ScanInto, and each printer reads its value with Load and formats it
 * into out. Both helpers copy with memcpy, so a value pointer need not be aligned for its type.
 * The 8-bit kinds go through 16-bit conversions.
 */
#include "kvaluetext.h"

#include <cstdio>
#include <cstring>

#include "kstring.h"

namespace kvaluetext {
namespace {

// Scans one value with the format into a local and copies it out only when
// the scan converted something.
template <typename T>
bool ScanInto(void* value, const kstring& text, const char* format) {
    T scanned{};
    // sscanf answers 1 only when its one conversion succeeded. On 0, or on EOF for empty text, the
    // caller's value is left as it was.
    if (std::sscanf(text.c_str(), format, &scanned) != 1) return false;
    std::memcpy(value, &scanned, sizeof(T));
    return true;
}

template <typename T>
T Load(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof(T));
    return v;
}

}  // namespace

bool ScanSint32(void* value, const kstring& text) { return ScanInto<int32_t>(value, text, "%d"); }
bool ScanUint32(void* value, const kstring& text) { return ScanInto<uint32_t>(value, text, "%u"); }
bool ScanSint16(void* value, const kstring& text) { return ScanInto<int16_t>(value, text, "%hd"); }
bool ScanUint16(void* value, const kstring& text) { return ScanInto<uint16_t>(value, text, "%hu"); }
bool ScanReal(void* value, const kstring& text) { return ScanInto<float>(value, text, "%g"); }

bool ScanSint8(void* value, const kstring& text) {
    int16_t wide = 0;
    // The text is scanned as 16 bits and cut to the low byte. "300" gives 300 & 0xff = 44, and
    // "-1" gives the byte 0xff, which reads back as -1 through int8_t.
    if (!ScanInto<int16_t>(&wide, text, "%hd")) return false;
    *static_cast<uint8_t*>(value) = static_cast<uint8_t>(wide & 0xff);
    return true;
}

bool ScanUint8(void* value, const kstring& text) {
    uint16_t wide = 0;
    if (!ScanInto<uint16_t>(&wide, text, "%hu")) return false;
    *static_cast<uint8_t*>(value) = static_cast<uint8_t>(wide & 0xff);
    return true;
}

bool ScanChar(void* value, const kstring& text) {
    *static_cast<char*>(value) = text.length > 0 ? text.data[0] : '\0';
    return true;
}

kstring& PrintSint32(kstring& out, const void* value) {
    out.Format("%d", 20, Load<int32_t>(value));
    return out;
}
kstring& PrintUint32(kstring& out, const void* value) {
    out.Format("%u", 20, Load<uint32_t>(value));
    return out;
}
kstring& PrintSint16(kstring& out, const void* value) {
    out.Format("%hd", 10, Load<int16_t>(value));
    return out;
}
kstring& PrintUint16(kstring& out, const void* value) {
    out.Format("%hu", 10, Load<uint16_t>(value));
    return out;
}
kstring& PrintSint8(kstring& out, const void* value) {
    // The byte is widened to int16_t first, so the sign survives and 0xff prints as "-1".
    out.Format("%hd", 10, static_cast<int16_t>(Load<int8_t>(value)));
    return out;
}
kstring& PrintUint8(kstring& out, const void* value) {
    out.Format("%hu", 10, static_cast<uint16_t>(Load<uint8_t>(value)));
    return out;
}
kstring& PrintChar(kstring& out, const void* value) {
    out = kstring::FromChar(Load<char>(value));
    return out;
}
kstring& PrintReal(kstring& out, const void* value) {
    // %g prints at most six significant digits, so a float needing more may not read back exactly.
    out.Format("%g", 30, static_cast<double>(Load<float>(value)));
    return out;
}

}  // namespace kvaluetext
