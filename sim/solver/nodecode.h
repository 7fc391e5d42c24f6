#pragma once
// Node codes: kind in the upper half (code >> 16), table index in the lower 16 bits.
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
