#pragma once
// Plane-wave source nodes: sampling of the pulse table and the injection of
// the incident wave on a source surface.
//
// A source node updates like the node it replaced (its slot's `basecode`),
// with six corrections of its difference set: on the E side the incident H
// taken at the position of the node's H, on the H side the incident E taken
// at the position of the node's E. The surface thus separates the node's E
// from its H on every axis its normal has a component along, whichever way
// the normal points: the wave is launched along the propagation direction and
// nothing leaves the surface against it.
//
// The incident plane wave, with k the unit propagation direction, v the
// medium's phase speed (1 / invspeed), g the pulse (SampleWaveform) and the
// unit vectors E^ (edirection) and H^ (hdirection):
//   E_inc(r, t) = E^ g(t - r.k / v),   H_inc(r, t) = H^ g(t - r.k / v) / eta
// with eta = sqrt(mu / eps) the medium's impedance (1 / eta is `rho` up to the
// E update's scale, SourceMedium). The slot holds D = `direction` =
// (kx xpitch, ky ypitch, kz zpitch), so that with node indices r = (x, y, z)
// the distance along k is r.D; and F = `facesign` = the sign of the surface
// normal on each axis divided by that axis's pitch (0 where the surface is
// parallel to the axis). Node (x, y, z) holds E at r_E = (x, y, z) and H at
// r_H = (x + 1/2, y + 1/2, z + 1/2); component c of E sits half a cell on
// along axis c, component c of H half a cell back (the Yee positions: the
// -D_c / 2v and +D_c / 2v below).
//
// E side, at grid time t: every cross entry dH_c/da of the difference set
// of H gains the incident H taken half a cell across the surface along a,
//   dH_c/da += rho F_a H^_c g(T_e - h_a D_a)
//   T_e = t + dt/2 - (r_E . D) / v - D_e / (2 v),   h_a = |F_a| pitch_a / (2 v)
// where e is the component of E that dH_c/da drives (curl H: x from dHz/dy
// and dHy/dz, y from dHx/dz and dHz/dx, z from dHy/dx and dHx/dy); F_a, a
// sign over a pitch, makes the term a difference like the others.
// H side, the mirror with the incident E half a cell before the surface:
//   dE_c/da += F_a E^_c g(U_h + h_a D_a)
//   U_h = t - (r_H . D) / v + D_h / (2 v)
// The node then updates as its base node would (plain, dispersive or PML)
// with the corrected difference set. The 2D builds have no d/dz terms and no
// z in r . D.
#include <cmath>
#include <cstdint>

#include "dispersiveupdate.h"
#include "fieldstencils.h"
#include "hostdevice.h"
#include "nodecode.h"
#include "pmlupdate.h"
#include "simgrid.h"
#include "solverconstants.h"

// Corrections of the six cross entries of a difference set, in the order
// d/dx of y, d/dx of z, d/dy of x, d/dy of z, d/dz of x, d/dz of y.
struct sourceterms {
  float t[6];
};

// The difference-set entry of each source term (a function rather than a
// table, so that device code can use it).
ORVANE_HOSTDEVICE constexpr int32_t SourceTermEntry(int32_t i) {
  return i == 0 ? DXY : i == 1 ? DXZ : i == 2 ? DYX : i == 3 ? DYZ : i == 4 ? DZX : DZY;
}

// Pulse value at time tau: linear interpolation in the table, 0 before the
// first sample and from the last sample on. Never reads past the last sample,
// also when rounding puts tau a hair before the end of the table.
ORVANE_HOSTDEVICE inline float SampleWaveform(const simsource& s, float tau) {
  const float t0 = s.firstsample;
  const float dt = s.samplestep;
  const uint32_t n = s.nsamples;
  if (n < 2 || s.samples == nullptr) return 0.0f;
  // Written so that a NaN time also answers 0.
  if (!(tau >= t0) || !(tau < t0 + dt * static_cast<float>(n - 1))) return 0.0f;
  const float q = (tau - t0) / dt;
  if (!(q < static_cast<float>(n - 1))) return 0.0f;
  const uint32_t i = static_cast<uint32_t>(q);
  if (i + 1 >= n) return 0.0f;
  const float f = q - static_cast<float>(i);
  return s.samples[i] * (1.0f - f) + f * s.samples[i + 1];
}

// Factor sqrt(x) of a medium relative to vacuum, exactly 1 for a medium that
// matches vacuum to single precision, so that vacuum injection keeps its bits.
ORVANE_HOSTDEVICE inline float MediumFactor(double x) {
  if (!(x > 0.0)) return 1.0f;
  const double f = sqrt(x);
  return fabs(f - 1.0) <= 1e-6 ? 1.0f : static_cast<float>(f);
}

// The medium a source node injects into: the incident H per unit of incident
// E (times the E update's scale, see `SourceMedium`) and the inverse phase
// speed of the plane wave.
struct sourcemedium {
  float rho;        // multiplies the E-side terms
  float invspeed;   // s/m: c^-1 * sqrt(eps_r * mu_r)
};

// Medium of a source node from its base code and pointer. The base ratios
// (invmu * c^-1 / eps0 / invepsilon and the like) give the incident H of
// vacuum; the factor sqrt(mu_r / eps_r) turns them into the medium's
// 1 / impedance, and sqrt(eps_r * mu_r) slows the wave to the medium's speed.
// A dispersive base is taken at its high-frequency constants.
ORVANE_HOSTDEVICE inline sourcemedium SourceMedium(const simgrid& g, const gridnode& node, int32_t basecode) {
  const int32_t kind = NodeKind(basecode);
  const int32_t index = NodeIndex(basecode);
  float rho = 0.0f;
  double epsr = 1.0, mur = 1.0;
  if (kind >= 0 && kind <= 3) {
    const simmaterial& m = *static_cast<const simmaterial*>(node.data);
    rho = m.invmu * kInvLightSpeed * kInvEpsilon0 / m.invepsilon;
    epsr = 1.0 / (static_cast<double>(m.invepsilon) * kEpsilon0);
    mur = 1.0 / (static_cast<double>(m.invmu) * kMu0);
  } else if (kind >= 5 && kind <= 8) {
    const simarbitrarymaterial& a = g.arbitrary[index];
    rho = a.invmu * kInvLightSpeed * a.epsilon_r;
    epsr = a.epsilon_r;
    mur = 1.0 / (static_cast<double>(a.invmu) * kMu0);
  } else {
    const simpml& r = g.pmls[index];
    rho = r.pmlinvmu * r.pmleps * kInvEpsilon0 * kInvLightSpeed;
    epsr = static_cast<double>(r.pmleps) / kEpsilon0;
    mur = static_cast<double>(r.pmlmu) / kMu0;
  }
  sourcemedium s;
  s.rho = rho * MediumFactor(mur / epsr);
  s.invspeed = kInvLightSpeed * MediumFactor(epsr * mur);
  return s;
}

// What SourceMedium reads besides the base code: a constant base's material
// (the node's pointer); nothing for the others, whose medium is their
// material's or region's entry of the grid.
ORVANE_HOSTDEVICE inline const void* SourceMediumData(const gridnode& node, int32_t basecode) {
  const int32_t kind = NodeKind(basecode);
  return kind >= 0 && kind <= 3 ? node.data : nullptr;
}

// Adds the terms, each times `scale`, to the cross entries of a difference set.
ORVANE_HOSTDEVICE inline void AddSourceTerms(differenceset& d, const sourceterms& terms, float scale) {
  for (int i = 0; i < 6; ++i) d.d[SourceTermEntry(i)] = d.d[SourceTermEntry(i)] + terms.t[i] * scale;
}

ORVANE_HOSTDEVICE inline void AddSourceTerms(differenceset& d, const sourceterms& terms) {
  for (int i = 0; i < 6; ++i) d.d[SourceTermEntry(i)] = d.d[SourceTermEntry(i)] + terms.t[i];
}

// E of a source node over PML region `region` with the E-side terms already
// known and their factor rho.
ORVANE_HOSTDEVICE inline void PmlSourceERegion(const gridnode& node, const simgrid& g, float* e,
                                               const sourceterms& terms, float rho, int32_t region, int32_t x,
                                               int32_t y, int32_t z) {
  differenceset d = CurlBackwardPeriodic(g, x, y, z);
  AddSourceTerms(d, terms, rho);
  PmlERegion(g, g.pmls[region], static_cast<float*>(node.data), d, e, x, y, z);
}

// E of a source node over PML region `region`: the region's E update after
// the terms, times the region medium's rho, are added to the difference set of H.
ORVANE_HOSTDEVICE inline void UpdatePmlSourceE(const gridnode& node, const simgrid& g, float* e,
                                               const sourceterms& terms, int32_t region, int32_t x, int32_t y,
                                               int32_t z) {
  const float rho = SourceMedium(g, node, MakeNodeCode(NODEKIND_PML, region)).rho;
  PmlSourceERegion(node, g, e, terms, rho, region, x, y, z);
}

// H of a source node over PML region `region`: the terms are added unscaled.
ORVANE_HOSTDEVICE inline void UpdatePmlSourceH(const gridnode& node, const simgrid& g, float* h,
                                               const sourceterms& terms, int32_t region, int32_t x, int32_t y,
                                               int32_t z) {
  differenceset d = CurlForwardPeriodic(g, x, y, z);
  AddSourceTerms(d, terms);
  PmlHRegion(g, g.pmls[region], static_cast<float*>(node.data), d, h, x, y, z);
}

// Half shifts across the surface, in seconds per unit of `direction`: half a
// cell's travel time on every axis the surface normal has a component along.
struct sourceshifts {
  float hx, hy, hz;
};

ORVANE_HOSTDEVICE inline sourceshifts SourceShifts(const simgrid& g, const simsource& s, float invspeed) {
  sourceshifts h;
  h.hx = fabsf(s.facesign[0]) * g.xpitch * invspeed / 2.0f;
  h.hy = fabsf(s.facesign[1]) * g.ypitch * invspeed / 2.0f;
  h.hz = fabsf(s.facesign[2]) * g.zpitch * invspeed / 2.0f;
  return h;
}

// Distance along the direction of node (x, y, z)'s E, in units of `direction`:
// the terms of a node depend on its position through it alone.
ORVANE_HOSTDEVICE inline float SourceAlongE(const simsource& s, int32_t x, int32_t y, int32_t z) {
  const float* D = s.direction;
#if ORVANE_DIMS == 3
  return static_cast<float>(x) * D[0] + static_cast<float>(y) * D[1] + static_cast<float>(z) * D[2];
#else
  (void)z;
  return static_cast<float>(x) * D[0] + static_cast<float>(y) * D[1];
#endif
}

// Terms of the E side at `along` (SourceAlongE) and grid time t: the incident H.
ORVANE_HOSTDEVICE inline sourceterms SourceTermsEAt(const simgrid& g, const simsource& s, float invspeed, float along,
                                                    float t) {
  const float* D = s.direction;
  const float* Hd = s.hdirection;
  const float* F = s.facesign;
  const sourceshifts h = SourceShifts(g, s, invspeed);
  const float T0 = t + g.tpitch / 2.0f - along * invspeed;
  const float Tx = T0 - D[0] * invspeed / 2.0f;
  const float Ty = T0 - D[1] * invspeed / 2.0f;
  const float Tz = T0 - D[2] * invspeed / 2.0f;
  sourceterms r;
  r.t[3] = F[1] * Hd[2] * SampleWaveform(s, Tx - h.hy * D[1]);  // dHz/dy
  r.t[1] = F[0] * Hd[2] * SampleWaveform(s, Ty - h.hx * D[0]);  // dHz/dx
  r.t[0] = F[0] * Hd[1] * SampleWaveform(s, Tz - h.hx * D[0]);  // dHy/dx
  r.t[2] = F[1] * Hd[0] * SampleWaveform(s, Tz - h.hy * D[1]);  // dHx/dy
#if ORVANE_DIMS == 3
  r.t[5] = F[2] * Hd[1] * SampleWaveform(s, Tx - h.hz * D[2]);  // dHy/dz
  r.t[4] = F[2] * Hd[0] * SampleWaveform(s, Ty - h.hz * D[2]);  // dHx/dz
#else
  r.t[5] = 0.0f;
  r.t[4] = 0.0f;
#endif
  return r;
}

// Distance along the direction of node (x, y, z)'s H (half a cell on).
ORVANE_HOSTDEVICE inline float SourceAlongH(const simsource& s, int32_t x, int32_t y, int32_t z) {
  const float* D = s.direction;
  const float cx = static_cast<float>(x) + 0.5f;
  const float cy = static_cast<float>(y) + 0.5f;
#if ORVANE_DIMS == 3
  const float cz = static_cast<float>(z) + 0.5f;
  return cx * D[0] + cy * D[1] + cz * D[2];
#else
  (void)z;
  return cx * D[0] + cy * D[1];
#endif
}

// Terms of the H side at `along` (SourceAlongH) and grid time t: the incident E.
ORVANE_HOSTDEVICE inline sourceterms SourceTermsHAt(const simgrid& g, const simsource& s, float invspeed, float along,
                                                    float t) {
  const float* D = s.direction;
  const float* Ed = s.edirection;
  const float* F = s.facesign;
  const sourceshifts h = SourceShifts(g, s, invspeed);
  const float U0 = t - along * invspeed;
  const float Ux = U0 + D[0] * invspeed / 2.0f;
  const float Uy = U0 + D[1] * invspeed / 2.0f;
  const float Uz = U0 + D[2] * invspeed / 2.0f;
  sourceterms r;
  r.t[3] = F[1] * Ed[2] * SampleWaveform(s, Ux + h.hy * D[1]);  // dEz/dy
  r.t[1] = F[0] * Ed[2] * SampleWaveform(s, Uy + h.hx * D[0]);  // dEz/dx
  r.t[0] = F[0] * Ed[1] * SampleWaveform(s, Uz + h.hx * D[0]);  // dEy/dx
  r.t[2] = F[1] * Ed[0] * SampleWaveform(s, Uz + h.hy * D[1]);  // dEx/dy
#if ORVANE_DIMS == 3
  r.t[5] = F[2] * Ed[1] * SampleWaveform(s, Ux + h.hz * D[2]);  // dEy/dz
  r.t[4] = F[2] * Ed[0] * SampleWaveform(s, Uy + h.hz * D[2]);  // dEx/dz
#else
  r.t[5] = 0.0f;
  r.t[4] = 0.0f;
#endif
  return r;
}

// Terms of the E side at node (x, y, z) and grid time t.
ORVANE_HOSTDEVICE inline sourceterms SourceTermsE(const simgrid& g, const simsource& s, float invspeed, int32_t x,
                                                  int32_t y, int32_t z, float t) {
  return SourceTermsEAt(g, s, invspeed, SourceAlongE(s, x, y, z), t);
}

// Terms of the H side at node (x, y, z) and grid time t.
ORVANE_HOSTDEVICE inline sourceterms SourceTermsH(const simgrid& g, const simsource& s, float invspeed, int32_t x,
                                                  int32_t y, int32_t z, float t) {
  return SourceTermsHAt(g, s, invspeed, SourceAlongH(s, x, y, z), t);
}

// E of a source node (kind 0x13) at grid time t. The node updates as its base
// node would, with the incident H added to its difference set:
//   constant materials (kinds 0 to 3): the constant update of the node's
//   simmaterial (kind 2 bases never update E);
//   arbitrary materials (kinds 5 to 8): their own update, pole-free or with poles;
//   PML (kinds 9 and 0x10): `UpdatePmlSourceE`;
//   void, PML kinds without an E update (0x11, 0x12) and anything else: no update.
// (the base's update is the one EUpdateOfCode names for it). SourceUpdatesE
// tells whether a base updates E; SourceEWithTerms is the update with the
// node's medium and terms, which a walk along a source
// plane may carry from node to node.
ORVANE_HOSTDEVICE inline bool SourceUpdatesE(int32_t base) {
  const nodeupdate u = EUpdateOfCode(base);
  return u != nodeupdate::None && u != nodeupdate::Source;
}

// E of a source node whose base updates E (SourceUpdatesE), with the medium
// and terms of the node.
ORVANE_HOSTDEVICE inline void SourceEWithTerms(const gridnode& node, const simgrid& g, float* e, int32_t x,
                                               int32_t y, int32_t z, int32_t base, const sourcemedium& medium,
                                               const sourceterms& terms) {
  const nodeupdate u = EUpdateOfCode(base);
  if (u == nodeupdate::Pml) {
    PmlSourceERegion(node, g, e, terms, medium.rho, NodeIndex(base), x, y, z);
    return;
  }
  differenceset d = CurlBackwardPeriodic(g, x, y, z);
  AddSourceTerms(d, terms, medium.rho);
  switch (u) {
    case nodeupdate::Constant:
    case nodeupdate::ConstantPeriodic: {
      const simmaterial& m = *static_cast<const simmaterial*>(node.data);
      ConstantUpdateE(e, m.edecay, m.ecurl, CurlOf(d));
      return;
    }
    case nodeupdate::Dispersive:
      DispersiveEFromDifferences(g, g.arbitrary[NodeIndex(base)], static_cast<float*>(node.data), d, e);
      return;
    case nodeupdate::ArbitraryConstant: {
      const simarbitrarymaterial& a = g.arbitrary[NodeIndex(base)];
      ConstantUpdateE(e, a.edecay, a.ecurl, CurlOf(d));
      return;
    }
    default: return;  // no E update (SourceUpdatesE)
  }
}

ORVANE_HOSTDEVICE inline void UpdateSourceE(const gridnode& node, const simgrid& g, float* e, int32_t x, int32_t y,
                                            int32_t z, float t) {
  const simsource& s = g.sources[NodeIndex(node.nodecode)];
  const int32_t base = s.basecode;
  if (!SourceUpdatesE(base)) return;
  const sourcemedium medium = SourceMedium(g, node, base);
  SourceEWithTerms(node, g, e, x, y, z, base, medium, SourceTermsE(g, s, medium.invspeed, x, y, z, t));
}

// H of a source node (kind 0x13) at grid time t; the mirror of `UpdateSourceE`
// (kind 3, 0x10 and 0x12 bases never update H).
ORVANE_HOSTDEVICE inline bool SourceUpdatesH(int32_t base) {
  const nodeupdate u = HUpdateOfCode(base);
  return u != nodeupdate::None && u != nodeupdate::Source;
}

// H of a source node whose base updates H (SourceUpdatesH), with the medium
// and terms of the node.
ORVANE_HOSTDEVICE inline void SourceHWithTerms(const gridnode& node, const simgrid& g, float* h, int32_t x,
                                               int32_t y, int32_t z, int32_t base, const sourceterms& terms) {
  const nodeupdate u = HUpdateOfCode(base);
  if (u == nodeupdate::Pml) {
    UpdatePmlSourceH(node, g, h, terms, NodeIndex(base), x, y, z);
    return;
  }
  differenceset d = CurlForwardPeriodic(g, x, y, z);
  AddSourceTerms(d, terms);
  switch (u) {
    case nodeupdate::Constant:
    case nodeupdate::ConstantPeriodic: {
      const simmaterial& m = *static_cast<const simmaterial*>(node.data);
      ConstantUpdateH(h, m.hdecay, m.hcurl, CurlOf(d));
      return;
    }
    case nodeupdate::Dispersive:
      DispersiveHFromDifferences(g, g.arbitrary[NodeIndex(base)], static_cast<float*>(node.data), d, h);
      return;
    case nodeupdate::ArbitraryConstant: {
      const simarbitrarymaterial& a = g.arbitrary[NodeIndex(base)];
      ConstantUpdateH(h, a.hdecay, a.hcurl, CurlOf(d));
      return;
    }
    default: return;  // no H update (SourceUpdatesH)
  }
}

ORVANE_HOSTDEVICE inline void UpdateSourceH(const gridnode& node, const simgrid& g, float* h, int32_t x, int32_t y,
                                            int32_t z, float t) {
  const simsource& s = g.sources[NodeIndex(node.nodecode)];
  const int32_t base = s.basecode;
  if (!SourceUpdatesH(base)) return;
  const sourcemedium medium = SourceMedium(g, node, base);
  SourceHWithTerms(node, g, h, x, y, z, base, SourceTermsH(g, s, medium.invspeed, x, y, z, t));
}
