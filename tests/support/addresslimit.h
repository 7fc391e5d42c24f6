#pragma once
// Runs under an address-space limit (RLIMIT_AS, as ulimit -v sets it) for
// the tests of what a process does when the system refuses it memory. The
// sanitizer builds reserve terabytes of address space for their shadow
// memory and cannot run under one: ORVANE_NO_ADDRESS_LIMIT is defined there.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_NO_ADDRESS_LIMIT 1
#endif
#endif

// The address space this process has mapped now, in bytes.
inline uint64_t MappedBytes() {
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Sets the soft limit to `bytes`; false when the system refuses it.
inline bool LimitAddressSpace(uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = bytes;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}
