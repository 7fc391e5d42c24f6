#include "pipeoutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "stopsignals.h"

namespace {

// How often a wait looks for room, a reader or a stop.
constexpr int kPollMs = 50;

struct pipeoutput {
  int fd;
  outputstop stop;
};

std::atomic<int32_t> waitingforreader{0};

// Counts a wait for a reader from its first pause to its end.
class readerwait {
public:
  readerwait() = default;
  readerwait(const readerwait&) = delete;
  readerwait& operator=(const readerwait&) = delete;
  ~readerwait() {
    if (counted) waitingforreader.fetch_sub(1);
  }
  // Before each pause of the wait.
  void Count() {
    if (!counted) waitingforreader.fetch_add(1);
    counted = true;
  }

private:
  bool counted = false;
};

// Writes all of `size` or fails (a cookie stream takes a short write as a
// failure): waits for room while the reader takes what comes, and past a
// stop for kStalledReaderLimit of nothing taken at most.
ssize_t WritePipe(void* cookie, const char* data, size_t size) {
  const pipeoutput& out = *static_cast<pipeoutput*>(cookie);
  using clock = std::chrono::steady_clock;
  clock::time_point stalledsince{};  // since when nothing was taken past a stop
  readerwait wait;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(out.fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      stalledsince = {};
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return static_cast<ssize_t>(done);  // EPIPE...
    if (out.stop.Requested()) {
      const clock::time_point now = clock::now();
      if (stalledsince == clock::time_point{}) {
        stalledsince = now;
      } else if (now - stalledsince >= kStalledReaderLimit) {
        errno = kReaderStalled;
        return static_cast<ssize_t>(done);
      }
    } else {
      stalledsince = {};
    }
    wait.Count();
    pollfd room{out.fd, POLLOUT, 0};
    poll(&room, 1, kPollMs);
  }
  return static_cast<ssize_t>(size);
}

int ClosePipe(void* cookie) {
  auto* out = static_cast<pipeoutput*>(cookie);
  const int closed = close(out->fd);
  delete out;
  return closed;
}

// Write-only, so that the program is never a reader of its own FIFO;
// without blocking, so that a FIFO with no reader (ENXIO) can be waited
// for while a stop is looked for.
int OpenWriteOnly(const char* name, bool fifo, const outputstop& stop) {
  readerwait wait;
  for (bool told = false;; told = true) {
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 || errno != ENXIO || !fifo) return fd;
    if (stop.Requested()) {
      errno = EINTR;
      return -1;
    }
    if (!told && stop.waiting) stop.waiting(stop.waitingto, name);
    wait.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace

bool outputstop::Requested() const {
  return (flags != nullptr && (flags->load(std::memory_order_relaxed) & bits) != 0) || CaughtStopSignal() != 0;
}

int32_t OutputsWaitingForReader() { return waitingforreader.load(); }

const char* WriteFailureText(int error) {
  // What opening a FIFO without waiting answers when nobody reads it.
  if (error == ENXIO) return "no reader has the FIFO open";
  if (error != kReaderStalled) return std::strerror(error);
  static const std::string stalled =
      "the reader took nothing for " + std::to_string(kStalledReaderLimit.count()) + " s after the run was stopped";
  return stalled.c_str();
}

FILE* OpenPipeOutput(const char* name, const outputstop& stop) {
  struct stat named {};
  const bool fifo = stat(name, &named) == 0 && S_ISFIFO(named.st_mode);
  const int fd = OpenWriteOnly(name, fifo, stop);
  if (fd < 0) return nullptr;
  auto* out = new pipeoutput{fd, stop};
  FILE* file = fopencookie(out, "w", cookie_io_functions_t{nullptr, WritePipe, nullptr, ClosePipe});
  if (!file) {
    const int cause = errno;
    ClosePipe(out);
    errno = cause;
  }
  return file;
}
