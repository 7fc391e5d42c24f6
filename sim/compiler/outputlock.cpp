#include "outputlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The file at `path` is still the one open as `descriptor`: a holder that
// ended may have removed it between our open and our lock.
bool StillNamed(int descriptor, const char* path) {
  struct stat open {}, named {};
  return fstat(descriptor, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

kstring outputlock::FileOf(const kstring& base) { return kstring::Concat(base, kstring(".lock")); }

outputlock::outcome outputlock::Take(const kstring& base) {
  Release();
  const kstring file = FileOf(base);
  // A few rounds at most: each one lost means a holder removed the file
  // just now, which happens once per run that ends.
  for (int round = 0; round < 100; ++round) {
    const int opened = open(file.data, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (opened < 0) return outcome::unavailable;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
      const int cause = errno;
      close(opened);
      return cause == EWOULDBLOCK ? outcome::inuse : outcome::unavailable;
    }
    if (StillNamed(opened, file.data)) {
      descriptor = opened;
      path = file;
      return outcome::held;
    }
    close(opened);
  }
  return outcome::unavailable;
}

void outputlock::Release() {
  if (descriptor < 0) return;
  // Removed while still held, so that no other run locks the name meanwhile
  // and then loses it.
  unlink(path.data);
  close(descriptor);
  descriptor = -1;
  path = kstring();
}
