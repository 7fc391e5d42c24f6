#pragma once
#include <cstdint>

// Nodes per block of pole memory.
constexpr int32_t POLE_CHUNK_NODES = 10000;
// Bytes of pole memory per pole and node: two state vectors of three floats.
constexpr int32_t POLE_SLOT_BYTES = 24;

// An arbitrary (dispersive) material: the four constants and any number of
// complex-conjugate pole pairs, electric poles first in every pole array.
struct simarbitrarymaterial {
  int32_t neps;          // electric (epsilon) poles
  int32_t nmu;           // magnetic (mu) poles
  float epsilon_r;       // relative permittivity at infinite frequency
  float mu;              // relative as read; absolute (x mu0) after AllocatePoleMemory
  float invepsilon_r;    // 1 / epsilon_r
  float invmu;           // 1 / mu (absolute)
  float nu;              // magnetic loss; only when nmu = 0
  float sigma;           // electric conductivity; only when neps = 0
  float* apr;            // pole a, real parts; divided by omega by AllocatePoleMemory
  float* api;            // pole a, imaginary parts
  float* cpr;            // pole c, real parts
  float* cpi;            // pole c, imaginary parts
  float* polefactor;     // per pole 1/(u^2 + v^2); null without poles
  float** chunks;        // blocks of pole memory; null without poles
  int32_t nchunks;       // number of blocks
  int32_t nnodes;        // nodes painted with this material
  int32_t lastchunk;     // nodes in the last block: nnodes mod chunksize
  int32_t chunksize;     // nodes per block
  float epolecurl;       // (dt/eps0) / (epsilon_r + sum of electric pole shares)
  float hpolecurl;       // (dt/mu0) / (mu_r + sum of magnetic pole shares)
  float hcurl;           // H update without mu poles
  float hdecay;
  float ecurl;           // E update without epsilon poles
  float edecay;
};

inline int32_t PoleCount(const simarbitrarymaterial& m) { return m.neps + m.nmu; }
