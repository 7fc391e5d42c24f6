#pragma once
// Update of the nodes of the absorbing layers (PML).
//
// Split-field equations. Each component is the sum of two halves, each
// driven by the derivative along one of the two other axes and damped by the
// conductivity of that axis (sigma_a on E, the matched sigma*_a on H):
//   eps dEx_y/dt + sigma_y  Ex_y =  dHz/dy      mu dHx_y/dt + sigma*_y Hx_y = -dEz/dy
//   eps dEx_z/dt + sigma_z  Ex_z = -dHy/dz      mu dHx_z/dt + sigma*_z Hx_z =  dEy/dz
// and the same for y (halves _z, _x) and z (halves _x, _y) in cyclic order,
// with eps = pmleps, mu = pmlmu of the region.
//
// Discretised with the conductivity taken at the mean of the old and new
// value (n, n+1 for E; H half a step later), for each half F_a of E:
//   F_a^{n+1} = decay_a * F_a^n +/- curl_a * (dH/da)^{n+1/2}
//   decay_a = (eps/dt - sigma_a/2) / (eps/dt + sigma_a/2)
//   curl_a  = 1 / (eps/dt + sigma_a/2)
// and for H the same with mu, sigma*_a and the opposite signs (PmlAxis reads
// decay_a and curl_a from the region's profiles, FillAxisProfiles in
// pmlregions.cpp makes them). An axis on which the region has no face does
// not absorb: decay 1, curl dt/eps (dt/mu for H). The derivatives are the
// difference set's backward differences of H for E and forward differences
// of E for H, as in the plain update (fieldstencils.h).
//
// Storage: the planes hold the sums (Ex = Ex_y + Ex_z, ...) and the node's
// split memory holds the differences, three floats for E at the node's
// pointer and three for H at the region's hsplitoffset from it:
//   E: Ex_z - Ex_y, Ey_x - Ey_z, Ez_y - Ez_x
//   H: Hx_z - Hx_y, Hy_x - Hy_z, Hz_y - Hz_x
// so each update recovers the halves as (sum +/- difference) / 2 first. The
// halving is folded into the decay factor: halfdecay * (sum +/- difference)
// rounds to the same float as decay * ((sum +/- difference) / 2), both
// halvings being exact (with subnormals flushed to zero, as every thread
// that steps fields runs), and saves two of the twelve operations of each
// component.
#include <cstdint>

#include "fieldstencils.h"
#include "hostdevice.h"
#include "simgrid.h"

// Decay and curl factors of one axis of a region at one node; the decay
// factor halved (see above).
struct pmlaxis {
  float halfdecay;
  float curl;
};

// Axis `a` (0 x, 1 y, 2 z) of region `r` at coordinate `coord` along it: the
// profile entry of the layer when the region has a face on that axis, else no
// absorption (decay 1, curl tpitch * `inverse`). The decay is answered
// halved.
ORVANE_HOSTDEVICE inline pmlaxis PmlAxis(const simgrid& g, const simpml& r, int32_t a, int32_t coord,
                                        float* const* decayprofile, float* const* curlprofile, float inverse) {
  const float sigmamax = a == 0 ? r.sigmamaxx : a == 1 ? r.sigmamaxy : r.sigmamaxz;
  pmlaxis p;
  if (sigmamax != 0.0f) {
    const int32_t start = a == 0 ? r.startx : a == 1 ? r.starty : r.startz;
    const int32_t i = coord > start ? coord - start : start - coord;
    p.halfdecay = decayprofile[a][i] * 0.5f;
    p.curl = curlprofile[a][i];
  } else {
    p.halfdecay = 0.5f;
    p.curl = g.tpitch * inverse;
  }
  return p;
}

// New E halves from the split memory and the difference set of H.
ORVANE_HOSTDEVICE inline void PmlEFromDifferences(const pmlaxis& ax, const pmlaxis& ay, const pmlaxis& az,
                                                  float* split, const differenceset& d, float* e) {
  // Twice each old half.
  const float exz = e[0] + split[0], exy = e[0] - split[0];
  const float eyx = e[1] + split[1], eyz = e[1] - split[1];
  const float ezy = e[2] + split[2], ezx = e[2] - split[2];
  const float nexy = ay.halfdecay * exy + ay.curl * d.d[DYZ];
  const float nexz = az.halfdecay * exz - az.curl * d.d[DZY];
  const float neyz = az.halfdecay * eyz + az.curl * d.d[DZX];
  const float neyx = ax.halfdecay * eyx - ax.curl * d.d[DXZ];
  const float nezx = ax.halfdecay * ezx + ax.curl * d.d[DXY];
  const float nezy = ay.halfdecay * ezy - ay.curl * d.d[DYX];
  e[0] = nexz + nexy;
  split[0] = nexz - nexy;
  e[1] = neyx + neyz;
  split[1] = neyx - neyz;
  e[2] = nezy + nezx;
  split[2] = nezy - nezx;
}

// New H halves from the node's H split memory and the difference set of E.
ORVANE_HOSTDEVICE inline void PmlHFromDifferences(const pmlaxis& ax, const pmlaxis& ay, const pmlaxis& az,
                                                  float* split, const differenceset& d, float* h) {
  // Twice each old half.
  const float hxz = h[0] + split[0], hxy = h[0] - split[0];
  const float hyx = h[1] + split[1], hyz = h[1] - split[1];
  const float hzy = h[2] + split[2], hzx = h[2] - split[2];
  const float nhxy = ay.halfdecay * hxy - ay.curl * d.d[DYZ];
  const float nhxz = az.halfdecay * hxz + az.curl * d.d[DZY];
  const float nhyz = az.halfdecay * hyz - az.curl * d.d[DZX];
  const float nhyx = ax.halfdecay * hyx + ax.curl * d.d[DXZ];
  const float nhzx = ax.halfdecay * hzx - ax.curl * d.d[DXY];
  const float nhzy = ay.halfdecay * hzy + ay.curl * d.d[DYX];
  h[0] = nhxz + nhxy;
  split[0] = nhxz - nhxy;
  h[1] = nhyx + nhyz;
  split[1] = nhyx - nhyz;
  h[2] = nhzy + nhzx;
  split[2] = nhzy - nhzx;
}

// E of a node of region `r`, from a difference set of H.
ORVANE_HOSTDEVICE inline void PmlERegion(const simgrid& g, const simpml& r, float* split, const differenceset& d,
                                         float* e, int32_t x, int32_t y, int32_t z) {
  const pmlaxis ax = PmlAxis(g, r, 0, x, r.edecayprofile, r.ecurlprofile, r.pmlinveps);
  const pmlaxis ay = PmlAxis(g, r, 1, y, r.edecayprofile, r.ecurlprofile, r.pmlinveps);
  const pmlaxis az = PmlAxis(g, r, 2, z, r.edecayprofile, r.ecurlprofile, r.pmlinveps);
  PmlEFromDifferences(ax, ay, az, split, d, e);
}

// H of a node of region `r`, from a difference set of E; `split` is the
// node's pointer (its E halves).
ORVANE_HOSTDEVICE inline void PmlHRegion(const simgrid& g, const simpml& r, float* split, const differenceset& d,
                                         float* h, int32_t x, int32_t y, int32_t z) {
  const pmlaxis ax = PmlAxis(g, r, 0, x, r.hdecayprofile, r.hcurlprofile, r.pmlinvmu);
  const pmlaxis ay = PmlAxis(g, r, 1, y, r.hdecayprofile, r.hcurlprofile, r.pmlinvmu);
  const pmlaxis az = PmlAxis(g, r, 2, z, r.hdecayprofile, r.hcurlprofile, r.pmlinvmu);
  PmlHFromDifferences(ax, ay, az, split + r.hsplitoffset, d, h);
}

// E of kinds 9 and 0x10: region = entry (code's index) of `pmls`, split
// memory = the node's pointer.
ORVANE_HOSTDEVICE inline void UpdatePmlE(const gridnode& node, const simgrid& g, float* e, int32_t x, int32_t y,
                                         int32_t z) {
  PmlERegion(g, g.pmls[NodeIndex(node.nodecode)], static_cast<float*>(node.data), CurlBackwardPeriodic(g, x, y, z),
             e, x, y, z);
}

// H of kinds 9 and 0x11.
ORVANE_HOSTDEVICE inline void UpdatePmlH(const gridnode& node, const simgrid& g, float* h, int32_t x, int32_t y,
                                         int32_t z) {
  PmlHRegion(g, g.pmls[NodeIndex(node.nodecode)], static_cast<float*>(node.data), CurlForwardPeriodic(g, x, y, z),
             h, x, y, z);
}
