#include "readablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void Refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
}

std::string KindRefusal(mode_t mode) {
  return std::string("it is ") + FileKindText(mode) + ", not a regular file";
}

}  // namespace

const char* FileKindText(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO (named pipe)";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "a file of unknown kind";
  }
}

FILE* OpenReadableFile(const char* path, const char* mode, std::string* why, bool* notfound) {
  if (notfound) *notfound = false;
  if (!path || !mode) {
    Refuse(why, "no file name");
    return nullptr;
  }
  // A device is never opened (opening one may act on it), a FIFO never
  // waited on.
  struct stat named {};
  if (stat(path, &named) != 0) {
    if (notfound) *notfound = errno == ENOENT || errno == ENOTDIR;
    Refuse(why, std::strerror(errno));
    return nullptr;
  }
  if (!S_ISREG(named.st_mode)) {
    Refuse(why, KindRefusal(named.st_mode));
    return nullptr;
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (notfound) *notfound = errno == ENOENT;
    Refuse(why, std::strerror(errno));
    return nullptr;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    Refuse(why, KindRefusal(opened.st_mode));
    close(fd);
    return nullptr;
  }
  // Reads from a regular file never wait anyway; the flag is cleared so that
  // the stream behaves as one opened by fopen.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode);
  if (!file) {
    Refuse(why, std::strerror(errno));
    close(fd);
  }
  return file;
}
