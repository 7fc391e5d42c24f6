#pragma once
// Difference sets, the four difference stencils, the curl and the constant
// updates of E and H: the arithmetic of one node of the Yee scheme.
//
// Equations of a linear lossy medium (permittivity eps, conductivity sigma,
// permeability mu, magnetic loss nu):
//   eps dE/dt + sigma E =  curl H
//   mu  dH/dt + nu    H = -curl E
// A time step first advances H from E, then E from H, each half a step
// apart; the loss is taken at the mean of the old and new value:
//   H^{n+1/2} = hdecay * H^{n-1/2} - hcurl * (curl E^n)
//   E^{n+1}   = edecay * E^n       + ecurl * (curl H^{n+1/2})
//   edecay = (eps/dt - sigma/2) / (eps/dt + sigma/2),  ecurl = 1 / (eps/dt + sigma/2)
//   hdecay = (mu/dt  - nu/2)    / (mu/dt  + nu/2),     hcurl = 1 / (mu/dt  + nu/2)
// (LossyMediumCoefficients, materialcoefficients.cpp). A node holds E and H at
// its own index; curl E takes forward differences (neighbour at +1 minus
// node), curl H backward ones (node minus neighbour at -1), each divided by
// the pitch of its axis:
//   (curl E)x = dEz/dy - dEy/dz,  (curl E)y = dEx/dz - dEz/dx,  (curl E)z = dEy/dx - dEx/dy
//   dEz/dy at (x, y, z) = (Ez(x, y+1, z) - Ez(x, y, z)) / ypitch
//   dHz/dy at (x, y, z) = (Hz(x, y, z) - Hz(x, y-1, z)) / ypitch
// and so on; the 2D builds have no d/dz terms. The periodic stencils take
// the neighbour beyond a face from the opposite face.
//
// Every operation is single precision and evaluated in the written order; the
// slab walkers (fieldupdates.cpp, solverplan.cpp) and a device back-end rely on
// these functions to produce the same bits whatever the order of the nodes.
#include <cstdint>

#include "hostdevice.h"
#include "simgrid.h"

// The nine partial derivatives of one field at one node: d/dx of the x, y and
// z components, then d/dy of them, then d/dz of them.
struct differenceset {
  float d[9];
};

// Entries of a difference set: D<axis of the derivative><component>.
enum differenceentry : int32_t {
  DXX = 0, DXY = 1, DXZ = 2,
  DYX = 3, DYY = 4, DYZ = 5,
  DZX = 6, DZY = 7, DZZ = 8,
};

// A curl, rounded to single precision component by component.
struct curlvector {
  float c[3];
};

// Start of the three components of node (x, y) in a field plane.
ORVANE_HOSTDEVICE inline float* FieldAt(float* plane, int32_t nnodesy, int32_t x, int32_t y) {
  return plane + 3 * (static_cast<int64_t>(x) * nnodesy + y);
}

// Differences at one node from the node's components `c` and those of its
// neighbours along x, y and z: forward differences (neighbour minus node) or
// backward ones (node minus neighbour), each multiplied by the reciprocal
// pitch. The 2D builds have no z differences: the d/dz entries are 0 and `pz`
// is not read.
ORVANE_HOSTDEVICE inline differenceset DifferencesAt(const float* c, const float* px, const float* py,
                                                     const float* pz, float invx, float invy, float invz,
                                                     bool forward) {
  differenceset s;
  for (int k = 0; k < 3; ++k) {
    s.d[DXX + k] = (forward ? px[k] - c[k] : c[k] - px[k]) * invx;
    s.d[DYX + k] = (forward ? py[k] - c[k] : c[k] - py[k]) * invy;
  }
#if ORVANE_DIMS == 3
  for (int k = 0; k < 3; ++k) s.d[DZX + k] = (forward ? pz[k] - c[k] : c[k] - pz[k]) * invz;
#else
  (void)pz;
  (void)invz;
  for (int k = 0; k < 3; ++k) s.d[DZX + k] = 0.0f;
#endif
  return s;
}

// Differences of the field `planes` around (x, y, z) with the neighbours at
// xn, yn and zn.
ORVANE_HOSTDEVICE inline differenceset Differences(const simgrid& g, float* const* planes, int32_t x,
                                                   int32_t y, int32_t z, int32_t xn, int32_t yn,
                                                   int32_t zn, bool forward) {
  const int32_t ny = g.nnodesy;
  const float* c = FieldAt(planes[z], ny, x, y);
  const float* px = FieldAt(planes[z], ny, xn, y);
  const float* py = FieldAt(planes[z], ny, x, yn);
#if ORVANE_DIMS == 3
  const float* pz = FieldAt(planes[zn], ny, x, y);
#else
  (void)zn;
  const float* pz = c;
#endif
  return DifferencesAt(c, px, py, pz, g.invxpitch, g.invypitch, g.invzpitch, forward);
}

// Forward differences of E without wrap-around: the node must not lie on a
// far face (x = nnodesx - 1, y = nnodesy - 1 or, in 3D, z = nnodesz - 1).
ORVANE_HOSTDEVICE inline differenceset CurlForward(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  return Differences(g, g.efield, x, y, z, x + 1, y + 1, z + 1, true);
}

// Backward differences of H without wrap-around: the node must not lie on a
// near face (x = 0, y = 0 or, in 3D, z = 0).
ORVANE_HOSTDEVICE inline differenceset CurlBackward(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  return Differences(g, g.hfield, x, y, z, x - 1, y - 1, z - 1, false);
}

// Forward differences of E; a neighbour past a far face is taken from index 0.
ORVANE_HOSTDEVICE inline differenceset CurlForwardPeriodic(const simgrid& g, int32_t x, int32_t y,
                                                           int32_t z) {
  const int32_t xn = x + 1 < g.nnodesx ? x + 1 : 0;
  const int32_t yn = y + 1 < g.nnodesy ? y + 1 : 0;
  const int32_t zn = z + 1 < g.nnodesz ? z + 1 : 0;
  return Differences(g, g.efield, x, y, z, xn, yn, zn, true);
}

// Backward differences of H; a neighbour before a near face is taken from the
// last index of that axis.
ORVANE_HOSTDEVICE inline differenceset CurlBackwardPeriodic(const simgrid& g, int32_t x, int32_t y,
                                                            int32_t z) {
  const int32_t xn = x > 0 ? x - 1 : g.nnodesx - 1;
  const int32_t yn = y > 0 ? y - 1 : g.nnodesy - 1;
  const int32_t zn = z > 0 ? z - 1 : g.nnodesz - 1;
  return Differences(g, g.hfield, x, y, z, xn, yn, zn, false);
}

// True when the node lies on an outer face of the grid, where only the
// wrap-around stencils stay inside the planes.
ORVANE_HOSTDEVICE inline bool OnOuterFace(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  bool face = x == 0 || y == 0 || x == g.nnodesx - 1 || y == g.nnodesy - 1;
#if ORVANE_DIMS == 3
  face = face || z == 0 || z == g.nnodesz - 1;
#else
  (void)z;
#endif
  return face;
}

// Curl from a difference set.
ORVANE_HOSTDEVICE inline curlvector CurlOf(const differenceset& s) {
  curlvector r;
  r.c[0] = s.d[DYZ] - s.d[DZY];
  r.c[1] = s.d[DZX] - s.d[DXZ];
  r.c[2] = s.d[DXY] - s.d[DYX];
  return r;
}

// E := decay * E + curlfactor * curl H, component by component.
ORVANE_HOSTDEVICE inline void ConstantUpdateE(float* e, float decay, float curlfactor, const curlvector& curl) {
  for (int k = 0; k < 3; ++k) e[k] = decay * e[k] + curlfactor * curl.c[k];
}

// H := decay * H - curlfactor * curl E, component by component.
ORVANE_HOSTDEVICE inline void ConstantUpdateH(float* h, float decay, float curlfactor, const curlvector& curl) {
  for (int k = 0; k < 3; ++k) h[k] = decay * h[k] - curlfactor * curl.c[k];
}
