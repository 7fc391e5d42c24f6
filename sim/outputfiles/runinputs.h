#pragma once
// The files a run reads (its description, a colour scale, geometry images)
// and the files it writes besides its measurements (its compilation log,
// its lock files), kept so that no output of the run is ever opened over
// one of its inputs, however either is named: a measurement file, a
// picture or a material map named like a geometry image (or reaching it by
// a link) would otherwise erase it.
#include <cstdint>
#include <string>
#include <vector>

#include "kstring.h"

// One file, known by identity (device and inode), with the path it
// resolved to for outputs that do not exist yet.
struct runinput {
  kstring path;          // as the description named it
  const char* kind = "";  // "colour scale", "geometry image", "description file"...
  int64_t line = -1;      // the description line that named it; -1: none
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string resolved;  // the absolute path, links resolved
  bool ofrun = false;    // written by the run itself (its log, a lock file)
};

// The kind of the description file being compiled, an input of its run.
inline constexpr char kDescriptionKind[] = "description file";

// What a run reads and what it writes that is not a measurement.
struct runfiles {
  std::vector<runinput> inputs;
  std::vector<runinput> outputs;  // the log, the lock files: never read as an input
  void Clear() {
    inputs.clear();
    outputs.clear();
  }
};

// The file at `path` as it is now, as a `kind` named at `line` (-1: none).
// False when it cannot be looked at.
bool LookAtRunFile(const kstring& path, const char* kind, int64_t line, runinput& file);

// Notes `path`, just read as a `kind`, as an input of the run. Nothing
// when it cannot be looked at (then it was not read either).
void NoteRunInput(runfiles& files, const kstring& path, const char* kind, int64_t line);

// Notes `path`, which the run writes itself (its log, a lock file), so that
// nothing reads it as an input.
void NoteRunOutput(runfiles& files, const kstring& path, const char* kind);

// The file of `among` that writing (or reading) `path` would reach, however
// either path is spelled and through any link (same file, not same name);
// null when none.
const runinput* RunFileAt(const std::vector<runinput>& among, const kstring& path);

// Says which input an output would erase: `the geometry image "geo.bmp"
// read at line 9 : writing it would erase the geometry image`.
std::string OverInputText(const runinput& input);
