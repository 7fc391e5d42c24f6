#pragma once
// The device copy of a compiled grid, which the kernels step.
//
// The compiler builds the host grid as in the CPU builds; the upload then
// copies every table the kernels read into device memory and writes a device
// copy of the simgrid record whose table fields hold device addresses:
//   nodes, efield, hfield  a device table of nnodesz plane addresses; the
//                          node planes and each field are one device block
//                          of nnodesz planes (the host layout), fields zeroed;
//   nodecodes              the same for planes of the nodes' codes alone;
//   materials, colourpoints, sources  device copies of the host tables;
//   arbitrary              device records whose pole arrays and block list
//                          (chunks) are device addresses, pole memory zeroed;
//   pmls                   device records whose profiles and per-layer split
//                          memory (splitfields, with the host's hsplitoffset)
//                          are device addresses, split memory zeroed.
// Every node pointer (material, pole slot, split memory, a source node's
// base) is moved to the same offset in the device copy of its block.
//
// The host grid is left as it is: its node planes stay for the material
// overlay and the maps, its field planes receive the device fields on
// DownloadFields. Every device call is checked; a failure frees what was made.
#include <cstdint>
#include <string>
#include <vector>

#include "cudadriver.h"
#include "simgrid.h"

struct devicegrid {
  CUdeviceptr record = 0;  // the device simgrid: the kernels' first argument
  simgrid image{};         // host copy of the device record
  CUdeviceptr efield = 0;  // the E planes, one block
  CUdeviceptr hfield = 0;  // the H planes, one block
  std::vector<CUdeviceptr> blocks;  // every device block, in allocation order
};

// Uploads `grid` (compiled, tables in place) with a context current. The
// device record's derived values are those AllocateFields gives (step and
// time 0, reciprocals), plus the tile counts of the kernels' launches. False,
// with a text in `failure` and nothing left on the device, when a device call
// fails or a node points outside the grid's tables.
bool UploadGridToDevice(const simgrid& grid, devicegrid& device, std::string& failure);

// Copies the device E and H planes into the host grid's planes (allocated,
// same size). False when a copy fails.
bool DownloadFields(const devicegrid& device, simgrid& grid);

// Frees every device block (with the uploading context current) and forgets
// the record. Answers whether every free succeeded.
bool FreeDeviceGrid(devicegrid& device);

// Tiles of the kernels' launches over a plane.
int32_t UpdateTilesX(const simgrid& grid);
int32_t UpdateTilesY(const simgrid& grid);
