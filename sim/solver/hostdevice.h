#pragma once
// Marks the per-node solver math that a CUDA back-end compiles for both the
// host and the device from the same headers. Empty in the CPU builds.
//
// The per-node functions below it use only plain records, pointers and
// single-precision arithmetic: no standard containers, no virtual calls and no
// long double, so that host and device produce the same bits. Device builds
// must also keep a*b+c uncontracted (the CPU builds use -ffp-contract=off).
#if defined(__CUDACC__)
#define ORVANE_HOSTDEVICE __host__ __device__
#else
#define ORVANE_HOSTDEVICE
#endif

#ifndef ORVANE_DIMS
#error "ORVANE_DIMS (2 or 3) must be defined for the simulation sources"
#endif
