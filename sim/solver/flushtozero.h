#pragma once
// Subnormal floats flushed to zero on the threads that compute fields.
//
// A pulse's tails and the absorbing layers' decay leave most of a grid with
// values far below the smallest normal float; on common processors every
// operation on such a value costs about a hundred cycles, which makes a real
// run several times slower than one on normal values. The solver therefore
// computes with subnormal results flushed to zero and subnormal inputs read
// as zero (on x86 the FTZ and DAZ bits of MXCSR, on AArch64 the FZ bit of
// FPCR). Every thread that steps, measures or renders fields sets the same
// mode, so the results do not depend on the number of workers; the GPU
// kernels are compiled to flush the same way.
#include <cstdint>

// Sets flush-to-zero on the calling thread for the scope's lifetime and puts
// back the mode it found at its end.
class flushtozeroscope {
public:
  flushtozeroscope();
  ~flushtozeroscope();
  flushtozeroscope(const flushtozeroscope&) = delete;
  flushtozeroscope& operator=(const flushtozeroscope&) = delete;

private:
  uint64_t saved;
};

// True when the calling thread flushes subnormal results and inputs to zero
// (always false on processors without such a mode).
bool SubnormalsFlushed();
