#pragma once
// Measurements of the GPU builds. Each step, the E side of every due record
// reserves an entry in the pinned, device-mapped measurement buffer, stores
// the time and launches its E-side kernel (before the H half step); the H
// side launches its H-side kernel into the second half of the entry (after
// the H half step); at the end of the step every pending entry is written to
// its file in the CPU writers' formats and the buffer is emptied.
//
// Entry layout: value 0 the time; values 1 .. (nvalues - 1) / 2 the E side;
// the rest the H side. Mean and meansquare entries hold one partial sum per
// launch group (summed on the host in group order); dumps hold three values
// per sample point, axis 1 fastest. The whole-grid dump copies the device
// planes into its entry instead of launching kernels.
//
// Sample points are those of the CPU writers (zonewalk.h): the counts are
// the number of points the CPU walk takes along each axis, points after a
// line leaves the grid are not written, and a zone whose axes 2 and 3 are
// both empty is the only one measured by the line kernels (a zone whose axis
// 1 is empty but whose others are not is measured as a surface).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cudadriver.h"
#include "devicegrid.h"
#include "gpumodule.h"
#include "simmeasure.h"
#include "zonewalk.h"

// The twelve measurement kernels of the module, by side, in the order 10m,
// 30m, 10ms, 30ms, 11, 33.
struct measurekernels {
  CUfunction e[6] = {};
  CUfunction h[6] = {};
  bool complete = false;  // every one found
};
measurekernels LoadMeasureKernels(gpumodule& module);

struct gpumeasure {
  FILE* file = nullptr;  // where the entries go: the record's output file
  wholerecords* records = nullptr;  // the record's: where the file's whole records end
  uint8_t typecode = 0;
  zoneaxes zone{};
  float factor = 0;       // 1 / (the product of the three real point counts)
  uint32_t dims = 0;      // counts above 1
  uint32_t pervalue = 0;  // values per launch group, both sides
  bool line = false;      // axes 2 and 3 empty: the 10m, 10ms and 11 kernels
  int32_t tilesx = 0, tilesy = 0;
  uint32_t gridx = 0, gridy = 0, gridz = 0;  // launch grid
  int64_t nvalues = 0;    // values of one entry
  int64_t entry = -1;     // offset of the pending entry in the buffer, -1 without one
  CUfunction ekernel = nullptr, hkernel = nullptr;
  std::vector<uint8_t> reached;  // dumps: per sample point, whether the CPU walk takes it
};

// Fills `m` for `record` over the host grid; answers nvalues (0 for records
// that take nothing from the buffer: images and unknown types).
int64_t SetupGpuMeasurement(gpumeasure& m, simmeasure& record, const simgrid& grid,
                            const measurekernels& kernels);

// The pinned measurement buffer.
class measurebuffer {
public:
  // Largest capacity, in values: 1 GiB of floats.
  static constexpr int64_t kMaxValues = int64_t{1} << 28;

  measurebuffer() = default;
  ~measurebuffer();  // frees the buffer (its context must be current)
  measurebuffer(const measurebuffer&) = delete;
  measurebuffer& operator=(const measurebuffer&) = delete;

  // Frees the previous buffer and allocates `values` values (none for 0).
  // False, with a text, when the capacity is out of range or the allocation
  // or mapping fails; the buffer is then absent.
  bool Allocate(int64_t values, std::string& failure);
  void Free();

  // Reserves m.nvalues for m's entry. False when there is no buffer, when
  // the entry does not fit beside the step's pending entries (which wait for
  // their H side, so they cannot be written yet), or when m already has a
  // pending entry.
  bool Reserve(gpumeasure& m);

  // Writes every pending entry to its file and empties the buffer.
  void Flush();

  float* host = nullptr;
  CUdeviceptr device = 0;
  int64_t capacity = 0;
  int64_t used = 0;
  std::vector<gpumeasure*> pending;
};

// E side of a due record at `time`: reserve, store the time, sample E.
// CUDA_SUCCESS also when the record takes nothing from the buffer;
// CUDA_ERROR_INVALID_VALUE when it cannot be reserved or has no kernel.
CUresult LaunchMeasureE(gpumeasure& m, measurebuffer& buffer, const devicegrid& device, float time);
// H side of the same step (after the H half step): sample H into the entry.
CUresult LaunchMeasureH(gpumeasure& m, measurebuffer& buffer, const devicegrid& device);

// Writes the pending entry of `m` from `entry` (its first value) to its file
// as one whole record; a failed write is noted with its cause and the file
// cut back to its last whole record.
void WriteGpuMeasurement(gpumeasure& m, const float* entry);
