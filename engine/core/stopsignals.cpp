#include "stopsignals.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t stopsignal = 0;

void OnStopSignal(int signal) { stopsignal = signal; }

}  // namespace

void IgnoreFileSizeSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
  // A pipe whose reader has gone fails its writes with EPIPE, named like a full disk.
  std::signal(SIGPIPE, SIG_IGN);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // SA_RESETHAND: the next signal gets its default end. SA_RESTART: no
  // write of a file or a status text is cut short by the signal.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int CaughtStopSignal() { return stopsignal; }

void EndBySignal(int signal) {
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}
