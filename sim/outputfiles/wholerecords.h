#pragma once
// Where a measurement file's whole records end, so that a file whose write
// failed (a full disk, a file-size limit) can be cut back to its last whole
// record or line: a reader then never meets a broken last line or a dump
// that is not a whole number of records.
//
// The stream buffers its writes, so when a write fails the file on disk may
// end anywhere in the last few records handed to it. The offsets of those
// records' ends are kept: the last one known to be on disk, and every later
// one (at most a buffer's worth).
//
// So that a file on disk ends on a whole record at (nearly) every moment,
// the stream goes to disk at record ends: a record end that leaves the
// buffer too little room for another record like the largest so far
// flushes it. The last whole end on disk is published (wholeends.h) for an
// end forced by a signal, which cuts the file back there.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>

class wholerecords {
public:
  wholerecords() = default;
  ~wholerecords() { Untrack(); }
  wholerecords(const wholerecords&) = delete;
  wholerecords& operator=(const wholerecords&) = delete;

  // The run writes `file` from its start: its whole end is published from
  // now on. Untrack before the file is closed (its descriptor may be
  // reused at once).
  void Track(FILE* file);
  void Untrack();

  // Every write of a record (or of one side of it) is followed by this:
  // `error` is errno as the writes left it. The first failure of the file
  // is kept with its cause (EIO when the writes left none).
  void CheckWrites(FILE* file, int error);
  // A whole record (or line) has been handed to the stream.
  void RecordEnded(FILE* file);
  // Flushes the stream; when a write failed (now or before), cuts the file
  // back to its last whole record on disk and drops what the stream still
  // holds, so that closing it writes nothing more. Answers the cause of
  // the failure, 0 when every write went out.
  int FlushOrCutBack(FILE* file);

  // The cause of the first failed write, 0 while none failed.
  int Failure() const { return failure; }

private:
  void CutBack(FILE* file);
  void Publish();

  std::deque<int64_t> ends{0};  // the empty file is whole
  int64_t largest = 0;          // the largest record so far, in bytes
  int failure = 0;
  bool cut = false;
  int slot = -1;                // wholeends.h; negative while untracked
};
