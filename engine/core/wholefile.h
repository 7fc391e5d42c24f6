#pragma once
// A file that is either written whole or not at all: field dumps and saved
// pictures.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

// Creates the file `name` ("wb") and hands it to `write`, which answers
// whether every byte went out. When the file cannot be written whole (a
// failed write, or a close that cannot flush), it is removed, so that no cut
// file is left to be read as a whole one; a name that is not a plain file (a
// device such as /dev/full, a pipe) is left as it was. False when the file
// could not be made or not written whole; errno then says why (ENOSPC,
// EFBIG...), or is 0 when `write` gave up without a failed system call.
template <typename writer>
bool WriteWholeFile(const char* name, writer write) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  struct stat status {};
  const bool plainfile = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  errno = 0;
  bool written = write(file);
  int cause = written ? 0 : errno;
  if (std::fclose(file) != 0) {
    if (cause == 0) cause = errno;
    written = false;
  }
  if (!written && plainfile) std::remove(name);
  if (!written) errno = cause;
  return written;
}
