#pragma once
// A grid with node planes and zeroed fields, filled by hand, so that the
// writers and the renderer can be tested without the compiler or the solver.
#include <cstdint>

#include "simgrid.h"
#include "simmodeldata.h"

namespace fieldgrid {

// Allocates nodes (all void) and fields of an nx x ny x nz grid (the 2D builds
// keep one plane whatever nz says). Time and step start at 0.
inline bool Allocate(simgrid& g, int32_t nx, int32_t ny, int32_t nz) {
  g.nnodesx = nx;
  g.nnodesy = ny;
  g.nnodesz = nz;
  g.tpitch = 1e-12f;
  g.xpitch = g.ypitch = g.zpitch = 1e-3f;
  g.finaltime = 1e-10f;
  return AllocateNodes(g) && AllocateFields(g);
}

inline float* E(simgrid& g, int32_t x, int32_t y, int32_t z) { return g.efield[z] + 3 * NodeEntry(g, x, y); }
inline float* H(simgrid& g, int32_t x, int32_t y, int32_t z) { return g.hfield[z] + 3 * NodeEntry(g, x, y); }
inline gridnode& Node(simgrid& g, int32_t x, int32_t y, int32_t z) { return g.nodes[z][NodeEntry(g, x, y)]; }

// Sets every node's E (or H) to f(x, y, z, component).
template <typename function>
void FillE(simgrid& g, function f) {
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int32_t x = 0; x < g.nnodesx; ++x)
      for (int32_t y = 0; y < g.nnodesy; ++y)
        for (int c = 0; c < 3; ++c) E(g, x, y, z)[c] = f(x, y, z, c);
}
template <typename function>
void FillH(simgrid& g, function f) {
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int32_t x = 0; x < g.nnodesx; ++x)
      for (int32_t y = 0; y < g.nnodesy; ++y)
        for (int c = 0; c < 3; ++c) H(g, x, y, z)[c] = f(x, y, z, c);
}

}  // namespace fieldgrid
