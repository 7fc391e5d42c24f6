#pragma once
// The grid of one simulation: steps, node counts, node and field planes, and
// the tables that node codes index.
//
// Ownership: every table and plane below is a malloc/calloc block owned by the
// grid from the moment the compiler stores it until FreeGrid; whoever fills a
// table allocates it with malloc/calloc so that FreeGrid (free) can release it.
#include <cstdint>

#include "colourpoint.h"
#include "gridnode.h"
#include "nodecode.h"
#include "simarbitrarymaterial.h"
#include "simmaterial.h"
#include "simpml.h"
#include "simsource.h"

struct simgrid {
  float tpitch = 0;        // time step, seconds
  float xpitch = 0;        // space steps, metres
  float ypitch = 0;
  float zpitch = 0;        // 2D builds: equal to xpitch
  float time = 0;          // current simulated time
  float finaltime = 0;     // the time loop runs while time <= finaltime
  float bandmin = 0;       // centre - 3 width of the source placed last
  float bandmax = 0;       // centre + 3 width of the source placed last
  int32_t step = 0;        // steps begun
  float invtpitch = 0;
  float invxpitch = 0;
  float invypitch = 0;
  float invzpitch = 0;
  float omega = 0;         // 6.2831855 / tpitch
  float invomega = 0;
  int32_t ntimesteps = 0;
  uint32_t reserved16 = 0;
  int32_t nnodesx = 0;
  int32_t nnodesy = 0;
  int32_t nnodesz = 0;     // 2D builds: 1
  int32_t planestride = 0; // nnodesy * nnodesz (3D), nnodesy (2D)
  gridnode** nodes = nullptr;  // nnodesz planes of nnodesx * nnodesy nodes, y fastest
  float** efield = nullptr;    // nnodesz planes of nnodesx * nnodesy * 3 floats (one block, see AllocateFields)
  float** hfield = nullptr;
  int32_t nmaterials = 0;
  simmaterial* materials = nullptr;
  int32_t npmls = 0;
  simpml* pmls = nullptr;
  int32_t narbitrary = 0;
  simarbitrarymaterial* arbitrary = nullptr;
  int32_t nsources = 0;
  simsource* sources = nullptr;
  colourpoint* colourpoints = nullptr;
  int32_t ncolourpoints = 0;
  float colourmin = 0;
  float colourmax = 1;
  int32_t viewplane = 0;   // z plane shown and exported
  int32_t blocksx = 0;     // GPU upload only
  int32_t blocksy = 0;
  float invblocksx = 0;
  // GPU upload only: nnodesz planes of the nodes' codes alone (y fastest), a
  // copy of nodes[z][i].nodecode that the energy pictures read in place of
  // the whole 16-byte nodes.
  int32_t** nodecodes = nullptr;
};

// Nodes in one plane, computed in 64 bits.
inline int64_t PlaneNodeCount(const simgrid& g) {
  return static_cast<int64_t>(g.nnodesx) * static_cast<int64_t>(g.nnodesy);
}

// Entry of node (x, y) within its plane.
inline int64_t NodeEntry(const simgrid& g, int32_t x, int32_t y) {
  return static_cast<int64_t>(x) * g.nnodesy + y;
}

// Allocates the node planes, every node void. False when a node count is not
// positive or the planes cannot be allocated (nothing is left allocated then).
bool AllocateNodes(simgrid& grid);

// Gives every node of an arbitrary material with poles its slot of pole memory.
void AssignPoleStorage(simgrid& grid);

// Values a run starts from: step and time 0, the reciprocals of the pitches
// and of omega, the step count of the final time.
void ResetStepValues(simgrid& grid);

// Allocates and zeroes the E and H planes, derives the reciprocals, resets time
// and step, zeroes PML and pole memories. False (and no planes) when the planes
// cannot be allocated; a run must not step such a grid.
bool AllocateFields(simgrid& grid);

// Frees every table and plane of the grid.
void FreeGrid(simgrid& grid);
void FreeArbitraryMaterials(simgrid& grid);
void FreePmls(simgrid& grid);
void FreeSources(simgrid& grid);

// Releases the node planes and the plane table (nodes := null).
void FreeNodePlanes(simgrid& grid);
