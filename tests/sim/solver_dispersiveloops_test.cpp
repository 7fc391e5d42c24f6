// The dispersive row loops against the per-node updates: the 512-bit loop
// over stretches of any length, at every alignment of the written row, with
// the read rows and the pole memory each misaligned their own way, and the
// 16-node blocks over whole blocks, give the per-node bits and leave every
// float outside the stretch (fields and pole memory) as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dispersiveupdate.h"
#include "fieldstencils.h"
#include "floatrun.h"
#include "rowkernels.h"
#include "solverconstants.h"

namespace {

// One pole on one side; the other side has none, so a node holds six floats.
struct onepole {
  float apr = -0.05f, api = 0.6f, cpr = 0.04f, cpi = -0.01f, polefactor = 0.7f;
  simarbitrarymaterial m{};
  onepole(bool hside) {
    m.neps = hside ? 0 : 1;
    m.nmu = hside ? 1 : 0;
    m.apr = &apr;
    m.api = &api;
    m.cpr = &cpr;
    m.cpi = &cpi;
    m.polefactor = &polefactor;
    m.epolecurl = 0.31f;
    m.hpolecurl = 0.27f;
  }
};

// The loops' view of that side, as the solver plan forms it.
dispersivefactors FactorsOf(const simgrid& g, const simarbitrarymaterial& m, bool hside) {
  dispersivefactors f{};
  f.npoles = 1;
  f.stride = 6;
  f.first = 0;
  f.curl = hside ? m.hpolecurl : m.epolecurl;
  f.rate = (hside ? kMu0 : kEpsilon0) * g.invtpitch;
  f.pole[0] = PoleCoefficients(g, m, 0);
  return f;
}

TEST(DispersiveLoops, MatchPerNodeUpdatesAtAnyAlignmentAndLength) {
  std::mt19937 rng(7);
  simgrid g{};
  g.invomega = 1e-10f;
  g.invtpitch = 2e10f;  // the rate of change weighs on the poles as much as their own state
  const float ix = 1.1f, iy = 0.9f, iz = 1.3f;
  for (bool hside : {false, true}) {
    const onepole material(hside);
    const dispersivefactors f = FactorsOf(g, material.m, hside);
    for (int nodes : {1, 2, 5, 6, 11, 16, 17, 40, 61, 64})
      for (int outskew = 0; outskew < 16; ++outskew) {
        const int poleskew = (outskew * 5 + nodes) % 16, pxskew = (outskew * 7 + nodes) % 16;
        SCOPED_TRACE(testing::Message() << (hside ? "H, " : "E, ") << nodes << " nodes, out skew " << outskew
                                        << ", pole skew " << poleskew);
        const int n = 3 * nodes;
        floatrun c(n, outskew, rng), px(n, pxskew, rng), pz(n, outskew, rng);
        floatrun out(n, outskew, rng), poles(2 * n, poleskew, rng);
        std::vector<float> expectedout = out.storage, expectedpoles = poles.storage;
        for (int i = 0; i < nodes; ++i) {
          const int o = 3 * i;
          // Forward differences for H (y neighbour after), backward for E.
          const differenceset d = DifferencesAt(c.at(o), px.at(o), c.at(hside ? o + 3 : o - 3), pz.at(o), ix, iy,
                                                iz, hside);
          float* field = expectedout.data() + out.start + o;
          float* memory = expectedpoles.data() + poles.start + 6 * i;
          if (hside)
            DispersiveHFromDifferences(g, material.m, memory, d, field);
          else
            DispersiveEFromDifferences(g, material.m, memory, d, field);
        }
        // The 512-bit loop where the processor has it, and the 16-node
        // blocks (whatever instruction set they run in) over whole blocks.
        struct loop {
          const char* name;
          bool runs;
        };
        const loop loops[] = {{"512-bit loop", WideRowLoops()}, {"16-node blocks", nodes % kRowBlock == 0}};
        for (const loop& l : loops) {
          if (!l.runs) continue;
          SCOPED_TRACE(l.name);
          floatrun outcopy = out, polescopy = poles;
          const int64_t ahead = 3 * 4;  // any row ahead: its lines are only asked for
          if (l.name == loops[0].name) {
            if (hside)
              DispersiveNodesH(c.at(0), px.at(0), pz.at(0), outcopy.at(0), polescopy.at(0), nodes, ix, iy, iz, f,
                               ahead);
            else
              DispersiveNodesE(c.at(0), px.at(0), pz.at(0), outcopy.at(0), polescopy.at(0), nodes, ix, iy, iz, f, 0);
          } else if (hside) {
            DispersiveBlocksH(c.at(0), px.at(0), pz.at(0), outcopy.at(0), polescopy.at(0), nodes / kRowBlock, ix, iy,
                              iz, f);
          } else {
            DispersiveBlocksE(c.at(0), px.at(0), pz.at(0), outcopy.at(0), polescopy.at(0), nodes / kRowBlock, ix, iy,
                              iz, f);
          }
          EXPECT_EQ(std::memcmp(outcopy.storage.data(), expectedout.data(), out.storage.size() * sizeof(float)), 0);
          EXPECT_EQ(std::memcmp(polescopy.storage.data(), expectedpoles.data(), poles.storage.size() * sizeof(float)),
                    0);
        }
      }
  }
}

}  // namespace
