#include "heldfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FILE* HoldOutputFile(const char* name, const outputrules& rules, bool& created, const runinput** over) {
  created = false;
  if (over) *over = nullptr;
  if (const runinput* file = RunFileOver(rules, kstring(name))) {
    if (over) *over = file;
    errno = kOverRunFile;
    return nullptr;
  }
  // Read and write access would make the program a reader of a FIFO.
  struct stat named {};
  if (stat(name, &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode))
    return OpenPipeOutput(name, rules.stop, true);
  // Twice at most: a file that appears between the two opens is opened as it is.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(name, O_RDWR);
    if (fd < 0 && errno == ENOENT) {
      fd = open(name, O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "r+");
    if (!file) {
      const int cause = errno;
      close(fd);
      if (created) unlink(name);
      created = false;
      errno = cause;
    }
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

FILE* OpenOutputStream(const char* name, const outputstop& stop) {
  struct stat named {};
  if (stat(name, &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode))
    return OpenPipeOutput(name, stop);
  return std::fopen(name, "w+");
}

bool EmptyHeldFile(FILE* file) {
  struct stat info {};
  const int fd = fileno(file);
  if (fd < 0) return true;  // a stream over a pipe or a device (pipeoutput.h): nothing to empty
  if (fstat(fd, &info) != 0) return false;
  // A pipe or a device takes what is written as it comes, as "w" gave it.
  if (S_ISREG(info.st_mode) && info.st_size != 0 && ftruncate(fd, 0) != 0) return false;
  std::rewind(file);
  return true;
}

void ReleaseHeldFile(FILE* file, const kstring& name, bool created) {
  if (!file) return;
  std::fflush(file);  // anything written to it counts: such a file is kept
  struct stat held {}, named {};
  const bool ours = created && fstat(fileno(file), &held) == 0 && held.st_size == 0 &&
                    stat(name.data, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  std::fclose(file);
  if (ours) unlink(name.data);
}
