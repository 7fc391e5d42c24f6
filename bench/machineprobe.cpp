// What the processor this runs on delivers at the moment, for reading a bench
// figure taken on a shared machine. On a virtual machine neither the
// processor's own speed nor its share of the last-level cache is ours: both
// move with what else the host runs, and a memory-bound step moves with them.
//
//   machineprobe [windows]      (8 windows of a quarter second by default)
//
// Prints, for the calling thread (pin it with taskset):
//   arithmetic  a loop over 4 KiB in the first-level cache, in G updates/s:
//               the slowest, median and fastest window (the spread is the
//               processor itself, not memory);
//   triad       the bandwidth of three arrays of 18 MiB (a working set of the
//               size of a 120^3 box's fields and PML memory, which may sit
//               in the last-level cache) and of 128 MiB (past it).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchclock.h"
#include "triad.h"

namespace {

// Updates per second of a[i] = a[i] * s + b[i] over 1024 floats, in one
// window of about `seconds`.
double ArithmeticWindow(double seconds) {
  static float a[1024], b[1024];
  std::fill(a, a + 1024, 1.0f);
  std::fill(b, b + 1024, 1e-3f);
  const auto t0 = clock_type::now();
  double elapsed = 0;
  long updates = 0;
  do {
    for (int pass = 0; pass < 1000; ++pass) {
      for (int i = 0; i < 1024; ++i) a[i] = a[i] * 0.999f + b[i];
      asm volatile("" : : "r"(a) : "memory");  // every pass is done
    }
    updates += 1024 * 1000;
    elapsed = Seconds(t0, clock_type::now());
  } while (elapsed < seconds);
  return updates / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  std::vector<double> rates;
  for (int w = 0; w < windows; ++w) rates.push_back(ArithmeticWindow(0.25) / 1e9);
  std::sort(rates.begin(), rates.end());
  const size_t mib = size_t(1) << 18;  // floats in a MiB
  std::printf("arithmetic %.1f / %.1f / %.1f G updates/s (slowest / median / fastest of %d windows)   "
              "triad 3 x 18 MiB %.1f GB/s, 3 x 128 MiB %.1f GB/s\n",
              rates.front(), rates[rates.size() / 2], rates.back(), windows, TriadBandwidth(1, 18 * mib) / 1e9,
              TriadBandwidth(1, 128 * mib) / 1e9);
  return 0;
}
