#pragma once
// A measurement file that is no regular file: a FIFO read by a live plotter,
// a device. The program opens it write-only, so it never holds the read end
// itself: a reader that quits makes the writes fail (EPIPE, named like a
// full disk) instead of filling a pipe nobody empties. The writes wait for
// room as long as the reader takes what comes, but not past a stop: once
// the run is asked to end, a reader that takes nothing for a while makes
// the write fail, so that the run ends with its other files whole.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

// What ends the waits of such an output: the run's stop request (`flags`
// holding one of `bits`; no flags, no request) or a stop signal. `waiting`
// (when set) tells the user, once, that the run waits for a FIFO's reader.
struct outputstop {
  const std::atomic<uint8_t>* flags = nullptr;
  uint8_t bits = 0;
  void (*waiting)(void* to, const char* name) = nullptr;
  void* waitingto = nullptr;
  bool Requested() const;
};

// How long a write waits past a stop for a reader that takes nothing.
constexpr std::chrono::seconds kStalledReaderLimit{2};

// The cause a write that gave up on such a reader leaves in errno: no
// errno value, told by WriteFailureText.
constexpr int kReaderStalled = -1;

// Why a write failed, for the warning that names the file: the system's
// text of an errno value, or the text of kReaderStalled.
const char* WriteFailureText(int error);

// How many writes and opens of such outputs wait for their reader now, in
// this process: a stop asked from the window answers without waiting for
// the run's end meanwhile.
int32_t OutputsWaitingForReader();

// Opens `name`, which is no regular file nor folder, for writing. A FIFO
// with no reader yet is waited for, as a plain open for writing would, but
// the wait ends on a stop (null, errno EINTR). The stream writes through
// the rules above; null on failure, errno set.
FILE* OpenPipeOutput(const char* name, const outputstop& stop);
