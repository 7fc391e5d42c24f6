#pragma once
// Helpers shared by the small value types (kmatrix, vect2r, rect2r, vect3r):
// their text forms are numbers separated by semicolons, each real written
// with "%g", and their binary forms are little-endian records read only when
// the bytes are there.

#include <cstdint>
#include <string>
#include <vector>

class kioobject;
class kstring;
class kstream;

namespace valueio {

// Available count that callers pass when the enclosing record has no bound.
constexpr int32_t kUnbounded = -1;

// Appends the real formatted with "%g".
void AppendReal(std::string& text, float value);
// Appends the 16-bit integer formatted with "%hu".
void AppendU16(std::string& text, uint16_t value);

// The text's pieces between semicolons, empty pieces dropped.
std::vector<kstring> SplitFields(const kstring& text);
// Scans the piece with "%g" / "%hu"; a piece that is no number leaves the
// value as it was and answers false.
bool ScanReal(const kstring& piece, float& value);
bool ScanU16(const kstring& piece, uint16_t& value);

// True when `needed` bytes fit in `available` (kUnbounded always fits).
bool Fits(int32_t available, uint64_t needed);
// Reads exactly `size` bytes into destination when they fit in `available`
// and the stream holds them; false otherwise (nothing read when they do not
// fit). destination is only written on success.
bool ReadExact(kstream& stream, int32_t available, void* destination, uint32_t size);

// Stores the value's text form as one text line; answers 0, the byte count
// of a text store.
int32_t StoreTextForm(const kioobject& value, kstream& stream);

// Reads one text line through kstring's text read.
kstring ReadTextLine(kstream& stream, int32_t available);

}  // namespace valueio
