#pragma once
// Vector loops over stretches of one row of nodes (CPU builds only).
//
// The planes hold three floats per node; these loops work on the flat float
// runs of a row, 16 nodes (48 floats) at a time, and form every lane with
// exactly the operations of the per-node functions (fieldstencils.h,
// pmlupdate.h): each curl component is a difference of two derivatives, each
// derivative a difference times a reciprocal pitch. The lanes of component k
// take their two derivatives from neighbouring lanes, so the loads are shifted
// copies of the row and a per-lane selection picks the right one. The results
// are bit-identical to the per-node functions.
//
// Lanes read up to two nodes before and after the stretch: callers keep the
// stretch at least two nodes away from both ends of the row.
#include <atomic>
#include <cstdint>

#include "polecoefficients.h"

// Nodes per step of the dispersive loops, and the most of any loop.
constexpr int32_t kRowBlock = 16;

// Nodes per step of the constant and PML loops: 8 nodes (24 floats) as three
// 8-lane vectors. The shorter step leaves fewer nodes of a segment to run
// through a scratch copy.
constexpr int32_t kRowGroup = 8;

// H := decay * H - curl * curl E over `groups` x 8 nodes (forward
// differences). c: E of the first node; px, pz: E of the same node in the
// next row along x and in the next plane (pz unused in 2D builds); h: its H.
// ahead: floats from a node to the same node of the row the walk updates
// next on this side (0: none); the loops ask for its lines.
void ConstantBlocksH(const float* c, const float* px, const float* pz, float* h, int64_t groups, float ix,
                     float iy, float iz, float decay, float curl, int64_t ahead);

// E := decay * E + curl * curl H (backward differences); px and pz are the
// previous row and plane.
void ConstantBlocksE(const float* c, const float* px, const float* pz, float* e, int64_t groups, float ix,
                     float iy, float iz, float decay, float curl, int64_t ahead);

// Axis factors of a PML stretch. For the lane of component k the first split
// half is driven by axis z, x, y (k = 0, 1, 2) and the second by y, z, x; the
// x and z factors are the same along a row, the y factors come per node, each
// repeated for the node's three lanes (3 floats per node from the stretch's
// first node on). The decay factors are halved (pmlaxis in pmlupdate.h): each
// multiplies twice the old half, field + or - split memory.
// With yuniform, every node of the stretch has the y factors of its first
// (a region without a y face): the 512-bit loops then take them once, as
// they take the x and z factors, instead of per node.
struct pmlfactors {
  float xhalfdecay, xcurl, zhalfdecay, zcurl;
  const float* yhalfdecay;
  const float* ycurl;
  bool yuniform = false;
};

// PML H over `groups` x 8 nodes; split: the H halves of the split memory of
// the first node, three floats per node like the field.
void PmlBlocksH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t groups,
                float ix, float iy, float iz, const pmlfactors& f, int64_t ahead);

// PML E; split: the E halves.
void PmlBlocksE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t groups,
                float ix, float iy, float iz, const pmlfactors& f, int64_t ahead);

// PML over `nodes` nodes of any count (pmlgroups.cpp): the whole 8-node
// groups as PmlBlocksH/E, then the last nodes as one more group whose lanes
// read as a whole group's do (up to two nodes past it) and whose field and
// split memory are read and written for those nodes only. Results are those
// of PmlBlocksH/E, bit for bit.
void PmlGroupsH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t nodes, float ix,
                float iy, float iz, const pmlfactors& f, int64_t ahead);
void PmlGroupsE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t nodes, float ix,
                float iy, float iz, const pmlfactors& f, int64_t ahead);

// Poles per side that the dispersive vector loops keep in registers; nodes of
// materials with more run node by node.
constexpr int32_t kRowPoles = 4;

// One side (E or H) of a dispersive material for the vector loops. A node's
// pole memory (stride floats) holds this side's Pa of pole p at first + 3p and
// its Pb at first + 3 (npoles + p).
struct dispersivefactors {
  int32_t npoles;
  int32_t stride;
  int32_t first;
  float curl;  // epolecurl or hpolecurl
  float rate;  // eps0 / dt or mu0 / dt, as the node update forms it
  polecoefficients pole[kRowPoles];
};

// Dispersive E over `blocks` x 16 nodes; poles: pole memory of the first
// node, nodes `stride` floats apart.
void DispersiveBlocksE(const float* c, const float* px, const float* pz, float* e, float* poles, int64_t blocks,
                       float ix, float iy, float iz, const dispersivefactors& f);

// Dispersive H.
void DispersiveBlocksH(const float* c, const float* px, const float* pz, float* h, float* poles, int64_t blocks,
                       float ix, float iy, float iz, const dispersivefactors& f);

// The constant and PML loops at 512 bits (rowkernelswide.cpp), for
// processors that have them: `nodes` nodes of any count, the rows read and
// written at any alignment (fastest where the read rows share the written
// row's, as in the field planes). Results are those of the loops above, bit
// for bit. `ahead`: floats from a node to the same node of the row the walk
// updates next on this side (0: none); the loops ask for its lines.
//
// Callers check WideRowLoops first: true where the processor has them, unless
// UseWideRowLoops(false) asked for the 8-node groups (to compare the two, or
// to test the groups on such a processor). UseWideRowLoops answers what the
// loops now use; call it while no step runs.
// (Inline: a row's visit asks several times.)
extern std::atomic<bool> gWideRowLoops;
inline bool WideRowLoops() { return gWideRowLoops.load(std::memory_order_relaxed); }
bool UseWideRowLoops(bool on);

void ConstantNodesH(const float* c, const float* px, const float* pz, float* h, int64_t nodes, float ix, float iy,
                    float iz, float decay, float curl, int64_t ahead);
void ConstantNodesE(const float* c, const float* px, const float* pz, float* e, int64_t nodes, float ix, float iy,
                    float iz, float decay, float curl, int64_t ahead);
void PmlNodesH(const float* c, const float* px, const float* pz, float* h, float* split, int64_t nodes, float ix,
               float iy, float iz, const pmlfactors& f, int64_t ahead);
void PmlNodesE(const float* c, const float* px, const float* pz, float* e, float* split, int64_t nodes, float ix,
               float iy, float iz, const pmlfactors& f, int64_t ahead);

// The dispersive loops at 512 bits (dispersivewide.cpp) for a side with one
// pole and six floats of pole memory per node (f.npoles == 1, f.stride ==
// 6), on processors with the 512-bit loops (WideRowLoops): `nodes` nodes of
// any count, the pole memory of node i at poles + 6i, at any alignment.
// Results are those of DispersiveBlocksE/H, bit for bit; `ahead` as for the
// loops above (the pole memory is asked for about a row ahead as well).
void DispersiveNodesE(const float* c, const float* px, const float* pz, float* e, float* poles, int64_t nodes,
                      float ix, float iy, float iz, const dispersivefactors& f, int64_t ahead);
void DispersiveNodesH(const float* c, const float* px, const float* pz, float* h, float* poles, int64_t nodes,
                      float ix, float iy, float iz, const dispersivefactors& f, int64_t ahead);
