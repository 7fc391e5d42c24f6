#pragma once
// PML regions: the box shell of absorbing layers around the interior of the
// grid, and the outer-face re-coding of constant materials.
#include <cstddef>
#include <cstdint>

#include "simgrid.h"

// Face flags: one bit per outer face of the grid.
constexpr uint8_t FACE_UP = 0x01;     // y = nnodesy - 1
constexpr uint8_t FACE_DOWN = 0x02;   // y = 0
constexpr uint8_t FACE_LEFT = 0x04;   // x = 0
constexpr uint8_t FACE_RIGHT = 0x08;  // x = nnodesx - 1
constexpr uint8_t FACE_BACK = 0x10;   // z = 0
constexpr uint8_t FACE_FRONT = 0x20;  // z = nnodesz - 1

// Index of each face's thickness in the six-entry thickness array.
enum pmlsizeindex : uint8_t {
  PMLSIZE_LEFT = 0,
  PMLSIZE_RIGHT = 1,
  PMLSIZE_DOWN = 2,
  PMLSIZE_UP = 3,
  PMLSIZE_BACK = 4,
  PMLSIZE_FRONT = 5,
  PMLSIZE_NONE = 255,
};

constexpr int32_t PML_DEFAULT_THICKNESS = 16;
constexpr float PML_EPS0 = 8.854188e-12f;
constexpr float PML_MU0 = 1.256637e-6f;

// Inclusive interior box left free of PML.
struct pmlinterior {
  int32_t x0, x1, y0, y1, z0, z1;
};

// Number of regions CreatePmls makes for these PML faces: one per face, one
// per pair of faces on two axes, one per triple on three axes.
int32_t CountPmlRegions(uint8_t pmlfaces);

// The interior box for these faces and thicknesses.
pmlinterior PmlInterior(const simgrid& grid, uint8_t pmlfaces, const int32_t thickness[6]);

// Allocates grid.pmls and fills every region; answers the number of regions.
// The thicknesses must fit the grid (CheckPmlFit): no node outside the planes
// is ever addressed. Every region's memory is allocated before any node is
// coded, so on allocation failure nothing is coded, nothing is left
// allocated and 0 is answered with grid.pmls null.
int32_t CreatePmls(simgrid& grid, uint8_t periodicfaces, uint8_t pmlfaces,
                   const int32_t thickness[6], float epsinf, float muinf);

// Sets up region r (whose faces are `regionfaces`): extents, profiles and
// split memory. False when its memory cannot be allocated (the region keeps
// what it got, all of which FreePmls releases).
bool AllocatePmlRegion(const pmlinterior& box, uint8_t regionfaces, simgrid& grid, int32_t r, float epsinf,
                       float muinf);

// Codes the nodes of region r (set up by AllocatePmlRegion) and points them
// into its split memory.
void CodePmlRegion(simgrid& grid, int32_t r, uint8_t periodicfaces);

// The zeroed allocation (calloc's contract) behind every table of the
// regions, released with std::free; a test may put a failing one in place.
extern void* (*pmlcalloc)(size_t count, size_t size);

// Every constant-material node (kind 0) on an outer face becomes kind 1.
void MarkBoundaryNodes(simgrid& grid);
