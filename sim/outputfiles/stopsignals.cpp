#include "stopsignals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>

#include "wholeends.h"

namespace {

volatile std::sig_atomic_t stopsignal = 0;
timespec firststop{};  // when the stop was asked
// The same, for other threads: lock-free, so the handler may store it.
std::atomic<int64_t> firststopnanoseconds{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// Signals closer than this to the first belong to its burst.
constexpr int64_t kBurstNanoseconds = 2'000'000'000;

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Ends the program by `signal` at its default action, as if never caught:
// only async-signal-safe calls, so a handler may end by it. The signal is
// raised before it is unblocked: inside its own handler it is blocked, and
// stays pending until the unblock delivers it.
[[noreturn]] void EndAtDefault(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);
}

// Ends the program by `signal` from its handler.
[[noreturn]] void EndAtOnce(int signal) {
  CutTrackedFilesForEnd();
  static const char text[] =
      "Orvane: ended at once by a signal; every file of the run was cut back to its last whole record\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  EndAtDefault(signal);
}

void OnStopSignal(int signal) {
  const int saved = errno;
  if (signal == SIGQUIT) EndAtOnce(signal);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (stopsignal == 0) {
    firststop = now;
    firststopnanoseconds.store(Nanoseconds(now) != 0 ? Nanoseconds(now) : 1);
    stopsignal = signal;
  } else if (signal != SIGXCPU && Nanoseconds(now) - Nanoseconds(firststop) > kBurstNanoseconds) {
    EndAtOnce(signal);
  }
  errno = saved;
}

}  // namespace

void IgnoreFileSizeSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
  // A pipe whose reader has gone fails its writes with EPIPE, named like a full disk.
  std::signal(SIGPIPE, SIG_IGN);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // SA_RESTART: no write of a file or a status text is cut short by the
  // signal. The handler stays: a burst's later signals must not take the
  // default end in the middle of a write.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  const auto stopsignals = {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGUSR1, SIGUSR2, SIGQUIT};
  // One handler at a time: the first signal's time is set before a second
  // one reads it.
  for (int signal : stopsignals) sigaddset(&action.sa_mask, signal);
  for (int signal : stopsignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int CaughtStopSignal() { return stopsignal; }

int64_t StopSignalTime() { return firststopnanoseconds.load(); }

void EndBySignal(int signal) {
  std::fflush(stdout);
  EndAtDefault(signal);
}
