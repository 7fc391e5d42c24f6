// Upload of a compiled grid to the device and its release.
#include "devicegrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "driveranswer.h"

namespace {

// The count of cells between two bounds inclusive, in either order: Extent(2, 5) = Extent(5, 2) =
// 4.
int32_t Extent(int32_t a, int32_t b) { return (a > b ? a - b : b - a) + 1; }

// One upload in progress: the device blocks made so far and where each host
// block went, so that node pointers can follow their blocks.
class uploader {
public:
  // Blocks go straight into device.blocks and messages into the caller's string, so FreeDeviceGrid
  // can release everything made before a failure.
  uploader(devicegrid& device, std::string& failure) : device(device), failure(failure) {}

  // A device block holding `bytes` from `source`, or zeros when `source` is
  // null; 0 (and a failure text) when a call fails.
  CUdeviceptr Block(const void* source, size_t bytes, const char* what) {
    // After a failure every later call returns 0 without touching the device, so callers can chain
    // uploads and check ok once.
    if (!ok) return 0;
    CUdeviceptr block = 0;
    if (CUresult r = cuMemAlloc(&block, bytes)) return Fail("cuMemAlloc", r, what);
    // The block is recorded before the copy, so it is still freed if the copy fails.
    device.blocks.push_back(block);
    if (!source) {
      // The zero buffer grows to the largest size asked for and is reused.
      if (zeros.size() < bytes) zeros.assign(bytes, 0);
      source = zeros.data();
    }
    if (CUresult r = cuMemcpyHtoD(block, source, bytes)) return Fail("cuMemcpyHtoD", r, what);
    return block;
  }

  // The same, remembering that the host block at `host` now lives there.
  CUdeviceptr Moved(const void* host, const void* source, size_t bytes, const char* what) {
    const CUdeviceptr block = Block(source, bytes, what);
    if (block && host) moved[reinterpret_cast<uintptr_t>(host)] = {bytes, block};
    return block;
  }

  // A device copy of `count` host floats, or 0 without any.
  template <class T>
  T* Array(const T* host, int64_t count, const char* what) {
    // A missing host array gives a null device pointer, so the record's field stays null on the
    // device as well.
    if (!host || count <= 0) return nullptr;
    return Pointer<T>(Moved(host, host, static_cast<size_t>(count) * sizeof(T), what));
  }

  // The device address of a host pointer into a moved block; false when it
  // points into none.
  bool Translate(const void* host, void*& out) const {
    if (!host) {
      out = nullptr;
      return true;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(host);
    // upper_bound finds the first block starting after the address, so only the block before it
    // can contain the address. Example: blocks at 1000 (64 bytes) and 2000; 1040 maps to the first
    // block + 40, while 1064 fails.
    auto it = moved.upper_bound(address);
    if (it == moved.begin()) return false;
    --it;
    if (address - it->first >= it->second.bytes) return false;
    out = reinterpret_cast<void*>(static_cast<uintptr_t>(it->second.block + (address - it->first)));
    return true;
  }

  CUdeviceptr Fail(const char* call, CUresult code, const char* what) {
    // Only the first failure's text is kept.
    if (ok) failure = std::string(call) + " failed (" + DriverAnswer(code) + ") for " + what;
    ok = false;
    return 0;
  }
  bool Fail(const std::string& text) {
    if (ok) failure = text;
    ok = false;
    return false;
  }

  template <class T>
  static T* Pointer(CUdeviceptr p) {
    // Device addresses are stored in the host pointer fields of the image record, which is itself
    // copied to the device last.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(p));
  }

  bool ok = true;

private:
  struct target {
    size_t bytes;
    CUdeviceptr block;
  };
  devicegrid& device;
  std::string& failure;
  std::map<uintptr_t, target> moved;
  std::vector<uint8_t> zeros;
};

void UploadArbitrary(const simgrid& grid, simgrid& image, uploader& up) {
  if (grid.narbitrary <= 0 || !grid.arbitrary) return;
  // The records are copied so the grid keeps its host pointers while the copies take device ones.
  std::vector<simarbitrarymaterial> records(grid.arbitrary, grid.arbitrary + grid.narbitrary);
  for (simarbitrarymaterial& m : records) {
    const int32_t poles = PoleCount(m);
    m.apr = up.Array(m.apr, poles, "pole coefficients");
    m.api = up.Array(m.api, poles, "pole coefficients");
    m.cpr = up.Array(m.cpr, poles, "pole coefficients");
    m.cpi = up.Array(m.cpi, poles, "pole coefficients");
    m.polefactor = up.Array(m.polefactor, poles, "pole coefficients");
    if (!m.chunks || poles <= 0) {
      m.chunks = nullptr;
      continue;
    }
    std::vector<float*> chunks(static_cast<size_t>(m.nchunks), nullptr);
    for (int32_t c = 0; c < m.nchunks; ++c) {
      // When lastchunk is nonzero, the last chunk holds that many nodes instead of chunksize.
      const bool last = c == m.nchunks - 1 && m.lastchunk != 0;
      const int64_t nodes = last ? m.lastchunk : m.chunksize;
      const size_t bytes = static_cast<size_t>(nodes * poles * POLE_SLOT_BYTES);
      // Pole memory is allocated zeroed rather than copied, but it is remembered through Moved so
      // node data pointing into it can be translated.
      if (m.chunks[c] && bytes > 0) chunks[c] = uploader::Pointer<float>(up.Moved(m.chunks[c], nullptr, bytes, "pole memory"));
    }
    // A device array of the device chunk addresses replaces the host list.
    m.chunks = up.Array(chunks.data(), m.nchunks, "pole memory list");
  }
  image.arbitrary = up.Array(records.data(), grid.narbitrary, "arbitrary materials");
}

void UploadPmls(const simgrid& grid, simgrid& image, uploader& up) {
  if (grid.npmls <= 0 || !grid.pmls) return;
  std::vector<simpml> records(grid.pmls, grid.pmls + grid.npmls);
  for (simpml& p : records) {
    const int32_t extent[3] = {Extent(p.endx, p.startx), Extent(p.endy, p.starty), Extent(p.endz, p.startz)};
    for (int axis = 0; axis < 3; ++axis) {
      p.ecurlprofile[axis] = up.Array(p.ecurlprofile[axis], extent[axis], "PML profiles");
      p.hcurlprofile[axis] = up.Array(p.hcurlprofile[axis], extent[axis], "PML profiles");
      p.edecayprofile[axis] = up.Array(p.edecayprofile[axis], extent[axis], "PML profiles");
      p.hdecayprofile[axis] = up.Array(p.hdecayprofile[axis], extent[axis], "PML profiles");
    }
    if (!p.splitfields) continue;
    // Each layer holds x extent by y extent nodes of 6 floats, allocated zeroed and registered for
    // translation.
    const size_t bytes = static_cast<size_t>(extent[0]) * extent[1] * 6 * sizeof(float);
    std::vector<float*> layers(static_cast<size_t>(extent[2]), nullptr);
    for (int32_t layer = 0; layer < extent[2]; ++layer)
      if (p.splitfields[layer])
        layers[layer] = uploader::Pointer<float>(up.Moved(p.splitfields[layer], nullptr, bytes, "PML split memory"));
    p.splitfields = up.Array(layers.data(), extent[2], "PML layer list");
  }
  image.pmls = up.Array(records.data(), grid.npmls, "PML regions");
}

void UploadSources(const simgrid& grid, simgrid& image, uploader& up) {
  if (grid.nsources <= 0 || !grid.sources) return;
  std::vector<simsource> records(grid.sources, grid.sources + grid.nsources);
  // Slots of one prototype share its pulse table: one device copy each.
  std::map<const float*, float*> tables;
  for (simsource& s : records) {
    if (!s.samples || s.nsamples == 0) continue;
    auto it = tables.find(s.samples);
    // Keyed on the host table pointer, so a table shared by several sources is uploaded once.
    if (it == tables.end()) it = tables.emplace(s.samples, up.Array(s.samples, s.nsamples, "pulse table")).first;
    s.samples = it->second;
  }
  image.sources = up.Array(records.data(), grid.nsources, "sources");
}

// One device block of nnodesz planes of `perplane` items of T, and the device
// table of the planes' addresses.
template <class T>
T** UploadPlanes(const simgrid& grid, uploader& up, const T* const* host, int64_t perplane, CUdeviceptr& block,
                 const char* what) {
  const size_t planebytes = static_cast<size_t>(perplane) * sizeof(T);
  // All planes share one contiguous block, which is zero-filled first and stays zeros when host is
  // null.
  block = up.Block(nullptr, planebytes * static_cast<size_t>(grid.nnodesz), what);
  if (!block) return nullptr;
  std::vector<T*> table(static_cast<size_t>(grid.nnodesz));
  for (int32_t z = 0; z < grid.nnodesz; ++z) {
    table[z] = uploader::Pointer<T>(block + planebytes * static_cast<size_t>(z));
    if (!host) continue;
    // Each host plane is a separate allocation, so it is copied on its own to its place in the
    // block.
    if (CUresult r = cuMemcpyHtoD(block + planebytes * z, host[z], planebytes)) {
      up.Fail("cuMemcpyHtoD", r, what);
      return nullptr;
    }
  }
  // Kernels find plane z through this device table of plane addresses.
  return up.Array(table.data(), grid.nnodesz, what);
}

bool UploadNodes(const simgrid& grid, simgrid& image, uploader& up) {
  const int64_t pernode = PlaneNodeCount(grid);
  std::vector<std::vector<gridnode>> planes(static_cast<size_t>(grid.nnodesz));
  std::vector<const gridnode*> sources(static_cast<size_t>(grid.nnodesz));
  std::vector<std::vector<int32_t>> codeplanes(static_cast<size_t>(grid.nnodesz));
  std::vector<const int32_t*> codesources(static_cast<size_t>(grid.nnodesz));
  for (int32_t z = 0; z < grid.nnodesz; ++z) {
    // The plane is copied so the nodes' data pointers can be rewritten without touching the grid.
    planes[z].assign(grid.nodes[z], grid.nodes[z] + pernode);
    codeplanes[z].resize(static_cast<size_t>(pernode));
    for (int64_t i = 0; i < pernode; ++i) {
      gridnode& node = planes[z][i];
      codeplanes[z][i] = node.nodecode;
      // Every node's data must point into a block already moved, so this runs after the material,
      // PML and source uploads. The error names x;y;z from i = x * nnodesy + y: with nnodesy 10, i
      // = 23 gives "2;3".
      if (!up.Translate(node.data, node.data))
        return up.Fail("node " + std::to_string(i / grid.nnodesy) + ";" + std::to_string(i % grid.nnodesy) + ";" +
                       std::to_string(z) + " points outside the grid's tables");
    }
    sources[z] = planes[z].data();
    codesources[z] = codeplanes[z].data();
  }
  // block is only a scratch output here; both plane blocks are already in device.blocks for
  // release.
  CUdeviceptr block = 0;
  image.nodes = UploadPlanes(grid, up, sources.data(), pernode, block, "node planes");
  if (up.ok) image.nodecodes = UploadPlanes(grid, up, codesources.data(), pernode, block, "node code planes");
  return up.ok;
}

}  // namespace

// Tiles of 16 nodes, rounded up: 33 nodes give 3 tiles.
int32_t UpdateTilesX(const simgrid& grid) { return (grid.nnodesx + 15) / 16; }
int32_t UpdateTilesY(const simgrid& grid) { return (grid.nnodesy + 15) / 16; }

bool UploadGridToDevice(const simgrid& grid, devicegrid& device, std::string& failure) {
  // Any previous upload is released first, so the device holds one grid at a time.
  FreeDeviceGrid(device);
  failure.clear();
  if (grid.nnodesx <= 0 || grid.nnodesy <= 0 || grid.nnodesz <= 0 || !grid.nodes) {
    failure = "the grid has no nodes to upload";
    return false;
  }
  uploader up(device, failure);
  simgrid& image = device.image;
  image = grid;
  ResetStepValues(image);
  image.blocksx = UpdateTilesX(grid);
  image.blocksy = UpdateTilesY(grid);
  image.invblocksx = 1.0f / static_cast<float>(image.blocksx);
  // The Upload helpers assign these fields only when there is data, so they are cleared first to
  // keep no host addresses in the device record.
  image.materials = nullptr;
  image.arbitrary = nullptr;
  image.pmls = nullptr;
  image.sources = nullptr;
  image.colourpoints = nullptr;
  image.nodecodes = nullptr;

  if (grid.nmaterials > 0 && grid.materials)
    image.materials = up.Array(grid.materials, grid.nmaterials, "materials");
  UploadArbitrary(grid, image, up);
  UploadPmls(grid, image, up);
  UploadSources(grid, image, up);
  if (grid.ncolourpoints > 0 && grid.colourpoints)
    image.colourpoints = up.Array(grid.colourpoints, grid.ncolourpoints, "colour points");

  const int64_t floats = PlaneNodeCount(grid) * 3;
  // Field planes start zeroed; the base blocks are kept in device so DownloadFields can read
  // planes at fixed strides.
  image.efield = UploadPlanes<float>(grid, up, nullptr, floats, device.efield, "E planes");
  image.hfield = UploadPlanes<float>(grid, up, nullptr, floats, device.hfield, "H planes");
  if (up.ok) UploadNodes(grid, image, up);
  // The record goes last, after every pointer in image has been replaced with a device address.
  if (up.ok) device.record = up.Block(&image, sizeof(simgrid), "grid record");
  if (!up.ok) {
    const std::string text = failure;
    FreeDeviceGrid(device);
    failure = text;
    return false;
  }
  return true;
}

bool DownloadFields(const devicegrid& device, simgrid& grid) {
  // This needs a finished upload and host plane tables to copy into.
  if (!device.record || !grid.efield || !grid.hfield) return false;
  const size_t planebytes = static_cast<size_t>(PlaneNodeCount(grid)) * 3 * sizeof(float);
  for (int32_t z = 0; z < grid.nnodesz; ++z) {
    if (cuMemcpyDtoH(grid.efield[z], device.efield + planebytes * z, planebytes) != CUDA_SUCCESS) return false;
    if (cuMemcpyDtoH(grid.hfield[z], device.hfield + planebytes * z, planebytes) != CUDA_SUCCESS) return false;
  }
  return true;
}

bool FreeDeviceGrid(devicegrid& device) {
  bool ok = true;
  // Blocks are freed in reverse order of allocation and the loop carries on past failures,
  // returning false if any free failed.
  for (auto it = device.blocks.rbegin(); it != device.blocks.rend(); ++it) ok = cuMemFree(*it) == CUDA_SUCCESS && ok;
  device.blocks.clear();
  device.record = 0;
  device.efield = 0;
  device.hfield = 0;
  // The image is reset so that stale device addresses are not reused.
  device.image = simgrid{};
  return ok;
}
