#pragma once
// Flushes subnormal single-precision results and inputs to zero on the
// calling thread while in scope (x86 MXCSR FTZ and DAZ), the rounding of the
// device kernels, which are built with -ftz=true.
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>

class flushdenormals {
public:
  flushdenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
  ~flushdenormals() { _mm_setcsr(saved); }
  flushdenormals(const flushdenormals&) = delete;
  flushdenormals& operator=(const flushdenormals&) = delete;

private:
  static constexpr unsigned int kFlushToZero = 0x8000;
  static constexpr unsigned int kDenormalsAreZero = 0x0040;
  unsigned int saved;
};
#else
#error "the stand-in driver needs a way to flush subnormals on this processor"
#endif
