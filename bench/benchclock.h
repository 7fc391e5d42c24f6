#pragma once
// The clock every bench window is timed with.
#include <chrono>

using clock_type = std::chrono::steady_clock;

inline double Seconds(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
