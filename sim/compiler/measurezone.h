#pragma once
// The zone of a measurement as the writers walk it: an origin and three
// vectors A, B, C. Each vector of length L contributes L + 1 points along its
// direction (k = 0, 1, ... while k < L + 1); a zero vector contributes one.
#include <cmath>
#include <cstdint>

#include "simgrid.h"
#include "simmeasure.h"
#include "vect3r.h"
#include "zonewalk.h"

struct measurezone {
  float origin[3] = {0, 0, 0};
  float direction[3][3] = {};  // A, B, C divided by their lengths (a zero vector stays as it is)
  float count[3] = {1, 1, 1};  // L + 1 for A, B, C: a real number
  float scale = 1;             // 1 / (cA cB cC), the averaging factor
};

// The three components of a 3 x 1 vector of a record; an empty matrix is the zero vector.
inline vect3r MeasureVector(const kmatrix& m) {
  if (m.Empty() || m.ElementCount() < 3) return {};
  return {m.data[0], m.data[1], m.data[2]};
}

// A 3 x 1 vector of a record.
inline void SetMeasureVector(kmatrix& m, const vect3r& v) {
  m = kmatrix(3, 1);
  m.data[0] = v.x;
  m.data[1] = v.y;
  m.data[2] = v.z;
}

inline float VectorLength(const vect3r& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

inline measurezone ZoneOfMeasure(const simmeasure& m) {
  measurezone z;
  const vect3r o = MeasureVector(m.origin);
  z.origin[0] = o.x;
  z.origin[1] = o.y;
  z.origin[2] = o.z;
  const kmatrix* axes[3] = {&m.axis1, &m.axis2, &m.axis3};
  for (int i = 0; i < 3; ++i) {
    const vect3r v = MeasureVector(*axes[i]);
    const float length = VectorLength(v);
    const float d = length != 0 ? length : 1;
    z.direction[i][0] = length != 0 ? v.x / d : v.x;
    z.direction[i][1] = length != 0 ? v.y / d : v.y;
    z.direction[i][2] = length != 0 ? v.z / d : v.z;
    z.count[i] = length + 1;
  }
  z.scale = 1 / (z.count[0] * z.count[1] * z.count[2]);
  return z;
}

// The sample points of a record's zone as the writers of both back-ends and
// the compiler's checks walk them (zonewalk.h): along each axis the points
// k = 0, 1, ... below its real count L + 1.
inline zoneaxes ZoneAxesOfMeasure(const simmeasure& measure) {
  const measurezone zone = ZoneOfMeasure(measure);
  zoneaxes axes{};
  for (int i = 0; i < 3; ++i) {
    axes.origin[i] = zone.origin[i];
    for (int c = 0; c < 3; ++c) axes.u[i][c] = zone.direction[i][c];
    // k < count for whole k >= 0: k below the count rounded up (at least one point).
    const float count = zone.count[i];
    const double points = count > 0 ? std::ceil(static_cast<double>(count)) : 1.0;
    axes.count[i] = points > 2147483647.0 ? 2147483647 : static_cast<int32_t>(points);
  }
  return axes;
}
