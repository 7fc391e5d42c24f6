#pragma once
// Launch geometry of the kernels that walk the nodes of a plane in tiles of
// 16 x 16 threads.

constexpr int32_t kTileSide = 16;
constexpr int32_t kWarpThreads = 32;  // threads of a warp, consecutive in x-fastest order

// Tiles of `n` nodes along one axis.
ORVANE_HOSTDEVICE inline int32_t TilesOf(int32_t n) { return (n + kTileSide - 1) / kTileSide; }

// Within a tile, consecutive threads (threadIdx.x) walk y, the fastest axis
// of the planes (node (x, y) is entry x * nnodesy + y), and threadIdx.y walks
// x: the 32 threads of a warp then read and write two runs of 16 adjacent
// nodes instead of each reaching its own memory segment.
__device__ inline int32_t TileX(int32_t tilex) { return tilex * kTileSide + static_cast<int32_t>(threadIdx.y); }
__device__ inline int32_t TileY(int32_t tiley) { return tiley * kTileSide + static_cast<int32_t>(threadIdx.x); }

// The node of the calling thread in a launch whose grid x runs over the z
// planes and whose grid y and z run over the tiles of a plane (tile index
// blockIdx.z * gridDim.y + blockIdx.y, `blocksx` tiles across x). The tile
// is decoded with integer division: a float reciprocal rounds wrongly for
// some widths and skips tiles. The tiles across x are counted from nnodesx,
// which every thread reads anyway, as the upload counts `blocksx`: reading
// `blocksx` would cost each warp one more memory segment of the record.
// False for threads outside the grid.
__device__ inline bool UpdateNode(const simgrid& g, int32_t& x, int32_t& y, int32_t& z) {
  const int64_t tile = static_cast<int64_t>(blockIdx.z) * gridDim.y + blockIdx.y;
  const int32_t tilesx = TilesOf(g.nnodesx);
  z = static_cast<int32_t>(blockIdx.x);
  x = TileX(static_cast<int32_t>(tile % tilesx));
  y = TileY(static_cast<int32_t>(tile / tilesx));
  return z < g.nnodesz && x < g.nnodesx && y < g.nnodesy;
}

// The draw kernels read the planes along y but write pixels in rows along x,
// so a warp that walked 16 nodes along y would write 16 rows. Each warp takes
// instead 8 adjacent nodes along y in each of 4 adjacent columns of x: its
// reads come in runs of 8 nodes, its writes in 8 runs of 4 pixels.
constexpr int32_t kDrawRun = 8;
__device__ inline void DrawTileNode(int32_t tilex, int32_t tiley, int32_t& x, int32_t& y) {
  const int32_t t = static_cast<int32_t>(threadIdx.y) * kTileSide + static_cast<int32_t>(threadIdx.x);
  const int32_t warp = t / kWarpThreads, lane = t % kWarpThreads;
  constexpr int32_t kWarpsAlongY = kTileSide / kDrawRun;
  constexpr int32_t kColumnsPerWarp = kWarpThreads / kDrawRun;
  x = tilex * kTileSide + warp / kWarpsAlongY * kColumnsPerWarp + lane / kDrawRun;
  y = tiley * kTileSide + warp % kWarpsAlongY * kDrawRun + lane % kDrawRun;
}
