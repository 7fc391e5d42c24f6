/*
 * Checks that every pointer a kernel can follow from the device grid record lies in device memory.
 * reachwalk carries the holds test and the path of the first refused pointer; once that path is
 * set, every further check answers false, so no refused pointer is followed. StrayDevicePointer
 * checks the record, materials, colour points, PMLs, pole materials and sources, then the planes.
 * CheckLaunch, installed as the driver's launch check, caches a passed walk per memory version and
 * record, checks a pixel or measurement output argument, and aborts naming any stray pointer.
 */
#include "devicereach.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "standincontrol.h"

namespace {

// Counts the cells between two inclusive bounds in either order: Extent(2, 5) and Extent(5, 2) are
// both 4.
int32_t Extent(int32_t a, int32_t b) { return (a > b ? a - b : b - a) + 1; }

// Walks the record's pointers, stopping at the first refused one.
class reachwalk {
public:
  explicit reachwalk(const deviceholds& holds) : holds(holds) {}

  // Checks `count` items of T at `p` (nothing when count is 0); false once
  // a pointer has been refused.
  template <class T>
  bool Table(const T* p, int64_t count, const std::string& path) {
    // A refusal already recorded fails every later check, which lets callers stop looping over a
    // table that was not vetted.
    if (!stray.empty()) return false;
    // A count of zero or less passes whatever the pointer, since nothing would be read through it.
    if (count <= 0) return true;
    // The span is count times sizeof(T): 3 floats are checked as 12 bytes.
    if (holds(p, static_cast<size_t>(count) * sizeof(T))) return true;
    stray = path;
    return false;
  }

  // A pointer that may be null (an absent table).
  template <class T>
  bool Optional(const T* p, int64_t count, const std::string& path) {
    return !p || Table(p, count, path);
  }

  std::string stray;

private:
  const deviceholds& holds;
};

std::string At(const std::string& path, int64_t index) { return path + "[" + std::to_string(index) + "]"; }

void WalkPlanes(reachwalk& walk, const simgrid& g, bool nodes) {
  const int64_t plane = PlaneNodeCount(g);
  if (walk.Table(g.nodes, g.nnodesz, "simgrid.nodes"))
    for (int32_t z = 0; z < g.nnodesz; ++z) {
      const std::string path = At("simgrid.nodes", z);
      if (!walk.Table(g.nodes[z], plane, path)) return;
      // Each node's data pointer, when set, is checked as one float, and only when nodes is set.
      for (int64_t i = 0; nodes && i < plane; ++i)
        if (!walk.Optional(static_cast<const float*>(g.nodes[z][i].data), 1, At(path, i) + ".data")) return;
    }
  // E and H planes hold three floats per node, so each plane is checked as plane * 3 floats.
  for (auto [table, name] : {std::pair{g.efield, "simgrid.efield"}, std::pair{g.hfield, "simgrid.hfield"}})
    if (walk.Table(table, g.nnodesz, name))
      for (int32_t z = 0; z < g.nnodesz; ++z)
        if (!walk.Table(table[z], plane * 3, At(name, z))) return;
  if (walk.Table(g.nodecodes, g.nnodesz, "simgrid.nodecodes"))
    for (int32_t z = 0; z < g.nnodesz; ++z)
      if (!walk.Table(g.nodecodes[z], plane, At("simgrid.nodecodes", z))) return;
}

void WalkPmls(reachwalk& walk, const simgrid& g) {
  if (!walk.Table(g.pmls, g.npmls, "simgrid.pmls")) return;
  for (int32_t i = 0; i < g.npmls; ++i) {
    const simpml& p = g.pmls[i];
    const std::string path = At("simgrid.pmls", i);
    const int32_t extent[3] = {Extent(p.endx, p.startx), Extent(p.endy, p.starty), Extent(p.endz, p.startz)};
    for (int axis = 0; axis < 3; ++axis) {
      walk.Optional(p.ecurlprofile[axis], extent[axis], At(path + ".ecurlprofile", axis));
      walk.Optional(p.hcurlprofile[axis], extent[axis], At(path + ".hcurlprofile", axis));
      walk.Optional(p.edecayprofile[axis], extent[axis], At(path + ".edecayprofile", axis));
      walk.Optional(p.hdecayprofile[axis], extent[axis], At(path + ".hdecayprofile", axis));
    }
    // Split memory has one layer per z cell; each layer holds extent x times extent y nodes of six
    // floats, e.g. a 4 by 5 layer is 120 floats.
    if (!p.splitfields || !walk.Table(p.splitfields, extent[2], path + ".splitfields")) continue;
    for (int32_t layer = 0; layer < extent[2]; ++layer)
      walk.Optional(p.splitfields[layer], int64_t{extent[0]} * extent[1] * 6, At(path + ".splitfields", layer));
  }
}

void WalkArbitrary(reachwalk& walk, const simgrid& g) {
  if (!walk.Table(g.arbitrary, g.narbitrary, "simgrid.arbitrary")) return;
  for (int32_t i = 0; i < g.narbitrary; ++i) {
    const simarbitrarymaterial& m = g.arbitrary[i];
    const std::string path = At("simgrid.arbitrary", i);
    const int32_t poles = PoleCount(m);
    walk.Optional(m.apr, poles, path + ".apr");
    walk.Optional(m.api, poles, path + ".api");
    walk.Optional(m.cpr, poles, path + ".cpr");
    walk.Optional(m.cpi, poles, path + ".cpi");
    walk.Optional(m.polefactor, poles, path + ".polefactor");
    // Chunks are followed only when there are poles; every chunk holds chunksize nodes except that
    // a nonzero lastchunk sizes the final one, each node taking poles * POLE_SLOT_BYTES bytes.
    // With chunksize 100, lastchunk 30 and 3 chunks, the third is checked for 30 nodes.
    if (!m.chunks || poles <= 0 || !walk.Table(m.chunks, m.nchunks, path + ".chunks")) continue;
    for (int32_t c = 0; c < m.nchunks; ++c) {
      const int64_t nodes = c == m.nchunks - 1 && m.lastchunk != 0 ? m.lastchunk : m.chunksize;
      walk.Optional(reinterpret_cast<const uint8_t*>(m.chunks[c]), nodes * poles * POLE_SLOT_BYTES,
                    At(path + ".chunks", c));
    }
  }
}

void WalkSources(reachwalk& walk, const simgrid& g) {
  if (!walk.Table(g.sources, g.nsources, "simgrid.sources")) return;
  for (int32_t i = 0; i < g.nsources; ++i)
    walk.Optional(g.sources[i].samples, g.sources[i].nsamples, At("simgrid.sources", i) + ".samples");
}

}  // namespace

std::string StrayDevicePointer(const simgrid* record, const deviceholds& holds, bool nodes) {
  reachwalk walk(holds);
  if (!walk.Table(record, 1, "simgrid")) return walk.stray;
  const simgrid& g = *record;
  walk.Table(g.materials, g.nmaterials, "simgrid.materials");
  walk.Table(g.colourpoints, g.ncolourpoints, "simgrid.colourpoints");
  WalkPmls(walk, g);
  WalkArbitrary(walk, g);
  WalkSources(walk, g);
  // The planes, with one pointer per node when nodes is set, are walked only if every earlier
  // table passed.
  if (walk.stray.empty()) WalkPlanes(walk, g, nodes);
  return walk.stray;
}

namespace {

// The launch's second argument is a pointer (pixels or a measurement
// output): the mangled name goes on with 'P' after the grid record.
bool WritesThroughSecondArgument(const char* kernel) {
  // The record parameter shows as PK7simgrid in the mangled name; the character after those 10
  // letters starts the next parameter's type, and P marks a pointer.
  const char* after = std::strstr(kernel, "PK7simgrid");
  return after && after[10] == 'P';
}

void CheckLaunch(const char* kernel, void** parameters) {
  static std::mutex lock;
  // The cached version and record are set only after a walk passes, so a refused record is walked
  // again at each launch.
  static uint64_t checkedversion = ~uint64_t{0};
  static const simgrid* checkedrecord = nullptr;
  const simgrid* record = nullptr;
  // parameters[0] points at the argument's value, the device record's address, which is copied out
  // rather than cast.
  std::memcpy(&record, parameters[0], sizeof record);
  const standin::devicememory memory = standin::DeviceMemory();
  const deviceholds holds = [&memory](const void* p, size_t bytes) { return memory.Holds(p, bytes); };
  std::string stray;
  {
    // The record's pointers change only with device memory: walk them in
    // full (every node too) once per change of it.
    std::lock_guard<std::mutex> hold(lock);
    const uint64_t version = standin::DeviceMemoryVersion();
    if (version != checkedversion || record != checkedrecord) {
      stray = StrayDevicePointer(record, holds, true);
      if (stray.empty()) {
        checkedversion = version;
        checkedrecord = record;
      }
    }
  }
  if (stray.empty() && WritesThroughSecondArgument(kernel)) {
    void* output = nullptr;
    std::memcpy(&output, parameters[1], sizeof output);
    // Pj after the record marks an unsigned int pointer, checked as one uint32_t pixel per plane
    // node; any other pointer output is checked as a single float.
    const bool pixels = std::strstr(kernel, "PK7simgridPj") != nullptr;
    const size_t bytes = pixels ? static_cast<size_t>(PlaneNodeCount(*record)) * sizeof(uint32_t) : sizeof(float);
    if (!holds(output, bytes)) stray = pixels ? "the pixel argument" : "the measurement output argument";
  }
  if (stray.empty()) return;
  // The message names the kernel and the path of the refused pointer before the program ends.
  std::fprintf(stderr, "stand-in driver: kernel %s would reach host memory through %s\n", kernel, stray.c_str());
  std::abort();
}

}  // namespace

void InstallLaunchReachCheck() { standin::SetLaunchCheck(CheckLaunch); }
