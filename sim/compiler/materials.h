#pragma once
// The $$materials section: constant index materials, arbitrary (dispersive)
// materials with their poles, and the display colours of all materials.
#include <cstdint>
#include <map>
#include <string>

#include "kstring.h"
#include "simcompiler.h"
#include "simgrid.h"

// One "material" line / one "arbitrary_material" line with its pole lines
// (the current line is in compiler.words). False with the message in the log.
bool ParseMaterial(simcompiler& compiler);
bool ParseArbitraryMaterial(simcompiler& compiler);

// The six update coefficients of a lossy medium, from its relative
// permittivity, conductivity, relative permeability and magnetic loss.
// Constant materials and the pole-free sides of arbitrary materials share it.
simmaterial LossyMediumCoefficients(float epsilon_r, float sigma, float mu_r, float nu, float tpitch);

// grid.materials[index] := the coefficients of the constant material.
void SetConstantMaterialCoefficients(simgrid& grid, int32_t index, float epsilon_r, float sigma,
                                     float mu_r, float nu);

// Allocates the pole memory of arbitrary material m from its final node count
// and completes its coefficients. Call once per material, after the PML
// regions have taken their nodes. False when the pole memory cannot be
// allocated (nothing of it is kept then).
bool AllocatePoleMemory(int32_t m, simgrid& grid);

// Node code of the named material of the compilation in progress; 0x40000 (void) when unknown.
int32_t MaterialCode(const kstring& name);

// The names of the materials of the compilation in progress, quoted and
// separated by ", " (constant materials first, the first twelve, then "...");
// empty when there is none.
std::string MaterialNamesText();

// Code of the material of that colour (0xAABBGGRR), lowest code first; 0x40000 when none.
int32_t ColourMaterialCode(uint32_t colour);

// Colour of a node code: the colour map's, else the default colour of the code.
uint32_t MaterialColour(int32_t code, const simcompiler& compiler);

// Default colour of a node code: red 71 (kind + 1) mod 255, green 20 (code + 1) mod 256,
// blue 70 (code + 1) mod 256, opaque.
uint32_t DefaultMaterialColour(int32_t code);

// The default colour of the code, or random colours until one no material uses.
uint32_t ChooseFreeColour(int32_t code, const std::map<int32_t, uint32_t>& colourmap);

// Colour 0xAABBGGRR from a hexadecimal RRGGBB, opaque; and back.
uint32_t ColourFromRrggbb(uint32_t rrggbb);
uint32_t RrggbbOfColour(uint32_t colour);
