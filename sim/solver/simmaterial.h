#pragma once

// Update coefficients of a constant index material (24 bytes).
//   E := edecay * E + ecurl * curl H
//   H := hdecay * H - hcurl * curl E
struct simmaterial {
  float invepsilon;  // 1 / (epsilon_r * eps0)
  float ecurl;       // 1 / (sigma/2 + 1/(dt * invepsilon))
  float edecay;      // (1/(dt * invepsilon) - sigma/2) * ecurl
  float invmu;       // 1 / (mu_r * mu0)
  float hcurl;       // 1 / (nu/2 + 1/(invmu * dt))
  float hdecay;      // (1/(invmu * dt) - nu/2) * hcurl
};
