#include "compilerlines.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// A line written on Windows ends in CR LF; the CR is no part of the last word.
void RemoveFinalCarriageReturn(kstring& line) {
  if (line.length > 0 && line.data[line.length - 1] == '\r')
    line = kstring::Substring(line, 0, line.length - 1);
}

}  // namespace

bool ReadTextLine(FILE* file, kstring& line, uint32_t limit) {
  line = "";
  if (!file) return false;
  const int next = std::fgetc(file);
  if (next == EOF) return false;
  std::ungetc(next, file);
  line.ReadFileLine(file, limit);
  RemoveFinalCarriageReturn(line);
  return true;
}

bool ReadDescriptionLine(simcompiler& compiler, kstring& line, uint32_t limit) {
  if (compiler.simfile) compiler.lineoffset = std::ftell(compiler.simfile);
  return ReadTextLine(compiler.simfile, line, limit);
}

bool IsHeaderLine(const kstring& line) {
  return line.length > 0 && line.data[0] == '$' && LineContains(line, "$$");
}

bool LineContains(const kstring& line, const char* text) {
  return kstring::Find(line, kstring(text)) != kstring::npos;
}

void SeekDescription(simcompiler& compiler, int64_t offset) {
  if (compiler.simfile) std::fseek(compiler.simfile, static_cast<long>(offset), SEEK_SET);
}

void SeekToLineStart(simcompiler& compiler) { SeekDescription(compiler, compiler.lineoffset); }

void SplitWords(simcompiler& compiler, const kstring& line) {
  compiler.words = kstring::Tokenize(line);
  compiler.wordcount = static_cast<uint32_t>(compiler.words.size());
}

void FreeWords(simcompiler& compiler) {
  compiler.words.clear();
  compiler.words.shrink_to_fit();
  compiler.wordcount = 0;
}

bool KeywordIs(const simcompiler& compiler, const char* keyword) {
  return compiler.wordcount > 0 && kstring::Equals(compiler.words[0], kstring(keyword));
}

bool ScanInt(const kstring& word, int32_t& value) {
  // Read like "%d", but a number beyond the 32-bit range saturates instead of
  // being undefined.
  const char* text = word.data;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text) return false;
  if (parsed > INT32_MAX) value = INT32_MAX;
  else if (parsed < INT32_MIN) value = INT32_MIN;
  else value = static_cast<int32_t>(parsed);
  return true;
}

bool ScanFloat(const kstring& word, float& value) {
  float parsed = 0;
  if (std::sscanf(word.data, "%g", &parsed) != 1) return false;
  value = parsed;
  return true;
}

bool ScanHex(const kstring& word, uint32_t& value) {
  unsigned parsed = 0;
  if (std::sscanf(word.data, "%x", &parsed) != 1) return false;
  value = parsed;
  return true;
}

void CompileLog(simcompiler& compiler, const char* format, ...) {
  if (!compiler.logfile) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(compiler.logfile, format, args);
  va_end(args);
}
