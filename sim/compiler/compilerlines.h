#pragma once
// Line, word and log rules shared by the section readers of the description compiler.
#include <cstdarg>
#include <cstdint>

#include "kstring.h"
#include "vect3r.h"
#include "simcompiler.h"

constexpr uint32_t DESCRIPTION_LINE_LIMIT = 2000;  // a line keeps at most 1999 characters
constexpr uint32_t SHORT_LINE_LIMIT = 500;         // pole lines and colour-scale lines

// Reads the next line of the description file into `line`, after storing its
// starting offset in lineoffset. A carriage return ending the line is removed.
// False (and an empty line) at the end of the file, and from the first line
// of `limit` characters or more on (an error naming the file and the line is
// logged, and `failure` and `readfailed` set), or once a stop is asked.
bool ReadDescriptionLine(simcompiler& compiler, kstring& line,
                         uint32_t limit = DESCRIPTION_LINE_LIMIT);

// Reads one line of any file the same way (end of line CR removed); false at
// its end. A line of another file longer than the limit is read in pieces;
// the description being compiled keeps the bound above.
bool ReadTextLine(FILE* file, kstring& line, uint32_t limit);

// A table of the compilation could not be allocated: logs "error : not
// enough memory for <what>" and records it (failure, memoryfailed), so that
// the run's status names memory too.
void CompileOutOfMemory(simcompiler& compiler, const char* what);

// Whether the compilation in progress is asked to be given up (a stop of its run).
bool CompileStopAsked(const simcompiler& compiler);

// A header line begins with '$' in the first column and holds "$$" anywhere.
bool IsHeaderLine(const kstring& line);

// True when `text` occurs anywhere in `line`.
bool LineContains(const kstring& line, const char* text);

// Puts the description file back at the start of the line read last.
void SeekToLineStart(simcompiler& compiler);
void SeekDescription(simcompiler& compiler, int64_t offset);

// Splits a line into words (quotes group words); FreeWords empties them.
void SplitWords(simcompiler& compiler, const kstring& line);
void FreeWords(simcompiler& compiler);

// True when the current line's first word is exactly `keyword`.
bool KeywordIs(const simcompiler& compiler, const char* keyword);

// Words as numbers: a word that does not scan leaves the target unchanged and answers false.
// A word read otherwise than written (trailing characters, no number, out of
// range) warns in the compilation in progress (WarnMisreadWord).
bool ScanInt(const kstring& word, int32_t& value);
bool ScanFloat(const kstring& word, float& value);
bool ScanHex(const kstring& word, uint32_t& value);
// A vector word x;y;z read as Vect3rFromText reads it (same answer and value), with the
// same warning when the word is not three numbers.
bool ScanVector(vect3r& value, const kstring& word);

// Writes printf-style text to the compilation log (nothing when it is closed);
// a diagnostic is followed by the line it comes from (diagnosticlines.h).
void CompileLog(simcompiler& compiler, const char* format, ...) __attribute__((format(printf, 2, 3)));
void CompileLogV(simcompiler& compiler, const char* format, va_list args);
