#include "allocationfaults.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations this thread may still make; negative: no limit.
thread_local int allowance = -1;

}  // namespace

failingallocations::failingallocations(int allowed) { allowance = allowed; }

failingallocations::~failingallocations() { allowance = -1; }

// The nothrow and array forms of the library call this one.
void* operator new(std::size_t size) {
  if (allowance == 0) throw std::bad_alloc();
  if (allowance > 0) --allowance;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
