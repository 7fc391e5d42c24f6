#pragma once
// Diagnostics that name the description line they come from. While a
// section interprets a line, every "error"/"warning" text written to the
// compilation log is followed by
//     at line N: <the line as it stands in the file>
// so that a user with a long description finds the line meant. Lines are
// counted from 1 in the file as read, section headers included.
#include <cstddef>
#include <cstdint>

#include "kstring.h"

struct simcompiler;

// From now on diagnostics name the line starting at `offset` of the
// description file (-1: they name no line).
void NameDiagnosticLine(simcompiler& compiler, int64_t offset);

// What a text written to the log is: an error ("error ..."), a warning
// ("warning ..." or "Warning ..."), some after tabs when they belong to an
// echo, or neither.
enum class diagnostickind { none, error, warning };
diagnostickind DiagnosticKind(const char* text, size_t length);

// Called with every text written to the log: after a diagnostic, while a
// line is named, writes that line's number and text, and gives what it
// wrote (without its line end; empty when nothing).
kstring FollowDiagnostic(simcompiler& compiler, const char* text, size_t length);

// Number (from 1) and text (without its line end) of the line of the
// description file starting at `offset`; the file position is kept.
int64_t DescriptionLineNumber(simcompiler& compiler, int64_t offset);
kstring DescriptionLineText(simcompiler& compiler, int64_t offset);

// A value word that reads otherwise than it is written (a number followed by
// other characters, no number at all, a vector without its three numbers)
// makes the compilation in progress warn once per line: what was expected,
// what was found and, when something was read, what.
void WarnMisreadWord(const char* expected, const kstring& word, const char* readas);
