#pragma once
// The locks a run holds on its outputs while it writes its files, so that
// a second run writing the same files (in the same folder, or a program
// started twice) refuses to start instead of writing into the first run's
// files. Each is an advisory lock (flock) on a lock file beside the files
// it guards: BASE.lock for the output base, PREFIX.series.lock for each
// image series (whose files are named from the series alone, not from the
// base). The kernel drops a lock when its holder ends, however it ends, so
// a run that was killed never leaves anything locked. The files are removed
// when the run ends; one left by a killed run locks nothing.
//
// A file in a lock's place that is no lock file (anything but empty or one
// line naming a base: a colour scale or a picture that bears the name) is
// locked as it is, and never written nor removed.
//
// A lock file that exists but cannot be opened for writing (another user's
// left by a killed run, a folder in its place) is opened for reading, which
// locks as well, and is left in place at the end. Where no lock can be had
// at all (a read-only folder, a symbolic link in the lock's place) the run
// must not start: Take says so, with the reason.
#include <sys/types.h>

#include <vector>

#include "kstring.h"

class outputlock {
public:
  enum class outcome {
    held,         // the files are this run's
    inuse,        // another run holds them
    unavailable,  // no lock can be had there (Failure() says why)
  };

  outputlock() = default;
  ~outputlock() { Release(); }
  outputlock(const outputlock&) = delete;
  outputlock& operator=(const outputlock&) = delete;

  // Takes the lock of `base` (releasing every lock held before).
  outcome Take(const kstring& base);
  // Takes, beside the base's, the lock of the image series whose files
  // start with `prefix`; the lock file names the base that holds it.
  outcome TakeSeries(const kstring& prefix);
  // Removes the lock files this run made and drops every lock; nothing
  // when none is held.
  void Release();

  // After a Take that answered unavailable: the errno that stopped it.
  int Failure() const { return failure; }
  // After a TakeSeries that answered inuse: the base of the run that holds
  // the series, as its lock file names it (empty when it names none).
  const kstring& Holder() const { return holder; }

  // The lock file of `base`: BASE.lock.
  static kstring FileOf(const kstring& base);
  // The lock file of the image series starting with `prefix`: PREFIX.series.lock.
  static kstring SeriesFileOf(const kstring& prefix);

private:
  struct heldfile {
    int descriptor;
    kstring path;
    bool ours;  // a lock file of ours (made by a run, not a user's file): removed at the end
    dev_t device;
    ino_t inode;
  };
  outcome TakeFile(const kstring& file, const kstring& content);

  std::vector<heldfile> held;
  kstring base;
  kstring holder;
  int failure = 0;
};
