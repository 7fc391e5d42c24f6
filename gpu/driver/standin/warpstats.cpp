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

// One device access of a thread: the byte range, and how many device
// accesses the thread made before it (the threads of a warp that run alike
// make their n-th access with the same instruction).
struct threadaccess {
  uint64_t order;
  uintptr_t first, last;
  bool operator<(const threadaccess& o) const {
    return order != o.order ? order < o.order : first != o.first ? first < o.first : last < o.last;
  }
};

// The device accesses of the warp being run, as byte ranges, and the same
// tagged with their order in their thread.
struct warptrace {
  const deviceranges* device = nullptr;
  std::vector<std::pair<uintptr_t, uintptr_t>> accesses;
  std::vector<threadaccess> byinstruction;
  uint32_t lane = 0;                 // the thread running, within the warp
  uint64_t made[kWarpThreads] = {};  // device accesses made so far, per lane

  void Record(uintptr_t address, size_t bytes) {
    // Only device memory counts: the kernel's own stack (its copied
    // arguments, its local arrays) lives in registers on a device.
    auto it = std::upper_bound(device->begin(), device->end(), std::make_pair(address, ~uintptr_t{0}));
    if (it == device->begin()) return;
    --it;
    if (address >= it->first && address < it->second) {
      accesses.emplace_back(address, address + bytes);
      byinstruction.push_back({made[lane]++, address, address + bytes});
    }
  }
};

thread_local warptrace* tracing = nullptr;

struct kernelcounts {
  size_t launches = 0;
  uint64_t touched = 0;  // pooled over each warp's block
  uint64_t fewest = 0;
  uint64_t instructiontouched = 0;  // per instruction
  uint64_t instructionfewest = 0;
};

uint64_t Percent(uint64_t fewest, uint64_t touched) { return touched == 0 ? 100 : fewest * 100 / touched; }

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
      char line[160];
      std::snprintf(line, sizeof line,
                    " launches %zu efficiency %llu%% pooled over each warp's block (behind a cache that keeps"
                    " a warp's lines), %llu%% per instruction\n",
                    c.launches, static_cast<unsigned long long>(Percent(c.fewest, c.touched)),
                    static_cast<unsigned long long>(Percent(c.instructionfewest, c.instructiontouched)));
      text += "stand-in kernel " + name + line;
    }
    return text;
  }
};

statsstate& Stats() {
  static statsstate s;
  return s;
}

// Distinct segments of a set of accesses, and the fewest that could hold
// the distinct bytes they use.
struct segmentcount {
  uint64_t touched = 0, fewest = 0;
};

// The byte ranges [first(i), last(i)) of accesses i = 0 .. n-1, in ascending
// order of first.
template <typename First, typename Last>
segmentcount CountSegments(size_t n, First&& firstof, Last&& lastof) {
  uint64_t bytes = 0, segments = 0;
  uintptr_t covered = 0;         // bytes below this are counted
  uintptr_t lastsegment = ~uintptr_t{0};
  for (size_t i = 0; i < n; ++i) {
    const uintptr_t first = std::max(firstof(i), covered), last = lastof(i);
    if (first >= last) continue;
    bytes += last - first;
    covered = last;
    for (uintptr_t s = first / kSegmentBytes; s <= (last - 1) / kSegmentBytes; ++s)
      if (s != lastsegment) {
        ++segments;
        lastsegment = s;
      }
  }
  return {segments, (bytes + kSegmentBytes - 1) / kSegmentBytes};
}

// The counts of a warp: its accesses pooled over its whole block (each
// segment counted once however many instructions touch it), and grouped by
// instruction (the n-th access of each of its threads together), as a
// device serves each instruction of a warp.
void CountWarp(warptrace& warp, kernelcounts& counts) {
  auto& a = warp.accesses;
  if (a.empty()) return;
  std::sort(a.begin(), a.end());
  const segmentcount pooled =
      CountSegments(a.size(), [&](size_t i) { return a[i].first; }, [&](size_t i) { return a[i].second; });
  counts.touched += pooled.touched;
  counts.fewest += pooled.fewest;
  a.clear();
  auto& t = warp.byinstruction;
  std::sort(t.begin(), t.end());
  for (size_t i = 0; i < t.size();) {
    size_t j = i;
    while (j < t.size() && t[j].order == t[i].order) ++j;
    const threadaccess* group = t.data() + i;
    const segmentcount one =
        CountSegments(j - i, [&](size_t k) { return group[k].first; }, [&](size_t k) { return group[k].last; });
    counts.instructiontouched += one.touched;
    counts.instructionfewest += one.fewest;
    i = j;
  }
  t.clear();
  std::fill(std::begin(warp.made), std::end(warp.made), uint64_t{0});
}

// Thread t of a block is about to run (or to resume).
void TraceThread(std::vector<warptrace>& warps, uint64_t t) {
  tracing = &warps[t / kWarpThreads];
  tracing->lane = static_cast<uint32_t>(t % kWarpThreads);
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
  for (const auto& [name, c] : s.kernels)
    all.push_back(kernelstats{name, c.launches, c.touched, c.fewest, c.instructiontouched, c.instructionfewest});
  return all;
}

std::string KernelStatsReport() {
  statsstate& s = Stats();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.Report();
}

bool RunCountedLaunch(const launchedkernel& traced, void** parameters, dim3 grid, dim3 block, deviceranges device) {
  blockfibers& fibers = ThreadFibers();
  if (traced.barriers && !fibers.Reserve(uint64_t{block.x} * block.y * block.z)) return false;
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
          fibers, traced.name, traced.invoke, parameters, b, grid, block,
          [](void* context, uint64_t t) { TraceThread(*static_cast<std::vector<warptrace>*>(context), t); },
          &warps);
    } else {
      ForEachThreadOfBlock(b, grid, block, [&](uint64_t t) {
        TraceThread(warps, t);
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
  total.instructiontouched += counts.instructiontouched;
  total.instructionfewest += counts.instructionfewest;
  return true;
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
