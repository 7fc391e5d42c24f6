#pragma once
#include <cstdint>

// One node of a node plane.
struct gridnode {
  int32_t nodecode;  // kind * 0x10000 + index (nodecode.h)
  // Per-node data: the node's simmaterial (kinds 0-3), its slot of pole memory
  // (kinds 6-8), its six floats of split-field memory (PML kinds), for a source
  // node the pointer the node had before; null for void and pole-free nodes.
  void* data;
};
