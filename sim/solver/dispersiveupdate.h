#pragma once
// Update of the nodes of arbitrary (dispersive) materials with poles.
//
// Model. Each pole p (a_p = apr + i api, c_p = cpr + i cpi, as read from its
// pole line) is a pair of complex-conjugate poles of the permittivity,
//   eps(w) = eps_r + sum_p [ c_p / (i w - a_p) + conj(c_p) / (i w - conj(a_p)) ],
// carried in the time domain by one complex state P_p per node and component:
//   eps0 eps_r dE/dt = curl H - sum_p 2 Re P_p
//   dP_p/dt          = a_p P_p + c_p J,      J = eps0 dE/dt
// (the permeability poles the same with mu, mu0, M and -curl E).
//
// Discretisation (trapezoidal in time; the grid stores a_p and c_p divided by
// w = 2 pi / dt, so w0 = 1 / (w dt) = 1 / (2 pi) up to rounding):
//   (w0 - a_p/2) P^{n+1} = (w0 + a_p/2) P^n + c_p J^{n+1/2}
// With u = w0 - apr/2, s = w0 + apr/2, v = api/2 and k = 1 / (u^2 + v^2):
//   P^{n+1} = k (A + i B v) P^n + k (u + i v) c_p J,  A = s u - v^2,  B = s + u
// In real arithmetic, Pa = Re P and Pb = Im P (PoleCoefficients, AdvancePole):
//   Pa^{n+1} = I Pa^n - Jc Pb^n + R J      I  = k A,  Jc = k B v
//   Pb^{n+1} = I Pb^n + Jc Pa^n + G J      R  = k (u cpr - v cpi),  G = k (v cpr + u cpi)
// The E equation takes the poles at the mean of steps n and n+1,
//   eps0 eps_r (E^{n+1} - E^n) / dt = curl H^{n+1/2} - sum_p Re(P_p^n + P_p^{n+1}),
// and the J part of Re P^{n+1} (R J per pole) moves to the left:
//   E^{n+1} = E^n + epolecurl * (curl H - sum_p [Pa + k (A Pa - B v Pb)])
//   epolecurl = (dt / eps0) / (eps_r + sum_p R_p)          (AllocatePoleMemory)
//   J = eps0 (E^{n+1} - E^n) / dt, then every pole advances with it.
// H mirrors it: H^{n+1} = H^n - hpolecurl * (curl E + sum_p [...]), J = mu0 (H^{n+1} - H^n) / dt.
// There is no conductivity term once a side has poles.
//
// Storage: each pole keeps two state vectors per node (Pa, Pb); the node's
// pole memory holds Pa of every permittivity pole, then Pb of them, then Pa
// and Pb of the permeability poles, three floats each.
#include <cstdint>

#include "fieldstencils.h"
#include "hostdevice.h"
#include "polecoefficients.h"
#include "simgrid.h"
#include "solverconstants.h"

// The coefficients of pole j of material m.
ORVANE_HOSTDEVICE inline polecoefficients PoleCoefficients(const simgrid& g, const simarbitrarymaterial& m,
                                                           int32_t j) {
  const float w0 = g.invomega * g.invtpitch;
  const float a = m.apr[j] / 2.0f;
  const float v = m.api[j] / 2.0f;
  const float u = w0 - a;
  const float s = w0 + a;
  polecoefficients p;
  p.k = m.polefactor[j];
  p.A = s * u - v * v;
  const float B = s + u;
  p.Bv = B * v;
  p.I = p.A * p.k;
  p.Jc = p.Bv * p.k;
  p.R = p.k * (u * m.cpr[j] - v * m.cpi[j]);
  p.G = p.k * (v * m.cpr[j] + u * m.cpi[j]);
  return p;
}

// Contribution of one pole's state to the curl: Pa + k * (A*Pa - B*v*Pb).
ORVANE_HOSTDEVICE inline float PoleCurlTerm(const polecoefficients& p, float pa, float pb) {
  return pa + p.k * (p.A * pa - p.Bv * pb);
}

// Advances one pole's state with the field's rate of change J (old Pa, Pb on
// the right-hand side).
ORVANE_HOSTDEVICE inline void AdvancePole(const polecoefficients& p, float* pa, float* pb, const float* J) {
  for (int c = 0; c < 3; ++c) {
    const float a = pa[c];
    const float b = pb[c];
    pa[c] = p.I * a - p.Jc * b + p.R * J[c];
    pb[c] = p.I * b + p.Jc * a + p.G * J[c];
  }
}

// Poles whose coefficients a node update keeps between its two passes over
// them; further poles have theirs computed again in the second pass.
constexpr int32_t kKeptPoles = 8;

// E of a node with permittivity poles, from its difference set of H.
ORVANE_HOSTDEVICE inline void DispersiveEFromDifferences(const simgrid& g, const simarbitrarymaterial& m,
                                                         float* poles, const differenceset& d, float* e) {
  curlvector curl = CurlOf(d);
  float* pa = poles;
  float* pb = poles + 3 * m.neps;
  polecoefficients kept[kKeptPoles];
  for (int32_t p = 0; p < m.neps; ++p) {
    const polecoefficients q = PoleCoefficients(g, m, p);
    if (p < kKeptPoles) kept[p] = q;
    for (int c = 0; c < 3; ++c) curl.c[c] -= PoleCurlTerm(q, pa[3 * p + c], pb[3 * p + c]);
  }
  float J[3];
  for (int c = 0; c < 3; ++c) {
    const float enew = e[c] + m.epolecurl * curl.c[c];
    J[c] = kEpsilon0 * g.invtpitch * (enew - e[c]);
    e[c] = enew;
  }
  for (int32_t p = 0; p < m.neps; ++p)
    AdvancePole(p < kKeptPoles ? kept[p] : PoleCoefficients(g, m, p), pa + 3 * p, pb + 3 * p, J);
}

// H of a node with permeability poles, from its difference set of E.
ORVANE_HOSTDEVICE inline void DispersiveHFromDifferences(const simgrid& g, const simarbitrarymaterial& m,
                                                         float* poles, const differenceset& d, float* h) {
  curlvector curl = CurlOf(d);
  float* pa = poles + 6 * m.neps;
  float* pb = pa + 3 * m.nmu;
  polecoefficients kept[kKeptPoles];
  for (int32_t p = 0; p < m.nmu; ++p) {
    const polecoefficients q = PoleCoefficients(g, m, m.neps + p);
    if (p < kKeptPoles) kept[p] = q;
    for (int c = 0; c < 3; ++c) curl.c[c] += PoleCurlTerm(q, pa[3 * p + c], pb[3 * p + c]);
  }
  float J[3];
  for (int c = 0; c < 3; ++c) {
    const float hnew = h[c] - m.hpolecurl * curl.c[c];
    J[c] = kMu0 * g.invtpitch * (hnew - h[c]);
    h[c] = hnew;
  }
  for (int32_t p = 0; p < m.nmu; ++p)
    AdvancePole(p < kKeptPoles ? kept[p] : PoleCoefficients(g, m, m.neps + p), pa + 3 * p, pb + 3 * p, J);
}

// E of kinds 6 and 8: the node's material is entry (code's index) of
// `arbitrary`, its pole memory the node's pointer.
ORVANE_HOSTDEVICE inline void UpdateDispersiveE(const gridnode& node, const simgrid& g, float* e, int32_t x,
                                                int32_t y, int32_t z) {
  const simarbitrarymaterial& m = g.arbitrary[NodeIndex(node.nodecode)];
  DispersiveEFromDifferences(g, m, static_cast<float*>(node.data), CurlBackwardPeriodic(g, x, y, z), e);
}

// H of kinds 7 and 8.
ORVANE_HOSTDEVICE inline void UpdateDispersiveH(const gridnode& node, const simgrid& g, float* h, int32_t x,
                                                int32_t y, int32_t z) {
  const simarbitrarymaterial& m = g.arbitrary[NodeIndex(node.nodecode)];
  DispersiveHFromDifferences(g, m, static_cast<float*>(node.data), CurlForwardPeriodic(g, x, y, z), h);
}
