#pragma once
// Launch geometry of the kernels that walk the nodes of a plane in tiles of
// 16 x 16 threads.

constexpr int32_t kTileSide = 16;

// Tiles of `n` nodes along one axis.
ORVANE_HOSTDEVICE inline int32_t TilesOf(int32_t n) { return (n + kTileSide - 1) / kTileSide; }

// The node of the calling thread in a launch whose grid x runs over the z
// planes and whose grid y and z run over the tiles of a plane (tile index
// blockIdx.z * gridDim.y + blockIdx.y, `blocksx` tiles across x). The tile
// is decoded with integer division: a float reciprocal rounds wrongly for
// some widths and skips tiles. False for threads outside the grid.
__device__ inline bool UpdateNode(const simgrid& g, int32_t& x, int32_t& y, int32_t& z) {
  const int64_t tile = static_cast<int64_t>(blockIdx.z) * gridDim.y + blockIdx.y;
  z = static_cast<int32_t>(blockIdx.x);
  x = static_cast<int32_t>(tile % g.blocksx) * kTileSide + static_cast<int32_t>(threadIdx.x);
  y = static_cast<int32_t>(tile / g.blocksx) * kTileSide + static_cast<int32_t>(threadIdx.y);
  return z < g.nnodesz && x < g.nnodesx && y < g.nnodesy;
}
