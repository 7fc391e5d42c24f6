#pragma once
// Text conversions of the plain value kinds a resource can hold. Scanners
// follow the C library's scanf rules and answer whether the text held a
// value; when it did not they leave the value untouched. Printers replace
// `out` with the value's text and return it.

#include <cstdint>

class kstring;

namespace kvaluetext {

bool ScanSint32(void* value, const kstring& text);  // "%d"
bool ScanUint32(void* value, const kstring& text);  // "%u"
bool ScanSint16(void* value, const kstring& text);  // "%hd"
bool ScanUint16(void* value, const kstring& text);  // "%hu"
bool ScanSint8(void* value, const kstring& text);   // "%hd", low byte kept
bool ScanUint8(void* value, const kstring& text);   // "%hu", low byte kept
bool ScanChar(void* value, const kstring& text);    // first character, 0 for ""
bool ScanReal(void* value, const kstring& text);    // "%g" into a float

kstring& PrintSint32(kstring& out, const void* value);
kstring& PrintUint32(kstring& out, const void* value);
kstring& PrintSint16(kstring& out, const void* value);
kstring& PrintUint16(kstring& out, const void* value);
kstring& PrintSint8(kstring& out, const void* value);
kstring& PrintUint8(kstring& out, const void* value);
kstring& PrintChar(kstring& out, const void* value);  // one character; NUL gives ""
kstring& PrintReal(kstring& out, const void* value);  // "%g" of the float as a double

}  // namespace kvaluetext
