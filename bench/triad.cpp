/*
 * Times the triad a[i] = b[i] + 1.5 * c[i], with each thread given one contiguous range, and
 * returns the best of five passes. Each pass's time includes starting and joining the threads.
 */
#include "triad.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "benchclock.h"

double TriadBandwidth(int threads, size_t floats) {
  std::vector<float> a(floats, 0.0f), b(floats, 1.0f), c(floats, 2.0f);
  auto body = [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) a[i] = b[i] + 1.5f * c[i];
  };
  double best = 0;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = clock_type::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(body, floats * t / threads, floats * (t + 1) / threads);
    for (auto& t : pool) t.join();
    // 16 bytes per element: reads of b and c, the write of a, and the read of a's lines before
    // they are written.
    best = std::max(best, 16.0 * floats / Seconds(t0, clock_type::now()));
  }
  return best;
}
