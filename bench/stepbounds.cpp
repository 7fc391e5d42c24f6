#include "stepbounds.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fieldstencils.h"
#include "flushtozero.h"
#include "rowkernels.h"
#include "slabschedule.h"
#include "benchclock.h"

namespace {

// The rows of a whole step in the order of RunStepLead then RunStepTail
// over the whole grid as one slab: `row(hside, x, z)`.
template <typename Row>
void StepOrder(const simgrid& g, Row row) {
#if ORVANE_DIMS == 3
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    for (int32_t x = 0; x < g.nnodesx; ++x) {
      row(true, x, z);
      if (z > 0 && x > 0) row(false, x, z);
    }
    if (z > 0) row(false, 0, z);
  }
  for (int32_t x = 0; x < g.nnodesx; ++x) row(false, x, 0);
#else
  for (int32_t x = 0; x < g.nnodesx; ++x) {
    row(true, x, 0);
    if (x > 0) row(false, x, 0);
  }
  row(false, 0, 0);
#endif
}

// Split memory of every PML region in one block, in the order the walk
// reads it: layer by layer, x row by x row, each row's E halves followed by
// its H halves.
struct packedsplit {
  std::vector<float*> base;  // per region
  std::vector<void*> blocks;
  ~packedsplit() {
    for (void* b : blocks) std::free(b);
  }
  float* At(const simgrid& g, int32_t region, bool hside, int32_t x, int32_t y, int32_t z) const {
    const simpml& r = g.pmls[region];
    const int32_t xlo = std::min(r.startx, r.endx), ylo = std::min(r.starty, r.endy);
    const int32_t zlo = std::min(r.startz, r.endz);
    const int64_t nx = std::abs(r.endx - r.startx) + 1, ny = std::abs(r.endy - r.starty) + 1;
    const int64_t rowindex = (z - zlo) * nx + (x - xlo);
    return base[region] + rowindex * 6 * ny + (hside ? 3 * ny : 0) + 3 * (y - ylo);
  }
};

void Pack(const simgrid& g, packedsplit& p) {
  for (int32_t i = 0; i < g.npmls; ++i) {
    const simpml& r = g.pmls[i];
    const size_t floats = size_t(std::abs(r.endx - r.startx) + 1) * (std::abs(r.endy - r.starty) + 1) *
                          (std::abs(r.endz - r.startz) + 1) * 6;
    const size_t huge = size_t(2) << 20;
    const size_t bytes = (floats * sizeof(float) + huge - 1) / huge * huge;
    void* b = std::aligned_alloc(huge, bytes);
    madvise(b, bytes, MADV_HUGEPAGE);
    std::memset(b, 0, bytes);
    p.blocks.push_back(b);
    p.base.push_back(static_cast<float*>(b));
  }
}

enum class splitlayout { Grid, Packed, None };

// Trivial arithmetic over the flat runs a row touches: the three read rows
// and the written one, and this side's split memory of its PML nodes.
__attribute__((target_clones("avx2", "default")))
void TouchRun(const float* c, const float* px, const float* pz, float* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) out[i] = 0.5f * out[i] + 0.125f * (c[i] + px[i] + pz[i]);
}

__attribute__((target_clones("avx2", "default")))
void TouchSplit(float* split, const float* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) split[i] = 0.5f * split[i] + 0.25f * out[i];
}

void TouchRow(const simgrid& g, const solverplan& plan, const packedsplit& packed, splitlayout layout, bool hside,
              int32_t x, int32_t z) {
  float* const* read = hside ? g.efield : g.hfield;
  float* const* write = hside ? g.hfield : g.efield;
  const int32_t ny = g.nnodesy;
  const int32_t xn = hside ? (x + 1 < g.nnodesx ? x + 1 : 0) : (x > 0 ? x - 1 : g.nnodesx - 1);
#if ORVANE_DIMS == 3
  const int32_t zn = hside ? (z + 1 < g.nnodesz ? z + 1 : 0) : (z > 0 ? z - 1 : g.nnodesz - 1);
#else
  const int32_t zn = z;
#endif
  float* out = FieldAt(write[z], ny, x, 0);
  TouchRun(FieldAt(read[z], ny, x, 0), FieldAt(read[z], ny, xn, 0), FieldAt(read[zn], ny, x, 0), out, 3 * ny);
  if (layout == splitlayout::None) return;
  const int64_t row = static_cast<int64_t>(z) * g.nnodesx + x;
  for (int64_t i = plan.rowstart[row]; i < plan.rowstart[row + 1]; ++i) {
    const plansegment& s = plan.segments[i];
    if ((hside ? s.hkind : s.ekind) != segmentkind::Pml) continue;
    float* split = layout == splitlayout::Grid ? s.memory + (hside ? g.pmls[s.region].hsplitoffset : 0)
                                               : packed.At(g, s.region, hside, x, s.y0, z);
    TouchSplit(split, out + 3 * static_cast<int64_t>(s.y0), 3 * static_cast<int64_t>(s.y1 - s.y0));
  }
}

// Best rate of five windows of about `seconds` of `step`, M node-updates/s.
template <typename Step>
double BestRate(const simgrid& g, double seconds, Step step) {
  const double nodes = double(g.nnodesx) * g.nnodesy * g.nnodesz;
  step();
  double best = 0;
  for (int w = 0; w < 5; ++w) {
    const auto t0 = clock_type::now();
    int steps = 0;
    while (steps < 2 || Seconds(t0, clock_type::now()) < seconds) {
      step();
      ++steps;
    }
    best = std::max(best, nodes * steps / Seconds(t0, clock_type::now()) / 1e6);
  }
  return best;
}

void PrintRate(const char* what, double mups, double bytes, double triad) {
  std::printf("  %-52s %7.1f M/s  %5.2f ns/update  %5.1f GB/s = %3.0f %% of the 1-thread triad\n", what, mups,
              1e3 / mups, mups * bytes / 1e3, 100.0 * mups * 1e6 * bytes / triad);
}

// Every field, split and pole value 0 and the clock long before the pulse:
// the repeated rows below then compute on zeros throughout (as costly as
// any normal value), where a row stepped several times in a row would
// otherwise grow without bound.
void ZeroState(simgrid& g) {
  const size_t planebytes = static_cast<size_t>(PlaneNodeCount(g)) * 3 * sizeof(float);
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    std::memset(g.efield[z], 0, planebytes);
    std::memset(g.hfield[z], 0, planebytes);
  }
  for (int32_t r = 0; r < g.npmls; ++r) {
    const simpml& p = g.pmls[r];
    const size_t layerbytes = size_t(std::abs(p.endx - p.startx) + 1) * (std::abs(p.endy - p.starty) + 1) * 24;
    for (int32_t layer = 0; layer <= std::abs(p.endz - p.startz); ++layer)
      std::memset(p.splitfields[layer], 0, layerbytes);
  }
  for (int32_t i = 0; i < g.narbitrary; ++i) {
    const simarbitrarymaterial& m = g.arbitrary[i];
    if (PoleCount(m) <= 0 || !m.chunks) continue;
    for (int32_t c = 0; c < m.nchunks; ++c) {
      const int64_t nodes = c == m.nchunks - 1 && m.lastchunk != 0 ? m.lastchunk : m.chunksize;
      std::memset(m.chunks[c], 0, static_cast<size_t>(nodes) * PoleCount(m) * POLE_SLOT_BYTES);
    }
  }
  g.time = -1.0f;
}

}  // namespace

void PrintStepBounds(simgrid& g, const solverplan& plan, double seconds, double traffic, double triad) {
  const flushtozeroscope flush;
  std::printf("  step bounds, one worker (traffic model %.0f bytes per update):\n", traffic);
  // The solver's step with the 8-node groups and, where the processor has
  // them, with the 512-bit loops, window by window in turn, so that other
  // load on the machine weighs on both alike.
  const slabtask whole = WholeGrid(g, &plan);
  const bool wide = WideRowLoops();
  struct variant {
    const char* name;
    bool wide;
    double best;
  };
  variant variants[] = {{"solver step, 8-node groups", false, 0}, {"solver step, 512-bit loops", true, 0}};
  const double nodes = double(g.nnodesx) * g.nnodesy * g.nnodesz;
  for (int window = 0; window < 5; ++window)
    for (variant& v : variants) {
      if (UseWideRowLoops(v.wide) != v.wide) continue;
      const auto t0 = clock_type::now();
      int steps = 0;
      while (steps < 2 || Seconds(t0, clock_type::now()) < seconds) {
        RunStepLead(whole);
        RunStepTail(whole);
        ++steps;
      }
      v.best = std::max(v.best, nodes * steps / Seconds(t0, clock_type::now()) / 1e6);
    }
  UseWideRowLoops(wide);
  for (const variant& v : variants)
    if (v.best > 0) PrintRate(v.name, v.best, traffic, triad);
  packedsplit packed;
  Pack(g, packed);
  const struct {
    const char* name;
    splitlayout layout;
  } layouts[] = {{"access pattern, split memory as allocated", splitlayout::Grid},
                 {"access pattern, split memory packed in walk order", splitlayout::Packed},
                 {"access pattern, planes only (no split memory)", splitlayout::None}};
  for (const auto& l : layouts)
    PrintRate(l.name, BestRate(g, seconds, [&] {
                StepOrder(g, [&](bool hside, int32_t x, int32_t z) { TouchRow(g, plan, packed, l.layout, hside, x, z); });
              }), traffic, triad);
  // Each row's half step run `repeats` times in a row: all but the first
  // find their fields in the first-level cache. The difference of two
  // repeat counts is the loops' cost alone, for the grid's own mix of rows.
  // Without asking for the next rows: the repeats would ask again for lines
  // that the first one asked for.
  ZeroState(g);
  const bool asked = AskNextRows(false);
  auto repeated = [&](int repeats) {
    return [&g, &plan, repeats] {
      StepOrder(g, [&](bool hside, int32_t x, int32_t z) {
        for (int r = 0; r < repeats; ++r)
          hside ? RunPlannedRowH(plan, g, x, z, 0, g.nnodesy) : RunPlannedRowE(plan, g, x, z, 0, g.nnodesy);
      });
    };
  };
  for (const variant& v : variants) {
    if (UseWideRowLoops(v.wide) != v.wide) continue;
    const double once = BestRate(g, seconds, repeated(1)), fivetimes = BestRate(g, seconds, repeated(5));
    const double incache = 4.0 / (1.0 / fivetimes - 1.0 / once);  // M/s of one of the four repeats
    PrintRate(v.wide ? "in-L1 arithmetic, 512-bit loops" : "in-L1 arithmetic, 8-node groups", incache, traffic, triad);
  }
  UseWideRowLoops(wide);
  AskNextRows(asked);
}
