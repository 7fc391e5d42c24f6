// The batch pattern of "start" is given to printf with one int: anything in
// it that printf would read beyond that one conversion would read arguments
// that were never passed.
#include <cctype>

#include "simmodel.h"

namespace {

// Width and precision: at most three digits, so a file name stays short.
bool SkipSmallNumber(const char*& p, const char* end) {
  int digits = 0;
  while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
    ++p;
    ++digits;
  }
  return digits <= 3;
}

}  // namespace

bool IsBatchPattern(const kstring& pattern) {
  int conversions = 0;
  const char* p = pattern.data;
  const char* end = pattern.data + pattern.length;
  while (p < end) {
    if (*p++ != '%') continue;
    while (p < end && (*p == '-' || *p == '+' || *p == ' ' || *p == '0')) ++p;
    if (!SkipSmallNumber(p, end)) return false;
    if (p < end && *p == '.') {
      ++p;
      if (!SkipSmallNumber(p, end)) return false;
    }
    if (p >= end || (*p != 'd' && *p != 'i')) return false;
    ++p;
    ++conversions;
  }
  // A NUL inside the word would hide the rest from printf: refuse it too.
  for (uint32_t i = 0; i < pattern.length; ++i)
    if (pattern.data[i] == '\0') return false;
  return conversions == 1;
}
