#pragma once
// Recurrence coefficients of one pole of a dispersive material, shared by
// the node update (dispersiveupdate.h) and the row loops (rowkernels.h).
struct polecoefficients {
  float k;   // polefactor
  float A;   // s*u - v*v
  float Bv;  // (s + u) * v
  float I;   // A * k
  float Jc;  // (s + u) * v * k
  float R;   // k * (u*cpr - v*cpi)
  float G;   // k * (v*cpr + u*cpi)
};
