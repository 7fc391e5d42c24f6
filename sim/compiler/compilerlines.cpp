#include "compilerlines.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnosticlines.h"
#include "vect3r.h"

namespace {

// A line written on Windows ends in CR LF; the CR is no part of the last word.
void RemoveFinalCarriageReturn(kstring& line) {
  if (line.length > 0 && line.data[line.length - 1] == '\r')
    line = kstring::Substring(line, 0, line.length - 1);
}

// Counts a text written to the log; an error is kept, with the line it
// names, as the cause to give when the compilation fails.
void CountDiagnostic(compilelogcount& count, const std::string& text, const kstring& named) {
  switch (DiagnosticKind(text.data(), text.size())) {
    case diagnostickind::error: {
      count.errors++;
      size_t end = text.size();
      while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
      count.lasterror = kstring(text.substr(0, end).c_str());
      if (named.length) count.lasterror.Append(kstring("\n")).Append(named);
      break;
    }
    case diagnostickind::warning:
      count.warnings++;
      break;
    case diagnostickind::none:
      break;
  }
}

// A description line longer than its bound is no line of a description (a
// binary file, a file without line ends): the compilation ends there,
// naming the file and the line, rather than reading it piece by piece.
void RefuseLongLine(simcompiler& compiler, int64_t start, uint32_t limit) {
  compiler.readfailed = 1;
  NameDiagnosticLine(compiler, -1);  // the line itself is not copied into the log
  const long long number = static_cast<long long>(DescriptionLineNumber(compiler, start));
  CompileLog(compiler, "error : line %lld of \"%s\" is longer than %u characters : the file is not read further\n",
             number, compiler.path.c_str(), limit - 1);
  kstring failure;
  failure.Format("line %lld is longer than %u characters", 120, number, limit - 1);
  compiler.failure = failure;
}

// A text file of two bytes per character: a byte order mark (FF FE or FE
// FF) first, or, in its first bytes, a NUL in every other byte and in no
// byte between them (the high bytes of ASCII characters).
bool LooksLikeUtf16(FILE* file) {
  const long resume = std::ftell(file);
  unsigned char head[256];
  size_t got = 0;
  if (std::fseek(file, 0, SEEK_SET) == 0) got = std::fread(head, 1, sizeof head, file);
  std::clearerr(file);
  std::fseek(file, resume, SEEK_SET);
  if (got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) return true;
  size_t nuls[2] = {0, 0};
  const size_t pairs = got / 2;
  for (size_t i = 0; i < 2 * pairs; ++i)
    if (head[i] == 0) ++nuls[i % 2];
  return pairs >= 2 && ((nuls[0] == 0 && 2 * nuls[1] >= pairs) || (nuls[1] == 0 && 2 * nuls[0] >= pairs));
}

// A UTF-16 file reads as lines of one character each, cut by NULs: the
// compilation ends there, naming the file's encoding.
void RefuseUtf16(simcompiler& compiler) {
  compiler.readfailed = 1;
  NameDiagnosticLine(compiler, -1);
  CompileLog(compiler,
             "error : \"%s\" is a UTF-16 text file (two bytes per character) : a description is read as ASCII or "
             "UTF-8 text; save it in one of those\n",
             compiler.path.c_str());
  compiler.failure = "the description is a UTF-16 text file";
}

// A NUL is no character of a text line: it ends the line there and what
// follows it is read as a line of its own ("ntimesteps 4<NUL>00" reads as
// 4). Said once per line of the file, however often the sections read it.
void WarnNul(simcompiler& compiler, int64_t nuloffset) {
  const int64_t number = DescriptionLineNumber(compiler, nuloffset);
  for (const int64_t warned : compiler.nullines)
    if (warned == number) return;
  compiler.nullines.push_back(number);
  const int64_t named = compiler.diagnosticoffset;
  NameDiagnosticLine(compiler, -1);  // the line's bytes are not copied into the log
  CompileLog(compiler,
             "warning : line %lld of \"%s\" holds a NUL byte (character 0), which ends the line there : what follows "
             "it is read as another line\n",
             static_cast<long long>(number), compiler.path.c_str());
  NameDiagnosticLine(compiler, named);
}

// A line of the description being compiled: its bytes up to a new line, a
// NUL (said, above) or the end of the file, a final carriage return
// removed; at most limit - 1 characters (the bound of kstring::ReadFileLine),
// beyond which the line is refused whole.
bool ReadBoundedLine(simcompiler& compiler, kstring& line, uint32_t limit) {
  FILE* file = compiler.simfile;
  const int64_t start = std::ftell(file);
  std::string text;
  int c = std::fgetc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n' && c != '\0'; c = std::fgetc(file)) {
    if (text.size() >= limit) break;  // limit - 1 characters and a carriage return are the most
    text.push_back(static_cast<char>(c));
  }
  if (c == '\0') {
    if (LooksLikeUtf16(file)) {
      RefuseUtf16(compiler);
      return false;
    }
    WarnNul(compiler, std::ftell(file) - 1);
  }
  if (!text.empty() && text.back() == '\r' && (c == EOF || c == '\n' || c == '\0')) text.pop_back();
  if (text.size() >= limit || (c != EOF && c != '\n' && c != '\0')) {
    RefuseLongLine(compiler, start, limit);
    return false;
  }
  line = kstring(text.c_str());
  return true;
}

}  // namespace

bool ReadTextLine(FILE* file, kstring& line, uint32_t limit) {
  line = "";
  if (!file) return false;
  // The description being compiled is read on only while nothing has ended
  // its reading; its lines have a length bound.
  simcompiler* compiler = currentcompiler != nullptr && currentcompiler->simfile == file ? currentcompiler : nullptr;
  if (compiler && compiler->readfailed) return false;
  if (compiler && CompileStopAsked(*compiler)) {
    compiler->readfailed = 1;
    NameDiagnosticLine(*compiler, -1);
    CompileLog(*compiler, "error : the compilation was stopped while it read the description\n");
    return false;
  }
  if (compiler) return ReadBoundedLine(*compiler, line, limit);
  const int next = std::fgetc(file);
  if (next == EOF) return false;
  std::ungetc(next, file);
  line.ReadFileLine(file, limit);
  RemoveFinalCarriageReturn(line);
  return true;
}

void CompileOutOfMemory(simcompiler& compiler, const char* what) {
  CompileLog(compiler, "error : not enough memory for %s\n", what);
  kstring failure("not enough memory for ");
  failure.Append(kstring(what));
  compiler.failure = failure;
  compiler.memoryfailed = 1;
}

bool CompileStopAsked(const simcompiler& compiler) {
  return compiler.stopflags != nullptr &&
         (compiler.stopflags->load(std::memory_order_relaxed) & compiler.stopbits) != 0;
}

bool ReadDescriptionLine(simcompiler& compiler, kstring& line, uint32_t limit) {
  if (compiler.simfile) compiler.lineoffset = std::ftell(compiler.simfile);
  const bool read = ReadTextLine(compiler.simfile, line, limit);
  NameDiagnosticLine(compiler, read ? compiler.lineoffset : -1);
  return read;
}

bool IsHeaderLine(const kstring& line) {
  return line.length > 0 && line.data[0] == '$' && LineContains(line, "$$");
}

bool LineContains(const kstring& line, const char* text) {
  return kstring::Find(line, kstring(text)) != kstring::npos;
}

void SeekDescription(simcompiler& compiler, int64_t offset) {
  // What follows a seek (a section's end, a new pass) comes from no line yet.
  NameDiagnosticLine(compiler, -1);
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

namespace {

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

bool ScanInt(const kstring& word, int32_t& value) {
  // Read like "%d", but a number beyond the 32-bit range saturates instead of
  // being undefined.
  const char* text = word.data;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text) {
    WarnMisreadWord("a whole number", word, nullptr);
    return false;
  }
  if (parsed > INT32_MAX) value = INT32_MAX;
  else if (parsed < INT32_MIN) value = INT32_MIN;
  else value = static_cast<int32_t>(parsed);
  if (*end != '\0' || value != parsed) WarnMisreadWord("a whole number", word, Printed("%d", value).c_str());
  return true;
}

bool ScanFloat(const kstring& word, float& value) {
  float parsed = 0;
  int used = 0;
  if (std::sscanf(word.c_str(), "%g%n", &parsed, &used) != 1) {
    WarnMisreadWord("a number", word, nullptr);
    return false;
  }
  value = parsed;
  if (static_cast<uint32_t>(used) != word.length) WarnMisreadWord("a number", word, Printed("%g", value).c_str());
  return true;
}

bool ScanHex(const kstring& word, uint32_t& value) {
  unsigned parsed = 0;
  int used = 0;
  if (std::sscanf(word.c_str(), "%x%n", &parsed, &used) != 1) {
    WarnMisreadWord("a colour RRGGBB in hexadecimal", word, nullptr);
    return false;
  }
  value = parsed;
  if (static_cast<uint32_t>(used) != word.length)
    WarnMisreadWord("a colour RRGGBB in hexadecimal", word, Printed("%x", value).c_str());
  return true;
}

bool ScanVector(vect3r& value, const kstring& word) {
  const bool read = Vect3rFromText(value, word);
  // Three numbers between semicolons, each read whole; anything else was a
  // mistake that Vect3rFromText forgives (a missing number makes the zero vector).
  const std::vector<kstring> pieces = kstring::Split(word, kstring(";"), 0);
  bool whole = read && pieces.size() == 3;
  for (const kstring& piece : pieces) {
    float number = 0;
    int used = 0;
    if (whole && (std::sscanf(piece.c_str(), "%g%n", &number, &used) != 1 || static_cast<uint32_t>(used) != piece.length))
      whole = false;
  }
  if (!whole)
    WarnMisreadWord("a vector of three numbers x;y;z", word, read ? Vect3rToText(value).c_str() : nullptr);
  return read;
}

void CompileLogV(simcompiler& compiler, const char* format, va_list args) {
  if (!compiler.logfile) return;
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), compiler.logfile);
  const kstring named = FollowDiagnostic(compiler, text.data(), text.size());
  // Why the log could not be written, kept while errno still says it.
  if (compiler.logfailure == 0 && std::ferror(compiler.logfile)) compiler.logfailure = errno != 0 ? errno : EIO;
  CountDiagnostic(compiler.logcount, text, named);
}

void CompileLog(simcompiler& compiler, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CompileLogV(compiler, format, args);
  va_end(args);
}
