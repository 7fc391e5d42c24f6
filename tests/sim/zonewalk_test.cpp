// The walk of a measurement zone's line started at a point of the line
// (as each launch group of the GPU kernels starts at its own group): the
// same nodes, to the bit of the running offset, as the walk from the line's
// start, whether or not subnormals are flushed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "flushtozero.h"
#include "simgrid.h"
#include "zonewalk.h"

namespace {

// Steps of the running offset: axis and slanted unit components, steps
// whose additions round (ties among them: 1 + 2^-23 and 1.5 ulp above a
// power of two, scaled), tiny and subnormal steps, zeros, negatives.
std::vector<float> Steps() {
  std::vector<float> steps = {0.0f,       -0.0f,       1.0f,        -1.0f,       0.5f,       0.1f,
                              -0.1f,      1.0f / 3,    0.70710677f, -0.57735026f, 0.9999653f, 0.00834714f,
                              1e-7f,      -3e-30f,     1e-39f,      -1e-40f,     1.4e-45f,   0.99999994f,
                              // A tie at the start of a binade of the sum, rounded the other way
                              // than the ties after it.
                              0.698803186f, -0.573051929f, 0.744731903f};
  for (int e = -30; e <= 0; e += 3) {
    steps.push_back(std::ldexp(1.0f + 0x1p-23f, e));
    steps.push_back(std::ldexp(1.0f + 0x1.8p-23f, e));
    steps.push_back(-std::ldexp(1.5f, e));
  }
  return steps;
}

// Each count up to 4096, then every 61st up to 300000.
bool Checked(int64_t k) { return k <= 4096 || k % 61 == 0; }

TEST(ZoneWalk, RunningSumIsTheAdditionsOneByOne) {
  for (const bool flushed : {false, true}) {
    SCOPED_TRACE(flushed ? "subnormals flushed" : "subnormals kept");
    std::unique_ptr<flushtozeroscope> flush;
    if (flushed) flush = std::make_unique<flushtozeroscope>();
    for (const float step : Steps()) {
      SCOPED_TRACE(step);
      float sum = 0;
      int failures = 0;
      for (int64_t k = 0; k <= 300000 && failures < 3; ++k) {
        if (Checked(k) && std::bit_cast<uint32_t>(RunningSum(step, k)) != std::bit_cast<uint32_t>(sum)) {
          ADD_FAILURE() << "after " << k << " additions: " << RunningSum(step, k) << " instead of " << sum;
          ++failures;
        }
        sum += step;
      }
    }
  }
}

// Long lines, through many binades of the sum: checked every 2^16 additions
// up to 2^26.
TEST(ZoneWalk, RunningSumOfLongLines) {
  const flushtozeroscope flush;
  for (const float step : {0.70710677f, -0.33333334f, 0.99900001f}) {
    SCOPED_TRACE(step);
    float sum = 0;
    for (int64_t k = 0; k <= (int64_t{1} << 26); ++k) {
      if (k % (1 << 16) == 0) {
        ASSERT_EQ(std::bit_cast<uint32_t>(RunningSum(step, k)), std::bit_cast<uint32_t>(sum)) << k;
      }
      sum += step;
    }
  }
}

using visits = std::vector<std::tuple<int64_t, int32_t, int32_t, int32_t>>;

struct recorder {
  visits& seen;
  void operator()(int64_t k1, int32_t x, int32_t y, int32_t z) { seen.emplace_back(k1, x, y, z); }
};

// The walk from the line's start, point by point, keeping points from `first` on.
visits FromTheStart(const simgrid& g, const zoneaxes& zone, int64_t k2, int64_t k3, int64_t first, int64_t last) {
  visits seen;
  zoneline line(zone, k2, k3);
  for (int64_t k1 = 0; k1 < last; ++k1) {
    int32_t x, y, z;
    if (!line.Node(g, x, y, z)) break;
    if (k1 >= first) seen.emplace_back(k1, x, y, z);
    line.Next(zone);
  }
  return seen;
}

TEST(ZoneWalk, LinesStartedAtAnyPointTakeTheNodesOfTheWholeWalk) {
  const simgrid g{.nnodesx = 37, .nnodesy = 23, .nnodesz = 5};
  struct zonecase {
    const char* what;
    zoneaxes zone;
  };
  const float s = 0.70710677f;
  const zonecase cases[] = {
      {"along x, through the grid and beyond", {{0.5f, 3.5f, 1.5f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {60, 4, 2}}},
      {"slanted, leaving through y", {{0.0f, 0.0f, 0.0f}, {{0.99862951f, 0.05233596f, 0}, {0, 1, 0}, {0, 0, 1}}, {80, 3, 1}}},
      {"diagonal backwards", {{36.9f, 22.9f, 4.9f}, {{-s, -s, 0}, {0, -1, 0}, {0, 0, -1}}, {50, 3, 5}}},
      {"starting outside the grid", {{-1.5f, 2.0f, 0.0f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {30, 2, 1}}},
      {"entering from outside never counts", {{40.0f, 2.0f, 0.0f}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {45, 2, 1}}},
      {"a step of a third", {{0.2f, 0.2f, 0.2f}, {{1.0f / 3, 0.1f, 0.0f}, {0, 1, 0}, {0, 0, 1}}, {200, 2, 2}}},
      {"no axis 1", {{3.0f, 3.0f, 0.0f}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 1}}},
  };
  for (const zonecase& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t count = c.zone.count[0];
    for (int64_t k3 = 0; k3 < c.zone.count[2]; ++k3)
      for (int64_t k2 = 0; k2 < c.zone.count[1]; ++k2)
        for (int64_t first = 0; first <= count; ++first)
          for (const int64_t last : {first, first + 1, first + 16, count}) {
            visits seen;
            recorder visit{seen};
            WalkLine(g, c.zone, k2, k3, first, last, visit);
            ASSERT_EQ(seen, FromTheStart(g, c.zone, k2, k3, first, last))
                << "line " << k2 << ", " << k3 << " from " << first << " to " << last;
          }
  }
}

}  // namespace
