#pragma once
// How the mean and meansquare measurements add up the points of a zone, the
// same on both back-ends so that their sums are the same bits. The points
// are added in groups, each group's sum starting from zero, and the group
// sums are then added in group order, all in single precision:
// - a zone along one line (axes 2 and 3 empty): groups of 256 consecutive
//   points of the line;
// - any other zone: per point of axis 3, tiles of 16 x 16 points of axes 1
//   and 2, tiles across axis 1 fastest; within a tile row by row (axis 2),
//   each row along axis 1.
// The device sums one group per block; the CPU writers walk each line once
// and add its points into the groups of the current row of tiles side by
// side. A group adds at most 256 terms, which also keeps the rounding of a
// sum over a large grid small.
#include <cstdint>

#include "nodefields.h"
#include "zonewalk.h"

constexpr int64_t kLineGroupPoints = 256;  // points of a group along a line zone
constexpr int64_t kTilePoints = 16;        // points of a tile's side in other zones

ORVANE_HOSTDEVICE inline bool IsLineZone(const zoneaxes& zone) { return zone.count[1] == 1 && zone.count[2] == 1; }

// Points of axis 1 and lines of axis 2 in one group of the zone.
ORVANE_HOSTDEVICE inline int64_t GroupWidth(const zoneaxes& zone) {
  return IsLineZone(zone) ? kLineGroupPoints : kTilePoints;
}
ORVANE_HOSTDEVICE inline int64_t GroupHeight(const zoneaxes& zone) { return IsLineZone(zone) ? 1 : kTilePoints; }

// Adds the node's share to a group's sums: for a mean (Square false) the
// three components of the field times `factor`, for a meansquare its squared
// magnitude times `factor` into sum[0].
template <bool Electric, bool Square>
ORVANE_HOSTDEVICE inline void AddZonePoint(const simgrid& g, int32_t x, int32_t y, int32_t z, float factor,
                                           float* sum) {
  const nodefield v = Electric ? ElectricAtNode(g, x, y, z) : MagneticAtNode(g, x, y, z);
  if constexpr (Square) {
    sum[0] += factor * (v.x * v.x + v.y * v.y + v.z * v.z);
  } else {
    sum[0] += factor * v.x;
    sum[1] += factor * v.y;
    sum[2] += factor * v.z;
  }
}
