#include "flushtozero.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

namespace {
constexpr uint32_t kFlushBits = 0x8000u | 0x0040u;  // FTZ | DAZ
uint64_t ReadMode() { return _mm_getcsr(); }
void WriteMode(uint64_t mode) { _mm_setcsr(static_cast<uint32_t>(mode)); }
}  // namespace

#elif defined(__aarch64__)

namespace {
constexpr uint64_t kFlushBits = uint64_t(1) << 24;  // FZ (inputs and results)
uint64_t ReadMode() {
  uint64_t mode;
  asm volatile("mrs %0, fpcr" : "=r"(mode));
  return mode;
}
void WriteMode(uint64_t mode) { asm volatile("msr fpcr, %0" : : "r"(mode)); }
}  // namespace

#else

namespace {
constexpr uint64_t kFlushBits = 0;
uint64_t ReadMode() { return 0; }
void WriteMode(uint64_t) {}
}  // namespace

#endif

flushtozeroscope::flushtozeroscope() : saved(ReadMode()) {
  if ((saved & kFlushBits) != kFlushBits) WriteMode(saved | kFlushBits);
}

// Only the flush bits are put back: the sticky exception flags raised
// meanwhile stay as they are.
flushtozeroscope::~flushtozeroscope() {
  if ((saved & kFlushBits) != kFlushBits) WriteMode((ReadMode() & ~kFlushBits) | (saved & kFlushBits));
}

bool SubnormalsFlushed() { return kFlushBits != 0 && (ReadMode() & kFlushBits) == kFlushBits; }
