#pragma once
// Test rows for the vector row loops: a run of random floats with room
// around it, placed at a chosen distance from a 64-byte boundary, so that a
// loop can be tried at every alignment and checked for writes outside it.
#include <cstdint>
#include <random>
#include <vector>

// Floats of margin on either side of a run, past the five the loops read.
constexpr int kMargin = 40;

// A run of floats starting `skew` floats past a 64-byte boundary; at(0) is
// the stretch's first float.
struct floatrun {
  std::vector<float> storage;
  int start = 0;
  floatrun(int n, int skew, std::mt19937& rng) : storage(n + 2 * kMargin + 32) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& f : storage) f = value(rng);
    int base = kMargin;
    while (reinterpret_cast<uintptr_t>(storage.data() + base) % 64 != 0) ++base;
    start = base + skew;
  }
  float* at(int i) { return storage.data() + start + i; }
};
