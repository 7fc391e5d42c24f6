// The row loops that take stretches of any length (the 512-bit loops, and
// the PML groups with a masked last group) against the per-node functions:
// stretches of any length, at every alignment of the written row and with
// the read rows, split memory and y factors each misaligned their own way,
// give the per-node bits and leave every float outside the stretch as it was.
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

std::vector<stretchcase> Cases(std::initializer_list<int> lengths) {
  std::vector<stretchcase> cases;
  for (int nodes : lengths)
    for (int outskew = 0; outskew < 16; ++outskew)
      cases.push_back({nodes, outskew, (outskew * 7 + nodes) % 16, (outskew * 5 + 3) % 16, (outskew + nodes) % 16});
  return cases;
}

enum class loop { ConstantNodes, PmlNodes, PmlGroups };

// Runs `which` loop (H or E side) over each case's stretch and compares the
// written field and split memory with the per-node functions' over a copy.
void ExpectPerNodeBits(loop which, const std::vector<stretchcase>& cases, bool yuniform = false) {
  std::mt19937 rng(11);
  const float ix = 1.1e3f, iy = 0.9e3f, iz = 1.3e3f, decay = 0.998f, curl = 2.5e-3f;
  for (const stretchcase& sc : cases) {
    SCOPED_TRACE(testing::Message() << sc.nodes << " nodes, out skew " << sc.outskew);
    const int n = 3 * sc.nodes;
    floatrun c(n, sc.outskew, rng), px(n, sc.pxskew, rng), pz(n, sc.outskew, rng);
    floatrun ydecay(n, sc.yskew, rng), ycurl(n, sc.yskew, rng);
    for (int i = 0; i < sc.nodes; ++i)
      for (int k = 0; k < 3; ++k) {  // the y factors come per node, repeated for its three lanes
        *ydecay.at(3 * i + k) = yuniform ? 0.93f : 0.9f + 0.01f * i;
        *ycurl.at(3 * i + k) = yuniform ? 1.7e-3f : 1e-3f * (1 + i);
      }
    const pmlfactors f{0.97f, 2e-3f, 0.95f, 3e-3f, ydecay.at(0), ycurl.at(0), yuniform};
    const bool pml = which != loop::ConstantNodes;
    for (const bool hside : {true, false}) {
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
        const pmlaxis ax{f.xhalfdecay, f.xcurl}, ay{f.yhalfdecay[o], f.ycurl[o]}, az{f.zhalfdecay, f.zcurl};
        float* s = expectedsplit.data() + split.start + o;
        if (hside)
          PmlHFromDifferences(ax, ay, az, s, d, e);
        else
          PmlEFromDifferences(ax, ay, az, s, d, e);
      }
      // Any row ahead on one side, none on the other: its lines are only asked for.
      const int64_t ahead = hside ? 3 * 4 : 0;
      const float *cc = c.at(0), *cx = px.at(0), *cz = pz.at(0);
      switch (which) {
        case loop::ConstantNodes:
          (hside ? ConstantNodesH : ConstantNodesE)(cc, cx, cz, out.at(0), sc.nodes, ix, iy, iz, decay, curl, ahead);
          break;
        case loop::PmlNodes:
          (hside ? PmlNodesH : PmlNodesE)(cc, cx, cz, out.at(0), split.at(0), sc.nodes, ix, iy, iz, f, ahead);
          break;
        case loop::PmlGroups:
          (hside ? PmlGroupsH : PmlGroupsE)(cc, cx, cz, out.at(0), split.at(0), sc.nodes, ix, iy, iz, f, ahead);
          break;
      }
      EXPECT_EQ(std::memcmp(out.storage.data(), expectedout.data(), out.storage.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(split.storage.data(), expectedsplit.data(), split.storage.size() * sizeof(float)), 0);
    }
  }
}

TEST(RowLoops, WideLoopsMatchPerNodeFunctionsAtAnyAlignmentAndLength) {
  if (!WideRowLoops()) GTEST_SKIP() << "the processor has no 512-bit loops";
  const std::vector<stretchcase> cases = Cases({1, 2, 5, 6, 11, 16, 17, 40, 61});
  ExpectPerNodeBits(loop::ConstantNodes, cases);
  ExpectPerNodeBits(loop::PmlNodes, cases);
  // A region without a y face: the y factors taken once for the stretch.
  ExpectPerNodeBits(loop::PmlNodes, cases, true);
}

// The short PML stretches of a row's ends: every length of one to three
// groups and a few past, so every kind of last group (masked, overlapping
// the whole groups, none, or the vectors holding the last nodes with the
// last one masked), in the 256-bit form and, where the processor has the
// 512-bit loops, in their masked one.
TEST(RowLoops, PmlGroupsMatchPerNodeFunctionsForEveryLastGroup) {
  struct restorewidth {
    bool wide = WideRowLoops();
    ~restorewidth() { UseWideRowLoops(wide); }
  } restore;
  for (bool wide : {false, true}) {
    if (UseWideRowLoops(wide) != wide) continue;
    SCOPED_TRACE(wide ? "masked last vectors" : "256-bit groups");
    ExpectPerNodeBits(loop::PmlGroups,
                      Cases({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 22, 23, 24, 25, 39}));
  }
}

}  // namespace
