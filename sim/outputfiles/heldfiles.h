#pragma once
// Measurement files are held from the compilation on but emptied only once
// the run has everything it needs (its fields, its workers, its device):
// a run that does not start (a mistake in the description, too little
// memory, too many open files) leaves the results of the run before as
// they were.
#include <cstdio>

#include "kstring.h"
#include "outputdoor.h"

// Opens `name` for reading and writing without emptying it, creating it
// when it does not exist (`created` then true). Null on failure, errno set;
// a file of the run (an input, its log) is refused, errno kOverRunFile and
// `over` naming it. A name that is no regular file nor folder (a FIFO, a
// device) is opened write-only instead, its waits ended by the rules' stop
// (pipeoutput.h).
FILE* HoldOutputFile(const char* name, const outputrules& rules, bool& created, const runinput** over = nullptr);

// Empties a held file for the run that now starts. False when a regular
// file could not be emptied (its old content would stay under the new).
bool EmptyHeldFile(FILE* file);

// Closes a held file that the run never emptied: one that opening created
// is removed again, as long as it is still that same file and nothing was
// written to it.
void ReleaseHeldFile(FILE* file, const kstring& name, bool created);

// Opens `name` for writing from its start, as "w+" does for a regular file
// (or none yet); a FIFO or a device is opened as a held one is. Null on
// failure, errno set.
FILE* OpenOutputStream(const char* name, const outputstop& stop);
