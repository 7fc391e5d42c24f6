// The saveDUMP file: f32 time, then every E plane, then every H plane.
#include <bit>
#include <cstdio>
#include <initializer_list>

#include "fielddump.h"

static_assert(std::endian::native == std::endian::little,
              "the dump is written as little-endian f32 straight from memory");

bool WriteFieldDump(const simgrid& grid, FILE* file) {
  // A null file or a missing field array returns false before any byte is written.
  if (!file || !grid.efield || !grid.hfield) return false;
  const float time = grid.time;
  if (std::fwrite(&time, sizeof time, 1, file) != 1) return false;
  const size_t planefloats = static_cast<size_t>(PlaneNodeCount(grid)) * 3;
  // The first short fwrite stops the dump and returns false, leaving whatever was already written
  // in the file.
  for (float** planes : {grid.efield, grid.hfield})
    for (int32_t z = 0; z < grid.nnodesz; ++z)
      if (std::fwrite(planes[z], sizeof(float), planefloats, file) != planefloats) return false;
  return true;
}
