#pragma once
// The $$limits section reader and its PML sub-section.
#include <cstdint>

#include "kstring.h"
#include "simcompiler.h"

// Face flags and thickness indexes of one direction word; faces 0 for a word
// that names no direction.
struct pmldirection {
  uint8_t faces;
  uint8_t size1;  // PMLSIZE_NONE when none
  uint8_t size2;  // the second face of "x", "y", "z"; else PMLSIZE_NONE
};

pmldirection PmlDirectionFlags(const kstring& word);

// Reads the sub-section that starts with the "PML" line held in words, up to
// (not including) the next header line, and builds the regions.
bool ReadPmlSubsection(simcompiler& compiler);

// The verbose echo of the PML faces, their thicknesses and the periodic axes.
void EchoPmls(simcompiler& compiler, uint8_t pmlfaces, uint8_t periodicfaces,
              const int64_t thickness[6]);
