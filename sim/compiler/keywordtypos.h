#pragma once
// A line whose first word is no keyword of its section is skipped as a
// comment. When that word is a keyword with one slip of the keyboard (a
// letter wrong, missing or added, or two neighbours swapped) and the rest of
// the line reads like that keyword's values, it was most likely meant as
// that keyword, and skipping it silently would lose a material, a source or
// a measurement: that is said.
#include <cstddef>
#include <cstdint>

#include "kstring.h"
#include "simcompiler.h"

struct misspeltkeyword {
  const char* keyword;
  // True when the words of the current line read like this keyword's values.
  bool (*valueslookright)(const simcompiler& compiler);
};

// True when a and b differ by one slip: one letter changed, added or
// removed, or two neighbouring letters swapped.
bool OneSlipApart(const kstring& a, const char* b);

// Words that read as the values of a keyword line.
bool WordIsNumber(const simcompiler& compiler, uint32_t index);
bool WordIsVector(const simcompiler& compiler, uint32_t index);

// Warns about the current line (in compiler.words) when its first word is
// one slip from a keyword of `keywords` whose values it holds; `section` is
// the section's name ("materials", ...).
void WarnMisspeltKeyword(simcompiler& compiler, const misspeltkeyword* keywords, size_t count, const char* section);
