#pragma once
// The files a compilation reads besides its description (a colour scale,
// geometry images) are noted as inputs of its run, so that no output of
// the run is written over one (outputdoor.h).
#include "kstring.h"

struct simcompiler;

// Before `path` is read as a `kind`: false, with an error naming the line
// that diagnostics name now, when it is a file the run writes itself (its
// compilation log, a lock file): the run would read its own output, and
// erase or remove that file when it ends.
bool MayReadAsInput(simcompiler& compiler, const kstring& path, const char* kind);

// Notes `path`, just read as a `kind`, as an input of the run, named by
// the line that diagnostics name now.
void NoteReadFile(simcompiler& compiler, const kstring& path, const char* kind);
