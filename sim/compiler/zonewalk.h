#pragma once
// Sample points of a measurement zone as the CPU writers walk them: point
// (k1, k2, k3) lies at origin + k3 u3 + k2 u2 plus a running offset that
// adds u1 once per point along the line; a line ends at its first point
// outside the grid. The same arithmetic, in the same order, gives the same
// nodes on both back-ends. Used by the kernels and by the host: the
// measurement writers and the compiler's checks of a zone.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hostdevice.h"
#include "simgrid.h"

// Origin, unit axes (u[0] = axis 1) and point counts of a zone.
struct zoneaxes {
  float origin[3];
  float u[3][3];
  int32_t count[3];
};

// The running offset after `steps` additions of `step` to zero, each
// rounded as the walk rounds it, in a few dozen additions instead of
// `steps`. While the sum stays within one binade (one exponent), floats
// there are evenly spaced and every addition adds the same rounded step
// (after a first addition inside the binade, which may round a tie the
// other way), so the sum's bit pattern grows by a fixed amount: it jumps to
// the last sum below the binade's end, then the additions go on one by one
// into the next binade. The additions themselves follow the thread's
// handling of subnormals, as the walk's do. A step of -s gives the negated
// sums of s.
ORVANE_HOSTDEVICE inline float RunningSum(float step, int64_t steps) {
  constexpr uint32_t kBinade = 0xFF800000u;  // sign and exponent
  const auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  const float magnitude = step < 0 ? -step : step;
  float before = 0, sum = 0;
  int settled = 0;  // additions in a row that stayed in their binade
  int64_t done = 0;
  while (done < steps) {
    const float next = sum + magnitude;
    ++done;
    settled = (bits(next) & kBinade) == (bits(sum) & kBinade) ? settled + 1 : 0;
    before = sum;
    sum = next;
    if (settled < 2 || done == steps) continue;
    const int64_t growth = static_cast<int64_t>(bits(sum)) - bits(before);
    if (growth == 0) break;  // the step rounds away: the sum stays
    const int64_t room = static_cast<int64_t>((bits(sum) & kBinade) | ~kBinade) - bits(sum);
    const int64_t jumps = room / growth < steps - done ? room / growth : steps - done;
    const uint32_t jumped = static_cast<uint32_t>(bits(sum) + jumps * growth);
    std::memcpy(&sum, &jumped, sizeof sum);
    done += jumps;
    settled = 0;
  }
  return step < 0 && sum != 0 ? -sum : sum;
}

// One line of a zone (fixed k2, k3), walked point by point.
struct zoneline {
  float base[3];
  float offset[3];

  ORVANE_HOSTDEVICE zoneline(const zoneaxes& z, int64_t k2, int64_t k3) {
    const float fc = static_cast<float>(k3), fb = static_cast<float>(k2);
    for (int i = 0; i < 3; ++i) {
      base[i] = z.origin[i] + fc * z.u[2][i] + fb * z.u[1][i];
      offset[i] = 0;
    }
  }

  // The node of the current point; false when it lies outside the grid
  // (the line ends there).
  ORVANE_HOSTDEVICE bool Node(const simgrid& g, int32_t& x, int32_t& y, int32_t& z) const {
    const float px = base[0] + offset[0], py = base[1] + offset[1], pz = base[2] + offset[2];
    if (!(px > -1 && px < static_cast<float>(g.nnodesx) && py > -1 && py < static_cast<float>(g.nnodesy) &&
          pz > -1 && pz < static_cast<float>(g.nnodesz)))
      return false;
    x = static_cast<int32_t>(px);
    y = static_cast<int32_t>(py);
    z = static_cast<int32_t>(pz);
    return x < g.nnodesx && y < g.nnodesy && z < g.nnodesz;
  }

  ORVANE_HOSTDEVICE void Next(const zoneaxes& z) {
    for (int i = 0; i < 3; ++i) offset[i] += z.u[0][i];
  }

  // To point k1 directly: the offset that k1 calls of Next would give.
  ORVANE_HOSTDEVICE void Skip(const zoneaxes& z, int64_t k1) {
    for (int i = 0; i < 3; ++i) offset[i] = RunningSum(z.u[0][i], k1);
  }
};

// Points k1 = first .. last - 1 of one line that lie on the line's walk:
// calls visit(k1, x, y, z) for each, stopping where the line ends. The walk
// starts at `first` without passing the points before it: each coordinate of
// a point moves one way along the line (the offset only ever adds the same
// step, and rounding keeps order), so the points inside the grid are one run
// of the line, and the line reaches `first` when its point 0 and point
// `first` both lie inside.
template <class visitor>
ORVANE_HOSTDEVICE inline void WalkLine(const simgrid& g, const zoneaxes& zone, int64_t k2, int64_t k3, int64_t first,
                                       int64_t last, visitor& visit) {
  zoneline line(zone, k2, k3);
  int32_t x, y, z;
  if (first > 0) {
    if (first >= last || !line.Node(g, x, y, z)) return;
    line.Skip(zone, first);
  }
  for (int64_t k1 = first; k1 < last; ++k1) {
    if (!line.Node(g, x, y, z)) return;
    visit(k1, x, y, z);
    line.Next(zone);
  }
}

// Calls visit(x, y, z) for every point of the zone whose node lies in the
// grid, axis 1 fastest. A visitor that answers bool ends the walk by
// answering false. On the host.
template <class visitor>
inline void WalkZone(const zoneaxes& zone, const simgrid& g, visitor visit) {
  bool going = true;
  auto point = [&](int64_t, int32_t x, int32_t y, int32_t z) {
    if constexpr (std::is_same_v<decltype(visit(x, y, z)), bool>) {
      if (going) going = visit(x, y, z);
    } else {
      visit(x, y, z);
    }
  };
  for (int64_t k3 = 0; going && k3 < zone.count[2]; ++k3)
    for (int64_t k2 = 0; going && k2 < zone.count[1]; ++k2) WalkLine(g, zone, k2, k3, 0, zone.count[0], point);
}
