// The kernels of the GPU back-end. nvcc compiles this file into the PTX
// modules; the stand-in driver's host table compiles the same file with g++
// (hostshim.h). Every node update is the CPU solver's own per-node function,
// so both back-ends produce the same bits.
#include <cstdint>

#include "fieldcolours.h"
#include "nodedispatch.h"
#include "nodefields.h"
#include "simgrid.h"
#include "tiles.cuh"
#include "zonesums.h"
#include "zonewalk.h"

// The kernels read the grid record as the host lays it out (a byte copy):
// the layout the back-end's upload writes.
static_assert(sizeof(gridnode) == 16, "gridnode layout of the 64-bit builds");
static_assert(sizeof(simmaterial) == 24, "simmaterial is six floats");

// H half step of every node at `time`.
__global__ void RunIterationHfromE(const simgrid* grid, float time) {
  const simgrid& g = *grid;
  int32_t x, y, z;
  if (!UpdateNode(g, x, y, z)) return;
  UpdateNodeH(g, g.nodes[z][static_cast<int64_t>(x) * g.nnodesy + y], x, y, z, time);
}

// E half step of every node at `time`.
__global__ void RunIterationEfromH(const simgrid* grid, float time) {
  const simgrid& g = *grid;
  int32_t x, y, z;
  if (!UpdateNode(g, x, y, z)) return;
  UpdateNodeE(g, g.nodes[z][static_cast<int64_t>(x) * g.nnodesy + y], x, y, z, time);
}

// ---- field check ---------------------------------------------------------------
// Sets *notfinite when an E or H component of a node of the rows x = 0,
// rowstride, 2 rowstride, ... is infinite or NaN, launched over the grid as
// the update kernels are. The exponent bits alone tell (all ones), as on the
// host (finitefields.h).
__device__ inline uint32_t CarriedExponents(const float* v) {
  uint32_t carried = 0;
  for (int c = 0; c < 3; ++c) carried |= (__float_as_uint(v[c]) & 0x7f800000u) + 0x00800000u;
  return carried;
}

__global__ void CheckFields(const simgrid* grid, int32_t* notfinite, int32_t rowstride) {
  const simgrid& g = *grid;
  int32_t x, y, z;
  if (!UpdateNode(g, x, y, z) || x % rowstride != 0) return;
  const int64_t entry = 3 * (static_cast<int64_t>(x) * g.nnodesy + y);
  if ((CarriedExponents(g.efield[z] + entry) | CarriedExponents(g.hfield[z] + entry)) & 0x80000000u)
    atomicOr(notfinite, 1);
}

// ---- draw kernels ------------------------------------------------------------
// Colour of the node at `entry` of plane z, reading only what the quantity
// needs: the energies take the node's code from the code planes (4 bytes of
// the 16 of a node), E or H alone skip the other field.
template <uint8_t Mode>
__device__ inline uint32_t TileNodeColour(const simgrid& g, int32_t z, int64_t entry) {
  constexpr bool energy = Mode == DRAW_EMENERGY || Mode == DRAW_EENERGY || Mode == DRAW_MENERGY;
  constexpr bool electric = Mode != DRAW_MENERGY && Mode != DRAW_HFIELD;
  constexpr bool magnetic = Mode != DRAW_EENERGY && Mode != DRAW_EFIELD;
  gridnode node{};
  if constexpr (energy) node.nodecode = g.nodecodes[z][entry];
  const float* e = nullptr;
  const float* h = nullptr;
  if constexpr (electric) e = g.efield[z] + 3 * entry;
  if constexpr (magnetic) h = g.hfield[z] + 3 * entry;
  return NodeColour<vectorcolours::clamped>(Mode, g, node, e, h);
}

// One pixel per node of plane z: row r, column c of the picture (nnodesx
// pixels per row) shows node (c, nnodesy - 1 - r), coloured as the CPU
// renderer colours it with the clamped vector channels. Every thread of the
// block reaches the barrier, those outside the grid included. The draw
// kernels bound their blocks to one tile, so that the driver knows when it
// loads the module what their blocks will need.
template <uint8_t Mode>
__device__ inline void DrawTile(const simgrid* grid, uint32_t* pixels, int32_t z) {
  __shared__ tilecolours colours;
  const simgrid& g = *grid;
  const drawtile tile;
  const bool inplane = z >= 0 && z < g.nnodesz;
  int32_t x = tile.ReadX(), y = tile.ReadY();
  if (inplane && x < g.nnodesx && y < g.nnodesy) {
    const int64_t entry = static_cast<int64_t>(x) * g.nnodesy + y;
    colours[threadIdx.y][threadIdx.x] = TileNodeColour<Mode>(g, z, entry);
  }
  __syncthreads();
  x = tile.WriteX();
  y = tile.WriteY();
  if (inplane && x < g.nnodesx && y < g.nnodesy)
    pixels[static_cast<int64_t>(g.nnodesy - 1 - y) * g.nnodesx + x] = colours[threadIdx.x][threadIdx.y];
}

__global__ void __launch_bounds__(kTileThreads) DrawEMEnergy(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawTile<DRAW_EMENERGY>(grid, pixels, z);
}
__global__ void __launch_bounds__(kTileThreads) DrawEEnergy(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawTile<DRAW_EENERGY>(grid, pixels, z);
}
__global__ void __launch_bounds__(kTileThreads) DrawMEnergy(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawTile<DRAW_MENERGY>(grid, pixels, z);
}
__global__ void __launch_bounds__(kTileThreads) DrawEField(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawTile<DRAW_EFIELD>(grid, pixels, z);
}
__global__ void __launch_bounds__(kTileThreads) DrawHField(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawTile<DRAW_HFIELD>(grid, pixels, z);
}
__global__ void __launch_bounds__(kTileThreads) DrawPVector(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawTile<DRAW_PVECTOR>(grid, pixels, z);
}
__global__ void __launch_bounds__(kTileThreads) DrawPVNorm(const simgrid* grid, uint32_t* pixels, int32_t z) {
  DrawTile<DRAW_PVNORM>(grid, pixels, z);
}

// ---- measurement kernels -------------------------------------------------------
// Each launch group (block) takes a share of the zone's points and writes its
// results into its own slots of the entry: mean, the three sums of the field
// times `factor`; meansquare, the sum of the squared magnitude times
// `factor`; dump, the three components of its one point (NaN for a point
// whose line has left the grid, which the writers skip as the CPU writers
// never reach it). Thread 0 of a group adds its points in the order of
// zonesums.h, which the CPU writers follow too: the host then adds the
// groups in order, and both back-ends give the same sums.

enum class measurekind { Mean, MeanSquare, Dump };

template <bool Electric>
ORVANE_HOSTDEVICE inline nodefield SideField(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  return Electric ? ElectricAtNode(g, x, y, z) : MagneticAtNode(g, x, y, z);
}

// The sums of one group.
template <bool Electric, bool Square>
struct groupsumvisitor {
  const simgrid& g;
  float factor;
  float sum[3] = {0, 0, 0};
  ORVANE_HOSTDEVICE void operator()(int64_t, int32_t x, int32_t y, int32_t z) {
    AddZonePoint<Electric, Square>(g, x, y, z, factor, sum);
  }
};

template <bool Electric>
struct dumpvisitor {
  const simgrid& g;
  float* out;
  ORVANE_HOSTDEVICE void operator()(int64_t, int32_t x, int32_t y, int32_t z) {
    const nodefield v = SideField<Electric>(g, x, y, z);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
  }
};

__device__ inline bool FirstThread() { return threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0; }

// The point k1 of line (k2, k3) into the three slots at `out`.
template <bool Electric>
__device__ inline void DumpPoint(const simgrid& g, const zoneaxes& zone, int64_t k1, int64_t k2, int64_t k3,
                                 float* out) {
  out[0] = out[1] = out[2] = __int_as_float(0x7fc00000);
  dumpvisitor<Electric> visit{g, out};
  WalkLine(g, zone, k2, k3, k1, k1 + 1, visit);
}

// Sums of the group whose first point is (k1, k2, k3), into its slots.
template <bool Electric, measurekind Kind>
__device__ inline void SumGroup(const simgrid& g, const zoneaxes& zone, int64_t k1, int64_t k2, int64_t k3,
                                float factor, float* out) {
  constexpr bool square = Kind == measurekind::MeanSquare;
  const int64_t width = GroupWidth(zone), height = GroupHeight(zone);
  const int64_t last1 = k1 + width < zone.count[0] ? k1 + width : zone.count[0];
  const int64_t last2 = k2 + height < zone.count[1] ? k2 + height : zone.count[1];
  groupsumvisitor<Electric, square> visit{g, factor};
  for (int64_t row = k2; row < last2; ++row) WalkLine(g, zone, row, k3, k1, last1, visit);
  out[0] = visit.sum[0];
  if constexpr (!square) {
    out[1] = visit.sum[1];
    out[2] = visit.sum[2];
  }
}

template <measurekind Kind>
ORVANE_HOSTDEVICE constexpr int64_t SlotsPerGroup() {
  return Kind == measurekind::MeanSquare ? 1 : 3;
}

// Zones along one line (axes 2 and 3 empty): grid (groups, 1, 1), blocks of
// 256 threads; group g takes points g * 256 .. (one point for dumps).
template <bool Electric, measurekind Kind>
__device__ inline void MeasureLine(const simgrid* grid, float* out, int32_t count1, float ux, float uy, float uz,
                                   float ox, float oy, float oz, float factor) {
  if (!FirstThread()) return;
  const zoneaxes zone = {{ox, oy, oz}, {{ux, uy, uz}, {0, 0, 0}, {0, 0, 0}}, {count1, 1, 1}};
  const int64_t group = blockIdx.x;
  float* slots = out + group * SlotsPerGroup<Kind>();
  if constexpr (Kind == measurekind::Dump) {
    DumpPoint<Electric>(*grid, zone, group, 0, 0, slots);
  } else {
    SumGroup<Electric, Kind>(*grid, zone, group * GroupWidth(zone), 0, 0, factor, slots);
  }
}

// Surfaces and volumes: grid (count3, groups of a plane spread over y and z),
// blocks of 16 x 16 threads. Mean and meansquare groups are tiles of 16 x 16
// points of axes 1 and 2 (tilesx across axis 1); a dump group is one point,
// axis 1 fastest.
template <bool Electric, measurekind Kind>
__device__ inline void MeasureVolume(const simgrid* grid, float* out, int32_t count1, int32_t count2, int32_t count3,
                                     int32_t tilesx, const zoneaxes& zone, float factor) {
  if (!FirstThread()) return;
  const int64_t k3 = blockIdx.x;
  const int64_t index = static_cast<int64_t>(blockIdx.z) * gridDim.y + blockIdx.y;
  if (k3 >= count3 || tilesx <= 0) return;
  if constexpr (Kind == measurekind::Dump) {
    const int64_t plane = static_cast<int64_t>(count1) * count2;
    if (index >= plane) return;
    DumpPoint<Electric>(*grid, zone, index % count1, index / count1, k3, out + (k3 * plane + index) * 3);
  } else {
    const int64_t tiles = tilesx * ((count2 + kTilePoints - 1) / kTilePoints);
    if (index >= tiles) return;
    SumGroup<Electric, Kind>(*grid, zone, index % tilesx * kTilePoints, index / tilesx * kTilePoints, k3, factor,
                             out + (k3 * tiles + index) * SlotsPerGroup<Kind>());
  }
}

#define ORVANE_ZONE_ARGS                                                                                      \
  float u1x, float u1y, float u1z, float u2x, float u2y, float u2z, float u3x, float u3y, float u3z, float ox, \
      float oy, float oz
#define ORVANE_ZONE                                                                                       \
  zoneaxes {                                                                                              \
    {ox, oy, oz}, {{u1x, u1y, u1z}, {u2x, u2y, u2z}, {u3x, u3y, u3z}}, { count1, count2, count3 }       \
  }

__global__ void MeasureE10m(const simgrid* g, float* out, int32_t count1, float ux, float uy, float uz, float ox,
                            float oy, float oz, float factor) {
  MeasureLine<true, measurekind::Mean>(g, out, count1, ux, uy, uz, ox, oy, oz, factor);
}
__global__ void MeasureH10m(const simgrid* g, float* out, int32_t count1, float ux, float uy, float uz, float ox,
                            float oy, float oz, float factor) {
  MeasureLine<false, measurekind::Mean>(g, out, count1, ux, uy, uz, ox, oy, oz, factor);
}
__global__ void MeasureE10ms(const simgrid* g, float* out, int32_t count1, float ux, float uy, float uz, float ox,
                             float oy, float oz, float factor) {
  MeasureLine<true, measurekind::MeanSquare>(g, out, count1, ux, uy, uz, ox, oy, oz, factor);
}
__global__ void MeasureH10ms(const simgrid* g, float* out, int32_t count1, float ux, float uy, float uz, float ox,
                             float oy, float oz, float factor) {
  MeasureLine<false, measurekind::MeanSquare>(g, out, count1, ux, uy, uz, ox, oy, oz, factor);
}
__global__ void MeasureE11(const simgrid* g, float* out, int32_t count1, float ux, float uy, float uz, float ox,
                           float oy, float oz) {
  MeasureLine<true, measurekind::Dump>(g, out, count1, ux, uy, uz, ox, oy, oz, 0.0f);
}
__global__ void MeasureH11(const simgrid* g, float* out, int32_t count1, float ux, float uy, float uz, float ox,
                           float oy, float oz) {
  MeasureLine<false, measurekind::Dump>(g, out, count1, ux, uy, uz, ox, oy, oz, 0.0f);
}
__global__ void MeasureE30m(const simgrid* g, float* out, int32_t count1, int32_t count2, int32_t count3,
                            int32_t tilesx, float, ORVANE_ZONE_ARGS, float factor) {
  MeasureVolume<true, measurekind::Mean>(g, out, count1, count2, count3, tilesx, ORVANE_ZONE, factor);
}
__global__ void MeasureH30m(const simgrid* g, float* out, int32_t count1, int32_t count2, int32_t count3,
                            int32_t tilesx, float, ORVANE_ZONE_ARGS, float factor) {
  MeasureVolume<false, measurekind::Mean>(g, out, count1, count2, count3, tilesx, ORVANE_ZONE, factor);
}
__global__ void MeasureE30ms(const simgrid* g, float* out, int32_t count1, int32_t count2, int32_t count3,
                             int32_t tilesx, float, ORVANE_ZONE_ARGS, float factor) {
  MeasureVolume<true, measurekind::MeanSquare>(g, out, count1, count2, count3, tilesx, ORVANE_ZONE, factor);
}
__global__ void MeasureH30ms(const simgrid* g, float* out, int32_t count1, int32_t count2, int32_t count3,
                             int32_t tilesx, float, ORVANE_ZONE_ARGS, float factor) {
  MeasureVolume<false, measurekind::MeanSquare>(g, out, count1, count2, count3, tilesx, ORVANE_ZONE, factor);
}
__global__ void MeasureE33(const simgrid* g, float* out, int32_t count1, int32_t count2, int32_t count3,
                           int32_t tilesx, float, ORVANE_ZONE_ARGS) {
  MeasureVolume<true, measurekind::Dump>(g, out, count1, count2, count3, tilesx, ORVANE_ZONE, 0.0f);
}
__global__ void MeasureH33(const simgrid* g, float* out, int32_t count1, int32_t count2, int32_t count3,
                           int32_t tilesx, float, ORVANE_ZONE_ARGS) {
  MeasureVolume<false, measurekind::Dump>(g, out, count1, count2, count3, tilesx, ORVANE_ZONE, 0.0f);
}
