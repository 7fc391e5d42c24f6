// A run that meets the end of the process's memory ends with a status that
// names memory, and the program goes on: no allocation failure, in the
// compilation, the allocation of the fields or the start of the worker
// threads, ends the process. Each run here is made in a child process under
// an address-space limit (RLIMIT_AS); the sanitizer builds, which reserve
// terabytes of address space for their shadow memory, cannot run under one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <new>

#include "addresslimit.h"
#include "kthreadpool.h"
#include "modelrun.h"
#include "pmlregions.h"
#include "rundriverparts.h"

namespace {

// Exit statuses of a child.
constexpr int kFinished = 0;
constexpr int kEndedNamingMemory = 10;
constexpr int kEndedOtherwise = 11;
constexpr int kLimitRefused = 12;
constexpr int kModelStuck = 13;

// A grid of a million nodes with PML on every face (one plane of them in
// the 2D builds): some 40 MB for its tables and fields.
std::string LargeDescription() {
  const int side = ORVANE_DIMS == 3 ? 100 : 1000;
  std::string d = "$$parameters\nverbose false\n";
  d += "nnodesx " + std::to_string(side) + "\nnnodesy " + std::to_string(side) + "\n";
  d += "nnodesz " + std::to_string(ORVANE_DIMS == 3 ? side : 1) + "\n";
  d += "pitch 1e-3\nntimesteps 2\n";
  d += "$$materials\nmaterial air 1 0 1 0\n$$geometry\nparallelogram air\n";
  d += "$$limits\nPML 1 1 10\nPML_direction x\nPML_direction y\n";
  if (ORVANE_DIMS == 3) d += "PML_direction z\n";
  return d + "$$sources\n$$measurements\n";
}

// In the child: the large run under `extra` bytes more than are mapped,
// then, with the limit lifted, a small run, which must finish.
int RunUnderLimit(uint64_t extra) {
  modelrun run;
  run.Write("large.txt", LargeDescription());
  run.Write("small.txt", BoxDescription(4, 2));
  rlimit before{};
  getrlimit(RLIMIT_AS, &before);
  if (!LimitAddressSpace(MappedBytes() + extra)) return kLimitRefused;
  run.Line("start large.txt");
  const bool ended = run.UpdateUntilIdle();
  setrlimit(RLIMIT_AS, &before);
  if (!ended) return kModelStuck;
  bool namesmemory = false;
  for (const std::string& status : run.Statuses())
    if (status.find("memory") != std::string::npos) namesmemory = true;
  const runoutcome outcome = run.model->lastoutcome.load();
  run.Line("start small.txt");
  if (!run.UpdateUntilIdle() || run.model->lastoutcome.load() != runoutcome::finished) return kModelStuck;
  if (outcome == runoutcome::finished) return kFinished;
  // A run that did not finish, even one whose driver thread never started,
  // counts in the program's exit status as ended early.
  const bool counted = (run.model->sessionfailures.load() & sessionfailure::ended) != 0;
  if (namesmemory && counted) return kEndedNamingMemory;
  // What the run said, for the failure's message.
  for (const std::string& status : run.Statuses()) std::fprintf(stderr, "status: %s\n", status.c_str());
  std::fprintf(stderr, "outcome: %d, counted as ended early: %d\n", static_cast<int>(outcome), counted);
  return kEndedOtherwise;
}

TEST(MemoryLimit, ARunThatRunsOutOfMemoryEndsNamingItAndTheProgramGoesOn) {
#ifdef ORVANE_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "the sanitizer runtimes cannot run under an address-space limit";
#else
  // From too little for the driver's thread to more than the run needs: the
  // run fails at one place after the other, or finishes.
  int namedmemory = 0;
  for (const uint64_t megabytes : {4, 12, 20, 28, 36, 48, 64, 96, 160, 320}) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RunUnderLimit(megabytes << 20));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << megabytes << " MB: the child ended by signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == kFinished || code == kEndedNamingMemory)
        << megabytes << " MB: the child answered " << code;
    if (code == kEndedNamingMemory) ++namedmemory;
  }
  EXPECT_GT(namedmemory, 0);
#endif
}

// An allocation that throws inside the compilation (here the PML regions'
// memory, standing for any of the compilation's allocations): the run ends
// naming memory on the console and in the log, the tables made so far are
// released, and the next run compiles and finishes.
void* ThrowingCalloc(size_t, size_t) { throw std::bad_alloc(); }

TEST(MemoryLimit, AnAllocationThatThrowsInTheCompilationEndsTheRunNotTheProgram) {
  modelrun run;
  run.Write("large.txt", LargeDescription());
  run.Write("small.txt", BoxDescription(4, 2));
  pmlcalloc = ThrowingCalloc;
  run.Line("start large.txt");
  const bool ended = run.UpdateUntilIdle();
  pmlcalloc = std::calloc;
  ASSERT_TRUE(ended);
  const std::vector<std::string> statuses = run.Statuses();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], "Unable to compile file large.txt : not enough memory. See compilation log for details");
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::allocationfailed);
  const std::string log = run.Read("compilation_log.txt");
  const std::string last = "error : not enough memory : the compilation was ended\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
  EXPECT_EQ(run.model->grid.nodes, nullptr);  // the node planes made before were released
  run.Line("start small.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::finished);
}

// A worker thread refused by the system (for memory: its stack cannot be
// mapped) is named in the run's status.
TEST(MemoryLimit, WorkerThreadsRefusedForMemoryAreNamed) {
  EXPECT_EQ(std::string(WorkerStartFailureText(EAGAIN).c_str()),
            "Unable to start the solver's worker threads : not enough memory (the system refused a new thread, "
            "for lack of memory for its stack or of threads) : the run did not step");
  EXPECT_EQ(std::string(WorkerStartFailureText(0).c_str()),
            "Unable to start the solver's worker threads : the run did not step");
#ifndef ORVANE_NO_ADDRESS_LIMIT
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    kthreadpool pool;
    // Room for the pool's records, not for eight stacks of 8 MB.
    if (!LimitAddressSpace(MappedBytes() + (4u << 20))) _exit(2);
    const bool started = pool.Configure(8, 8);
    _exit(started ? 1 : pool.StartFailure() == EAGAIN ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
