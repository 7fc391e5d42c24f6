#include "simgrid.h"

#include <cstdlib>
#include <cstring>

#include "hugepages.h"

namespace {

// Every node plane, field plane and table is sized in 64 bits; a size that does
// not fit in size_t is an allocation failure, never a wrapped request.
void* AllocateBytes(int64_t count, int64_t itemsize, bool zero) {
  if (count <= 0 || itemsize <= 0) return nullptr;
  if (count > INT64_MAX / itemsize) return nullptr;
  const int64_t bytes = count * itemsize;
  if (static_cast<uint64_t>(bytes) > SIZE_MAX) return nullptr;
  return zero ? std::calloc(static_cast<size_t>(count), static_cast<size_t>(itemsize))
              : std::malloc(static_cast<size_t>(bytes));
}

void FreePlaneTable(void** planes, int32_t count) {
  if (!planes) return;
  for (int32_t z = 0; z < count; ++z) std::free(planes[z]);
  std::free(planes);
}

// Field planes: all planes of a field in one zeroed block, one after another,
// each starting on a cache line, the block on huge pages where the system
// gives them (a half step streams through several planes at once, and small
// pages would cost a TLB miss every few rows). The plane table holds the
// planes and, past them, the block itself for FreeFieldPlanes.
constexpr size_t kHugePage = size_t(2) << 20;

// Shift of the first H plane: E and H are walked in step, and unshifted their
// rows would fall on the same cache sets line for line.
constexpr size_t kHFieldSkew = 2112;

float** AllocateFieldPlanes(int32_t nplanes, int64_t floatsperplane, size_t skew) {
  if (nplanes <= 0 || floatsperplane <= 0 || floatsperplane > (INT64_MAX / 8) / nplanes) return nullptr;
  const size_t planebytes = (static_cast<size_t>(floatsperplane) * sizeof(float) + 63) / 64 * 64;
  const size_t used = skew + planebytes * static_cast<size_t>(nplanes);
  const size_t bytes = (used + kHugePage - 1) / kHugePage * kHugePage;
  auto** planes = static_cast<float**>(AllocateBytes(static_cast<int64_t>(nplanes) + 1, sizeof(float*), true));
  if (!planes) return nullptr;
  void* block = std::aligned_alloc(kHugePage, bytes);
  if (!block) {
    std::free(planes);
    return nullptr;
  }
  AskHugePages(block, bytes);
  std::memset(block, 0, used);  // the rest of the block is never touched
  SettleHugePages(block, used);
  char* first = static_cast<char*>(block) + skew;
  for (int32_t z = 0; z < nplanes; ++z) planes[z] = reinterpret_cast<float*>(first + planebytes * z);
  planes[nplanes] = static_cast<float*>(block);
  return planes;
}

void FreeFieldPlanes(float** planes, int32_t nplanes) {
  if (!planes) return;
  std::free(planes[nplanes]);
  std::free(planes);
}

int32_t Extent(int32_t a, int32_t b) { return (a > b ? a - b : b - a) + 1; }

}  // namespace

bool AllocateNodes(simgrid& grid) {
#if ORVANE_DIMS == 3
  if (grid.nnodesx <= 0 || grid.nnodesy <= 0 || grid.nnodesz <= 0) return false;
  // The stride must be a 32-bit count like the node counts themselves.
  const int64_t stride = static_cast<int64_t>(grid.nnodesy) * grid.nnodesz;
  if (stride > INT32_MAX) return false;
  grid.planestride = static_cast<int32_t>(stride);
#else
  grid.nnodesz = 1;
  grid.planestride = grid.nnodesy;
  if (grid.nnodesx <= 0 || grid.nnodesy <= 0) return false;
#endif
  const int64_t pernode = PlaneNodeCount(grid);
  auto** planes = static_cast<gridnode**>(AllocateBytes(grid.nnodesz, sizeof(gridnode*), true));
  if (!planes) return false;
  // Every plane is had before any is filled: a grid that does not fit fails
  // at once, not after filling the planes that did.
  for (int32_t z = 0; z < grid.nnodesz; ++z) {
    planes[z] = static_cast<gridnode*>(AllocateBytes(pernode, sizeof(gridnode), false));
    if (!planes[z]) {
      FreePlaneTable(reinterpret_cast<void**>(planes), z);
      return false;
    }
  }
  for (int32_t z = 0; z < grid.nnodesz; ++z)
    for (int64_t i = 0; i < pernode; ++i) {
      planes[z][i].nodecode = NODECODE_VOID;
      planes[z][i].data = nullptr;
    }
  grid.nodes = planes;
  return true;
}

void AssignPoleStorage(simgrid& grid) {
  if (!grid.nodes || grid.narbitrary <= 0 || !grid.arbitrary) return;
  struct cursor {
    int32_t chunk = 0;
    int32_t slot = 0;
  };
  cursor* cursors = new cursor[grid.narbitrary];
  const int64_t pernode = PlaneNodeCount(grid);
  for (int32_t z = 0; z < grid.nnodesz; ++z) {
    gridnode* plane = grid.nodes[z];
    // x outer, y inner: the order of the planes, so that a stretch of one
    // material along y has consecutive slots and the row loops can read them
    // as one run.
    for (int32_t x = 0; x < grid.nnodesx; ++x) {
      for (int32_t y = 0; y < grid.nnodesy; ++y) {
        const int64_t entry = NodeEntry(grid, x, y);
        if (entry >= pernode) continue;
        gridnode& node = plane[entry];
        if (!IsArbitraryCode(node.nodecode)) continue;
        const int32_t i = NodeIndex(node.nodecode);
        if (i >= grid.narbitrary) continue;
        simarbitrarymaterial& m = grid.arbitrary[i];
        const int32_t poles = PoleCount(m);
        // Pole-free materials own no pole memory; their nodes keep a null pointer.
        if (poles <= 0 || !m.chunks) continue;
        cursor& c = cursors[i];
        if (c.chunk >= m.nchunks) continue;  // more nodes than counted: leave it without a slot
        node.data = m.chunks[c.chunk] + static_cast<int64_t>(c.slot) * poles * (POLE_SLOT_BYTES / 4);
        if (++c.slot >= m.chunksize) {
          c.slot = 0;
          ++c.chunk;
        }
      }
    }
  }
  delete[] cursors;
}

void ResetStepValues(simgrid& grid) {
  grid.step = 0;
  grid.invtpitch = 1.0f / grid.tpitch;
  grid.invxpitch = 1.0f / grid.xpitch;
  grid.invypitch = 1.0f / grid.ypitch;
  grid.invzpitch = 1.0f / grid.zpitch;
  grid.invomega = 1.0f / grid.omega;
  grid.time = 0;
  grid.ntimesteps = static_cast<int32_t>(grid.finaltime / grid.tpitch);
  grid.reserved16 = 0;
}

bool AllocateFields(simgrid& grid) {
  const int64_t floats = PlaneNodeCount(grid) * 3;
  float** e = AllocateFieldPlanes(grid.nnodesz, floats, 0);
  float** h = e ? AllocateFieldPlanes(grid.nnodesz, floats, kHFieldSkew) : nullptr;
  if (!h) {
    FreeFieldPlanes(e, grid.nnodesz);
    return false;
  }
  grid.efield = e;
  grid.hfield = h;

  ResetStepValues(grid);

  for (int32_t r = 0; r < grid.npmls && grid.pmls; ++r) {
    const simpml& p = grid.pmls[r];
    if (!p.splitfields) continue;
    const int64_t nodesperlayer =
        static_cast<int64_t>(Extent(p.endx, p.startx)) * Extent(p.endy, p.starty);
    for (int32_t layer = 0; layer < Extent(p.endz, p.startz); ++layer)
      if (p.splitfields[layer])
        std::memset(p.splitfields[layer], 0, static_cast<size_t>(nodesperlayer) * 24);
  }

  for (int32_t i = 0; i < grid.narbitrary && grid.arbitrary; ++i) {
    const simarbitrarymaterial& m = grid.arbitrary[i];
    if (PoleCount(m) <= 0 || !m.chunks) continue;
    const int64_t slotbytes = static_cast<int64_t>(PoleCount(m)) * POLE_SLOT_BYTES;
    for (int32_t c = 0; c < m.nchunks; ++c) {
      const bool last = c == m.nchunks - 1 && m.lastchunk != 0;
      const int64_t nodes = last ? m.lastchunk : m.chunksize;
      if (m.chunks[c]) std::memset(m.chunks[c], 0, static_cast<size_t>(nodes * slotbytes));
    }
  }
  return true;
}

void FreeArbitraryMaterials(simgrid& grid) {
  if (grid.narbitrary == 0) return;
  for (int32_t i = 0; i < grid.narbitrary && grid.arbitrary; ++i) {
    simarbitrarymaterial& m = grid.arbitrary[i];
    std::free(m.apr);
    std::free(m.api);
    std::free(m.cpr);
    std::free(m.cpi);
    std::free(m.polefactor);
    m.apr = m.api = m.cpr = m.cpi = m.polefactor = nullptr;
    if (m.chunks) {
      for (int32_t c = 0; c < m.nchunks; ++c) std::free(m.chunks[c]);
      std::free(m.chunks);
      m.chunks = nullptr;
    }
  }
  std::free(grid.arbitrary);
  grid.arbitrary = nullptr;
  grid.narbitrary = 0;
}

void FreePmls(simgrid& grid) {
  if (grid.npmls == 0) return;
  for (int32_t r = 0; r < grid.npmls && grid.pmls; ++r) {
    simpml& p = grid.pmls[r];
    for (int axis = 0; axis < 3; ++axis) {
      std::free(p.ecurlprofile[axis]);
      std::free(p.hcurlprofile[axis]);
      std::free(p.edecayprofile[axis]);
      std::free(p.hdecayprofile[axis]);
      p.ecurlprofile[axis] = p.hcurlprofile[axis] = nullptr;
      p.edecayprofile[axis] = p.hdecayprofile[axis] = nullptr;
    }
    if (p.splitfields) {
      // The layers lie in one block, kept past them in the table.
      std::free(p.splitfields[Extent(p.endz, p.startz)]);
      std::free(p.splitfields);
      p.splitfields = nullptr;
    }
  }
  std::free(grid.pmls);
  grid.pmls = nullptr;
  grid.npmls = 0;
}

void FreeSources(simgrid& grid) {
  for (int32_t s = 0; s < grid.nsources && grid.sources; ++s) {
    simsource& slot = grid.sources[s];
    if (slot.ownership == SOURCE_OWNS_SAMPLES) std::free(slot.samples);
    slot.samples = nullptr;
  }
  std::free(grid.sources);
  grid.sources = nullptr;
  grid.nsources = 0;
}

void FreeNodePlanes(simgrid& grid) {
  FreePlaneTable(reinterpret_cast<void**>(grid.nodes), grid.nnodesz);
  grid.nodes = nullptr;
}

void FreeGrid(simgrid& grid) {
  std::free(grid.materials);
  grid.materials = nullptr;
  grid.nmaterials = 0;
  FreeArbitraryMaterials(grid);
  FreePmls(grid);
  FreeSources(grid);
  std::free(grid.colourpoints);
  grid.colourpoints = nullptr;
  FreeFieldPlanes(grid.efield, grid.nnodesz);
  FreeFieldPlanes(grid.hfield, grid.nnodesz);
  grid.efield = nullptr;
  grid.hfield = nullptr;
  FreeNodePlanes(grid);
}
