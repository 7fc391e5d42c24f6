#pragma once
// Colour of one node for each drawable field quantity. A pixel is a u32 whose
// bytes in memory are red, green, blue, alpha. Scalar quantities (energies,
// the Poynting vector's norm) go through the grid's colour scale; vector
// quantities put their x, y and z components into red, green and blue.
//
// The values used are the node's own E and H plane entries (three floats
// each), not the node means of the measurements.
#include <cmath>
#include <cstdint>

#include "colourscalelookup.h"
#include "drawmodes.h"
#include "hostdevice.h"
#include "nodecode.h"
#include "gridnode.h"
#include "simgrid.h"
#include "vectorcolours.h"

// Vacuum: 1/eps0 and 1/mu0, and the wave impedance that turns H into the units of E.
constexpr float VACUUM_INVEPSILON = 112940908544.0f;
constexpr float VACUUM_INVMU = 795774.6875f;
constexpr float VACUUM_IMPEDANCE = 376.73032f;

// Pixel of a colour-scale colour: each channel (0 to 1) times 255, truncated.
// Channels outside 0 .. 1 (a hand-written scale file) are limited to 0 .. 255
// and NaN gives 0, so every colour is a defined pixel.
ORVANE_HOSTDEVICE inline uint32_t ColourChannel(float c) {
  float v = c * 255;
  if (!(v > 0)) return 0;  // negative or NaN
  if (v > 255) v = 255;
  return static_cast<uint32_t>(v);
}
ORVANE_HOSTDEVICE inline uint32_t PixelOfColour(const colourpoint& colour) {
  return ColourChannel(colour.r) + ColourChannel(colour.g) * 0x100u + ColourChannel(colour.b) * 0x10000u +
         ColourChannel(colour.a) * 0x1000000u;
}

// Pixel of a scalar quantity W through the grid's colour scale.
ORVANE_HOSTDEVICE inline uint32_t ScalarPixel(const simgrid& grid, float w) {
  return PixelOfColour(ColourScaleLookup(grid, w));
}

// The inverse permittivity and permeability that weigh a node's energy: its
// constant material (kinds 0 and 1), its PML region (kind 9), else vacuum
// (arbitrary materials, void, face PML and source nodes included).
struct nodeconstants {
  float invepsilon;
  float invmu;
};
ORVANE_HOSTDEVICE inline nodeconstants NodeEnergyConstants(const simgrid& grid, const gridnode& node) {
  const int32_t kind = NodeKind(node.nodecode);
  const int32_t index = NodeIndex(node.nodecode);
  if ((kind == NODEKIND_CONSTANT || kind == NODEKIND_CONSTANT_FACE) && grid.materials && index < grid.nmaterials)
    return {grid.materials[index].invepsilon, grid.materials[index].invmu};
  if (kind == NODEKIND_PML && grid.pmls && index < grid.npmls)
    return {grid.pmls[index].pmlinveps, grid.pmls[index].pmlinvmu};
  return {VACUUM_INVEPSILON, VACUUM_INVMU};
}

ORVANE_HOSTDEVICE inline float SquaredNorm(const float* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Channel of one vector component c for the largest shown magnitude m:
// t = (c + m) / (2m) * 256. A NaN t (an unstable run, or m = 0 with c = 0)
// is the channel of a zero component.
template <vectorcolours V>
ORVANE_HOSTDEVICE inline int64_t VectorChannel(float c, float m) {
  float t = (c + m) / (2 * m) * 256;
  if (t != t) t = 128;
  if constexpr (V == vectorcolours::clamped) {
    if (t < 0) t = 0;
    if (t > 255) t = 255;
    return static_cast<int64_t>(t);
  } else {
    // Not limited, so channels above 255 carry into the next byte; only the
    // infinite or absurd values that no conversion could hold are capped.
    float h = t * 0.5f;
    constexpr float cap = 16777216.0f;
    if (h > cap) h = cap;
    if (h < -cap) h = -cap;
    return static_cast<int64_t>(h);
  }
}

// Pixel of a vector: red from x, green from y, blue from z, alpha 255, summed
// in 32-bit arithmetic so that the halved variant's carries reach the next byte.
template <vectorcolours V>
ORVANE_HOSTDEVICE inline uint32_t VectorPixel(float x, float y, float z, float m) {
  const uint64_t sum = static_cast<uint64_t>(VectorChannel<V>(x, m)) +
                       static_cast<uint64_t>(VectorChannel<V>(y, m)) * 0x100u +
                       static_cast<uint64_t>(VectorChannel<V>(z, m)) * 0x10000u + 0xFF000000u;
  return static_cast<uint32_t>(sum);
}

// ---- the seven colour functions ---------------------------------------------

// Mode 1: W = 1/2 (|E|^2 / inverse permittivity + |H|^2 / inverse permeability) * 1/eps0.
ORVANE_HOSTDEVICE inline uint32_t EMEnergyColour(const gridnode& node, const float* e, const float* h, const simgrid& grid) {
  const nodeconstants k = NodeEnergyConstants(grid, node);
  const float w = 0.5f * (SquaredNorm(e) / k.invepsilon + SquaredNorm(h) / k.invmu) * VACUUM_INVEPSILON;
  return ScalarPixel(grid, w);
}

// Mode 2: W = 1/2 |E|^2 / inverse permittivity * 1/eps0.
ORVANE_HOSTDEVICE inline uint32_t EEnergyColour(const simgrid& grid, const gridnode& node, const float* e) {
  const nodeconstants k = NodeEnergyConstants(grid, node);
  return ScalarPixel(grid, 0.5f * SquaredNorm(e) / k.invepsilon * VACUUM_INVEPSILON);
}

// Mode 3: W = 1/2 |H|^2 / inverse permeability * 1/eps0.
ORVANE_HOSTDEVICE inline uint32_t MEnergyColour(const simgrid& grid, const gridnode& node, const float* h) {
  const nodeconstants k = NodeEnergyConstants(grid, node);
  return ScalarPixel(grid, 0.5f * SquaredNorm(h) / k.invmu * VACUUM_INVEPSILON);
}

// Mode 4: E.
template <vectorcolours V>
ORVANE_HOSTDEVICE inline uint32_t EFieldColour(const simgrid& grid, const float* e) {
  return VectorPixel<V>(e[0], e[1], e[2], grid.colourmax);
}

// Mode 5: H in the units of E.
template <vectorcolours V>
ORVANE_HOSTDEVICE inline uint32_t HFieldColour(const simgrid& grid, const float* h) {
  return VectorPixel<V>(h[0] * VACUUM_IMPEDANCE, h[1] * VACUUM_IMPEDANCE, h[2] * VACUUM_IMPEDANCE,
                        grid.colourmax);
}

// E x H, the Poynting vector before the impedance factor.
ORVANE_HOSTDEVICE inline void CrossProduct(const float* e, const float* h, float* p) {
  p[0] = e[1] * h[2] - e[2] * h[1];
  p[1] = e[2] * h[0] - e[0] * h[2];
  p[2] = e[0] * h[1] - e[1] * h[0];
}

// Mode 6: (E x H) * impedance.
template <vectorcolours V>
ORVANE_HOSTDEVICE inline uint32_t PVectorColour(const simgrid& grid, const float* e, const float* h) {
  float p[3];
  CrossProduct(e, h, p);
  return VectorPixel<V>(p[0] * VACUUM_IMPEDANCE, p[1] * VACUUM_IMPEDANCE, p[2] * VACUUM_IMPEDANCE,
                        grid.colourmax);
}

// Mode 7: W = |E x H| * impedance.
ORVANE_HOSTDEVICE inline uint32_t PVNormColour(const float* h, const simgrid& grid, const float* e) {
  float p[3];
  CrossProduct(e, h, p);
  return ScalarPixel(grid, sqrtf(SquaredNorm(p)) * VACUUM_IMPEDANCE);
}

// Colour of a node in draw mode `mode` (1 to 7); 0 for other modes.
template <vectorcolours V>
ORVANE_HOSTDEVICE inline uint32_t NodeColour(uint8_t mode, const simgrid& grid, const gridnode& node, const float* e,
                                             const float* h) {
  switch (mode) {
    case DRAW_EMENERGY: return EMEnergyColour(node, e, h, grid);
    case DRAW_EENERGY: return EEnergyColour(grid, node, e);
    case DRAW_MENERGY: return MEnergyColour(grid, node, h);
    case DRAW_EFIELD: return EFieldColour<V>(grid, e);
    case DRAW_HFIELD: return HFieldColour<V>(grid, h);
    case DRAW_PVECTOR: return PVectorColour<V>(grid, e, h);
    case DRAW_PVNORM: return PVNormColour(h, grid, e);
    default: return 0;
  }
}
