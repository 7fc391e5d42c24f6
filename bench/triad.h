#pragma once
// Bus bytes per second of the triad a[i] = b[i] + s * c[i] over three arrays
// of `floats` floats each on `threads` threads: two streams read, one
// written, and the written lines read first (16 bytes per element). The
// best of five passes.
#include <cstddef>

double TriadBandwidth(int threads, size_t floats);
