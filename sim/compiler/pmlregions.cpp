#include "pmlregions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hugepages.h"

namespace {

// Region face combinations in the order their regions are numbered: the six
// faces, the twelve edges, the eight corners.
constexpr uint8_t REGION_ORDER[26] = {
    4,  8,  2,  1,  0x10, 0x20,                    // faces
    6,  10, 5,  9,  20,   24, 36, 40, 18, 17, 34, 33,  // edges
    22, 26, 21, 25, 38,   42, 37, 41,              // corners
};

int32_t Extent(int32_t a, int32_t b) { return (a > b ? a - b : b - a) + 1; }
int32_t Low(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t High(int32_t a, int32_t b) { return a > b ? a : b; }

// Sizes are computed in 64 bits; a request that does not fit is a failure.
float* AllocateFloats(int64_t count) {
  if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(float)) return nullptr;
  return static_cast<float*>(pmlcalloc(static_cast<size_t>(count), sizeof(float)));
}

// A block at least this large starts its layers on a huge page boundary and
// is put on huge pages (hugepages.h): a step streams through it beside the
// field planes.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeBlockFrom = kHugePage / 2;

// The split table holds the layers and, past them, the block they lie in
// (FreePmls frees it). The block comes zeroed from pmlcalloc.
bool AllocateSplitLayers(simpml& p, int32_t layers, int64_t floatsperlayer) {
  const size_t used = static_cast<size_t>(layers) * static_cast<size_t>(floatsperlayer) * sizeof(float);
  const bool huge = used >= kHugeBlockFrom;
  // Huge pages only fit whole: room for every 2 MiB page the layers touch,
  // after an aligned start.
  const size_t span = (used + kHugePage - 1) / kHugePage * kHugePage;
  p.splitfields = static_cast<float**>(pmlcalloc(static_cast<size_t>(layers) + 1, sizeof(float*)));
  if (!p.splitfields) return false;
  char* block = static_cast<char*>(pmlcalloc(huge ? span + kHugePage : used, 1));
  if (!block) return false;
  p.splitfields[layers] = reinterpret_cast<float*>(block);
  char* first = block;
  if (huge) {
    first = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block) + kHugePage - 1) / kHugePage * kHugePage);
    AskHugePages(first, span);
    std::memset(first, 0, used);  // touched now, so that it can be settled
    SettleHugePages(first, used);
  }
  for (int32_t layer = 0; layer < layers; ++layer)
    p.splitfields[layer] = reinterpret_cast<float*>(first) + static_cast<int64_t>(layer) * floatsperlayer;
  return true;
}

struct axisextent {
  int32_t* start;
  int32_t* end;
  float* sigmamax;
  uint8_t lowface;
  uint8_t highface;
  float pitch;
};

// Per-layer profiles of one axis of a region with a face on that axis: the
// decay and curl factors of the split-field update (pmlupdate.h) at each of
// the n layers i = 0 .. n-1, counted from the region's start (the layer
// beside the interior) outward.
//
// The conductivity grows with the cube of the depth, to sigmamax at the
// outer face; H sits half a layer from E and sees its own depth and the
// matched magnetic conductivity (sigma* / mu = sigma / eps, no reflection at
// normal incidence from the interface of the continuous medium):
//   E: sigma_i  = sigmamax * ((i + 1 - k) / n)^3
//   H: sigma*_i = sigmamax * ((i + 1/2 + k) / n)^3 * mu / eps
// with k = 1/2 on a high face (x, y or z growing outward) and 0 on a low one,
// eps = pmleps, mu = pmlmu. The factors, with dt the time step:
//   ecurl  = 1 / (sigma_i/2 + eps/dt)     edecay = ecurl * (eps/dt - sigma_i/2)
//   hcurl  = 1 / (sigma*_i/2 + mu/dt)     hdecay = hcurl * (mu/dt - sigma*_i/2)
// False when a profile cannot be allocated.
bool FillAxisProfiles(simpml& p, int axis, int32_t start, int32_t end, bool highface,
                      float sigmamax, float dt) {
  const int32_t n = Extent(start, end);
  float* ecurl = AllocateFloats(n);
  float* edecay = AllocateFloats(n);
  float* hcurl = AllocateFloats(n);
  float* hdecay = AllocateFloats(n);
  p.ecurlprofile[axis] = ecurl;
  p.edecayprofile[axis] = edecay;
  p.hcurlprofile[axis] = hcurl;
  p.hdecayprofile[axis] = hdecay;
  if (!ecurl || !edecay || !hcurl || !hdecay) return false;

  // The high faces are sampled half a layer further in so that E and H,
  // which sit half a cell apart, see the grading at their own positions.
  const float k = highface ? 0.5f : 0.0f;
  const float nf = static_cast<float>(n);
  const float epsoverdt = p.pmleps / dt;
  const float muoverdt = p.pmlmu / dt;
  for (int32_t i = 0; i < n; ++i) {
    const float re = (static_cast<float>(i + 1) - k) / nf;
    const float cubee = re * re * re;
    const float rh = (static_cast<float>(i) + 0.5f + k) / nf;
    const float cubeh = rh * rh * rh;
    const float sigma = sigmamax * cubee;
    const float sigmastar = sigmamax * cubeh * p.pmlmu * p.pmlinveps;
    const float c = 1.0f / (sigma / 2.0f + epsoverdt);
    ecurl[i] = c;
    edecay[i] = c * (epsoverdt - sigma / 2.0f);
    const float d = 1.0f / (sigmastar / 2.0f + muoverdt);
    hcurl[i] = d;
    hdecay[i] = d * (muoverdt - sigmastar / 2.0f);
  }
  return true;
}

// Re-codes the region's nodes on one outer plane of the grid. `axis` selects
// the plane's axis, `coordinate` its position; `low` tells which face it is.
bool InsideGrid(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  return x >= 0 && x < g.nnodesx && y >= 0 && y < g.nnodesy && z >= 0 && z < g.nnodesz;
}

// Re-codes the region's nodes on one outer plane of the grid. `axis` selects
// the plane's axis, `coordinate` its position; `low` tells which face it is.
void RecodeFaceNodes(simgrid& grid, const simpml& p, int32_t r, int axis, int32_t coordinate,
                     bool low) {
  int32_t lo[3] = {Low(p.startx, p.endx), Low(p.starty, p.endy), Low(p.startz, p.endz)};
  int32_t hi[3] = {High(p.startx, p.endx), High(p.starty, p.endy), High(p.startz, p.endz)};
  lo[axis] = hi[axis] = coordinate;
  for (int32_t z = lo[2]; z <= hi[2]; ++z) {
    for (int32_t y = lo[1]; y <= hi[1]; ++y) {
      for (int32_t x = lo[0]; x <= hi[0]; ++x) {
        if (!InsideGrid(grid, x, y, z)) continue;
        gridnode& node = grid.nodes[z][NodeEntry(grid, x, y)];
        const int32_t kind = NodeKind(node.nodecode);
        if (low) {
          // A low face has no neighbour below: its E cannot be updated.
          if (kind == NODEKIND_PML) node.nodecode = MakeNodeCode(NODEKIND_PML_H_ONLY, r);
          else if (kind == NODEKIND_PML_E_ONLY) node.nodecode = MakeNodeCode(NODEKIND_PML_NONE, r);
        } else {
          // A high face has no neighbour above: its H cannot be updated.
          if (kind == NODEKIND_PML) node.nodecode = MakeNodeCode(NODEKIND_PML_E_ONLY, r);
          else if (kind == NODEKIND_PML_H_ONLY) node.nodecode = MakeNodeCode(NODEKIND_PML_NONE, r);
        }
      }
    }
  }
}

}  // namespace

void* (*pmlcalloc)(size_t count, size_t size) = std::calloc;

int32_t CountPmlRegions(uint8_t pmlfaces) {
  int32_t count = 0;
  for (uint8_t faces : REGION_ORDER)
    if ((pmlfaces & faces) == faces) ++count;
  return count;
}

pmlinterior PmlInterior(const simgrid& grid, uint8_t pmlfaces, const int32_t thickness[6]) {
  pmlinterior b;
  b.x0 = (pmlfaces & FACE_LEFT) ? thickness[PMLSIZE_LEFT] : 0;
  b.x1 = (pmlfaces & FACE_RIGHT) ? grid.nnodesx - thickness[PMLSIZE_RIGHT] - 1 : grid.nnodesx - 1;
  b.y0 = (pmlfaces & FACE_DOWN) ? thickness[PMLSIZE_DOWN] : 0;
  b.y1 = (pmlfaces & FACE_UP) ? grid.nnodesy - thickness[PMLSIZE_UP] - 1 : grid.nnodesy - 1;
  b.z0 = (pmlfaces & FACE_BACK) ? thickness[PMLSIZE_BACK] : 0;
  b.z1 = (pmlfaces & FACE_FRONT) ? grid.nnodesz - thickness[PMLSIZE_FRONT] - 1 : grid.nnodesz - 1;
  return b;
}

int32_t CreatePmls(simgrid& grid, uint8_t periodicfaces, uint8_t pmlfaces,
                   const int32_t thickness[6], float epsinf, float muinf) {
  const int32_t count = CountPmlRegions(pmlfaces);
  grid.pmls = nullptr;
  grid.npmls = 0;
  if (count == 0) return 0;
  grid.pmls = static_cast<simpml*>(pmlcalloc(static_cast<size_t>(count), sizeof(simpml)));
  if (!grid.pmls) return 0;
  grid.npmls = count;

  // Every region's memory first, the nodes after: a failed allocation frees
  // what was made while no node points into it yet.
  const pmlinterior box = PmlInterior(grid, pmlfaces, thickness);
  int32_t r = 0;
  for (uint8_t faces : REGION_ORDER) {
    if ((pmlfaces & faces) != faces) continue;
    if (!AllocatePmlRegion(box, faces, grid, r, epsinf, muinf)) {
      FreePmls(grid);
      return 0;
    }
    ++r;
  }
  r = 0;
  for (uint8_t faces : REGION_ORDER) {
    if ((pmlfaces & faces) != faces) continue;
    CodePmlRegion(grid, r, periodicfaces);
    ++r;
  }
  return count;
}

bool AllocatePmlRegion(const pmlinterior& box, uint8_t faces, simgrid& grid, int32_t r, float epsinf,
                       float muinf) {
  simpml& p = grid.pmls[r];
  p = simpml{};
  p.pmleps = epsinf * PML_EPS0;
  p.pmlmu = muinf * PML_MU0;
  p.pmlinveps = 1.0f / p.pmleps;
  p.pmlinvmu = 1.0f / p.pmlmu;

  p.startx = box.x0;
  p.endx = box.x1;
  p.starty = box.y0;
  p.endy = box.y1;
  p.startz = box.z0;
  p.endz = box.z1;
  if (faces & FACE_LEFT) { p.startx = box.x0 - 1; p.endx = 0; }
  if (faces & FACE_RIGHT) { p.startx = box.x1 + 1; p.endx = grid.nnodesx - 1; }
  if (faces & FACE_DOWN) { p.starty = box.y0 - 1; p.endy = 0; }
  if (faces & FACE_UP) { p.starty = box.y1 + 1; p.endy = grid.nnodesy - 1; }
  if (faces & FACE_BACK) { p.startz = box.z0 - 1; p.endz = 0; }
  if (faces & FACE_FRONT) { p.startz = box.z1 + 1; p.endz = grid.nnodesz - 1; }

  // Conductivity at the outer edge, chosen for a reflection that is small
  // for the layer's impedance and pitch.
  const float impedance = std::sqrt(p.pmlmu / p.pmleps);
  const float dt = grid.tpitch;
  const axisextent axes[3] = {
      {&p.startx, &p.endx, &p.sigmamaxx, FACE_LEFT, FACE_RIGHT, grid.xpitch},
      {&p.starty, &p.endy, &p.sigmamaxy, FACE_DOWN, FACE_UP, grid.ypitch},
      {&p.startz, &p.endz, &p.sigmamaxz, FACE_BACK, FACE_FRONT, grid.zpitch},
  };
  for (int axis = 0; axis < 3; ++axis) {
    const axisextent& a = axes[axis];
    if (!(faces & (a.lowface | a.highface))) continue;
    *a.sigmamax = 2.0f / (impedance * a.pitch);
    if (!FillAxisProfiles(p, axis, *a.start, *a.end, (faces & a.highface) != 0, *a.sigmamax, dt))
      return false;
  }

  // Split-field memory: the z layers one after another in one block, each
  // x-major like the node planes.
  const int32_t layers = Extent(p.startz, p.endz);
  const int32_t ny = Extent(p.starty, p.endy);
  const int64_t nodesperlayer = static_cast<int64_t>(Extent(p.startx, p.endx)) * ny;
  p.hsplitoffset = 3 * nodesperlayer;
  if (nodesperlayer > INT64_MAX / 6 / layers) return false;
  return AllocateSplitLayers(p, layers, nodesperlayer * 6);
}

void CodePmlRegion(simgrid& grid, int32_t r, uint8_t periodicfaces) {
  const simpml& p = grid.pmls[r];
  const int32_t ny = Extent(p.starty, p.endy);

  const int32_t xlo = Low(p.startx, p.endx), xhi = High(p.startx, p.endx);
  const int32_t ylo = Low(p.starty, p.endy), yhi = High(p.starty, p.endy);
  const int32_t zlo = Low(p.startz, p.endz), zhi = High(p.startz, p.endz);
  for (int32_t z = zlo; z <= zhi; ++z) {
    for (int32_t y = ylo; y <= yhi; ++y) {
      for (int32_t x = xlo; x <= xhi; ++x) {
        // The reader refuses layers that do not fit; never write outside anyway.
        if (!InsideGrid(grid, x, y, z)) continue;
        gridnode& node = grid.nodes[z][NodeEntry(grid, x, y)];
        if (IsArbitraryCode(node.nodecode)) {
          const int32_t m = NodeIndex(node.nodecode);
          if (m < grid.narbitrary && grid.arbitrary) --grid.arbitrary[m].nnodes;
        }
        node.nodecode = MakeNodeCode(NODEKIND_PML, r);
        const int64_t slot = static_cast<int64_t>(x - xlo) * ny + (y - ylo);
        node.data = p.splitfields[z - zlo] + slot * 3;
      }
    }
  }

  // Outer faces that are not periodic have no neighbour beyond them.
  const bool reachesxlow = Low(p.startx, p.endx) == 0;
  const bool reachesxhigh = High(p.startx, p.endx) == grid.nnodesx - 1;
  const bool reachesylow = Low(p.starty, p.endy) == 0;
  const bool reachesyhigh = High(p.starty, p.endy) == grid.nnodesy - 1;
  if (reachesxlow && !(periodicfaces & FACE_LEFT)) RecodeFaceNodes(grid, p, r, 0, 0, true);
  if (reachesxhigh && !(periodicfaces & FACE_RIGHT))
    RecodeFaceNodes(grid, p, r, 0, grid.nnodesx - 1, false);
  if (reachesylow && !(periodicfaces & FACE_DOWN)) RecodeFaceNodes(grid, p, r, 1, 0, true);
  if (reachesyhigh && !(periodicfaces & FACE_UP))
    RecodeFaceNodes(grid, p, r, 1, grid.nnodesy - 1, false);
#if ORVANE_DIMS == 3
  const bool reacheszlow = Low(p.startz, p.endz) == 0;
  const bool reacheszhigh = High(p.startz, p.endz) == grid.nnodesz - 1;
  if (reacheszlow && !(periodicfaces & FACE_BACK)) RecodeFaceNodes(grid, p, r, 2, 0, true);
  if (reacheszhigh && !(periodicfaces & FACE_FRONT))
    RecodeFaceNodes(grid, p, r, 2, grid.nnodesz - 1, false);
#endif
}

void MarkBoundaryNodes(simgrid& grid) {
  if (!grid.nodes) return;
  const int32_t nx = grid.nnodesx, ny = grid.nnodesy, nz = grid.nnodesz;
  for (int32_t z = 0; z < nz; ++z) {
#if ORVANE_DIMS == 3
    const bool zface = z == 0 || z == nz - 1;
#else
    const bool zface = false;
#endif
    gridnode* plane = grid.nodes[z];
    for (int32_t x = 0; x < nx; ++x) {
      const bool xface = x == 0 || x == nx - 1;
      for (int32_t y = 0; y < ny; ++y) {
        if (!(zface || xface || y == 0 || y == ny - 1)) continue;
        gridnode& node = plane[NodeEntry(grid, x, y)];
        if (NodeKind(node.nodecode) == NODEKIND_CONSTANT)
          node.nodecode = MakeNodeCode(NODEKIND_CONSTANT_FACE, NodeIndex(node.nodecode));
      }
    }
  }
}
