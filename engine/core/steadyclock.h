#pragma once
// The steady clock as a plain count of nanoseconds, for times kept in
// atomics and compared across threads.
#include <chrono>
#include <cstdint>

inline int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
