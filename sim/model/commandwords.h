// Reading the words of a console command and answering it: shared by the
// model's commands and those the GPU builds add, so that a missing or
// unreadable argument is answered the same way everywhere.
#pragma once

#include <cstdint>

#include "kprintsink.h"
#include "kstring.h"

namespace commandwords {

// The index of the word after a command and the `read` arguments it took.
uint16_t Next(uint16_t index, uint16_t read);

// The word is exactly this text, case included.
bool Is(const kstring& word, const char* text);

void Reply(kprintsink* console, const kstring& text, uint8_t flags = kprintflags::Info);
void Reply(kprintsink* console, const char* text, uint8_t flags = kprintflags::Info);

// A decimal integer word ("%d" as the whole word's start); false when it
// does not read as a number. A number beyond the 64-bit range reads as the
// nearest 64-bit value.
bool ReadInteger(const kstring& word, int64_t& value);

// A command that needs an argument was given none.
void ReplyMissing(kprintsink* out, const char* command, const char* argument);

// A command whose number is a word that reads as none: nothing changes.
void ReplyNotANumber(kprintsink* out, const char* command, const char* argument, const kstring& word);

}  // namespace commandwords
