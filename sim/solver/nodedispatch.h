#pragma once
// The per-node update of each half step: it applies the update that the
// node's code names (HUpdateOfCode, EUpdateOfCode in nodecode.h).
#include <cstdint>

#include "dispersiveupdate.h"
#include "fieldstencils.h"
#include "hostdevice.h"
#include "pmlupdate.h"
#include "simgrid.h"
#include "sourceupdate.h"

// H of node (x, y, z) at grid time `time` (the device kernels take the time
// as an argument, the CPU walks read the grid's). Constant-material nodes on an outer face (which the
// limits section normally re-codes for the wrap-around stencil) also take the
// wrap-around stencil, so no update ever reads outside the planes.
ORVANE_HOSTDEVICE inline void UpdateNodeH(const simgrid& g, const gridnode& node, int32_t x, int32_t y, int32_t z,
                                          float time) {
  float* h = FieldAt(g.hfield[z], g.nnodesy, x, y);
  switch (HUpdateOfCode(node.nodecode)) {
    case nodeupdate::None: return;
    case nodeupdate::Constant: {
      const simmaterial& m = *static_cast<const simmaterial*>(node.data);
      const differenceset d = OnOuterFace(g, x, y, z) ? CurlForwardPeriodic(g, x, y, z) : CurlForward(g, x, y, z);
      ConstantUpdateH(h, m.hdecay, m.hcurl, CurlOf(d));
      return;
    }
    case nodeupdate::ConstantPeriodic: {
      const simmaterial& m = *static_cast<const simmaterial*>(node.data);
      ConstantUpdateH(h, m.hdecay, m.hcurl, CurlOf(CurlForwardPeriodic(g, x, y, z)));
      return;
    }
    case nodeupdate::ArbitraryConstant: {
      const simarbitrarymaterial& a = g.arbitrary[NodeIndex(node.nodecode)];
      ConstantUpdateH(h, a.hdecay, a.hcurl, CurlOf(CurlForwardPeriodic(g, x, y, z)));
      return;
    }
    case nodeupdate::Dispersive: UpdateDispersiveH(node, g, h, x, y, z); return;
    case nodeupdate::Pml: UpdatePmlH(node, g, h, x, y, z); return;
    case nodeupdate::Source: UpdateSourceH(node, g, h, x, y, z, time); return;
  }
}

// E of node (x, y, z); the mirror of UpdateNodeH.
ORVANE_HOSTDEVICE inline void UpdateNodeE(const simgrid& g, const gridnode& node, int32_t x, int32_t y, int32_t z,
                                          float time) {
  float* e = FieldAt(g.efield[z], g.nnodesy, x, y);
  switch (EUpdateOfCode(node.nodecode)) {
    case nodeupdate::None: return;
    case nodeupdate::Constant: {
      const simmaterial& m = *static_cast<const simmaterial*>(node.data);
      const differenceset d = OnOuterFace(g, x, y, z) ? CurlBackwardPeriodic(g, x, y, z) : CurlBackward(g, x, y, z);
      ConstantUpdateE(e, m.edecay, m.ecurl, CurlOf(d));
      return;
    }
    case nodeupdate::ConstantPeriodic: {
      const simmaterial& m = *static_cast<const simmaterial*>(node.data);
      ConstantUpdateE(e, m.edecay, m.ecurl, CurlOf(CurlBackwardPeriodic(g, x, y, z)));
      return;
    }
    case nodeupdate::ArbitraryConstant: {
      const simarbitrarymaterial& a = g.arbitrary[NodeIndex(node.nodecode)];
      ConstantUpdateE(e, a.edecay, a.ecurl, CurlOf(CurlBackwardPeriodic(g, x, y, z)));
      return;
    }
    case nodeupdate::Dispersive: UpdateDispersiveE(node, g, e, x, y, z); return;
    case nodeupdate::Pml: UpdatePmlE(node, g, e, x, y, z); return;
    case nodeupdate::Source: UpdateSourceE(node, g, e, x, y, z, time); return;
  }
}

// The half steps at the grid's own time.
ORVANE_HOSTDEVICE inline void UpdateNodeH(const simgrid& g, const gridnode& node, int32_t x, int32_t y, int32_t z) {
  UpdateNodeH(g, node, x, y, z, g.time);
}
ORVANE_HOSTDEVICE inline void UpdateNodeE(const simgrid& g, const gridnode& node, int32_t x, int32_t y, int32_t z) {
  UpdateNodeE(g, node, x, y, z, g.time);
}
