// The kernels of the GPU back-end. nvcc compiles this file into the PTX
// modules; the stand-in driver's host table compiles the same file with g++
// (hostshim.h). Every node update is the CPU solver's own per-node function,
// so both back-ends produce the same bits.
#include <cstdint>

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
