#include "solverplan.h"

#include <algorithm>

#include "nodedispatch.h"
#include "rowkernels.h"
#include "slabschedule.h"

namespace {

// How one node updates, in the terms of a segment.
struct nodeclass {
  segmentkind h = segmentkind::Skip;
  segmentkind e = segmentkind::Skip;
  int32_t region = 0;
  float hcurl = 0, hdecay = 0, ecurl = 0, edecay = 0;
  float* split = nullptr;
};

segmentkind KindOf(nodeupdate u) {
  switch (u) {
    case nodeupdate::None: return segmentkind::Skip;
    case nodeupdate::Constant:
    case nodeupdate::ConstantPeriodic:
    case nodeupdate::ArbitraryConstant: return segmentkind::Constant;
    case nodeupdate::Pml: return segmentkind::Pml;
    case nodeupdate::Dispersive:
    case nodeupdate::Source: return segmentkind::PerNode;
  }
  return segmentkind::PerNode;
}

nodeclass Classify(const simgrid& g, const gridnode& node) {
  nodeclass c;
  const nodeupdate hu = HUpdateOfCode(node.nodecode);
  const nodeupdate eu = EUpdateOfCode(node.nodecode);
  c.h = KindOf(hu);
  c.e = KindOf(eu);
  // Constant-material coefficients: the node's simmaterial, or the pole-free
  // coefficients of its arbitrary material.
  const int32_t index = NodeIndex(node.nodecode);
  const simmaterial* m = static_cast<const simmaterial*>(node.data);
  if (hu == nodeupdate::ArbitraryConstant) {
    c.hcurl = g.arbitrary[index].hcurl;
    c.hdecay = g.arbitrary[index].hdecay;
  } else if (c.h == segmentkind::Constant) {
    c.hcurl = m->hcurl;
    c.hdecay = m->hdecay;
  }
  if (eu == nodeupdate::ArbitraryConstant) {
    c.ecurl = g.arbitrary[index].ecurl;
    c.edecay = g.arbitrary[index].edecay;
  } else if (c.e == segmentkind::Constant) {
    c.ecurl = m->ecurl;
    c.edecay = m->edecay;
  }
  if (c.h == segmentkind::Pml || c.e == segmentkind::Pml) {
    c.region = index;
    c.split = static_cast<float*>(node.data);
  }
  return c;
}

bool SameBits(float a, float b) { return __builtin_memcmp(&a, &b, sizeof a) == 0; }

// True when node `y` of class `c` continues segment `s`.
bool Extends(const plansegment& s, const nodeclass& c, int32_t y) {
  if (s.hkind != c.h || s.ekind != c.e) return false;
  if (s.hkind == segmentkind::Constant && !(SameBits(s.hcurl, c.hcurl) && SameBits(s.hdecay, c.hdecay)))
    return false;
  if (s.ekind == segmentkind::Constant && !(SameBits(s.ecurl, c.ecurl) && SameBits(s.edecay, c.edecay)))
    return false;
  if (s.hkind == segmentkind::Pml || s.ekind == segmentkind::Pml)
    return s.region == c.region && c.split == s.split + 6 * static_cast<int64_t>(y - s.y0);
  return true;
}

plansegment Start(const nodeclass& c, int32_t y) {
  plansegment s;
  s.y0 = y;
  s.y1 = y + 1;
  s.hkind = c.h;
  s.ekind = c.e;
  s.region = c.region;
  s.hcurl = c.hcurl;
  s.hdecay = c.hdecay;
  s.ecurl = c.ecurl;
  s.edecay = c.edecay;
  s.split = c.split;
  return s;
}

// ---- rows ---------------------------------------------------------------------

// The planes a half step reads and writes around row (x, z). The H side reads
// E at the node and its forward neighbours; the E side reads H at the node and
// its backward neighbours. Neighbours wrap around at the outer faces.
template <bool hside>
struct rowview {
  const float* c;   // the row itself, in the field that is read
  const float* px;  // the x neighbour's row
  const float* pz;  // the z neighbour's row (the row itself in 2D)
  float* out;       // the row of the field that is written
  int32_t ny;

  // The y neighbour of node y, at offset o = 3 * y.
  const float* PY(int32_t y, int64_t o) const {
    if constexpr (hside) return y + 1 < ny ? c + o + 3 : c;
    return y > 0 ? c + o - 3 : c + 3 * static_cast<int64_t>(ny - 1);
  }
};

template <bool hside>
rowview<hside> RowView(const simgrid& g, int32_t x, int32_t z) {
  float* const* read = hside ? g.efield : g.hfield;
  float* const* write = hside ? g.hfield : g.efield;
  const int32_t ny = g.nnodesy;
  const int32_t xn = hside ? (x + 1 < g.nnodesx ? x + 1 : 0) : (x > 0 ? x - 1 : g.nnodesx - 1);
  rowview<hside> v;
  v.c = FieldAt(read[z], ny, x, 0);
  v.px = FieldAt(read[z], ny, xn, 0);
#if ORVANE_DIMS == 3
  const int32_t zn = hside ? (z + 1 < g.nnodesz ? z + 1 : 0) : (z > 0 ? z - 1 : g.nnodesz - 1);
  v.pz = FieldAt(read[zn], ny, x, 0);
#else
  v.pz = v.c;
#endif
  v.out = FieldAt(write[z], ny, x, 0);
  v.ny = ny;
  return v;
}

// Walks nodes ya .. yb-1: node by node up to va, then `blocks(va)` covers
// va .. ve-1 in vector blocks when there are any, then node by node again.
template <typename NodeFn, typename BlockFn>
void WalkRow(int32_t ya, int32_t yb, int32_t va, int32_t ve, bool hasblocks, NodeFn node, BlockFn blocks) {
  int32_t y = ya;
  if (hasblocks) {
    for (; y < va; ++y) node(y);
    blocks(3 * static_cast<int64_t>(va));
    y = ve;
  }
  for (; y < yb; ++y) node(y);
}

// ---- constant-coefficient rows ----------------------------------------------

// Nodes ya .. yb-1 of row (x, z): H = decay * H - curl * curl E, or
// E = decay * E + curl * curl H. The stretch away from the ends of the row
// runs in vector blocks.
template <bool hside>
void ConstantRow(const simgrid& g, int32_t x, int32_t z, int32_t ya, int32_t yb, float curl, float decay) {
  const rowview<hside> v = RowView<hside>(g, x, z);
  const float ix = g.invxpitch, iy = g.invypitch, iz = g.invzpitch;
  auto node = [&](int32_t y) {
    const int64_t o = 3 * static_cast<int64_t>(y);
    const differenceset d = DifferencesAt(v.c + o, v.px + o, v.PY(y, o), v.pz + o, ix, iy, iz, hside);
    if constexpr (hside)
      ConstantUpdateH(v.out + o, decay, curl, CurlOf(d));
    else
      ConstantUpdateE(v.out + o, decay, curl, CurlOf(d));
  };
  // Vector lanes read up to two nodes on either side.
  const int32_t va = hside ? std::max(ya, 1) : std::max(ya, 2);
  const int32_t vb = hside ? std::min(yb, v.ny - 2) : std::min(yb, v.ny - 1);
  const int64_t blocks = vb > va ? (vb - va) / kRowBlock : 0;
  const int32_t ve = va + static_cast<int32_t>(blocks) * kRowBlock;
  WalkRow(ya, yb, va, ve, blocks > 0, node, [&](int64_t o) {
    if constexpr (hside)
      ConstantBlocksH(v.c + o, v.px + o, v.pz + o, v.out + o, blocks, ix, iy, iz, decay, curl);
    else
      ConstantBlocksE(v.c + o, v.px + o, v.pz + o, v.out + o, blocks, ix, iy, iz, decay, curl);
  });
}

// ---- PML rows ---------------------------------------------------------------

// The vector stretch of a PML row and the y factor tables for it, or false
// when the stretch does not lie within the region's y extent.
struct pmlstretch {
  int32_t va = 0, ve = 0;
  int64_t blocks = 0;
  pmlfactors f{};
};

bool PmlStretch(const solverplan& p, const simgrid& g, const plansegment& s, const pmlaxis& ax,
                const pmlaxis& az, int32_t lo, int32_t hi, bool hside, pmlstretch& out) {
  if (s.region < 0 || static_cast<size_t>(s.region) + 1 >= p.pmlyoffset.size()) return false;
  const simpml& r = g.pmls[s.region];
  const int32_t ymin = std::min(r.starty, r.endy), ymax = std::max(r.starty, r.endy);
  if (lo < ymin || hi - 1 > ymax) return false;
  out.va = lo;
  out.blocks = hi > lo ? (hi - lo) / kRowBlock : 0;
  out.ve = lo + static_cast<int32_t>(out.blocks) * kRowBlock;
  const int64_t span3 = 3 * static_cast<int64_t>(ymax - ymin + 1);
  const float* table = p.pmlyfactors.data() + p.pmlyoffset[s.region] + (hside ? 2 * span3 : 0);
  const int64_t at = 3 * static_cast<int64_t>(lo - ymin);
  out.f = pmlfactors{ax.decay, ax.curl, az.decay, az.curl, table + at, table + span3 + at};
  return out.blocks > 0;
}

// Nodes ya .. yb-1 of row (x, z) in one PML region, H side or E side.
template <bool hside>
void PmlRow(const solverplan& p, const simgrid& g, const plansegment& s, int32_t x, int32_t z, int32_t ya,
            int32_t yb) {
  const simpml& r = g.pmls[s.region];
  float* const* decayprofile = hside ? r.hdecayprofile : r.edecayprofile;
  float* const* curlprofile = hside ? r.hcurlprofile : r.ecurlprofile;
  const float inverse = hside ? r.pmlinvmu : r.pmlinveps;
  const pmlaxis ax = PmlAxis(g, r, 0, x, decayprofile, curlprofile, inverse);
  const pmlaxis az = PmlAxis(g, r, 2, z, decayprofile, curlprofile, inverse);
  const rowview<hside> v = RowView<hside>(g, x, z);
  const float ix = g.invxpitch, iy = g.invypitch, iz = g.invzpitch;
  auto split = [&](int32_t y) { return s.split + 6 * static_cast<int64_t>(y - s.y0); };
  auto node = [&](int32_t y) {
    const int64_t o = 3 * static_cast<int64_t>(y);
    const differenceset d = DifferencesAt(v.c + o, v.px + o, v.PY(y, o), v.pz + o, ix, iy, iz, hside);
    const pmlaxis ay = PmlAxis(g, r, 1, y, decayprofile, curlprofile, inverse);
    if constexpr (hside)
      PmlHFromDifferences(ax, ay, az, split(y), d, v.out + o);
    else
      PmlEFromDifferences(ax, ay, az, split(y), d, v.out + o);
  };
  pmlstretch st;
  const bool vector = hside ? PmlStretch(p, g, s, ax, az, std::max(ya, 1), std::min(yb, v.ny - 2), true, st)
                            : PmlStretch(p, g, s, ax, az, std::max(ya, 2), std::min(yb, v.ny - 1), false, st);
  WalkRow(ya, yb, st.va, st.ve, vector, node, [&](int64_t o) {
    if constexpr (hside)
      PmlBlocksH(v.c + o, v.px + o, v.pz + o, v.out + o, split(st.va), st.blocks, ix, iy, iz, st.f);
    else
      PmlBlocksE(v.c + o, v.px + o, v.pz + o, v.out + o, split(st.va), st.blocks, ix, iy, iz, st.f);
  });
}

template <bool hside>
void RunPlanned(const solverplan& p, const slabtask& slab) {
  const simgrid& g = *slab.grid;
  const int32_t ylo = slab.y0, yhi = slab.y0 + slab.ny;
  for (int32_t z = slab.z0; z < slab.z0 + slab.nz; ++z) {
    for (int32_t x = slab.x0; x < slab.x0 + slab.nx; ++x) {
      const int64_t row = static_cast<int64_t>(z) * p.nnodesx + x;
      for (int64_t i = p.rowstart[row]; i < p.rowstart[row + 1]; ++i) {
        const plansegment& s = p.segments[i];
        const int32_t ya = std::max(s.y0, ylo), yb = std::min(s.y1, yhi);
        if (ya >= yb) continue;
        switch (hside ? s.hkind : s.ekind) {
          case segmentkind::Skip: break;
          case segmentkind::Constant:
            if (hside)
              ConstantRow<true>(g, x, z, ya, yb, s.hcurl, s.hdecay);
            else
              ConstantRow<false>(g, x, z, ya, yb, s.ecurl, s.edecay);
            break;
          case segmentkind::Pml:
            PmlRow<hside>(p, g, s, x, z, ya, yb);
            break;
          case segmentkind::PerNode: {
            const gridnode* nodes = g.nodes[z] + static_cast<int64_t>(x) * g.nnodesy;
            for (int32_t y = ya; y < yb; ++y) {
              if (hside)
                UpdateNodeH(g, nodes[y], x, y, z);
              else
                UpdateNodeE(g, nodes[y], x, y, z);
            }
            break;
          }
        }
      }
    }
  }
}

}  // namespace

void BuildSolverPlan(const simgrid& g, solverplan& plan) {
  plan.nnodesx = g.nnodesx;
  plan.nnodesy = g.nnodesy;
  plan.nnodesz = g.nnodesz;
  plan.rowstart.clear();
  plan.segments.clear();
  const int64_t rows = static_cast<int64_t>(g.nnodesx) * g.nnodesz;
  plan.rowstart.reserve(rows + 1);
  // A row that needs more segments than this is walked node by node.
  const int64_t limit = std::max<int64_t>(4, g.nnodesy / 8);
  std::vector<plansegment> row;
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    for (int32_t x = 0; x < g.nnodesx; ++x) {
      plan.rowstart.push_back(static_cast<int64_t>(plan.segments.size()));
      const gridnode* nodes = g.nodes[z] + static_cast<int64_t>(x) * g.nnodesy;
      row.clear();
      bool pernoderow = false;
      for (int32_t y = 0; y < g.nnodesy && !pernoderow; ++y) {
        const nodeclass c = Classify(g, nodes[y]);
        if (!row.empty() && Extends(row.back(), c, y)) {
          row.back().y1 = y + 1;
          continue;
        }
        row.push_back(Start(c, y));
        pernoderow = static_cast<int64_t>(row.size()) > limit;
      }
      if (pernoderow) {
        plansegment all;
        all.y0 = 0;
        all.y1 = g.nnodesy;
        all.hkind = all.ekind = segmentkind::PerNode;
        plan.segments.push_back(all);
      } else {
        plan.segments.insert(plan.segments.end(), row.begin(), row.end());
      }
    }
  }
  plan.rowstart.push_back(static_cast<int64_t>(plan.segments.size()));
  // The y factors of every PML region, by the same function as the node updates.
  plan.pmlyoffset.clear();
  plan.pmlyfactors.clear();
  for (int32_t r = 0; r < g.npmls; ++r) {
    const simpml& p = g.pmls[r];
    plan.pmlyoffset.push_back(static_cast<int64_t>(plan.pmlyfactors.size()));
    const int32_t ymin = std::min(p.starty, p.endy), ymax = std::max(p.starty, p.endy);
    std::vector<float> table[4];
    for (int32_t y = ymin; y <= ymax; ++y) {
      const pmlaxis e = PmlAxis(g, p, 1, y, p.edecayprofile, p.ecurlprofile, p.pmlinveps);
      const pmlaxis h = PmlAxis(g, p, 1, y, p.hdecayprofile, p.hcurlprofile, p.pmlinvmu);
      for (int k = 0; k < 3; ++k) {
        table[0].push_back(e.decay);
        table[1].push_back(e.curl);
        table[2].push_back(h.decay);
        table[3].push_back(h.curl);
      }
    }
    for (const std::vector<float>& t : table) plan.pmlyfactors.insert(plan.pmlyfactors.end(), t.begin(), t.end());
  }
  plan.pmlyoffset.push_back(static_cast<int64_t>(plan.pmlyfactors.size()));
}

void RunPlannedH(const solverplan& plan, const slabtask& slab) { RunPlanned<true>(plan, slab); }

void RunPlannedE(const solverplan& plan, const slabtask& slab) { RunPlanned<false>(plan, slab); }
