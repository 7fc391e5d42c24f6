#pragma once
// Node codes: kind in the upper half (code >> 16), table index in the lower
// 16 bits; and which update each kind gets in the H and in the E half step.
//
// A new node kind touches, besides this file (its number below, its updates
// in HUpdateOfCode and EUpdateOfCode):
//   - the compiler, which writes the codes: materials (MaterialCode,
//     ArbitraryKind), pmlregions.cpp (the PML codes, the face re-coding of
//     RecodeFaceNodes and the constant-face marking), sourcerecords.cpp (which
//     codes a source surface may keep as its base), geometryimage.cpp (codes
//     an image leaves alone) and DefaultMaterialColour (materialcolours.cpp);
//   - sourceupdate.h: the medium a source over that kind injects into
//     (SourceMedium, SourceMediumData); its update follows the classifiers;
//   - fieldcolours.h: the permittivity and permeability that weigh the
//     node's energy in the pictures (NodeEnergyConstants);
//   - simgrid.cpp, when the kind owns per-node memory (AssignPoleStorage);
//   - gpu/devicegrid.cpp, when it brings a table of records of its own.
// A new kind of update (a new `nodeupdate`) adds its case to the switches of
// UpdateNodeH/UpdateNodeE (nodedispatch.h), a segment kind or the per-node
// path in solverplan.cpp (KindOf, Classify), the row loops in
// plannedrows.cpp, and the source updates' switches (sourceupdate.h).
#include <cstdint>

#include "hostdevice.h"

enum nodekind : int32_t {
  NODEKIND_CONSTANT = 0,         // constant index material, index into materials
  NODEKIND_CONSTANT_FACE = 1,    // constant material on an outer face (wrap-around differences)
  NODEKIND_CONSTANT_NO_E = 2,    // constant material whose E is not updated (reserved)
  NODEKIND_CONSTANT_NO_H = 3,    // constant material whose H is not updated (reserved)
  NODEKIND_VOID = 4,             // never updated; the code is exactly 0x40000
  NODEKIND_ARBITRARY = 5,        // arbitrary material without poles, index into arbitrary
  NODEKIND_ARBITRARY_EPS = 6,    // arbitrary material with permittivity poles only
  NODEKIND_ARBITRARY_MU = 7,     // arbitrary material with permeability poles only
  NODEKIND_ARBITRARY_BOTH = 8,   // arbitrary material with both kinds of poles
  NODEKIND_PML = 9,              // PML node, E and H updated, index into pmls
  NODEKIND_PML_E_ONLY = 0x10,    // PML node on an outer face, E updated only
  NODEKIND_PML_H_ONLY = 0x11,    // PML node on an outer face, H updated only
  NODEKIND_PML_NONE = 0x12,      // PML node on an outer face, neither updated
  NODEKIND_SOURCE = 0x13,        // source node, index into sources
};

constexpr int32_t NODECODE_VOID = 0x40000;

ORVANE_HOSTDEVICE inline int32_t NodeKind(int32_t code) { return code >> 16; }
ORVANE_HOSTDEVICE inline int32_t NodeIndex(int32_t code) { return code & 0xffff; }
ORVANE_HOSTDEVICE inline int32_t MakeNodeCode(int32_t kind, int32_t index) { return kind * 0x10000 + index; }

// Codes 0x50000 ... 0x8ffff: nodes of arbitrary (dispersive) materials.
ORVANE_HOSTDEVICE inline bool IsArbitraryCode(int32_t code) { return code >= 0x50000 && code <= 0x8ffff; }

// Kind of an arbitrary material from its pole counts.
ORVANE_HOSTDEVICE inline int32_t ArbitraryKind(int32_t neps, int32_t nmu) {
  return NODEKIND_ARBITRARY + (neps > 0 ? 1 : 0) + (nmu > 0 ? 2 : 0);
}

// The update of one node in one half step.
enum class nodeupdate : uint8_t {
  None,               // the field stays as it is
  Constant,           // constant update, coefficients of the node's simmaterial
  ConstantPeriodic,   // the same with the wrap-around stencil
  ArbitraryConstant,  // constant update with the arbitrary material's pole-free coefficients
  Dispersive,         // pole update (UpdateDispersiveE/H)
  Pml,                // split-field update (UpdatePmlE/H)
  Source,             // plane-wave injection (UpdateSourceE/H)
};

// H half step, by node code.
ORVANE_HOSTDEVICE constexpr nodeupdate HUpdateOfCode(int32_t code) {
  if (code < 0) return nodeupdate::None;
  switch (code >> 16) {
    case NODEKIND_CONSTANT:
    case NODEKIND_CONSTANT_NO_E: return nodeupdate::Constant;
    case NODEKIND_CONSTANT_FACE: return nodeupdate::ConstantPeriodic;
    case NODEKIND_ARBITRARY:
    case NODEKIND_ARBITRARY_EPS: return nodeupdate::ArbitraryConstant;
    case NODEKIND_ARBITRARY_MU:
    case NODEKIND_ARBITRARY_BOTH: return nodeupdate::Dispersive;
    case NODEKIND_PML:
    case NODEKIND_PML_H_ONLY: return nodeupdate::Pml;
    case NODEKIND_SOURCE: return nodeupdate::Source;
    default: return nodeupdate::None;  // 3, 4, 0x10, 0x12 and unknown kinds
  }
}

// E half step, by node code.
ORVANE_HOSTDEVICE constexpr nodeupdate EUpdateOfCode(int32_t code) {
  if (code < 0) return nodeupdate::None;
  switch (code >> 16) {
    case NODEKIND_CONSTANT:
    case NODEKIND_CONSTANT_NO_H: return nodeupdate::Constant;
    case NODEKIND_CONSTANT_FACE: return nodeupdate::ConstantPeriodic;
    case NODEKIND_ARBITRARY:
    case NODEKIND_ARBITRARY_MU: return nodeupdate::ArbitraryConstant;
    case NODEKIND_ARBITRARY_EPS:
    case NODEKIND_ARBITRARY_BOTH: return nodeupdate::Dispersive;
    case NODEKIND_PML:
    case NODEKIND_PML_E_ONLY: return nodeupdate::Pml;
    case NODEKIND_SOURCE: return nodeupdate::Source;
    default: return nodeupdate::None;  // 2, 4, 0x11, 0x12 and unknown kinds
  }
}
