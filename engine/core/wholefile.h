#pragma once
// A file that is either written whole or not at all: field dumps and saved
// pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Creates the file `name` ("wb") and hands it to `write`, which answers
// whether every byte went out. When the file cannot be written whole (a
// failed write, or a close that cannot flush), it is removed, so that no cut
// file is left to be read as a whole one; a name that is not a plain file (a
// device such as /dev/full, a pipe) is left as it was. False when the file
// could not be made or not written whole; errno then says why (ENOSPC,
// EFBIG...), or is 0 when `write` gave up without a failed system call.
// A FIFO that no reader holds open fails at once (ENXIO) rather than
// waiting for one: the thread that writes a dump or a picture is the run's
// or the window's, and neither may wait for a reader that may never come.
template <typename writer>
bool WriteWholeFile(const char* name, writer write) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Once open, a reader's pipe takes the file at its own pace.
  const int flags = fcntl(fd, F_GETFL);
  FILE* file = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "wb");
  if (!file) {
    const int cause = errno;
    close(fd);
    errno = cause;
    return false;
  }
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
