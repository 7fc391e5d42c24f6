// Rows of a half step through a solver plan: each row segment runs through
// the vector loops (rowkernels.h), in steps of 8 or 16 nodes or, in the
// 512-bit loops, at any length, in place on the planes wherever the lanes'
// reads stay inside them, and through a small scratch for the last few nodes
// of a segment and at the planes' edges, so that stretches of any length take
// the vector loops (see WalkSegment).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "nodedispatch.h"
#include "rowkernels.h"
#include "solverplan.h"

namespace {

// Shortest stretch that takes the 512-bit loops (see WideStretch).
constexpr int32_t kWideStretch = 40;

std::atomic<bool> gAskNextRows{true};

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
  int64_t cfirst;   // plane entry of the first node of the row
  int64_t pxfirst;  // plane entry of the first node of the x neighbour's row
  const simgrid* grid;
  int32_t x, z;

  // Floats from a node to the same node of the row that the walk updates
  // next on this side (x + 1): the loops ask for its lines while they work.
  // (0 when the walk does not ask, see AskNextRows).
  int64_t NextRow() const {
    return gAskNextRows.load(std::memory_order_relaxed) ? 3 * static_cast<int64_t>(ny) : 0;
  }

  // The node whose field the y difference of node y reads.
  int32_t YNeighbour(int32_t y) const {
    if constexpr (hside) return y + 1 < ny ? y + 1 : 0;
    return y > 0 ? y - 1 : ny - 1;
  }

  // A step of `unit` nodes from node y reads inside the planes (in this
  // row's plane entries and its x neighbour's) when windowlo <= y and
  // y + unit <= windowhi.
  int64_t windowlo, windowhi;

  // True when every lane of a step of `unit` nodes from node y reads inside
  // the planes (two nodes before it to two after it).
  bool WindowInPlanes(int32_t y, int32_t unit) const { return y >= windowlo && y + unit <= windowhi; }

  // The one node of the row whose y neighbour wraps around.
  int32_t WrappingNode() const { return hside ? ny - 1 : 0; }

  // Node y updated on its own, through its node code.
  void UpdateNode(int32_t y) const {
    const gridnode& node = grid->nodes[z][cfirst + y];
    if constexpr (hside)
      UpdateNodeH(*grid, node, x, y, z);
    else
      UpdateNodeE(*grid, node, x, y, z);
  }

  // True when nodes y .. y+r-1 take their y neighbours without wrapping.
  bool NoWrap(int32_t y, int32_t r) const {
    if constexpr (hside) return y + r < ny;
    return y > 0;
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
  v.cfirst = NodeEntry(g, x, 0);
  v.pxfirst = NodeEntry(g, xn, 0);
  // Nodes y - 2 .. y + unit + 1 of both rows inside the planes.
  v.windowlo = 2 - std::min(v.cfirst, v.pxfirst);
  v.windowhi = PlaneNodeCount(g) - std::max(v.cfirst, v.pxfirst) - 2;
  v.grid = &g;
  v.x = x;
  v.z = z;
  return v;
}

// What a vector loop works on: the read field at the first node and its x
// and z neighbours, the written field, and the per-node memory (split or
// pole memory) of the first node.
struct blockspan {
  const float* c;
  const float* px;
  const float* pz;
  float* out;
  float* memory;
};

// Largest per-node memory a block copies: the pole memory of a material with
// kRowPoles poles on each side.
constexpr int32_t kMaxStride = 12 * kRowPoles;

// Scratch for a block of r < 16 nodes (or one at a row end). The block reads
// the planes in place when its lanes stay inside them and no y neighbour
// wraps; otherwise the read runs are copied with two nodes of margin on
// either side and the wrapped neighbour put where the lanes expect it. What
// the block writes (its field run and per-node memory) always goes to the
// scratch and only its r nodes are copied back. Lanes past the r nodes
// compute on whatever the scratch held before (zeros, or finite values of
// earlier blocks) and are discarded; the scratch is per thread and zeroed
// once, which keeps a block to a few small copies.
struct blockscratch {
  static constexpr int32_t kMargin = 6;  // floats before node y
  static constexpr int32_t kFloats = 3 * kRowBlock + 2 * kMargin;
  float c[kFloats], px[kFloats], pz[kFloats], out[3 * kRowBlock];
  float memory[kRowBlock * kMaxStride];

  template <bool hside>
  blockspan Fill(const rowview<hside>& v, int32_t y, int32_t r, const float* nodememory, int32_t stride) {
    const int64_t o = 3 * static_cast<int64_t>(y);
    CopyNodes(out, v.out + o, 3, r);
    if (nodememory) CopyNodes(memory, nodememory, stride, r);
    if (v.NoWrap(y, r) && v.WindowInPlanes(y, kRowBlock)) return {v.c + o, v.px + o, v.pz + o, out, memory};
    CopyNodes(c + kMargin, v.c + o, 3, r);
    CopyNodes(px + kMargin, v.px + o, 3, r);
    CopyNodes(pz + kMargin, v.pz + o, 3, r);
    // The neighbour past the block's end (H side) or before its start (E side).
    const int32_t edge = hside ? y + r - 1 : y;
    float* slot = c + kMargin + 3 * (hside ? r : -1);
    std::memcpy(slot, v.c + 3 * static_cast<int64_t>(v.YNeighbour(edge)), 3 * sizeof(float));
    return {c + kMargin, px + kMargin, pz + kMargin, out, memory};
  }

  template <bool hside>
  void WriteBack(const rowview<hside>& v, int32_t y, int32_t r, float* nodememory, int32_t stride) const {
    CopyNodes(v.out + 3 * static_cast<int64_t>(y), out, 3, r);
    if (nodememory) CopyNodes(nodememory, memory, stride, r);
  }

  // Copies r nodes of n floats through the library's copy, kept out of line:
  // its wide stores line up with the loop's 64-byte loads that follow, where
  // the string-move sequence the compiler would inline for a copy it knows to
  // be short starts slowly and a copy in small pieces stalls those loads.
  __attribute__((noinline)) static void CopyNodes(float* to, const float* from, int32_t n, int32_t r) {
    std::memcpy(to, from, sizeof(float) * static_cast<size_t>(n) * static_cast<size_t>(r));
  }
};

thread_local blockscratch tScratch{};

// The per-node memory of one node; one side of PML split memory (three floats)
// as a fixed copy, which compiles to a few moves instead of a library call.
inline void CopyMemory(float* to, const float* from, int32_t stride) {
  if (stride == 3)
    std::memcpy(to, from, 3 * sizeof(float));
  else
    std::memcpy(to, from, sizeof(float) * static_cast<size_t>(stride));
}

// Runs nodes ya .. yb-1 of a segment through `blocks(span, y, count)`, which
// updates `count` steps of `unit` nodes (at most kRowBlock) from node y,
// whose lanes read from two nodes before a step to two after its first
// `reach` nodes (unit, or a whole group for the loops of any length).
// `memory` is the per-node memory of node y0 of the segment, `stride` floats
// per node (none: null).
//
// Whole steps run in place wherever their lanes read inside the planes. The
// lanes of the row's wrapping node (y = 0 on the E side, the last node on the
// H side) read the neighbouring row instead of the other end of their own, so
// that node's state is kept aside, put back after the steps and updated on
// its own. What is left (fewer than `unit` nodes, or steps at the planes'
// edges) runs through the scratch.
template <bool hside, typename Blocks>
void WalkSegment(const rowview<hside>& v, int32_t y0, int32_t ya, int32_t yb, float* memory, int32_t stride,
                 int32_t unit, int32_t reach, bool wrapstays, Blocks blocks) {
  auto memoryat = [&](int32_t y) {
    return memory ? memory + static_cast<int64_t>(stride) * (y - y0) : nullptr;
  };
  // Runs `body` over nodes y .. end-1 with the row's wrapping node, if it
  // lies among them, kept aside and then updated on its own (unless this
  // side leaves it as it is: its node record is then not read either).
  auto keepingwrap = [&](int32_t y, int32_t end, auto&& body) {
    const int32_t w = v.WrappingNode();
    if (w < y || w >= end) {
      body();
      return;
    }
    float keptfield[3], keptmemory[kMaxStride];
    float* wfield = v.out + 3 * static_cast<int64_t>(w);
    float* wmemory = memoryat(w);
    std::memcpy(keptfield, wfield, sizeof keptfield);
    if (wmemory) CopyMemory(keptmemory, wmemory, stride);
    body();
    std::memcpy(wfield, keptfield, sizeof keptfield);
    if (wmemory) CopyMemory(wmemory, keptmemory, stride);
    if (!wrapstays) v.UpdateNode(w);
  };
  int32_t y = ya;
  while (y < yb) {
    int32_t whole = (yb - y) / unit;
    if (whole > 0 && !v.WindowInPlanes(y, reach)) whole = 0;
    while (whole > 0 && !v.WindowInPlanes(y + unit * (whole - 1), reach)) --whole;
    if (whole > 0) {
      const int32_t end = y + unit * whole;
      auto run = [&](int32_t from, int32_t count) {
        const int64_t o = 3 * static_cast<int64_t>(from);
        blocks(blockspan{v.c + o, v.px + o, v.pz + o, v.out + o, memoryat(from)}, from, count);
      };
      // The steps before the one holding the wrapping node run first: its
      // state is read once the walk has brought in the cache lines around it
      // (the last node of a row is the farthest ahead of the H side's walk).
      // Short stretches in groups of any length run as one: a second call
      // for the wrapping node alone would cost more than the lines.
      const int32_t w = v.WrappingNode();
      const int32_t before = w >= y && w < end ? (reach > unit ? 0 : (w - y) / unit) : whole;
      if (before > 0) run(y, before);
      const int32_t rest = y + unit * before;
      if (before < whole) keepingwrap(rest, end, [&] { run(rest, whole - before); });
      y = end;
      continue;
    }
    const int32_t r = std::min(unit, yb - y);
    keepingwrap(y, y + r, [&] {
      blockscratch& scratch = tScratch;
      blocks(scratch.Fill(v, y, r, memoryat(y), stride), y, 1);
      scratch.WriteBack(v, y, r, memoryat(y), stride);
    });
    y += r;
  }
}

// True when a stretch of `nodes` takes the 512-bit loops: where the
// processor has them and the stretch is long enough to repay their set-up
// (the masked vectors at both ends, the lane patterns of all three phases);
// shorter ones, such as the 16-node PML ends of a row, measured faster in
// the 8-node groups.
bool WideStretch(int32_t nodes) { return nodes >= kWideStretch && WideRowLoops(); }

// How far ahead the 8-node groups ask for the next row's lines (see
// rowview::NextRow). Beside the 512-bit loops, which ask for those of the
// long stretches, the short ones asking as well measured no faster.
template <bool hside>
int64_t GroupsAhead(const rowview<hside>& v) {
  return WideRowLoops() ? 0 : v.NextRow();
}

template <bool hside>
void ConstantSegment(const simgrid& g, const rowview<hside>& v, const plansegment& s, int32_t ya, int32_t yb) {
  const float ix = g.invxpitch, iy = g.invypitch, iz = g.invzpitch;
  if (WideStretch(yb - ya)) {
    WalkSegment(v, s.y0, ya, yb, nullptr, 0, 1, 1, false, [&](const blockspan& b, int32_t, int32_t nodes) {
      if constexpr (hside)
        ConstantNodesH(b.c, b.px, b.pz, b.out, nodes, ix, iy, iz, s.hdecay, s.hcurl, v.NextRow());
      else
        ConstantNodesE(b.c, b.px, b.pz, b.out, nodes, ix, iy, iz, s.edecay, s.ecurl, v.NextRow());
    });
    return;
  }
  WalkSegment(v, s.y0, ya, yb, nullptr, 0, kRowGroup, kRowGroup, false,
              [&](const blockspan& b, int32_t, int32_t count) {
    if constexpr (hside)
      ConstantBlocksH(b.c, b.px, b.pz, b.out, count, ix, iy, iz, s.hdecay, s.hcurl, GroupsAhead(v));
    else
      ConstantBlocksE(b.c, b.px, b.pz, b.out, count, ix, iy, iz, s.edecay, s.ecurl, GroupsAhead(v));
  });
}

template <bool hside>
void PmlSegment(const solverplan& p, const simgrid& g, const rowview<hside>& v, const plansegment& s, int32_t ya,
                int32_t yb, bool wrapstays) {
  // The row's x and z factors and the y factors from node s.y0 on, as the
  // plan holds them (solverplan.h).
  const pmlaxis ax = hside ? pmlaxis{s.hxhalfdecay, s.hxcurl} : pmlaxis{s.exhalfdecay, s.excurl};
  const pmlaxis az = hside ? pmlaxis{s.hzhalfdecay, s.hzcurl} : pmlaxis{s.ezhalfdecay, s.ezcurl};
  const int64_t span3 = s.span3;
  const float* table = p.pmlyfactors.data() + s.yfactors + (hside ? 2 * span3 : 0);
  const float ix = g.invxpitch, iy = g.invypitch, iz = g.invzpitch;
  // This side's halves of the split memory.
  float* const memory = s.memory + (hside ? g.pmls[s.region].hsplitoffset : 0);
  // Both loops take any number of nodes in one call: the 512-bit ones for
  // long stretches, the 8-node groups with a masked last group for short
  // ones (a row's ends in the layers), whose lanes read a whole group.
  const bool wide = WideStretch(yb - ya);
  WalkSegment(v, s.y0, ya, yb, memory, s.stride, 1, wide ? 1 : kRowGroup, wrapstays,
              [&](const blockspan& b, int32_t y, int32_t nodes) {
    const int64_t at = 3 * static_cast<int64_t>(y - s.y0);
    const pmlfactors f{ax.halfdecay, ax.curl, az.halfdecay, az.curl, table + at, table + span3 + at, s.yuniform};
    if (wide) {
      if constexpr (hside)
        PmlNodesH(b.c, b.px, b.pz, b.out, b.memory, nodes, ix, iy, iz, f, v.NextRow());
      else
        PmlNodesE(b.c, b.px, b.pz, b.out, b.memory, nodes, ix, iy, iz, f, v.NextRow());
    } else if constexpr (hside) {
      PmlGroupsH(b.c, b.px, b.pz, b.out, b.memory, nodes, ix, iy, iz, f, GroupsAhead(v));
    } else {
      PmlGroupsE(b.c, b.px, b.pz, b.out, b.memory, nodes, ix, iy, iz, f, GroupsAhead(v));
    }
  });
}

template <bool hside>
void DispersiveSegment(const solverplan& p, const simgrid& g, const rowview<hside>& v, const plansegment& s,
                       int32_t ya, int32_t yb) {
  const dispersivefactors& f = p.dispersive[2 * static_cast<size_t>(s.region) + (hside ? 1 : 0)];
  const float ix = g.invxpitch, iy = g.invypitch, iz = g.invzpitch;
  if (f.npoles == 1 && f.stride == 6 && WideStretch(yb - ya)) {
    WalkSegment(v, s.y0, ya, yb, s.memory, s.stride, 1, 1, false, [&](const blockspan& b, int32_t, int32_t nodes) {
      if constexpr (hside)
        DispersiveNodesH(b.c, b.px, b.pz, b.out, b.memory, nodes, ix, iy, iz, f, v.NextRow());
      else
        DispersiveNodesE(b.c, b.px, b.pz, b.out, b.memory, nodes, ix, iy, iz, f, v.NextRow());
    });
    return;
  }
  WalkSegment(v, s.y0, ya, yb, s.memory, s.stride, kRowBlock, kRowBlock, false,
              [&](const blockspan& b, int32_t, int32_t count) {
    if constexpr (hside)
      DispersiveBlocksH(b.c, b.px, b.pz, b.out, b.memory, count, ix, iy, iz, f);
    else
      DispersiveBlocksE(b.c, b.px, b.pz, b.out, b.memory, count, ix, iy, iz, f);
  });
}

bool SameBits(float a, float b) { return __builtin_memcmp(&a, &b, sizeof a) == 0; }

// The medium and terms of the last source node a per-node run updated, for
// the next: the nodes of a source plane mostly share their base, and along a
// row of an axis-aligned plane their position along the direction. Both are
// functions of what the cache compares, so a hit gives the same bits; it
// saves the medium's double-precision roots and divisions and the six pulse
// samples, most of a source node's update.
struct sourcecache {
  int32_t base = -1;  // base code and data of the medium (SourceMediumData)
  const void* data = nullptr;
  sourcemedium medium{};
  bool termsknown = false;  // terms for this medium at `along` and `time`
  const simsource* source = nullptr;
  float along = 0, time = 0;
  sourceterms terms{};
};

// Source node y of a per-node run on this side, its medium and terms through
// the cache.
template <bool hside>
void UpdateSourceNode(const rowview<hside>& v, const gridnode& node, int32_t y, sourcecache& c) {
  const simgrid& g = *v.grid;
  const simsource& s = g.sources[NodeIndex(node.nodecode)];
  const int32_t base = s.basecode;
  if (!(hside ? SourceUpdatesH(base) : SourceUpdatesE(base))) return;
  const void* data = SourceMediumData(node, base);
  if (base != c.base || data != c.data) {
    c.medium = SourceMedium(g, node, base);
    c.base = base;
    c.data = data;
    c.termsknown = false;
  }
  const float along = hside ? SourceAlongH(s, v.x, y, v.z) : SourceAlongE(s, v.x, y, v.z);
  if (!c.termsknown || c.source != &s || !SameBits(c.along, along) || !SameBits(c.time, g.time)) {
    c.terms = hside ? SourceTermsHAt(g, s, c.medium.invspeed, along, g.time)
                    : SourceTermsEAt(g, s, c.medium.invspeed, along, g.time);
    c.termsknown = true;
    c.source = &s;
    c.along = along;
    c.time = g.time;
  }
  float* f = v.out + 3 * static_cast<int64_t>(y);
  if constexpr (hside)
    SourceHWithTerms(node, g, f, v.x, y, v.z, base, c.terms);
  else
    SourceEWithTerms(node, g, f, v.x, y, v.z, base, c.medium, c.terms);
}

// Nodes ya .. yb-1 one by one, each through its node code; source nodes
// carry their medium and terms along (see sourcecache).
template <bool hside>
void PerNodeRun(const rowview<hside>& v, int32_t ya, int32_t yb) {
  sourcecache cache;
  for (int32_t y = ya; y < yb; ++y) {
    const gridnode& node = v.grid->nodes[v.z][v.cfirst + y];
    if ((hside ? HUpdateOfCode(node.nodecode) : EUpdateOfCode(node.nodecode)) == nodeupdate::Source)
      UpdateSourceNode(v, node, y, cache);
    else
      v.UpdateNode(y);
  }
}

// Row (x, z) on this side, run by run (see planrun).
template <bool hside>
void RunPlannedRow(const solverplan& p, const simgrid& g, int32_t x, int32_t z, int32_t ylo, int32_t yhi) {
  const int64_t row = static_cast<int64_t>(z) * p.nnodesx + x;
  const std::vector<int64_t>& start = hside ? p.hrunstart : p.erunstart;
  const planrun* runs = (hside ? p.hruns : p.eruns).data();
  const int64_t first = start[row], last = start[row + 1];
  if (first == last) return;
  const rowview<hside> v = RowView<hside>(g, x, z);
  for (int64_t i = first; i < last; ++i) {
    const planrun& r = runs[i];
    const int32_t ya = std::max(r.y0, ylo), yb = std::min(r.y1, yhi);
    if (ya >= yb) continue;
    const plansegment& s = p.segments[r.segment];
    switch (r.kind) {
      case segmentkind::Skip: break;
      case segmentkind::Constant: ConstantSegment(g, v, s, ya, yb); break;
      case segmentkind::Pml: PmlSegment(p, g, v, s, ya, yb, r.wrapstays); break;
      case segmentkind::Dispersive: DispersiveSegment(p, g, v, s, ya, yb); break;
      case segmentkind::PerNode: PerNodeRun(v, ya, yb); break;
    }
  }
}

}  // namespace

void RunPlannedRowH(const solverplan& plan, const simgrid& grid, int32_t x, int32_t z, int32_t ylo, int32_t yhi) {
  RunPlannedRow<true>(plan, grid, x, z, ylo, yhi);
}

void RunPlannedRowE(const solverplan& plan, const simgrid& grid, int32_t x, int32_t z, int32_t ylo, int32_t yhi) {
  RunPlannedRow<false>(plan, grid, x, z, ylo, yhi);
}

bool AskNextRows(bool on) { return gAskNextRows.exchange(on, std::memory_order_relaxed); }

void PrefetchRowSplitMemory(const solverplan& plan, const simgrid& g, int32_t x, int32_t z) {
  const int64_t row = static_cast<int64_t>(z) * plan.nnodesx + x;
  for (int64_t i = plan.rowstart[row]; i < plan.rowstart[row + 1]; ++i) {
    const plansegment& s = plan.segments[i];
    if (s.hkind != segmentkind::Pml && s.ekind != segmentkind::Pml) continue;
    const int64_t bytes = 3 * sizeof(float) * static_cast<int64_t>(s.y1 - s.y0);
    for (const float* half : {s.memory, s.memory + g.pmls[s.region].hsplitoffset}) {
      const char* first = reinterpret_cast<const char*>(half);
      for (int64_t o = 0; o < bytes; o += 64) __builtin_prefetch(first + o, 1);
    }
  }
}
