// An allocation that fails where nothing catches it ends the program with
// the out-of-memory status and a line naming memory, from any thread, after
// the files of the run going are cut back to their last whole record; any
// other exception that nothing catches still aborts. Each case runs in a
// child process, whose end is the thing tested.
#include "outofmemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "addresslimit.h"
#include "tempdir.h"
#include "wholeends.h"

namespace {

struct childend {
  int status = 0;  // as waitpid gives it
  std::string err;
};

// Runs `body` in a child whose standard error goes to a file of `folder`.
template <class Body>
childend RunChild(const tempdir& folder, Body body) {
  const std::string errfile = folder.File("err.txt");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    // No core file for the abort that is expected.
    const rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);
    EndUncaughtOutOfMemoryByStatus(CutTrackedFilesForEnd);
    // Past the test's own catch: what leaves the body is uncaught.
    [&]() noexcept { body(); }();
    _exit(0);
  }
  childend end;
  waitpid(child, &end.status, 0);
  end.err = tempdir::ReadAll(errfile);
  return end;
}

// A run's file: one whole record on disk, then part of the next.
int OpenCutRecordFile(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int slot = TrackWholeEnd(file);
  if (write(file, "whole\n", 6) != 6) _exit(3);
  PublishWholeEnd(slot, 6);
  if (write(file, "cu", 2) != 2) _exit(3);
  return file;
}

const char kNamed[] = "Orvane: not enough memory: an allocation failed that nothing could answer, and the program "
                      "ended (status 32); the files of a run going were cut back to their last whole record\n";

TEST(OutOfMemoryEnd, AnUncaughtAllocationFailureInAnyThreadEndsWithItsStatusAndWholeFiles) {
  tempdir folder;
  const std::string record = folder.File("run.txt");
  struct row {
    const char* where;
    bool inthread;
  };
  for (const row r : {row{"the main thread", false}, row{"another thread", true}}) {
    const childend end = RunChild(folder, [&] {
      OpenCutRecordFile(record);
      auto allocate = [] {
#ifndef ORVANE_NO_ADDRESS_LIMIT
        // A real refusal: more than the address space left allows.
        if (!LimitAddressSpace(MappedBytes() + (64u << 20))) _exit(4);
        std::vector<char> picture(256u << 20);
        _exit(picture.empty() ? 5 : 6);
#else
        throw std::bad_alloc();
#endif
      };
      if (r.inthread) {
        std::thread worker(allocate);
        worker.join();
      } else {
        allocate();
      }
    });
    ASSERT_TRUE(WIFEXITED(end.status)) << r.where << ": ended by signal " << WTERMSIG(end.status) << "\n" << end.err;
    EXPECT_EQ(WEXITSTATUS(end.status), kOutOfMemoryStatus) << r.where;
    EXPECT_EQ(end.err, kNamed) << r.where;
    EXPECT_EQ(tempdir::ReadAll(record), "whole\n") << r.where;
  }
}

// A fault of the program is no lack of memory: it keeps the default end,
// which names the exception and aborts, and leaves the files alone.
TEST(OutOfMemoryEnd, AnyOtherUncaughtExceptionStillAborts) {
  tempdir folder;
  const std::string record = folder.File("run.txt");
  const childend end = RunChild(folder, [&] {
    OpenCutRecordFile(record);
    std::thread worker([] { throw std::logic_error("a broken invariant"); });
    worker.join();
  });
  ASSERT_TRUE(WIFSIGNALED(end.status)) << end.err;
  EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
  EXPECT_NE(end.err.find("a broken invariant"), std::string::npos) << end.err;
  EXPECT_EQ(end.err.find("not enough memory"), std::string::npos) << end.err;
  EXPECT_EQ(tempdir::ReadAll(record), "whole\ncu");
}

}  // namespace
