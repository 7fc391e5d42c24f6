// The kernels of the GPU back-end. nvcc compiles this file into the PTX
// modules; the stand-in driver's host table compiles the same file with g++
// (hostshim.h). Every node update is the CPU solver's own per-node function,
// so both back-ends produce the same bits.
#include <cstdint>

#include "fieldcolours.h"
#include "nodedispatch.h"
#include "simgrid.h"
#include "tiles.cuh"

// The kernels read the grid record as the host lays it out (a byte copy):
// the layout the back-end's upload writes.
static_assert(sizeof(gridnode) == 16, "gridnode layout of the 64-bit builds");
static_assert(sizeof(simmaterial) == 24, "simmaterial is six floats");

// H half step of every node at `time`.
__global__ void RunIterationHfromE(const simgrid* grid, float time) {
  const simgrid& g = *grid;
  int32_t x, y, z;
  if (!UpdateNode(g, x, y, z)) return;
  UpdateNodeH(g, g.nodes[z][static_cast<int64_t>(x) * g.nnodesy + y], x, y, z, time);
}

// E half step of every node at `time`.
__global__ void RunIterationEfromH(const simgrid* grid, float time) {
  const simgrid& g = *grid;
  int32_t x, y, z;
  if (!UpdateNode(g, x, y, z)) return;
  UpdateNodeE(g, g.nodes[z][static_cast<int64_t>(x) * g.nnodesy + y], x, y, z, time);
}

// ---- draw kernels ------------------------------------------------------------
// One pixel per node of plane z: row r, column c of the picture (nnodesx
// pixels per row) shows node (c, nnodesy - 1 - r), coloured as the CPU
// renderer colours it with the clamped vector channels.
template <uint8_t Mode>
__device__ inline void DrawNodeOfThread(const simgrid* grid, uint32_t* pixels, int32_t z) {
  const simgrid& g = *grid;
  const int32_t x = static_cast<int32_t>(blockIdx.x * kTileSide + threadIdx.x);
  const int32_t y = static_cast<int32_t>(blockIdx.y * kTileSide + threadIdx.y);
  if (x >= g.nnodesx || y >= g.nnodesy || z < 0 || z >= g.nnodesz) return;
  const int64_t entry = static_cast<int64_t>(x) * g.nnodesy + y;
  pixels[static_cast<int64_t>(g.nnodesy - 1 - y) * g.nnodesx + x] = NodeColour<vectorcolours::clamped>(
      Mode, g, g.nodes[z][entry], g.efield[z] + 3 * entry, g.hfield[z] + 3 * entry);
}

__global__ void DrawEMEnergy(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawNodeOfThread<DRAW_EMENERGY>(grid, pixels, z);
}
__global__ void DrawEEnergy(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawNodeOfThread<DRAW_EENERGY>(grid, pixels, z);
}
__global__ void DrawMEnergy(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawNodeOfThread<DRAW_MENERGY>(grid, pixels, z);
}
__global__ void DrawEField(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawNodeOfThread<DRAW_EFIELD>(grid, pixels, z);
}
__global__ void DrawHField(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawNodeOfThread<DRAW_HFIELD>(grid, pixels, z);
}
__global__ void DrawPVector(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawNodeOfThread<DRAW_PVECTOR>(grid, pixels, z);
}
__global__ void DrawPVNorm(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawNodeOfThread<DRAW_PVNORM>(grid, pixels, z);
}
