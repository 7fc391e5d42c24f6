#include "outputdoor.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "outputsends.h"
#include "wholeends.h"

namespace {

// The mode a new file gets from the process's umask (read, not set: setting
// it would race with other threads' files).
mode_t NewFileMode() {
  static const mode_t mode = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    return static_cast<mode_t>(0644);
  }();
  return mode;
}

// Where the output's bytes end up: a symbolic link in its place is followed.
std::string TargetOf(const char* name) {
  struct stat link {};
  char resolved[PATH_MAX];
  if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode) && realpath(name, resolved)) return resolved;
  return name;
}

// Hands `file` to `write`, then closes it: whether every byte went out;
// `cause` says why not (errno; 0 when `write` gave up without a failed call).
bool WriteAndClose(FILE* file, const std::function<bool(FILE*)>& write, int& cause) {
  errno = 0;
  bool written = write(file);
  cause = written ? 0 : errno;
  if (std::fclose(file) != 0) {
    if (written) cause = errno;
    written = false;
  }
  return written;
}

// A regular file (or none yet): written aside, then renamed into place.
outputresult WriteAside(const char* name, const std::function<bool(FILE*)>& write) {
  outputresult result;
  const std::string target = TargetOf(name);
  std::vector<char> folderbuffer(target.begin(), target.end()), basebuffer(target.begin(), target.end());
  folderbuffer.push_back('\0');
  basebuffer.push_back('\0');
  const std::string folder = dirname(folderbuffer.data());
  const std::string base = basename(basebuffer.data());
  // Its own name shows whose piece it is; a name too long for that takes a
  // plain one.
  std::string aside = folder + (base.size() + 8 <= NAME_MAX ? "/." + base : std::string("/.orvane")) + ".XXXXXX";
  const int fd = mkostemp(aside.data(), O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  const int slot = TrackAsideFile(aside.c_str());
  struct stat existing {};
  const mode_t mode = stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : NewFileMode();
  (void)fchmod(fd, mode);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    result.error = errno;
    close(fd);
  } else {
    int cause = 0;
    bool written = WriteAndClose(file, write, cause);
    if (written && rename(aside.c_str(), target.c_str()) != 0) {
      cause = errno;
      written = false;
    }
    result.written = written;
    result.error = cause;
  }
  if (!result.written) unlink(aside.c_str());
  UntrackAsideFile(slot);
  return result;
}

// A FIFO or a device, open as `fd`: through the stop-aware writer, here or
// by a sender of its own.
outputresult WriteUnseekable(int fd, const kstring& name, const outputstop& stop,
                             const std::function<bool(FILE*)>& write, bool inbackground) {
  outputresult result;
  if (inbackground) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&bytes, &size);
    int cause = ENOMEM;
    if (!memory || !WriteAndClose(memory, write, cause)) {
      std::free(bytes);
      close(fd);
      result.error = cause;
      return result;
    }
    SendInBackground(name, fd, bytes, size);
    result.sending = true;
    return result;
  }
  FILE* file = PipeStream(fd, stop);
  if (!file) {
    result.error = errno;
    return result;
  }
  result.written = WriteAndClose(file, write, result.error);
  return result;
}

}  // namespace

const runinput* RunFileOver(const outputrules& rules, const kstring& name) {
  if (!rules.files) return nullptr;
  const runinput* over = RunFileAt(rules.files->inputs, name);
  return over ? over : RunFileAt(rules.files->outputs, name);
}

outputresult WriteWholeOutput(const kstring& name, const outputrules& rules, const std::function<bool(FILE*)>& write,
                              bool inbackground) {
  outputresult result;
  if (name.length == 0) {
    result.error = ENOENT;
    return result;
  }
  if (const runinput* over = RunFileOver(rules, name)) {
    result.error = kOverRunFile;
    result.over = over;
    return result;
  }
  // Opened to look at it, without creating it or emptying it: a regular
  // file is then written aside; a FIFO that nobody reads answers ENXIO at
  // once. Write access is asked as the file's own: a file made read-only
  // is not replaced.
  const int fd = open(name.data, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno != ENOENT) {
    result.error = errno;
    return result;
  }
  struct stat opened {};
  if (fd >= 0 && fstat(fd, &opened) != 0) {
    result.error = errno;
    close(fd);
    return result;
  }
  if (fd >= 0 && !S_ISREG(opened.st_mode)) return WriteUnseekable(fd, name, rules.stop, write, inbackground);
  if (fd >= 0) close(fd);
  return WriteAside(name.data, write);
}

std::string OutputFailureText(const outputresult& result) {
  if (result.error == kOverRunFile && result.over) return "it is " + OverInputText(*result.over);
  return WriteFailureText(result.error);
}
