#pragma once
// Row segments of a grid: an acceleration structure of the CPU solver.
//
// Each row of nodes along y (fixed x and z) is cut into segments of nodes that
// update alike: constant-coefficient nodes of one material, PML nodes of one
// region with consecutive split memory, nodes that keep their fields, and
// nodes updated one by one (dispersive, source and mixed stretches). The half
// steps then run long branch-free loops over consecutive plane entries
// without reading the node records. Results are bit-identical to the
// node-by-node walk.
//
// A plan is a snapshot of the node planes and of the coefficients of the
// material tables: build it after the compilation (node codes, tables, PML
// and pole memory in place) and build it again if any of them changes.
#include <cstdint>
#include <vector>

#include "rowkernels.h"
#include "simgrid.h"

// What a segment does in one half step.
enum class segmentkind : uint8_t {
  Skip,      // fields stay as they are
  Constant,  // decay * F + or - curl factor * curl
  Pml,       // split-field update of one region
  Dispersive,  // pole update of one arbitrary material
  PerNode,   // each node through its own dispatch (UpdateNodeH/E)
};

struct plansegment {
  int32_t y0 = 0;             // first node of the segment along y
  int32_t y1 = 0;             // one past its last node
  segmentkind hkind = segmentkind::Skip;
  segmentkind ekind = segmentkind::Skip;
  int32_t region = 0;         // Pml: index into the grid's pmls; Dispersive: into its arbitrary materials
  float hcurl = 0, hdecay = 0;  // Constant, H side
  float ecurl = 0, edecay = 0;  // Constant, E side
  // Pml: split memory (E halves) of node y0, node y0+i at memory + 3*i, the H
  // halves at the region's hsplitoffset from there; Dispersive: pole memory of
  // node y0, node y0+i at memory + stride*i.
  float* memory = nullptr;
  int32_t stride = 0;
  // Pml: the region's x and z factors on this row (PmlAxis), E side then H
  // side, and where the y factors of node y0 start in the plan's pmlyfactors
  // (see there), so that a row's visit reads them instead of the profiles.
  int32_t span3 = 0;
  int64_t yfactors = 0;
  float exhalfdecay = 0, excurl = 0, ezhalfdecay = 0, ezcurl = 0;  // decays halved (pmlaxis)
  float hxhalfdecay = 0, hxcurl = 0, hzhalfdecay = 0, hzcurl = 0;
  bool yuniform = false;  // Pml: the region has no y face, its y factors are the same at every node
};

// What one side (H or E) of a row does in one call of its loops: the
// segments y0 .. y1-1 of one kind that continue each other on this side
// (the same constant coefficients, or the same PML region or dispersive
// material with consecutive per-node memory), merged once when the plan is
// built instead of at every visit of the row. Segments differ when the other
// side's update does, as on the outer faces, where a PML node keeps one of
// its fields; such a node at the row's wrapping position (the last node on
// the H side, the first on the E side) joins the PML run beside it, as the
// walk keeps the wrapping node aside and updates it on its own. Stretches
// this side leaves as they are have no run.
struct planrun {
  int32_t y0 = 0, y1 = 0;
  segmentkind kind = segmentkind::Skip;
  bool wrapstays = false;  // Pml: the run holds the wrapping node, which this side leaves as it is
  int64_t segment = 0;     // the run's first segment: its factors, memory and region
};

struct solverplan {
  int32_t nnodesx = 0;
  int32_t nnodesy = 0;
  int32_t nnodesz = 0;
  // Segments of row (x, z) are segments[rowstart[r]] .. segments[rowstart[r+1]-1],
  // r = z * nnodesx + x, in ascending y.
  std::vector<int64_t> rowstart;
  std::vector<plansegment> segments;
  // The runs of each side of row r: hruns[hrunstart[r]] .. hruns[hrunstart[r+1]-1]
  // on the H side, likewise on the E side, in ascending y.
  std::vector<int64_t> hrunstart, erunstart;
  std::vector<planrun> hruns, eruns;
  // Per PML region, the y axis factors of its rows for the vector loops, one
  // entry per node from the region's lowest y, each repeated three times:
  // E decay (halved), E curl, H decay (halved), H curl at pmlyfactors[pmlyoffset[r] + i * span3]
  // for i = 0 .. 3, where span3 is three times the region's y extent.
  std::vector<int64_t> pmlyoffset;
  // (followed by one block of padding that the vector loops may read).
  std::vector<float> pmlyfactors;
  // Per arbitrary material, the E side then the H side of its poles.
  std::vector<dispersivefactors> dispersive;
  // The work of a step before each plane along z (zworkbefore[z], z = 0 ..
  // nnodesz) and before each column of rows along x (xworkbefore), in units
  // of a constant node's update (NodeWork): the worker slabs share a step's
  // work by these rather than by their count of planes, as a PML node costs
  // more than an inside one and the planes at the z faces are PML through.
  std::vector<double> zworkbefore, xworkbefore;
};

// The work of one node's update (both half steps) of a segment of `s`'s
// kinds, in units of a constant node's: measured ratios of the row loops
// on a memory-bound box (a PML node reads and writes its split memory too).
double NodeWork(const plansegment& s);

// Builds the plan of `grid` (node planes present). Rows whose nodes alternate
// too often are kept as one per-node segment, which bounds the plan's size.
void BuildSolverPlan(const simgrid& grid, solverplan& plan);

// One row of a half step through a plan of the grid: nodes ylo .. yhi-1 of
// row (x, z). The slab walks (slabschedule.cpp) call it row by row.
void RunPlannedRowH(const solverplan& plan, const simgrid& grid, int32_t x, int32_t z, int32_t ylo, int32_t yhi);
void RunPlannedRowE(const solverplan& plan, const simgrid& grid, int32_t x, int32_t z, int32_t ylo, int32_t yhi);

// Asks the caches for the PML split memory of row (x, z), both halves, a
// row ahead of the walk: a PML stretch is a short run of a few cache lines
// in a block of its own, which the processor's own prefetch does not see
// coming. (The planes' next rows are asked for by the row loops.)
void PrefetchRowSplitMemory(const solverplan& plan, const simgrid& grid, int32_t x, int32_t z);

// Whether the row loops ask for the next row's lines (on unless turned off;
// the bench turns it off to time the loops alone with their fields in
// cache). Answers the previous setting; call it while no step runs.
bool AskNextRows(bool on);
