// The blocks a step streams through sit on huge pages whatever the state of
// memory: a run on small pages is about a quarter slower.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "hugepages.h"
#include "pmlregions.h"
#include "fieldgrid.h"
#include "simgrid.h"

namespace {

constexpr size_t kHuge = size_t(2) << 20;

// The address sanitizer's allocator hands out memory of its own, which it
// keeps off huge pages.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

bool HugePagesOffered() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(f, line) && line.find("[never]") == std::string::npos;
}

// Kilobytes of the mapping holding `address` that sit on huge pages.
long HugeKilobytesAt(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto a = reinterpret_cast<uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      inside = a >= lo && a < hi;
      continue;
    }
    long kb = 0;
    if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1) return kb;
  }
  return -1;
}

// Memory first touched without the advice lands on small pages; settling
// moves it onto huge ones, as it does for a grid allocated while no free
// 2 MiB block was at hand.
TEST(HugePages, SettlingMovesSmallPagesOntoHugeOnes) {
  if (!HugePagesOffered()) GTEST_SKIP() << "this system offers no huge pages";
  const size_t bytes = 4 * kHuge;
  void* block = std::aligned_alloc(kHuge, bytes);
  ASSERT_NE(block, nullptr);
  madvise(block, bytes, MADV_NOHUGEPAGE);  // small pages at the first touch, whatever the setting
  std::memset(block, 1, bytes);
  // Read while the advice still keeps the kernel's background collapsing
  // away: once the block may have huge pages, it may move them at any time.
  const long before = HugeKilobytesAt(block);
  madvise(block, bytes, MADV_HUGEPAGE);
  SettleHugePages(block, bytes);
  const long after = HugeKilobytesAt(block);
  std::free(block);
  EXPECT_EQ(before, 0);
  EXPECT_GE(after, long(bytes / 1024)) << "before: " << before << " kB";
}

// The field planes and a large PML region's split memory of a grid.
TEST(HugePages, FieldPlanesAndLargePmlLayersSitOnThem) {
  if (!HugePagesOffered()) GTEST_SKIP() << "this system offers no huge pages";
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps its memory off huge pages";
  simgrid g;
  ASSERT_TRUE(fieldgrid::Allocate(g, 96, 96, ORVANE_DIMS == 3 ? 96 : 1));
  const int32_t thickness[6] = {16, 16, 16, 16, 16, 16};
  ASSERT_GT(CreatePmls(g, 0, ORVANE_DIMS == 3 ? 0x3f : 0x0f, thickness, 1.0f, 1.0f), 0);
  EXPECT_GT(HugeKilobytesAt(g.efield[0]), 0);
  EXPECT_GT(HugeKilobytesAt(g.hfield[0]), 0);
  if (ORVANE_DIMS == 2) {  // the 2D regions are far too small for huge pages
    FreeGrid(g);
    return;
  }
  int32_t largest = 0;
  int64_t most = 0;
  for (int32_t r = 0; r < g.npmls; ++r) {
    const simpml& p = g.pmls[r];
    const int64_t nodes = int64_t(std::abs(p.endx - p.startx) + 1) * (std::abs(p.endy - p.starty) + 1) *
                          (std::abs(p.endz - p.startz) + 1);
    if (nodes > most) {
      most = nodes;
      largest = r;
    }
  }
  ASSERT_GE(most * 24, int64_t(kHuge / 2)) << "no region large enough";
  EXPECT_GT(HugeKilobytesAt(g.pmls[largest].splitfields[0]), 0);
  FreeGrid(g);
}

}  // namespace
