#pragma once
// Launch geometry of the kernels that walk the nodes of a plane in tiles of
// 16 x 16 threads.

constexpr int32_t kTileSide = 16;
// The threads of one tile's block.
constexpr int32_t kTileThreads = kTileSide * kTileSide;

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

// The draw kernels read the planes along y but write the picture in rows
// along x. A block draws the 16 x 16 nodes of tile (blockIdx.x, blockIdx.y)
// in two passes over a tile of colours in shared memory, with a barrier
// between them: first threadIdx.x walks y while the block reads the nodes
// and colours them, then threadIdx.x walks x while it writes the pixels. The
// 32 threads of a warp read two runs of 16 adjacent nodes and write two runs
// of 16 adjacent pixels.
struct drawtile {
  int32_t x0, y0;  // first node of the tile

  __device__ drawtile()
      : x0(static_cast<int32_t>(blockIdx.x) * kTileSide), y0(static_cast<int32_t>(blockIdx.y) * kTileSide) {}
  // The node the calling thread reads.
  __device__ int32_t ReadX() const { return x0 + static_cast<int32_t>(threadIdx.y); }
  __device__ int32_t ReadY() const { return y0 + static_cast<int32_t>(threadIdx.x); }
  // The node whose pixel the calling thread writes.
  __device__ int32_t WriteX() const { return x0 + static_cast<int32_t>(threadIdx.x); }
  __device__ int32_t WriteY() const { return y0 + static_cast<int32_t>(threadIdx.y); }
};

// Colours of a tile by [x][y] within it. The read pass stores a warp's
// colours along y, the write pass loads them along x: one padding word per
// column puts the 32 words a warp loads in 32 different banks.
using tilecolours = uint32_t[kTileSide][kTileSide + 1];
