#include "finitefields.h"

#include <cstring>
#include <initializer_list>

bool ValuesFinite(const float* values, size_t count) {
  constexpr size_t kChunk = 4096;  // a non-finite value ends the look soon after it
  for (size_t start = 0; start < count; start += kChunk) {
    const size_t end = count - start < kChunk ? count : start + kChunk;
    // An exponent of all ones (infinity or NaN) carries into bit 31 when one
    // more exponent step is added; any other exponent does not.
    uint32_t carried = 0;
    for (size_t i = start; i < end; ++i) {
      uint32_t bits;
      std::memcpy(&bits, values + i, sizeof bits);
      carried |= (bits & 0x7f800000u) + 0x00800000u;
    }
    if (carried & 0x80000000u) return false;
  }
  return true;
}

bool FieldsFinite(const simgrid& grid, int32_t rowstride) {
  // A row along x is the nnodesy nodes of one x, one run of memory.
  const size_t row = static_cast<size_t>(grid.nnodesy) * 3;
  const int32_t stride = rowstride > 1 ? rowstride : 1;
  for (float** field : {grid.efield, grid.hfield}) {
    if (!field) continue;
    for (int32_t z = 0; z < grid.nnodesz; ++z) {
      if (!field[z]) continue;
      if (stride == 1) {
        if (!ValuesFinite(field[z], row * static_cast<size_t>(grid.nnodesx))) return false;
        continue;
      }
      for (int32_t x = 0; x < grid.nnodesx; x += stride)
        if (!ValuesFinite(field[z] + static_cast<size_t>(x) * row, row)) return false;
    }
  }
  return true;
}
