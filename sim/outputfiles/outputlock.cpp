#include "outputlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The file at `path` is still the one open as `descriptor`: a holder that
// ended may have removed it between our open and our lock.
bool StillNamed(int descriptor, const char* path) {
  struct stat open {}, named {};
  return fstat(descriptor, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// A lock file that is there but not ours to write (another user's, a folder
// in its place) is read instead: a lock taken on it excludes as well.
bool CannotWriteButMayRead(int cause) { return cause == EACCES || cause == EISDIR || cause == EROFS; }

// The base named in a series' lock file: its first line.
kstring ReadHolder(int descriptor) {
  char text[1024];
  const ssize_t count = pread(descriptor, text, sizeof text - 1, 0);
  if (count <= 0) return kstring();
  std::string line(text, static_cast<size_t>(count));
  line = line.substr(0, line.find_first_of(std::string("\n\0", 2)));
  return kstring(line.c_str());
}

// A lock file is empty (a base's) or one line naming a base (a series'):
// anything else in its place is a user's file that happens to bear the
// name, which is locked as it is but never written nor removed.
bool LooksLikeLock(int descriptor, off_t size) {
  if (size == 0) return true;
  char text[1024];
  if (size > static_cast<off_t>(sizeof text)) return false;
  const ssize_t count = pread(descriptor, text, sizeof text, 0);
  if (count != size) return false;
  const std::string content(text, static_cast<size_t>(count));
  return content.find('\0') == std::string::npos && content.find('\n') == content.size() - 1;
}

// The lock file says which base holds it, for the run that is refused.
void NameHolder(int descriptor, const kstring& content) {
  if (ftruncate(descriptor, 0) != 0) return;
  const std::string line = std::string(content.data, content.length) + "\n";
  (void)!pwrite(descriptor, line.data(), line.size(), 0);
}

}  // namespace

kstring outputlock::FileOf(const kstring& base) { return kstring::Concat(base, kstring(".lock")); }

kstring outputlock::SeriesFileOf(const kstring& prefix) { return kstring::Concat(prefix, kstring(".series.lock")); }

outputlock::outcome outputlock::Take(const kstring& base) {
  Release();
  this->base = base;
  return TakeFile(FileOf(base), kstring());
}

outputlock::outcome outputlock::TakeSeries(const kstring& prefix) { return TakeFile(SeriesFileOf(prefix), base); }

outputlock::outcome outputlock::TakeFile(const kstring& file, const kstring& content) {
  failure = 0;
  holder = kstring();
  // A few rounds at most: each one lost means a holder removed the file
  // just now, which happens once per run that ends.
  for (int round = 0; round < 100; ++round) {
    bool ours = true;
    struct stat before {};
    const bool existed = lstat(file.data, &before) == 0;
    int opened = open(file.data, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (opened < 0 && CannotWriteButMayRead(errno)) {
      const int cause = errno;
      ours = false;
      // Without O_NONBLOCK a FIFO in the lock's place would block the open.
      opened = open(file.data, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      // Nothing there to read: a folder the run cannot write (the reason is
      // the first open's), or a holder removed the file just now.
      if (opened < 0 && errno == ENOENT) {
        failure = cause;
        continue;
      }
    }
    if (opened < 0) {
      failure = errno;
      return outcome::unavailable;
    }
    struct stat info {};
    if (fstat(opened, &info) != 0) {
      failure = errno;
      close(opened);
      return outcome::unavailable;
    }
    // A series named as the base (or twice) is the same file: it is held
    // already, and a second lock on it would refuse this very run.
    for (const heldfile& h : held)
      if (h.device == info.st_dev && h.inode == info.st_ino) {
        close(opened);
        return outcome::held;
      }
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
      const int cause = errno;
      if (cause == EWOULDBLOCK) holder = ReadHolder(opened);
      close(opened);
      if (cause == EWOULDBLOCK) return outcome::inuse;
      failure = cause;
      return outcome::unavailable;
    }
    if (StillNamed(opened, file.data)) {
      if (ours && existed && !LooksLikeLock(opened, info.st_size)) ours = false;
      if (ours && content.length > 0) NameHolder(opened, content);
      held.push_back(heldfile{opened, file, ours, info.st_dev, info.st_ino});
      failure = 0;
      return outcome::held;
    }
    close(opened);
  }
  if (failure == 0) failure = EAGAIN;
  return outcome::unavailable;
}

void outputlock::Release() {
  for (const heldfile& h : held) {
    // Removed while still held, so that no other run locks the name meanwhile
    // and then loses it. A file that was not ours to write stays.
    if (h.ours) unlink(h.path.data);
    close(h.descriptor);
  }
  held.clear();
}
