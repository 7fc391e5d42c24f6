/*
 * Sizes, launches and writes the measurement entries of the GPU runs. SetupGpuMeasurement turns a
 * record into an entry size, a kernel pair and a launch grid. The measurebuffer hands each due
 * record a slice of pinned memory that the device can also write. LaunchMeasureE stores the time
 * and fills the first half of the slice, and LaunchMeasureH fills the second half. Flush then
 * passes each pending entry to WriteGpuMeasurement, which formats it by type code. The calls must
 * come in this order: Allocate, then setup, then for each step E, H, Flush.
 */
#include "gpumeasure.h"

#include <cerrno>
#include <string>

#include "driveranswer.h"
#include "kernelnames.h"
#include "measurements.h"
#include "measurezone.h"
#include "wholeends.h"
#include "zonesums.h"

namespace {

// Index into measurekernels::e and ::h, in the order LoadMeasureKernels fills them.
enum measurekernel { k10m = 0, k30m = 1, k10ms = 2, k30ms = 3, k11 = 4, k33 = 5 };

// Limit on grid y; SpreadPlaneGroups moves the groups past it into grid z.
constexpr int64_t kMaxGridY = 65535;

// Marks each point the walk takes; row is the flat index of point (0, k2, k3).
struct reachvisitor {
  std::vector<uint8_t>& reached;
  int64_t row;
  void operator()(int64_t k1, int32_t, int32_t, int32_t) { reached[static_cast<size_t>(row + k1)] = 1; }
};

// a x b, held at kTooLarge: sizes past any buffer's capacity only need to be
// known as such, and three point counts of up to 2^31 overflow 64 bits.
constexpr int64_t kTooLarge = INT64_MAX / 8;

// For example, 2^31 x 2^31 = 2^62 exceeds kTooLarge (about 2^60), so kTooLarge is answered.
int64_t HeldProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product) || product > kTooLarge) return kTooLarge;
  return product;
}

// Spreads `groups` launch groups of one plane over grid y and z.
void SpreadPlaneGroups(gpumeasure& m, int64_t planes, int64_t groups) {
  // Example: 100000 groups per plane give gridy 65535 and gridz 2.
  m.gridx = static_cast<uint32_t>(planes);
  m.gridy = static_cast<uint32_t>(groups < kMaxGridY ? groups : kMaxGridY);
  m.gridz = static_cast<uint32_t>((groups + kMaxGridY - 1) / kMaxGridY);
}

// Example: nvalues 13 puts E at values 1..6 and H at 7..12.
int64_t HalfStart(const gpumeasure& m, bool eside) { return eside ? 1 : (m.nvalues + 1) / 2; }

CUresult Launch(gpumeasure& m, CUfunction kernel, const devicegrid& device, CUdeviceptr out) {
  CUdeviceptr record = device.record;
  int32_t c1 = m.zone.count[0], c2 = m.zone.count[1], c3 = m.zone.count[2], tilesx = m.tilesx;
  // Zero when there are no tiles, so nothing is divided by zero.
  float invtilesx = m.tilesx > 0 ? 1.0f / static_cast<float>(m.tilesx) : 0.0f;
  zoneaxes z = m.zone;
  float factor = m.factor;
  // Line kernels take 1-D blocks of 256 threads over axis 1 only; the others take 16x16 blocks.
  if (m.line) {
    void* args[] = {&record, &out, &c1, &z.u[0][0], &z.u[0][1], &z.u[0][2], &z.origin[0], &z.origin[1], &z.origin[2],
                    &factor};
    return cuLaunchKernel(kernel, m.gridx, 1, 1, 256, 1, 1, 0, nullptr, args, nullptr);
  }
  void* args[] = {&record,    &out,       &c1,        &c2,        &c3,        &tilesx,    &invtilesx,
                  &z.u[0][0], &z.u[0][1], &z.u[0][2], &z.u[1][0], &z.u[1][1], &z.u[1][2], &z.u[2][0],
                  &z.u[2][1], &z.u[2][2], &z.origin[0], &z.origin[1], &z.origin[2], &factor};
  return cuLaunchKernel(kernel, m.gridx, m.gridy, m.gridz, 16, 16, 1, 0, nullptr, args, nullptr);
}

CUresult LaunchSide(gpumeasure& m, measurebuffer& buffer, const devicegrid& device, bool eside) {
  // The E side must have reserved the entry.
  if (m.entry < 0 || !buffer.host) return CUDA_ERROR_INVALID_VALUE;
  const int64_t start = m.entry + HalfStart(m, eside);
  if (m.typecode == MEASURE_FULL_BINARY_DUMP) {
    // The planes themselves, E before the H half step and H after it.
    const size_t bytes = static_cast<size_t>(m.nvalues - 1) / 2 * sizeof(float);
    return cuMemcpyDtoH(buffer.host + start, eside ? device.efield : device.hfield, bytes);
  }
  CUfunction kernel = eside ? m.ekernel : m.hkernel;
  if (!kernel) return CUDA_ERROR_INVALID_VALUE;
  // Offset into the mapped address, so the kernel writes straight into the pinned host entry.
  return Launch(m, kernel, device, buffer.device + static_cast<CUdeviceptr>(start) * sizeof(float));
}

// Sums component c over all groups in group order, with stride width; with width 3 and start 1,
// component 0 sums values 1, 4, 7 and so on.
void PrintSums(FILE* file, const float* values, int64_t groups, int64_t width, int64_t start) {
  for (int64_t c = 0; c < width; ++c) {
    float sum = 0;
    for (int64_t g = 0; g < groups; ++g) sum += values[start + g * width + c];
    std::fprintf(file, " %Lg", static_cast<long double>(sum));
  }
}

}  // namespace

// Missing kernels stay null and clear complete.
measurekernels LoadMeasureKernels(gpumodule& module) {
  measurekernels k;
  k.complete = true;
  for (int i = 0; i < 6; ++i) {
    k.e[i] = module.GetFunction(kernelname::kMeasureE[i]);
    k.h[i] = module.GetFunction(kernelname::kMeasureH[i]);
    k.complete = k.complete && k.e[i] && k.h[i];
  }
  return k;
}

int64_t SetupGpuMeasurement(gpumeasure& m, simmeasure& record, const simgrid& grid,
                            const measurekernels& kernels) {
  // Reset so that no entry or reached table of an earlier run remains.
  m = gpumeasure{};
  m.file = record.outfile;
  m.records = &record.records;
  m.typecode = record.typecode;
  if (m.typecode == MEASURE_FULL_BINARY_DUMP) {
    // E and H, three values per node over every plane, plus the time.
    m.nvalues = 2 * PlaneNodeCount(grid) * grid.nnodesz * 3 + 1;
    return m.nvalues;
  }
  m.zone = ZoneAxesOfMeasure(record);
  for (int i = 0; i < 3; ++i) m.dims += m.zone.count[i] > 1 ? 1 : 0;
  m.factor = ZoneOfMeasure(record).scale;
  m.line = IsLineZone(m.zone);
  const int64_t c1 = m.zone.count[0], c2 = m.zone.count[1], c3 = m.zone.count[2];
  int kernel = -1;
  int64_t groups = 0;
  switch (m.typecode) {
    // pervalue covers both sides: a mean holds 3 sums per side and a meansquare holds 1.
    case MEASURE_MEAN: m.pervalue = 6; kernel = m.line ? k10m : k30m; break;
    case MEASURE_MEANSQUARE: m.pervalue = 2; kernel = m.line ? k10ms : k30ms; break;
    case MEASURE_DUMP:
    case MEASURE_BINARY_DUMP: m.pervalue = 6; kernel = m.line ? k11 : k33; break;
    // nvalues stays 0, so both launches return success without work.
    default: return 0;  // images take nothing from the buffer
  }
  const bool dump = kernel == k11 || kernel == k33;
  if (m.line) {
    // Dumps take one group per point; sums take one group per kLineGroupPoints points, rounded up.
    m.tilesx = static_cast<int32_t>(dump ? c1 : (c1 + kLineGroupPoints - 1) / kLineGroupPoints);
    m.tilesy = 1;
    groups = m.tilesx;
    m.gridx = static_cast<uint32_t>(groups);
    m.gridy = m.gridz = 1;
  } else {
    m.tilesx = static_cast<int32_t>((c1 + kTilePoints - 1) / kTilePoints);
    m.tilesy = static_cast<int32_t>((c2 + kTilePoints - 1) / kTilePoints);
    // Dumps take one group per point; sums take one group per tile.
    const int64_t perplane = dump ? HeldProduct(c1, c2) : static_cast<int64_t>(m.tilesx) * m.tilesy;
    groups = HeldProduct(perplane, c3);
    SpreadPlaneGroups(m, c3, perplane);
  }
  m.ekernel = kernels.e[kernel];
  m.hkernel = kernels.h[kernel];
  // Example: a mean over 2x3 tiles on 4 planes has 24 groups and 24*6+1 = 145 values.
  m.nvalues = HeldProduct(groups, m.pervalue) + 1;
  // An entry no buffer can hold is refused at every step: its points are
  // never written, so they are not listed (a table per point of such a zone
  // would not fit in memory).
  if (m.nvalues > measurebuffer::kMaxValues) return m.nvalues;
  if (dump) {
    // Index (k3*c2 + k2)*c1 + k1, with axis 1 fastest, as in the entry.
    m.reached.assign(static_cast<size_t>(c1 * c2 * c3), 0);
    for (int64_t k3 = 0; k3 < c3; ++k3)
      for (int64_t k2 = 0; k2 < c2; ++k2) {
        reachvisitor visit{m.reached, (k3 * c2 + k2) * c1};
        // Points after the line leaves the grid keep 0 and are not written.
        WalkLine(grid, m.zone, k2, k3, 0, c1, visit);
      }
  }
  return m.nvalues;
}

measurebuffer::~measurebuffer() { Free(); }

// Drops pending entries unwritten.
void measurebuffer::Free() {
  if (host) cuMemFreeHost(host);
  host = nullptr;
  device = 0;
  capacity = 0;
  used = 0;
  pending.clear();
}

bool measurebuffer::Allocate(int64_t values, std::string& failure) {
  Free();
  const std::string size = std::to_string(values) + " values (see measbufsize)";
  if (values < 0 || values > kMaxValues) {
    failure = "its size of " + size + " is out of range";
    return false;
  }
  // A zero capacity leaves host null, so every Reserve fails.
  if (values == 0) return true;
  const size_t bytes = static_cast<size_t>(values) * sizeof(float);
  void* memory = nullptr;
  if (const CUresult r = cuMemHostAlloc(&memory, bytes, CU_MEMHOSTALLOC_DEVICEMAP); r != CUDA_SUCCESS) {
    // Whole MB, rounded up: 1.5 MiB reads "2 MB".
    const std::string amount = bytes >= (size_t{1} << 20) ? std::to_string((bytes + (size_t{1} << 20) - 1) >> 20) + " MB"
                                                           : std::to_string(bytes) + " bytes";
    failure = "the driver refused " + amount + " of pinned memory for its " + size + " : " + DriverAnswer(r);
    return false;
  }
  CUdeviceptr mapped = 0;
  if (const CUresult r = cuMemHostGetDevicePointer(&mapped, memory, 0); r != CUDA_SUCCESS) {
    // Freed so the buffer stays absent.
    cuMemFreeHost(memory);
    failure = "the driver could not map its pinned memory for the device : " + DriverAnswer(r);
    return false;
  }
  host = static_cast<float*>(memory);
  device = mapped;
  capacity = values;
  return true;
}

bool measurebuffer::Reserve(gpumeasure& m) {
  // An entry larger than the whole buffer, or one already pending, is refused.
  if (!host || m.nvalues <= 0 || m.nvalues > capacity || m.entry >= 0) return false;
  // The pending entries belong to the step under way and still wait for
  // their H side: writing them now would put unwritten values in the files.
  if (used + m.nvalues > capacity) return false;
  // Entries are packed in reservation order from 0 within the step.
  m.entry = used;
  used += m.nvalues;
  pending.push_back(&m);
  return true;
}

void measurebuffer::Flush() {
  for (gpumeasure* m : pending)
    if (m->entry >= 0) WriteGpuMeasurement(*m, host + m->entry);
  pending.clear();
  // The next step starts again at offset 0.
  used = 0;
}

CUresult LaunchMeasureE(gpumeasure& m, measurebuffer& buffer, const devicegrid& device, float time) {
  if (m.nvalues <= 0) return CUDA_SUCCESS;
  if (!buffer.Reserve(m)) return CUDA_ERROR_INVALID_VALUE;
  // Value 0 is written by the host straight into pinned memory.
  buffer.host[m.entry] = time;
  const CUresult r = LaunchSide(m, buffer, device, true);
  if (r != CUDA_SUCCESS) m.entry = -1;  // never written as data
  return r;
}

CUresult LaunchMeasureH(gpumeasure& m, measurebuffer& buffer, const devicegrid& device) {
  if (m.nvalues <= 0) return CUDA_SUCCESS;
  const CUresult r = LaunchSide(m, buffer, device, false);
  // The space stays reserved until Flush, but the entry is not written.
  if (r != CUDA_SUCCESS) m.entry = -1;
  return r;
}

namespace {

// One step's entry in the CPU writers' formats.
void WriteEntry(const gpumeasure& m, const float* entry, FILE* file) {
  // Values per side.
  const int64_t half = (m.nvalues - 1) / 2;
  switch (m.typecode) {
    case MEASURE_MEAN:
    case MEASURE_MEANSQUARE: {
      const int64_t width = m.typecode == MEASURE_MEAN ? 3 : 1;
      const int64_t groups = half / width;
      std::fprintf(file, "%Lg", static_cast<long double>(entry[0]));
      // E sums start after the time; H sums start half values later.
      PrintSums(file, entry, groups, width, 1);
      PrintSums(file, entry, groups, width, 1 + half);
      std::fputc('\n', file);
      break;
    }
    case MEASURE_DUMP: {
      std::fprintf(file, "%Lg\n", static_cast<long double>(entry[0]));
      for (int64_t side = 0; side < 2; ++side) {
        const float* values = entry + 1 + side * half;
        // Values are indexed by every point, but only the points the walk takes are written.
        for (size_t p = 0; p < m.reached.size(); ++p)
          if (m.reached[p])
            for (int c = 0; c < 3; ++c) std::fprintf(file, "%Lg ", static_cast<long double>(values[3 * p + c]));
        std::fputc('\n', file);
      }
      break;
    }
    case MEASURE_BINARY_DUMP: {
      // The time, then the reached triples of E, then those of H.
      std::fwrite(entry, sizeof(float), 1, file);
      for (int64_t side = 0; side < 2; ++side) {
        const float* values = entry + 1 + side * half;
        for (size_t p = 0; p < m.reached.size(); ++p)
          if (m.reached[p]) std::fwrite(values + 3 * p, sizeof(float), 3, file);
      }
      break;
    }
    // The raw entry, time included.
    case MEASURE_FULL_BINARY_DUMP: std::fwrite(entry, sizeof(float), static_cast<size_t>(m.nvalues), file); break;
    default: break;
  }
}

}  // namespace

void WriteGpuMeasurement(gpumeasure& m, const float* entry) {
  FILE* file = m.file;
  // Cleared first so that a file that takes no writes still frees the record for the next step.
  m.entry = -1;
  // A file that failed a write takes no more: no gap in its steps.
  if (!file || std::ferror(file)) return;
  const filewrites writing;
  // Cleared so CheckWrites sees only the errors of this write.
  errno = 0;
  WriteEntry(m, entry, file);
  if (!m.records) return;
  m.records->CheckWrites(file, errno);
  m.records->RecordEnded(file);
}
