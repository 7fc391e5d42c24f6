#pragma once
// Outputs sent by threads of their own: a saveBMP or saveDUMP typed while
// its file is a FIFO (or a device). The window never waits on a reader:
// the bytes are made at once, and a sender hands them to the reader as it
// takes them, by the rules of pipeoutput.h. A sender ends when all is
// taken, when the reader quits, or kStalledReaderLimit after a stop (a
// stop signal, or StopBackgroundSends when the program ends).
#include <cstddef>
#include <vector>

#include "kstring.h"
#include "pipeoutput.h"

// Sends `size` bytes of `bytes` (malloc'd; the sender frees them) to `fd`
// (opened without blocking; the sender closes it), named `name`.
void SendInBackground(const kstring& name, int fd, char* bytes, size_t size);

// The sends that failed since the last call, as "NAME : reason", oldest
// first.
std::vector<kstring> TakeFailedSends();

// Sends going on now.
int SendsInProgress();

// Asks every send to give up kStalledReaderLimit from now unless its
// reader takes the rest, and waits until all have ended.
void StopBackgroundSends();
