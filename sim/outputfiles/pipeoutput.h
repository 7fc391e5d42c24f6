#pragma once
// An output that is no regular file: a FIFO read by a live plotter, a
// device. Every such output, of whatever kind (a measurement stream, a
// picture, a dump), is written here. The program opens it write-only, so
// it never holds the read end itself: a reader that quits makes the writes
// fail (EPIPE, named like a full disk) instead of filling a pipe nobody
// empties. The writes wait for room as long as the reader takes what comes,
// but not past a stop: kStalledReaderLimit after a stop was first seen,
// every write still waiting gives up, however many files and writes wait,
// so that the run ends soon with its other files whole.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

// When the writes of one run (or of the window's saves) first saw their
// stop: the give-up time is counted once from there, for all of them.
struct stopclock {
  std::atomic<int64_t> noticed{0};  // steady-clock nanoseconds; 0: not yet
  void Reset() { noticed.store(0); }
};

// What ends the waits of such an output: the run's stop request (`flags`
// holding one of `bits`; no flags, no request) or a stop signal. `waiting`
// (when set) tells the user, once, that the run waits for a FIFO's reader.
// `clock` (when set) is shared by every output of the run.
struct outputstop {
  const std::atomic<uint8_t>* flags = nullptr;
  uint8_t bits = 0;
  void (*waiting)(void* to, const char* name) = nullptr;
  void* waitingto = nullptr;
  stopclock* clock = nullptr;
  bool Requested() const;
  // Past kStalledReaderLimit after the stop was first seen (by this or any
  // other write sharing its clock, or the stop signal's own time).
  bool PastGiveUp() const;
};

// How long writes wait for readers after a stop, in all.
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

// Writes all of `size` bytes to `fd` (opened without blocking) by the rules
// above. False with errno set when it could not (EPIPE, ENOSPC,
// kReaderStalled...).
bool SendToPipe(int fd, const char* data, size_t size, const outputstop& stop);

// A write-only stream over `fd` (opened without blocking, no regular file)
// by the rules above; it closes `fd`. Null on failure (fd closed), errno set.
// With `byrecord`, what is written is held until SendPipeRecord (or the
// close) sends it whole: a record goes to its reader at its end, never in
// part, so that a reader that follows two FIFOs in step never waits for a
// record that is half sent while the run waits on the other FIFO.
FILE* PipeStream(int fd, const outputstop& stop, bool byrecord = false);

// For a stream opened with `byrecord`: its record has ended and is sent now.
// True when it went out, or `file` is no such stream; false with errno set.
bool SendPipeRecord(FILE* file);

// Opens `name`, which is no regular file nor folder, for writing. A FIFO
// with no reader yet is waited for, as a plain open for writing would, but
// the wait ends on a stop (null, errno EINTR). The stream writes through
// the rules above; null on failure, errno set.
FILE* OpenPipeOutput(const char* name, const outputstop& stop, bool byrecord = false);
