#pragma once
// The zone of a measurement as the writers walk it: an origin and three
// vectors A, B, C. Each vector of length L contributes L + 1 points along its
// direction (k = 0, 1, ... while k < L + 1); a zero vector contributes one.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "simgrid.h"
#include "simmeasure.h"
#include "vect3r.h"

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

// Calls visit(x, y, z) for every point of the zone whose node lies in the
// grid. Points are origin + kC dirC + kB dirB + kA dirA, with kA a running
// offset along each line that advances only past points in the grid: once a
// point of a line is outside, every further point of that line is the same
// point, so the line ends there. A visitor that answers bool ends the walk
// by answering false.
template <typename visitor>
void WalkZone(const measurezone& zone, const simgrid& g, visitor visit) {
  const float* dA = zone.direction[0];
  const float* dB = zone.direction[1];
  const float* dC = zone.direction[2];
  for (int64_t kc = 0; static_cast<float>(kc) < zone.count[2]; ++kc) {
    const float fc = static_cast<float>(kc);
    for (int64_t kb = 0; static_cast<float>(kb) < zone.count[1]; ++kb) {
      const float fb = static_cast<float>(kb);
      const float base[3] = {zone.origin[0] + fc * dC[0] + fb * dB[0], zone.origin[1] + fc * dC[1] + fb * dB[1],
                             zone.origin[2] + fc * dC[2] + fb * dB[2]};
      float offset[3] = {0, 0, 0};
      for (int64_t ka = 0; static_cast<float>(ka) < zone.count[0]; ++ka) {
        const float px = base[0] + offset[0], py = base[1] + offset[1], pz = base[2] + offset[2];
        // Truncation toward zero: (-1, n) holds the coordinates of nodes 0 .. n-1.
        if (!(px > -1 && px < static_cast<float>(g.nnodesx) && py > -1 &&
              py < static_cast<float>(g.nnodesy) && pz > -1 && pz < static_cast<float>(g.nnodesz)))
          break;
        const int32_t x = static_cast<int32_t>(px), y = static_cast<int32_t>(py), z = static_cast<int32_t>(pz);
        // A coordinate just below n may round to n when converted: still outside.
        if (x >= g.nnodesx || y >= g.nnodesy || z >= g.nnodesz) break;
        if constexpr (std::is_same_v<decltype(visit(x, y, z)), bool>) {
          if (!visit(x, y, z)) return;
        } else {
          visit(x, y, z);
        }
        offset[0] += dA[0];
        offset[1] += dA[1];
        offset[2] += dA[2];
      }
    }
  }
}
