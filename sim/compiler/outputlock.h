#pragma once
// The lock a run holds on its output base while it writes its files, so
// that a second run with the same base (in the same folder, or a program
// started twice) refuses to start instead of writing into the first run's
// files. It is an advisory lock (flock) on the file BASE.lock beside the
// outputs: the kernel drops it when the holder ends, however it ends, so a
// run that was killed never leaves a base locked. The file is removed when
// the run ends; one left by a killed run locks nothing.
#include "kstring.h"

class outputlock {
public:
  enum class outcome {
    held,         // the base is this run's
    inuse,        // another run holds it
    unavailable,  // no lock file can be made there (a read-only folder): the run goes on without
  };

  outputlock() = default;
  ~outputlock() { Release(); }
  outputlock(const outputlock&) = delete;
  outputlock& operator=(const outputlock&) = delete;

  // Takes the lock of `base` (releasing one held before).
  outcome Take(const kstring& base);
  // Removes the lock file and drops the lock; nothing when none is held.
  void Release();

  // The lock file of `base`: BASE.lock.
  static kstring FileOf(const kstring& base);

private:
  int descriptor = -1;
  kstring path;
};
