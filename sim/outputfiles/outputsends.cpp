/*
 * Runs each background send on a detached thread and keeps, under one mutex, the count of sends
 * going on and the texts of those that failed. SendInBackground counts a send before its thread
 * starts, and Send lowers the count at its end and wakes any waiter. StopBackgroundSends sets the
 * shared stop bit, waits for the count to reach zero, then clears the bit and the clock.
 */
#include "outputsends.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <mutex>
#include <thread>

namespace {

std::mutex sendslock;
std::condition_variable sendended;
int sending = 0;
std::vector<kstring> failed;

// The stop of every send: the program's end.
std::atomic<uint8_t> sendsstop{0};
stopclock sendsclock;

void Send(kstring name, int fd, char* bytes, size_t size, outputstop stop) {
  const bool sent = SendToPipe(fd, bytes, size, stop);
  const int cause = sent ? 0 : errno;
  close(fd);
  std::free(bytes);
  std::lock_guard<std::mutex> hold(sendslock);
  if (!sent) failed.push_back(kstring::Concat(name, kstring::Concat(kstring(" : "), kstring(WriteFailureText(cause)))));
  --sending;
  sendended.notify_all();
}

}  // namespace

void SendInBackground(const kstring& name, int fd, char* bytes, size_t size) {
  // Not the run's stop: a dump asked for is sent after its run ended, until
  // the program ends (or a stop signal).
  outputstop own;
  own.flags = &sendsstop;
  own.bits = 1;
  own.clock = &sendsclock;
  {
    std::lock_guard<std::mutex> hold(sendslock);
    // Counted before the thread exists, so a StopBackgroundSends waiting for zero cannot miss a
    // send whose thread has not run yet.
    ++sending;
  }
  try {
    std::thread(Send, name, fd, bytes, size, own).detach();
  } catch (const std::system_error& refused) {
    std::lock_guard<std::mutex> hold(sendslock);
    --sending;
    close(fd);
    std::free(bytes);
    failed.push_back(kstring::Concat(name, kstring::Concat(kstring(" : "), kstring(std::strerror(refused.code().value())))));
  }
}

std::vector<kstring> TakeFailedSends() {
  std::lock_guard<std::mutex> hold(sendslock);
  std::vector<kstring> taken;
  // The swap leaves the list empty, so each failure is handed out once.
  taken.swap(failed);
  return taken;
}

int SendsInProgress() {
  std::lock_guard<std::mutex> hold(sendslock);
  return sending;
}

void StopBackgroundSends() {
  sendsstop.store(1);
  std::unique_lock<std::mutex> hold(sendslock);
  sendended.wait(hold, [] { return sending == 0; });
  // Cleared after the wait so that later sends are not stopped at once, with their give-up time
  // counted from the next stop.
  sendsstop.store(0);
  sendsclock.Reset();
}
