#pragma once
// How a program of this system meets the signals that would otherwise cut
// its files: a file-size limit, and the requests to end (Ctrl-C, kill, a
// closed terminal or dropped remote session, `timeout`, a soft CPU-time
// limit, Ctrl-\).

#include <cstdint>

// A write past the file-size limit (ulimit -f) fails with EFBIG, as a write
// to a full disk fails, and is counted and named by whoever wrote; by
// default the kernel would end the program in the middle of that write.
// Likewise a write to a FIFO whose reader has gone fails with EPIPE, where
// SIGPIPE would end the program.
void IgnoreFileSizeSignal();

// SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGUSR1 and SIGUSR2 only note the
// signal (CaughtStopSignal): the program then stops its run between two
// steps, closes its files and ends by that signal (EndBySignal).
//
// Such signals often come in bursts: a closed terminal sends SIGHUP twice
// (the kernel to the foreground job, then the shell to its jobs), `timeout`
// signals its command and then the command's whole group, the kernel
// repeats SIGXCPU every second of processor time. A burst is one request.
// The same request made again later (Ctrl-C typed again while the run is
// still stopping), or a SIGQUIT at any time, ends the program at once, by
// that signal, with every file of the run cut back to its last whole record
// (wholeends.h). A signal that was ignored when the program started (nohup,
// a script's background job) stays ignored.
void CatchStopSignals();

// The signal noted by CatchStopSignals, 0 while none came.
int CaughtStopSignal();

// When that signal came, in steady-clock (CLOCK_MONOTONIC) nanoseconds; 0
// while none came.
int64_t StopSignalTime();

// Ends the program by `signal`, so that the shell that started it sees an
// interrupted program (status 128 + signal), not a failed one. Standard
// output is flushed first.
[[noreturn]] void EndBySignal(int signal);
