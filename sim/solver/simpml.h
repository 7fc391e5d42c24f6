#pragma once
#include <cstdint>

// One PML region: a box of nodes with per-layer absorption profiles.
// Profile arrays are indexed by axis (0 x, 1 y, 2 z); an axis without a face has null profiles.
struct simpml {
  float pmleps;              // eps_inf * eps0
  float pmlmu;               // mu_inf * mu0
  float pmlinveps;           // 1 / pmleps
  float pmlinvmu;            // 1 / pmlmu
  float* ecurlprofile[3];    // per layer: 1 / (sigma/2 + pmleps/dt)
  float* hcurlprofile[3];    // per layer: 1 / (sigma*/2 + pmlmu/dt)
  float* edecayprofile[3];   // per layer: (pmleps/dt - sigma/2) * E curl factor
  float* hdecayprofile[3];   // per layer: (pmlmu/dt - sigma*/2) * H curl factor
  float reserved16;
  float sigmamaxx;           // conductivity at the outer edge along x; 0 without x face
  float reserved18;
  float sigmamaxy;
  int32_t startx;            // first x: the layer next to the interior
  int32_t starty;
  int32_t endx;              // last x: the grid's outer edge
  int32_t endy;
  int32_t startz;
  int32_t endz;
  float reserved26;
  float sigmamaxz;
  // One layer per z (|endz - startz| + 1), all in one block whose address
  // follows the last layer's entry (for freeing), each (|endx-startx|+1) * (|endy-starty|+1)
  // nodes of six floats: the E halves of every node of the layer (three floats
  // each, in slot order), then their H halves. A node's pointer is its E
  // halves; its H halves lie hsplitoffset floats further. Each half step then
  // reads and writes one run of three floats per node, in the order of the
  // field planes.
  float** splitfields;
  int64_t hsplitoffset;
};
