#pragma once
// The one way by which a run's one-piece outputs reach their files: the
// pictures of an image series, the material maps, saveBMP pictures and
// saveDUMP dumps. (Measurement streams are held by heldfiles.h, which
// keeps the same rules.) Whatever the kind of output, the door:
// - refuses a file that the run reads or writes otherwise (runinputs.h),
//   found by identity after any link, so neither a hard link nor a
//   symbolic link in an output's place can lead a write onto an input;
// - opens the name and looks at what it opened;
// - writes a regular file aside, under a hidden name in the same folder,
//   and renames it into place once whole: the name never stands for a cut
//   piece, whatever ends the program, and the other names of a hard-linked
//   file keep what they held; a symbolic link stays, and its target is
//   replaced;
// - writes a file that is not regular (a FIFO, a device) through the one
//   stop-aware writer of pipeoutput.h; a FIFO that no reader holds open
//   fails at once (ENXIO) rather than waiting for one;
// - answers why it failed, in words the end-of-run warning gives.
#include <cstdio>
#include <functional>
#include <string>

#include "kstring.h"
#include "pipeoutput.h"
#include "runinputs.h"

// What the door knows of the run an output belongs to.
struct outputrules {
  const runfiles* files = nullptr;  // never written over; none when null
  outputstop stop;                  // ends waits on a reader
};

// The cause an output refused over a run's file leaves (no errno value).
constexpr int kOverRunFile = -2;

struct outputresult {
  bool written = false;  // whole under its name, or whole into its FIFO or device
  bool sending = false;  // handed to a sender of its own (outputsends.h): its end is told later
  int error = 0;         // errno, kReaderStalled or kOverRunFile; 0 when none was set
  const runinput* over = nullptr;  // with kOverRunFile: the file it would have erased
  bool Done() const { return written || sending; }
};

// The file of the run (an input, its log, a lock file) that writing `name`
// would reach, through any link; null when none.
const runinput* RunFileOver(const outputrules& rules, const kstring& name);

// Writes the whole output `name`: `write` is handed the stream and answers
// whether every byte went out. With `inbackground`, an output that is not
// a regular file is first written into memory and then sent by a thread
// of its own, so that the caller (the window) never waits on a reader.
outputresult WriteWholeOutput(const kstring& name, const outputrules& rules,
                              const std::function<bool(FILE*)>& write, bool inbackground = false);

// Why an output failed, for a reply or the end-of-run warning: the text of
// its errno or cause, or which file of the run it would have erased.
std::string OutputFailureText(const outputresult& result);
