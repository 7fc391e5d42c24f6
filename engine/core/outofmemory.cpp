#include "outofmemory.h"

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

std::atomic<int> errorlog{-1};
std::atomic<bool> ending{false};
std::terminate_handler defaultend = nullptr;
std::atomic<void (*)()> beforeend{nullptr};

constexpr char kEndText[] =
    "Orvane: not enough memory: an allocation failed that nothing could answer, and the program ended "
    "(status 32); the files of a run going were cut back to their last whole record\n";

void WriteAll(int descriptor, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(descriptor, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Whether std::terminate was called for an exception that reports a
// failed allocation. Rethrowing the exception being ended allocates
// nothing; without one, there is nothing to rethrow.
bool EndingForMemory() {
  if (abi::__cxa_current_exception_type() == nullptr) return false;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Memory is gone and other threads may hold the locks of the allocator
// and of stdio: only calls that take neither.
[[noreturn]] void EndForMemory() {
  // One end: a thread that fails meanwhile waits for the program to go.
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  if (void (*cut)() = beforeend.load()) cut();
  WriteAll(STDERR_FILENO, kEndText, sizeof kEndText - 1);
  const int log = errorlog.load();
  if (log >= 0) WriteAll(log, kEndText, sizeof kEndText - 1);
  _exit(kOutOfMemoryStatus);
}

[[noreturn]] void OnTerminate() {
  if (EndingForMemory()) EndForMemory();
  if (defaultend) defaultend();
  std::abort();
}

}  // namespace

void EndUncaughtOutOfMemoryByStatus(void (*cutfiles)()) {
  beforeend.store(cutfiles);
  const std::terminate_handler previous = std::set_terminate(OnTerminate);
  if (previous != OnTerminate) defaultend = previous;
}

void NameOutOfMemoryIn(int descriptor) { errorlog.store(descriptor); }
