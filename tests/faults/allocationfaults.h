#pragma once
// Allocation failures on demand, for the binary that holds
// allocationfaults.cpp (which replaces the global operator new): while a
// failingallocations object lives, the calling thread's allocations
// through operator new succeed `allowed` times, then fail with
// std::bad_alloc (std::nothrow ones answer null). Other threads are left
// alone.
class failingallocations {
public:
  explicit failingallocations(int allowed);
  ~failingallocations();
  failingallocations(const failingallocations&) = delete;
  failingallocations& operator=(const failingallocations&) = delete;
};
