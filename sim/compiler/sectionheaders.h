#pragma once
// Sections come in a fixed order, each opened by its header line. A header
// found where another section's was expected means that section is missing
// or out of place: its lines were read by the section before it, where they
// mean something else or nothing, and that is said.
#include <cstdint>

#include "simcompiler.h"

// Warns, naming the header line at `offset`, unless that line holds the word
// of the `expected` section ("materials", "limits", ...). `consequence` says
// what the compilation made of the lines around it.
void WarnUnexpectedHeader(simcompiler& compiler, int64_t offset, const char* expected, const char* consequence);
