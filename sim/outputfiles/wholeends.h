#pragma once
// Where each open output file of a run ends on its last whole record on
// disk, kept where a signal handler can read it: an end forced by a signal
// (a stop asked for again later, Ctrl-\) cuts every such file back there
// before the program goes, so no reader ever meets a broken last line or a
// dump that is not a whole number of records.
//
// The writers mark each stretch of writing to such a file (filewrites): a
// forced end waits for the stretches in progress to finish, and a writer
// that starts one after the end was forced waits for the program to go, so
// that no write lands after the cut.
#include <cstdint>

// A tracked file: the slot through which its whole end is published.
// Negative when the file could not be tracked (never when memory allows).
int TrackWholeEnd(int descriptor);
// The file's whole records on disk end at `end` (bytes from its start).
void PublishWholeEnd(int slot, int64_t end);
// The file is no longer written (it is about to be closed): a forced end
// leaves it alone. Nothing for a negative slot.
void UntrackWholeEnd(int slot);

// Marks one stretch of writing to tracked files, from its construction to
// its end. Nests.
class filewrites {
public:
  filewrites();
  ~filewrites();
  filewrites(const filewrites&) = delete;
  filewrites& operator=(const filewrites&) = delete;
};

// A one-piece output (a picture, a dump, a map) is written aside, under a
// name of its own, and renamed into place once whole. The aside file is
// noted here while it is written, so that a forced end removes it: a piece
// cut short then never stands under any name. Answers a slot for
// UntrackAsideFile, negative when it could not be noted (a path too long,
// too many at once): the file is still written aside, and is only left
// behind if the program is forced to end meanwhile.
int TrackAsideFile(const char* path);
void UntrackAsideFile(int slot);

// For a signal handler only: waits (a few seconds at most) for the
// stretches of writing going on in other threads to end, stops any new
// one, cuts each tracked regular file back to its whole end and removes
// every aside file. Only async-signal-safe calls; never returns to the
// writers.
void CutTrackedFilesForEnd();
