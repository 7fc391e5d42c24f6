#pragma once
// Field at a node from its staggered neighbours, as the measurements sample
// it; an index of -1 wraps to the last node of its axis. The 2D builds use
// the node itself as its z neighbour. Shared by the CPU writers and the GPU
// measurement kernels.
#include <cstdint>

#include "hostdevice.h"
#include "simgrid.h"

struct nodefield {
  float x, y, z;
};

ORVANE_HOSTDEVICE inline const float* NodeFieldEntry(float* const* planes, const simgrid& g, int32_t x, int32_t y,
                                                     int32_t z) {
  return planes[z] + 3 * (static_cast<int64_t>(x) * g.nnodesy + y);
}

ORVANE_HOSTDEVICE inline int32_t PreviousNode(int32_t i, int32_t n) { return i > 0 ? i - 1 : n - 1; }

ORVANE_HOSTDEVICE inline int32_t PreviousNodeZ(int32_t z, int32_t n) {
#if ORVANE_DIMS == 3
  return PreviousNode(z, n);
#else
  (void)n;
  return z;
#endif
}

ORVANE_HOSTDEVICE inline nodefield ElectricAtNode(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  float* const* e = g.efield;
  const int32_t xm = PreviousNode(x, g.nnodesx), ym = PreviousNode(y, g.nnodesy), zm = PreviousNodeZ(z, g.nnodesz);
  const float* here = NodeFieldEntry(e, g, x, y, z);
  return {(NodeFieldEntry(e, g, xm, y, z)[0] + here[0]) / 2, (NodeFieldEntry(e, g, x, ym, z)[1] + here[1]) / 2,
          (NodeFieldEntry(e, g, x, y, zm)[2] + here[2]) / 2};
}

ORVANE_HOSTDEVICE inline nodefield MagneticAtNode(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  float* const* h = g.hfield;
  const int32_t xm = PreviousNode(x, g.nnodesx), ym = PreviousNode(y, g.nnodesy), zm = PreviousNodeZ(z, g.nnodesz);
  return {(NodeFieldEntry(h, g, x, y, z)[0] + NodeFieldEntry(h, g, x, ym, z)[0] + NodeFieldEntry(h, g, x, y, zm)[0] +
           NodeFieldEntry(h, g, x, ym, zm)[0]) / 4,
          (NodeFieldEntry(h, g, x, y, z)[1] + NodeFieldEntry(h, g, xm, y, z)[1] + NodeFieldEntry(h, g, x, y, zm)[1] +
           NodeFieldEntry(h, g, xm, y, zm)[1]) / 4,
          (NodeFieldEntry(h, g, x, y, z)[2] + NodeFieldEntry(h, g, x, ym, z)[2] + NodeFieldEntry(h, g, xm, y, z)[2] +
           NodeFieldEntry(h, g, xm, ym, z)[2]) / 4};
}
