// Segment counts of the stand-in's warps (warpstats.h), and the access
// callbacks that the traced kernel form calls before each load and store.
#include "warpstats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "blockfibers.h"
#include "blockpool.h"
#include "standincontrol.h"

namespace standin {

namespace {

constexpr uintptr_t kSegmentBytes = 32;
constexpr uint64_t kWarpThreads = 32;

// The device accesses of the warp being run, as byte ranges.
struct warptrace {
  const deviceranges* device = nullptr;
  std::vector<std::pair<uintptr_t, uintptr_t>> accesses;

  void Record(uintptr_t address, size_t bytes) {
    // Only device memory counts: the kernel's own stack (its copied
    // arguments, its local arrays) lives in registers on a device.
    auto it = std::upper_bound(device->begin(), device->end(), std::make_pair(address, ~uintptr_t{0}));
    if (it == device->begin()) return;
    --it;
    if (address >= it->first && address < it->second) accesses.emplace_back(address, address + bytes);
  }
};

thread_local warptrace* tracing = nullptr;

struct kernelcounts {
  size_t launches = 0;
  uint64_t touched = 0;
  uint64_t fewest = 0;
};

struct statsstate {
  std::mutex lock;
  int on = -1;  // -1: not yet read from the environment
  std::map<std::string, kernelcounts> kernels;

  // The report once more at exit, for a program run with counting on.
  ~statsstate() {
    if (on == 1 && !kernels.empty()) std::fputs(Report().c_str(), stderr);
  }

  std::string Report() {
    std::string text;
    for (const auto& [name, c] : kernels) {
      const uint64_t percent = c.touched == 0 ? 100 : c.fewest * 100 / c.touched;
      char line[64];
      std::snprintf(line, sizeof line, " launches %zu efficiency %llu%%\n", c.launches,
                    static_cast<unsigned long long>(percent));
      text += "stand-in kernel " + name + line;
    }
    return text;
  }
};

statsstate& Stats() {
  static statsstate s;
  return s;
}

// Distinct segments of a warp's accesses, and the fewest that could hold
// the distinct bytes they use.
void CountWarp(warptrace& warp, kernelcounts& counts) {
  auto& a = warp.accesses;
  if (a.empty()) return;
  std::sort(a.begin(), a.end());
  uint64_t bytes = 0, segments = 0;
  uintptr_t covered = 0;         // bytes below this are counted
  uintptr_t lastsegment = ~uintptr_t{0};
  for (auto [first, last] : a) {
    first = std::max(first, covered);
    if (first >= last) continue;
    bytes += last - first;
    covered = last;
    for (uintptr_t s = first / kSegmentBytes; s <= (last - 1) / kSegmentBytes; ++s)
      if (s != lastsegment) {
        ++segments;
        lastsegment = s;
      }
  }
  counts.touched += segments;
  counts.fewest += (bytes + kSegmentBytes - 1) / kSegmentBytes;
  a.clear();
}

}  // namespace

bool KernelStatsOn() {
  statsstate& s = Stats();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.on < 0) {
    const char* env = std::getenv("ORVANE_STANDIN_STATS");
    s.on = env && std::strcmp(env, "1") == 0;
  }
  return s.on == 1;
}

void SetKernelStats(bool on) {
  statsstate& s = Stats();
  std::lock_guard<std::mutex> hold(s.lock);
  s.on = on;
  s.kernels.clear();
}

std::vector<kernelstats> KernelStats() {
  statsstate& s = Stats();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<kernelstats> all;
  for (const auto& [name, c] : s.kernels) all.push_back(kernelstats{name, c.launches, c.touched, c.fewest});
  return all;
}

std::string KernelStatsReport() {
  statsstate& s = Stats();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.Report();
}

void RunCountedLaunch(const launchedkernel& traced, void** parameters, dim3 grid, dim3 block, deviceranges device) {
  std::sort(device.begin(), device.end());
  kernelcounts counts;
  counts.launches = 1;
  const uint64_t threads = uint64_t{block.x} * block.y * block.z;
  std::vector<warptrace> warps((threads + kWarpThreads - 1) / kWarpThreads);
  for (warptrace& w : warps) w.device = &device;
  gridDim = grid;
  blockDim = block;
  const uint64_t blocks = static_cast<uint64_t>(grid.x) * grid.y * grid.z;
  for (uint64_t b = 0; b < blocks; ++b) {
    if (traced.barriers) {
      RunCooperativeBlock(
          traced.name, traced.invoke, parameters, b, grid, block,
          [](void* context, uint64_t t) { tracing = &static_cast<warptrace*>(context)[t / kWarpThreads]; },
          warps.data());
    } else {
      ForEachThreadOfBlock(b, grid, block, [&](uint64_t t) {
        tracing = &warps[t / kWarpThreads];
        traced.invoke(parameters);
      });
    }
    tracing = nullptr;
    for (warptrace& w : warps) CountWarp(w, counts);
  }
  statsstate& s = Stats();
  std::lock_guard<std::mutex> hold(s.lock);
  kernelcounts& total = s.kernels[traced.name];
  total.launches += counts.launches;
  total.touched += counts.touched;
  total.fewest += counts.fewest;
}

}  // namespace standin

// The callbacks of the compiler's address instrumentation, with which the
// traced kernel form reports each access before it makes it. Outside a
// counted launch they do nothing.
namespace {
inline void Access(uintptr_t address, size_t bytes) {
  if (standin::tracing) standin::tracing->Record(address, bytes);
}
}  // namespace

// The callbacks' names: GCC's instrumentation calls __asan_load4_noabort and
// the like; clang's is told to call __orvane_trace_load4_noabort, since a
// clang sanitizer build links the address sanitizer's own __asan_ callbacks
// into the program.
#if defined(__clang__)
#define STANDIN_CALLBACK_PREFIX __orvane_trace_
#else
#define STANDIN_CALLBACK_PREFIX __asan_
#endif
#define STANDIN_CONCAT_(a, b) a##b
#define STANDIN_CONCAT(a, b) STANDIN_CONCAT_(a, b)
#define STANDIN_CALLBACK(name) STANDIN_CONCAT(STANDIN_CALLBACK_PREFIX, name)

// A load and a store callback of each fixed size, and of any size.
#define STANDIN_ACCESS_CALLBACKS(n)                                             \
  void STANDIN_CALLBACK(load##n##_noabort)(uintptr_t a) { Access(a, n); }     \
  void STANDIN_CALLBACK(store##n##_noabort)(uintptr_t a) { Access(a, n); }

extern "C" {
STANDIN_ACCESS_CALLBACKS(1)
STANDIN_ACCESS_CALLBACKS(2)
STANDIN_ACCESS_CALLBACKS(4)
STANDIN_ACCESS_CALLBACKS(8)
STANDIN_ACCESS_CALLBACKS(16)
void STANDIN_CALLBACK(loadN_noabort)(uintptr_t a, size_t n) { Access(a, n); }
void STANDIN_CALLBACK(storeN_noabort)(uintptr_t a, size_t n) { Access(a, n); }
}
