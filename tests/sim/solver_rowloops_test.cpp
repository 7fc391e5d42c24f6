// The 512-bit row loops against the per-node functions: stretches of any
// length, at every alignment of the written row and with the read rows, split
// memory and y factors each misaligned their own way, give the per-node bits
// and leave every float outside the stretch as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fieldstencils.h"
#include "pmlupdate.h"
#include "floatrun.h"
#include "rowkernels.h"

namespace {

struct stretchcase {
  int nodes;
  int outskew, pxskew, splitskew, yskew;
};

// Per-node results over a copy, the loop's over another, compared in full.
TEST(RowLoops, WideLoopsMatchPerNodeFunctionsAtAnyAlignmentAndLength) {
  if (!WideRowLoops()) GTEST_SKIP() << "the processor has no 512-bit loops";
  std::mt19937 rng(11);
  std::vector<stretchcase> cases;
  for (int nodes : {1, 2, 5, 6, 11, 16, 17, 40, 61})
    for (int outskew = 0; outskew < 16; ++outskew)
      cases.push_back({nodes, outskew, (outskew * 7 + nodes) % 16, (outskew * 5 + 3) % 16, (outskew + nodes) % 16});
  const float ix = 1.1e3f, iy = 0.9e3f, iz = 1.3e3f, decay = 0.998f, curl = 2.5e-3f;
  for (const stretchcase& sc : cases) {
    SCOPED_TRACE(testing::Message() << sc.nodes << " nodes, out skew " << sc.outskew);
    const int n = 3 * sc.nodes;
    floatrun c(n, sc.outskew, rng), px(n, sc.pxskew, rng), pz(n, sc.outskew, rng);
    floatrun ydecay(n, sc.yskew, rng), ycurl(n, sc.yskew, rng);
    for (int i = 0; i < sc.nodes; ++i)
      for (int k = 0; k < 3; ++k) {  // the y factors come per node, repeated for its three lanes
        *ydecay.at(3 * i + k) = 0.9f + 0.01f * i;
        *ycurl.at(3 * i + k) = 1e-3f * (1 + i);
      }
    const pmlfactors f{0.97f, 2e-3f, 0.95f, 3e-3f, ydecay.at(0), ycurl.at(0)};
    for (int kind = 0; kind < 4; ++kind) {
      const bool hside = kind % 2 == 0, pml = kind >= 2;
      SCOPED_TRACE(testing::Message() << (pml ? "PML " : "constant ") << (hside ? "H" : "E"));
      floatrun out(n, sc.outskew, rng), split(n, sc.splitskew, rng);
      std::vector<float> expectedout = out.storage, expectedsplit = split.storage;
      for (int i = 0; i < sc.nodes; ++i) {
        const int o = 3 * i;
        // Forward differences for H (y neighbour after), backward for E.
        const differenceset d = DifferencesAt(c.at(o), px.at(o), c.at(hside ? o + 3 : o - 3), pz.at(o), ix, iy, iz,
                                              hside);
        float* e = expectedout.data() + out.start + o;
        if (!pml) {
          if (hside)
            ConstantUpdateH(e, decay, curl, CurlOf(d));
          else
            ConstantUpdateE(e, decay, curl, CurlOf(d));
          continue;
        }
        const pmlaxis ax{f.xdecay, f.xcurl}, ay{f.ydecay[o], f.ycurl[o]}, az{f.zdecay, f.zcurl};
        float* s = expectedsplit.data() + split.start + o;
        if (hside)
          PmlHFromDifferences(ax, ay, az, s, d, e);
        else
          PmlEFromDifferences(ax, ay, az, s, d, e);
      }
      const int64_t ahead = 3 * 4;  // any row ahead: its lines are only asked for
      switch (kind) {
        case 0: ConstantNodesH(c.at(0), px.at(0), pz.at(0), out.at(0), sc.nodes, ix, iy, iz, decay, curl, ahead); break;
        case 1: ConstantNodesE(c.at(0), px.at(0), pz.at(0), out.at(0), sc.nodes, ix, iy, iz, decay, curl, ahead); break;
        case 2: PmlNodesH(c.at(0), px.at(0), pz.at(0), out.at(0), split.at(0), sc.nodes, ix, iy, iz, f, ahead); break;
        default: PmlNodesE(c.at(0), px.at(0), pz.at(0), out.at(0), split.at(0), sc.nodes, ix, iy, iz, f, 0); break;
      }
      EXPECT_EQ(std::memcmp(out.storage.data(), expectedout.data(), out.storage.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(split.storage.data(), expectedsplit.data(), split.storage.size() * sizeof(float)), 0);
    }
  }
}

}  // namespace
