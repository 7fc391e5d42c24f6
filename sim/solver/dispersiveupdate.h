#pragma once
// Update of the nodes of arbitrary (dispersive) materials with poles.
//
// Each complex-conjugate pole pair keeps two state vectors per node (Pa, Pb);
// the node's pole memory holds Pa of every permittivity pole, then Pb of them,
// then Pa and Pb of the permeability poles, three floats each.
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
