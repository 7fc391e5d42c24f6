#pragma once
// The files a compilation reads besides its description (a colour scale,
// geometry images), kept so that no output of the same run is opened over
// one of them: a measurement file named like the colour scale would
// otherwise be emptied and filled with the measurement's lines.
#include <cstdint>
#include <string>

#include "kstring.h"

struct simcompiler;

// One file read, known by identity (device and inode), with the path it
// resolved to for outputs that do not exist yet.
struct runinput {
  kstring path;             // as the description named it
  const char* kind = "";    // "colour scale", "geometry image"
  int64_t lineoffset = -1;  // the description line that named it; -1: none
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string resolved;     // the absolute path, links resolved
};

// Notes `path`, just read as a `kind`, as an input of the compilation in
// progress, named by the line diagnostics name now. Nothing when it cannot
// be looked at (then it was not read either).
void NoteRunInput(simcompiler& compiler, const kstring& path, const char* kind);

// The input that writing `output` would overwrite, however either path is
// spelled (same file, not same name); null when none.
const runinput* RunInputAt(const simcompiler& compiler, const kstring& output);
