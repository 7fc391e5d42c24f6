#pragma once
// A point of a zone or a surface addresses the node holding it: each
// coordinate truncated toward zero, so (-1, n) holds the coordinates of
// nodes 0 .. n-1 along an axis of n nodes.
#include <cstdint>

#include "simgrid.h"
#include "vect3r.h"

struct nodeaddress {
  int32_t x, y, z;
};

// The node the point addresses, when it lies inside the grid.
inline bool AddressOf(const simgrid& g, float px, float py, float pz, nodeaddress& at) {
  if (!(px > -1.0f && px < static_cast<float>(g.nnodesx))) return false;
  if (!(py > -1.0f && py < static_cast<float>(g.nnodesy))) return false;
  if (!(pz > -1.0f && pz < static_cast<float>(g.nnodesz))) return false;
  at.x = static_cast<int32_t>(px);
  at.y = static_cast<int32_t>(py);
  at.z = static_cast<int32_t>(pz);
  // A coordinate just below n may round to n when converted: still outside.
  return at.x < g.nnodesx && at.y < g.nnodesy && at.z < g.nnodesz;
}

// The first of the corners of a zone or surface that addresses no node, or
// -1 when each does: the zone being convex, every point then does as well.
inline int FirstCornerOffGrid(const simgrid& g, const vect3r* corners, int count) {
  nodeaddress at;
  for (int i = 0; i < count; ++i)
    if (!AddressOf(g, corners[i].x, corners[i].y, corners[i].z, at)) return i;
  return -1;
}
