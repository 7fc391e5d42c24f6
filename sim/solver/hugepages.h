#pragma once
// Large blocks that a step streams through (the field planes, the PML split
// memory) belong on 2 MiB pages. On small pages they cost TLB misses and
// land on whatever physical pages are free, and a step then runs about a
// quarter slower; the system gives huge pages at the first touch only when
// a free 2 MiB block is at hand, so without the second call below the same
// run is fast or slow depending on how fragmented memory happens to be.
#include <sys/mman.h>

#include <cstddef>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// Before the first touch of [block, block + bytes), `block` 2 MiB-aligned.
inline void AskHugePages(void* block, size_t bytes) {
  madvise(block, bytes, MADV_HUGEPAGE);  // advice only: small pages work too
}

// After the first touch: the parts that still sit on small pages are moved
// onto huge pages now, compacting memory if need be (a no-op for parts that
// already have them; refused harmlessly by systems without huge pages).
inline void SettleHugePages(void* block, size_t bytes) { madvise(block, bytes, MADV_COLLAPSE); }
