#include "wholerecords.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

void wholerecords::CheckWrites(FILE* file, int error) {
  if (failure != 0 || !file || !std::ferror(file)) return;
  failure = error != 0 ? error : EIO;
  // Cut at once: the file is whole from here on, even if the program
  // never reaches its close.
  CutBack(file);
}

void wholerecords::RecordEnded(FILE* file) {
  if (!file || std::ferror(file)) return;
  const off_t end = ftello(file);
  if (end < 0) return;  // no offsets (a pipe): nothing that could be cut back
  // On disk already: everything but what the stream still holds.
  const int64_t ondisk = static_cast<int64_t>(end) - static_cast<int64_t>(__fpending(file));
  ends.push_back(end);
  while (ends.size() > 1 && ends[1] <= ondisk) ends.pop_front();
}

int wholerecords::FlushOrCutBack(FILE* file) {
  if (!file) return failure;
  if (failure == 0) {
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    CheckWrites(file, flushed ? 0 : errno);
  }
  return failure;
}

void wholerecords::CutBack(FILE* file) {
  if (cut) return;
  cut = true;
  // What the stream still holds would go out at the close, after the cut.
  __fpurge(file);
  const int descriptor = fileno(file);
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return;
  // The last record end that reached the disk (the first kept one did).
  int64_t whole = ends.front();
  for (const int64_t end : ends)
    if (end <= status.st_size) whole = end;
  // A cut that fails leaves the file as it was; it is named either way.
  if (whole < status.st_size && ftruncate(descriptor, static_cast<off_t>(whole)) != 0) return;
}
