#pragma once
// What a section reader drops without a word unless it is said: the words
// after a keyword line's values, a line of another section's keyword (a
// section skips lines of keywords not its own as comments), and a section
// header given again or out of order.
#include <cstdint>
#include <vector>

#include "simcompiler.h"

// Warns when the current line (compiler.words) holds more than `used` words,
// the keyword included: the words from word `used` on are ignored. `form`
// says how the line reads, for instance "nnodesy COUNT".
void WarnWordsAfterValues(simcompiler& compiler, uint32_t used, const char* form);
// The same for the words of a line read apart (a pole line).
void WarnWordsAfterValues(simcompiler& compiler, const std::vector<kstring>& words, uint32_t used, const char* form);

// The section ("parameters", "materials", "geometry", "limits", "sources",
// "measurements") whose keyword is exactly `word`; null for none.
const char* SectionOfKeyword(const kstring& word);

// Warns when the current line of two words or more, read in the $$`section`
// section, begins with a keyword of another section. True when it warned.
bool WarnKeywordOfAnotherSection(simcompiler& compiler, const char* section);

// Warns about the section header `header`, met inside the $$`section`
// section (which skips it), at the current line: given again, or a header
// of another section out of the fixed order.
void WarnHeaderInsideSection(simcompiler& compiler, const kstring& header, const char* section);
