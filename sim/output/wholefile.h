#pragma once
// A file that is either written whole or not at all: the dumps of saveDUMP.
#include <cstdio>

// Creates the file `name` ("wb") and hands it to `write`, which answers
// whether every byte went out. When the file cannot be written whole (a
// failed write, or a close that cannot flush), it is removed, so that no cut
// file is left to be read as a whole one. False when the file could not be
// made or was removed.
template <typename writer>
bool WriteWholeFile(const char* name, writer write) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  bool written = write(file);
  if (std::fclose(file) != 0) written = false;
  if (!written) std::remove(name);
  return written;
}
