#pragma once
#include <cstdint>

// Pulse-table ownership of a simsource.
constexpr uint8_t SOURCE_OWNS_SAMPLES = 2;
constexpr uint8_t SOURCE_SHARES_SAMPLES = 1;

// A plane-wave source: a prototype ("make") or a slot of simgrid.sources ("put").
struct simsource {
  int32_t basecode;        // slot: the node code before placement; prototype: -1
  float centre;            // carrier angular frequency
  float width;             // Gaussian envelope width
  float start;             // time of the envelope's peak, seconds
  float phase;             // carrier phase
  float direction[3];      // unit k times (xpitch, ypitch, zpitch)
  float edirection[3];     // unit E direction
  float hdirection[3];     // unit H direction
  float facesign[3];       // prototype: k / pitches; slot: sign of the normal / pitches
  uint32_t reserved17;
  uint32_t nsamples;       // pulse samples
  float* samples;          // the pulse table
  float firstsample;       // time of sample 0, seconds
  float samplestep;        // tpitch / 4
  uint8_t ownership;       // SOURCE_OWNS_SAMPLES or SOURCE_SHARES_SAMPLES
};
