/*
 * Helpers for console commands: stepping past a command's arguments, exact word comparison,
 * replies sent only when a console is present, decimal integer reading, and the two standard
 * refusals built with Format and sent through Reply.
 */
#include "commandwords.h"

#include <cstdlib>

#include "kioobject.h"  // kEndOfLine

namespace commandwords {

uint16_t Next(uint16_t index, uint16_t read) {
  // The end marker stays the end, so chained Next calls never wrap back.
  if (index == kEndOfLine) return kEndOfLine;
  // Summed in 32 bits so it cannot wrap: index 3 with 2 arguments gives 6, and any sum reaching
  // kEndOfLine becomes kEndOfLine.
  const uint32_t next = static_cast<uint32_t>(index) + 1 + read;
  return next >= kEndOfLine ? kEndOfLine : static_cast<uint16_t>(next);
}

bool Is(const kstring& word, const char* text) { return kstring::Equals(word, kstring(text)); }

void Reply(kprintsink* console, const kstring& text, uint8_t flags) {
  if (console) console->Print(text, flags);
}

void Reply(kprintsink* console, const char* text, uint8_t flags) { Reply(console, kstring(text), flags); }

bool ReadInteger(const kstring& word, int64_t& value) {
  const char* text = word.data;
  while (*text == ' ' || *text == '\t') ++text;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // No digits after the blanks means nothing was read; text after the digits is ignored, so
  // "12abc" reads as 12.
  if (end == text) return false;
  value = v;
  return true;
}

void ReplyMissing(kprintsink* out, const char* command, const char* argument) {
  kstring reply;
  reply.Format("Impossible to %s : %s argument is missing", 300, command, argument);
  Reply(out, reply);
}

void ReplyNotANumber(kprintsink* out, const char* command, const char* argument, const kstring& word) {
  kstring reply;
  reply.Format("Impossible to %s : '%s' is not a %s, nothing was changed", word.length + 300, command, word.data,
               argument);
  Reply(out, reply);
}

}  // namespace commandwords
