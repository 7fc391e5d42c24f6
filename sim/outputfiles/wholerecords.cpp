#include "wholerecords.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pipeoutput.h"
#include "wholeends.h"

void wholerecords::Track(FILE* file) {
  Untrack();
  if (!file) return;
  const off_t start = ftello(file);
  ends.assign(1, start > 0 ? static_cast<int64_t>(start) : 0);
  largest = 0;
  slot = TrackWholeEnd(fileno(file));
  Publish();
}

void wholerecords::Untrack() {
  UntrackWholeEnd(slot);
  slot = -1;
}

void wholerecords::Publish() { PublishWholeEnd(slot, ends.front()); }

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
  if (end < 0) {
    // A pipe: nothing that could be cut back, but each record goes to its
    // reader whole, at its end (pipeoutput.h).
    errno = 0;
    if (!SendPipeRecord(file) && failure == 0) failure = errno != 0 ? errno : EIO;
    return;
  }
  largest = std::max<int64_t>(largest, static_cast<int64_t>(end) - ends.back());
  // Too little room for another record like the largest (text records
  // grow as the fields do): to disk now, so that the stream never splits
  // a record between two writes of its buffer.
  if (static_cast<int64_t>(__fbufsize(file) - __fpending(file)) < 2 * largest) {
    errno = 0;
    if (std::fflush(file) != 0) {
      CheckWrites(file, errno);
      return;
    }
  }
  // On disk already: everything but what the stream still holds.
  const int64_t ondisk = static_cast<int64_t>(end) - static_cast<int64_t>(__fpending(file));
  ends.push_back(end);
  while (ends.size() > 1 && ends[1] <= ondisk) ends.pop_front();
  Publish();
}

int wholerecords::FlushOrCutBack(FILE* file) {
  if (!file) return failure;
  if (failure == 0) {
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    CheckWrites(file, flushed ? 0 : errno);
    if (flushed) {
      const int64_t last = ends.back();  // not a reference into the deque assign empties
      ends.assign(1, last);
      Publish();
    }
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
  ends.assign(1, whole);
  Publish();
  // A cut that fails leaves the file as it was; it is named either way.
  if (whole < status.st_size && ftruncate(descriptor, static_cast<off_t>(whole)) != 0) return;
}
