/*
 * Finds a first word one keyboard slip from a keyword and warns only when the line's values also
 * fit that keyword, so ordinary comment lines stay silent.
 */
#include "keywordtypos.h"

#include <cstdio>
#include <cstring>

#include "compilerlines.h"

bool OneSlipApart(const kstring& a, const char* b) {
  const char* x = a.c_str();
  const size_t n = a.length, m = std::strlen(b);
  if (n == m) {
    size_t first = 0;
    while (first < n && x[first] == b[first]) ++first;
    if (first == n) return false;  // the same word
    // One letter changed, or two neighbours swapped.
    if (std::strcmp(x + first + 1, b + first + 1) == 0) return true;
    return first + 1 < n && x[first] == b[first + 1] && x[first + 1] == b[first] &&
           std::strcmp(x + first + 2, b + first + 2) == 0;
  }
  // One letter added to the shorter word.
  const char* shorter = n < m ? x : b;
  const char* longer = n < m ? b : x;
  const size_t ls = n < m ? n : m, ll = n < m ? m : n;
  // Lengths two or more apart are never one slip.
  if (ll != ls + 1) return false;
  size_t first = 0;
  while (first < ls && shorter[first] == longer[first]) ++first;
  // Skipping one letter of the longer word at the first difference: "PML_drection" and
  // "PML_direction" first differ at 5, and both tails read "rection".
  return std::strcmp(shorter + first, longer + first + 1) == 0;
}

bool WordIsNumber(const simcompiler& compiler, uint32_t index) {
  float number = 0;
  return index < compiler.wordcount && std::sscanf(compiler.words[index].c_str(), "%g", &number) == 1;
}

bool WordIsVector(const simcompiler& compiler, uint32_t index) {
  return index < compiler.wordcount && LineContains(compiler.words[index], ";");
}

void WarnMisspeltKeyword(simcompiler& compiler, const misspeltkeyword* keywords, size_t count, const char* section) {
  // A line of one word has no values to check and is never warned about.
  if (compiler.wordcount < 2) return;
  const kstring& word = compiler.words[0];
  for (size_t i = 0; i < count; ++i) {
    if (!OneSlipApart(word, keywords[i].keyword) || !keywords[i].valueslookright(compiler)) continue;
    CompileLog(compiler,
               "warning : \"%s\" is not a keyword of the $$%s section : the line is skipped as a comment (did you "
               "mean \"%s\"?)\n",
               word.c_str(), section, keywords[i].keyword);
    // Only the first keyword that fits is named.
    return;
  }
}
