#include "pipeoutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <thread>

#include "steadyclock.h"
#include "stopsignals.h"

namespace {

// How often a wait looks for room, a reader or a stop.
constexpr int kPollMs = 50;

struct pipeoutput {
  int fd;
  outputstop stop;
  bool byrecord = false;  // held until its record ends (SendPipeRecord)
  std::string pending;    // the record written so far
  int failure = 0;        // the first failure; no more is written then
};

// The streams that send by record, found by their FILE.
std::mutex recordstreamslock;
std::unordered_map<FILE*, pipeoutput*> recordstreams;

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

constexpr int64_t kGiveUpNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(kStalledReaderLimit).count();

// Cookie write: all of `size` or a failure (a cookie stream takes a short
// write as one).
ssize_t WritePipe(void* cookie, const char* data, size_t size) {
  pipeoutput& out = *static_cast<pipeoutput*>(cookie);
  if (out.failure != 0) {
    errno = out.failure;
    return 0;
  }
  if (out.byrecord) {
    out.pending.append(data, size);
    return static_cast<ssize_t>(size);
  }
  if (SendToPipe(out.fd, data, size, out.stop)) return static_cast<ssize_t>(size);
  out.failure = errno;
  return 0;
}

// Sends what the record stream holds; false (errno set) when it could not.
bool SendPending(pipeoutput& out) {
  if (out.failure != 0) {
    errno = out.failure;
    return false;
  }
  const bool sent = SendToPipe(out.fd, out.pending.data(), out.pending.size(), out.stop);
  out.pending.clear();
  if (!sent) out.failure = errno;
  return sent;
}

int ClosePipe(void* cookie) {
  auto* out = static_cast<pipeoutput*>(cookie);
  if (out->byrecord) {
    std::lock_guard<std::mutex> hold(recordstreamslock);
    for (auto entry = recordstreams.begin(); entry != recordstreams.end(); ++entry)
      if (entry->second == out) {
        recordstreams.erase(entry);
        break;
      }
  }
  int closed = 0;
  if (out->byrecord && !out->pending.empty() && !SendPending(*out)) closed = -1;
  const int cause = errno;
  if (close(out->fd) != 0) closed = -1;
  else if (closed != 0) errno = cause;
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

bool outputstop::PastGiveUp() const {
  if (!Requested()) return false;
  const int64_t now = SteadyNanoseconds();
  // A stop signal carries its own time; a stop request is timed by the
  // first write that sees it.
  int64_t since = StopSignalTime();
  if (since == 0) {
    // Outputs without a run's clock (none is made so) share one.
    static stopclock unshared;
    stopclock& shared = clock != nullptr ? *clock : unshared;
    int64_t expected = 0;
    if (shared.noticed.compare_exchange_strong(expected, now)) return false;
    since = expected;
  }
  return now - since >= kGiveUpNanoseconds;
}

bool SendToPipe(int fd, const char* data, size_t size, const outputstop& stop) {
  readerwait wait;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;  // EPIPE, ENOSPC...
    if (stop.PastGiveUp()) {
      errno = kReaderStalled;
      return false;
    }
    wait.Count();
    pollfd room{fd, POLLOUT, 0};
    poll(&room, 1, kPollMs);
  }
  return true;
}

FILE* PipeStream(int fd, const outputstop& stop, bool byrecord) {
  auto* out = new pipeoutput{fd, stop, byrecord, std::string(), 0};
  FILE* file = fopencookie(out, "w", cookie_io_functions_t{nullptr, WritePipe, nullptr, ClosePipe});
  if (!file) {
    const int cause = errno;
    ClosePipe(out);
    errno = cause;
    return nullptr;
  }
  if (byrecord) {
    std::lock_guard<std::mutex> hold(recordstreamslock);
    recordstreams[file] = out;
  }
  return file;
}

bool SendPipeRecord(FILE* file) {
  pipeoutput* out = nullptr;
  {
    std::lock_guard<std::mutex> hold(recordstreamslock);
    const auto found = recordstreams.find(file);
    if (found == recordstreams.end()) return true;
    out = found->second;
  }
  if (std::fflush(file) != 0) return false;
  return SendPending(*out);
}

int32_t OutputsWaitingForReader() { return waitingforreader.load(); }

const char* WriteFailureText(int error) {
  // What opening a FIFO without waiting answers when nobody reads it.
  if (error == ENXIO) return "no reader has the FIFO open";
  if (error != kReaderStalled) return std::strerror(error);
  static const std::string stalled =
      "the reader had not taken it all " + std::to_string(kStalledReaderLimit.count()) + " s after the stop";
  return stalled.c_str();
}

FILE* OpenPipeOutput(const char* name, const outputstop& stop, bool byrecord) {
  struct stat named {};
  const bool fifo = stat(name, &named) == 0 && S_ISFIFO(named.st_mode);
  const int fd = OpenWriteOnly(name, fifo, stop);
  if (fd < 0) return nullptr;
  return PipeStream(fd, stop, byrecord);
}
