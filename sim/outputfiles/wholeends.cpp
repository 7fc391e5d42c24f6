#include "wholeends.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct wholeend {
  std::atomic<int> descriptor{-1};
  std::atomic<int64_t> end{0};
};

// Slots live in chunks that are never freed nor moved, so that a handler
// reads them while other threads take new ones; chunks are made in order.
constexpr int kSlotsPerChunk = 1024;
constexpr int kChunks = 4096;
std::atomic<wholeend*> chunks[kChunks];

std::mutex slotsmutex;
std::vector<int> freeslots;
int nextslot = 0;

std::atomic<int> writing{0};      // stretches of writing going on, in all threads
std::atomic<bool> ending{false};  // a forced end is cutting the files
thread_local int owndepth = 0;    // this thread's stretches

wholeend* Slot(int slot) {
  if (slot < 0) return nullptr;
  wholeend* chunk = chunks[slot / kSlotsPerChunk].load(std::memory_order_acquire);
  return chunk ? &chunk[slot % kSlotsPerChunk] : nullptr;
}

// Aside files being written: a path and whether the slot is taken. A
// handler reads a path only while its slot is marked taken, and a writer
// frees the slot only after the file was renamed or removed.
constexpr int kAsideSlots = 64;
struct asidefile {
  std::atomic<bool> taken{false};
  std::atomic<bool> ready{false};  // the path is whole
  char path[4096];
};
asidefile asidefiles[kAsideSlots];

[[noreturn]] void AwaitTheEnd() {
  for (;;) pause();
}

}  // namespace

int TrackWholeEnd(int descriptor) {
  if (descriptor < 0) return -1;
  std::lock_guard<std::mutex> hold(slotsmutex);
  int slot;
  if (!freeslots.empty()) {
    slot = freeslots.back();
    freeslots.pop_back();
  } else {
    if (nextslot >= kSlotsPerChunk * kChunks) return -1;
    slot = nextslot;
    std::atomic<wholeend*>& chunk = chunks[slot / kSlotsPerChunk];
    if (!chunk.load(std::memory_order_relaxed)) {
      auto* fresh = new (std::nothrow) wholeend[kSlotsPerChunk];
      if (!fresh) return -1;
      chunk.store(fresh, std::memory_order_release);
    }
    ++nextslot;
  }
  wholeend* entry = Slot(slot);
  entry->end.store(0);
  entry->descriptor.store(descriptor);
  return slot;
}

void PublishWholeEnd(int slot, int64_t end) {
  if (wholeend* entry = Slot(slot)) entry->end.store(end);
}

void UntrackWholeEnd(int slot) {
  wholeend* entry = Slot(slot);
  if (!entry) return;
  entry->descriptor.store(-1);
  std::lock_guard<std::mutex> hold(slotsmutex);
  freeslots.push_back(slot);
}

int TrackAsideFile(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= sizeof asidefiles[0].path) return -1;
  for (int slot = 0; slot < kAsideSlots; ++slot) {
    bool expected = false;
    if (!asidefiles[slot].taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(asidefiles[slot].path, path, length + 1);
    asidefiles[slot].ready.store(true);
    return slot;
  }
  return -1;
}

void UntrackAsideFile(int slot) {
  if (slot < 0 || slot >= kAsideSlots) return;
  asidefiles[slot].ready.store(false);
  asidefiles[slot].taken.store(false);
}

filewrites::filewrites() {
  ++owndepth;
  writing.fetch_add(1);
  // Either the forced end sees this stretch and waits for it, or this
  // stretch sees the end and writes nothing.
  if (ending.load()) {
    writing.fetch_sub(1);
    AwaitTheEnd();
  }
}

filewrites::~filewrites() {
  writing.fetch_sub(1);
  --owndepth;
}

void CutTrackedFilesForEnd() {
  ending.store(true);
  // The handler may have interrupted a stretch of its own thread, which
  // cannot end now; its file is cut below all the same. A write stuck
  // for seconds (a device that does not answer) is not waited for.
  const int own = owndepth;
  for (int waited = 0; waited < 3000 && writing.load() > own; ++waited) {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  for (asidefile& aside : asidefiles)
    if (aside.ready.load()) (void)unlink(aside.path);
  for (int c = 0; c < kChunks; ++c) {
    wholeend* chunk = chunks[c].load(std::memory_order_acquire);
    if (!chunk) break;
    for (int i = 0; i < kSlotsPerChunk; ++i) {
      const int descriptor = chunk[i].descriptor.load();
      if (descriptor < 0) continue;
      const int64_t end = chunk[i].end.load();
      struct stat status {};
      if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > end)
        (void)ftruncate(descriptor, static_cast<off_t>(end));
    }
  }
}
