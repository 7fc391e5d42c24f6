/*
 * Attaches the description line to every error or warning written to the compilation log.
 * NameDiagnosticLine stores the offset of the line being interpreted in the compiler, and
 * FollowDiagnostic, given each logged text, sorts it with DiagnosticKind and, while an offset is
 * set, appends that line's number and text. Line numbers come from a table of line-start offsets
 * built once per open file. Both that scan and the text read put the file position back, so the
 * section readers go on where they stopped. WarnMisreadWord uses the same offset to warn at most
 * once per line.
 */
#include "diagnosticlines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "compilerlines.h"
#include "simcompiler.h"

diagnostickind DiagnosticKind(const char* text, size_t length) {
  // Leading tabs are skipped so that a diagnostic indented inside an echo still counts; "Warning"
  // is accepted capitalised, "error" only in lower case.
  size_t at = 0;
  while (at < length && text[at] == '\t') ++at;
  const auto startswith = [&](const char* word) {
    const size_t n = std::strlen(word);
    // The text need not end within `length`, so it is compared only when at least n characters
    // remain after the tabs.
    return length - at >= n && std::strncmp(text + at, word, n) == 0;
  };
  if (startswith("error")) return diagnostickind::error;
  if (startswith("warning") || startswith("Warning")) return diagnostickind::warning;
  return diagnostickind::none;
}

namespace {

// Offsets at which the lines of the description file start, found once per file.
const std::vector<int64_t>& LineStarts(simcompiler& compiler) {
  // The table starts with 0 and so is never empty once built; it is rebuilt only when a different
  // file is open.
  if (compiler.linestartsof == compiler.simfile && !compiler.linestarts.empty()) return compiler.linestarts;
  compiler.linestarts.assign(1, 0);
  compiler.linestartsof = compiler.simfile;
  FILE* file = compiler.simfile;
  if (!file) return compiler.linestarts;
  const long resume = std::ftell(file);
  if (resume < 0 || std::fseek(file, 0, SEEK_SET) != 0) return compiler.linestarts;
  char block[65536];
  int64_t base = 0;
  // Each '\n' at absolute position p starts a line at p+1: "ab\ncd\n" gives starts 0, 3, 6.
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0; base += static_cast<int64_t>(got))
    for (size_t i = 0; i < got; ++i)
      if (block[i] == '\n') compiler.linestarts.push_back(base + static_cast<int64_t>(i) + 1);
  // The scan left the end-of-file flag set; it is cleared before the position is restored.
  std::clearerr(file);
  std::fseek(file, resume, SEEK_SET);
  return compiler.linestarts;
}

}  // namespace

void NameDiagnosticLine(simcompiler& compiler, int64_t offset) { compiler.diagnosticoffset = offset; }

int64_t DescriptionLineNumber(simcompiler& compiler, int64_t offset) {
  const std::vector<int64_t>& starts = LineStarts(compiler);
  // upper_bound counts the starts at or before offset, which is the line number from 1: with
  // starts 0, 3, 6, offset 0 gives 1 and offset 3 gives 2.
  return std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin();
}

kstring DescriptionLineText(simcompiler& compiler, int64_t offset) {
  FILE* file = compiler.simfile;
  if (!file || offset < 0) return kstring();
  const long resume = std::ftell(file);
  if (resume < 0 || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return kstring();
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) text += static_cast<char>(c);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::clearerr(file);
  std::fseek(file, resume, SEEK_SET);
  return kstring(text.c_str());
}

kstring FollowDiagnostic(simcompiler& compiler, const char* text, size_t length) {
  // Nothing is written while the log is closed, while no line is named (offset -1) or when the
  // text is no diagnostic.
  if (!compiler.logfile || compiler.diagnosticoffset < 0 || DiagnosticKind(text, length) == diagnostickind::none)
    return kstring();
  // A diagnostic that ends without a line end still gets the line on a line of its own.
  if (length > 0 && text[length - 1] != '\n') std::fputc('\n', compiler.logfile);
  const int64_t offset = compiler.diagnosticoffset;
  const std::string named = "    at line " + std::to_string(DescriptionLineNumber(compiler, offset)) + ": " +
                            DescriptionLineText(compiler, offset).c_str();
  std::fprintf(compiler.logfile, "%s\n", named.c_str());
  return kstring(named.c_str());
}

void WarnMisreadWord(const char* expected, const kstring& word, const char* readas) {
  simcompiler* compiler = currentcompiler;
  // Only words of the line being interpreted, and only the first misread one.
  if (!compiler || compiler->diagnosticoffset < 0 || compiler->valuewarnedoffset == compiler->diagnosticoffset)
    return;
  // The offset is stored before logging, so any later misread word of the same line returns above.
  compiler->valuewarnedoffset = compiler->diagnosticoffset;
  if (readas && readas[0] != '\0')
    CompileLog(*compiler, "warning : expected %s, found \"%s\" : read as %s\n", expected, word.c_str(), readas);
  else
    CompileLog(*compiler, "warning : expected %s, found \"%s\" : not read\n", expected, word.c_str());
}
