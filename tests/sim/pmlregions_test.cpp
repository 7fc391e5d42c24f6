// PML regions: counts, extents, profiles, split memory and face codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "pmlregions.h"
#include "simgrid.h"

namespace {

constexpr bool kIs3D = ORVANE_DIMS == 3;

// A grid whose nodes all hold constant material 0 (kind 0).
simgrid MaterialGrid(int32_t nx, int32_t ny, int32_t nz) {
  simgrid g;
  g.nnodesx = nx;
  g.nnodesy = ny;
  g.nnodesz = nz;
  g.tpitch = 1e-12f;
  g.xpitch = 1e-3f;
  g.ypitch = 2e-3f;
  g.zpitch = 1e-3f;
  g.finaltime = 1e-10f;
  EXPECT_TRUE(AllocateNodes(g));
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) g.nodes[z][i].nodecode = 0;
  return g;
}

int32_t CodeAt(const simgrid& g, int32_t x, int32_t y, int32_t z) {
  return g.nodes[z][NodeEntry(g, x, y)].nodecode;
}

void SetThickness(int32_t t[6], int32_t value) {
  for (int i = 0; i < 6; ++i) t[i] = value;
}

struct extents {
  int32_t startx, endx, starty, endy, startz, endz;
};

extents ExtentsOf(const simpml& p) {
  return {p.startx, p.endx, p.starty, p.endy, p.startz, p.endz};
}

bool operator==(const extents& a, const extents& b) {
  return a.startx == b.startx && a.endx == b.endx && a.starty == b.starty && a.endy == b.endy &&
         a.startz == b.startz && a.endz == b.endz;
}

std::ostream& operator<<(std::ostream& os, const extents& e) {
  return os << "x " << e.startx << ".." << e.endx << " y " << e.starty << ".." << e.endy << " z "
            << e.startz << ".." << e.endz;
}

}  // namespace

TEST(PmlRegions, CountFollowsFacesEdgesAndCorners) {
  struct {
    uint8_t faces;
    int32_t count;
  } cases[] = {
      {0, 0},
      {FACE_LEFT, 1},
      {FACE_LEFT | FACE_RIGHT, 2},
      {FACE_LEFT | FACE_RIGHT | FACE_DOWN | FACE_UP, 8},       // 4 faces, 4 edges
      {FACE_LEFT | FACE_UP | FACE_BACK, 7},                    // 3 faces, 3 edges, 1 corner
      {FACE_BACK | FACE_FRONT, 2},
      {0x3f, 26},
  };
  for (const auto& c : cases) EXPECT_EQ(CountPmlRegions(c.faces), c.count) << int(c.faces);
}

// x faces 16 layers thick, y faces 10: four faces and four edges, numbered in
// the fixed region order, each box exactly where the layers lie.
TEST(PmlRegions, XAndYFacesMakeFacesAndEdgesInOrder) {
  const int32_t nz = kIs3D ? 50 : 1;
  simgrid g = MaterialGrid(100, 100, nz);
  int32_t t[6];
  SetThickness(t, 16);
  t[PMLSIZE_DOWN] = t[PMLSIZE_UP] = 10;
  ASSERT_EQ(CreatePmls(g, 0, 0x0f, t, 1.0f, 1.0f), 8);
  ASSERT_EQ(g.npmls, 8);
  const extents expected[8] = {
      {15, 0, 10, 89, 0, nz - 1},   // left
      {84, 99, 10, 89, 0, nz - 1},  // right
      {16, 83, 9, 0, 0, nz - 1},    // down
      {16, 83, 90, 99, 0, nz - 1},  // up
      {15, 0, 9, 0, 0, nz - 1},     // left + down (6)
      {84, 99, 9, 0, 0, nz - 1},    // right + down (10)
      {15, 0, 90, 99, 0, nz - 1},   // left + up (5)
      {84, 99, 90, 99, 0, nz - 1},  // right + up (9)
  };
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(ExtentsOf(g.pmls[r]), expected[r]) << "region " << r;
    EXPECT_EQ(g.pmls[r].sigmamaxz, 0.0f);
    EXPECT_EQ(g.pmls[r].ecurlprofile[2], nullptr);
  }
  // Faces of one axis only have that axis's profile.
  EXPECT_NE(g.pmls[0].ecurlprofile[0], nullptr);
  EXPECT_EQ(g.pmls[0].ecurlprofile[1], nullptr);
  EXPECT_EQ(g.pmls[0].sigmamaxy, 0.0f);
  EXPECT_GT(g.pmls[4].sigmamaxx, 0.0f);
  EXPECT_GT(g.pmls[4].sigmamaxy, 0.0f);
  // The interior keeps its material; every shell node is a PML node of its region.
  EXPECT_EQ(CodeAt(g, 50, 50, 0), 0);
  EXPECT_EQ(NodeIndex(CodeAt(g, 5, 50, 0)), 0);
  EXPECT_EQ(NodeIndex(CodeAt(g, 90, 5, 0)), 5);
  FreeGrid(g);
  EXPECT_EQ(g.npmls, 0);
}

TEST(PmlRegions, ZFacesHaveTheirThicknessIn3D) {
  if (!kIs3D) GTEST_SKIP() << "the 2D build has one z plane";
  simgrid g = MaterialGrid(10, 10, 50);
  int32_t t[6];
  SetThickness(t, 20);
  ASSERT_EQ(CreatePmls(g, 0, FACE_BACK | FACE_FRONT, t, 1.0f, 1.0f), 2);
  EXPECT_EQ(ExtentsOf(g.pmls[0]), (extents{0, 9, 0, 9, 19, 0}));
  EXPECT_EQ(ExtentsOf(g.pmls[1]), (extents{0, 9, 0, 9, 30, 49}));
  FreeGrid(g);
}

// Profiles grade the conductivity as a cube from the interior outwards; the
// high face samples half a layer further in.
TEST(PmlRegions, ProfilesFollowTheCubicGrading) {
  simgrid g = MaterialGrid(40, 40, kIs3D ? 4 : 1);
  int32_t t[6];
  SetThickness(t, 16);
  const float epsinf = 2.0f, muinf = 1.5f;
  ASSERT_EQ(CreatePmls(g, 0, FACE_LEFT | FACE_RIGHT, t, epsinf, muinf), 2);
  const float eps = epsinf * 8.854188e-12f, mu = muinf * 1.256637e-6f;
  const float sigmamax = 2.0f / (std::sqrt(mu / eps) * g.xpitch);
  const float dt = g.tpitch;
  for (int r = 0; r < 2; ++r) {
    const simpml& p = g.pmls[r];
    EXPECT_EQ(p.pmleps, eps);
    EXPECT_EQ(p.pmlmu, mu);
    EXPECT_EQ(p.pmlinveps, 1.0f / eps);
    EXPECT_EQ(p.sigmamaxx, sigmamax);
    const float k = r == 0 ? 0.0f : 0.5f;
    for (int i : {0, 15}) {
      const float re = (float(i + 1) - k) / 16.0f;
      const float sigma = sigmamax * (re * re * re);
      const float rh = (float(i) + 0.5f + k) / 16.0f;
      const float sigmastar = sigmamax * (rh * rh * rh) * p.pmlmu * p.pmlinveps;
      const float c = 1.0f / (sigma / 2 + eps / dt);
      const float d = 1.0f / (sigmastar / 2 + mu / dt);
      EXPECT_EQ(p.ecurlprofile[0][i], c) << r << " " << i;
      EXPECT_EQ(p.edecayprofile[0][i], c * (eps / dt - sigma / 2)) << r << " " << i;
      EXPECT_EQ(p.hcurlprofile[0][i], d) << r << " " << i;
      EXPECT_EQ(p.hdecayprofile[0][i], d * (mu / dt - sigmastar / 2)) << r << " " << i;
    }
    // Absorption grows towards the outer edge: the decay falls layer by layer.
    for (int i = 1; i < 16; ++i) EXPECT_LT(p.edecayprofile[0][i], p.edecayprofile[0][i - 1]);
  }
  // Entry 0 of the left region is the layer x = 15, next to the interior.
  EXPECT_EQ(g.pmls[0].startx, 15);
  EXPECT_EQ(g.pmls[0].endx, 0);
  FreeGrid(g);
}

// The E and H conductivities are matched (sigma* = sigma mu / eps), so the
// layer's impedance equals the medium's. The low face grades E as
// ((i + 1) / n)^3 and the high face grades H the same way.
TEST(PmlRegions, MagneticLossMatchesElectricLoss) {
  simgrid g = MaterialGrid(40, 10, 1);
  int32_t t[6];
  SetThickness(t, 8);
  ASSERT_EQ(CreatePmls(g, 0, FACE_LEFT | FACE_RIGHT, t, 1.0f, 1.0f), 2);
  const simpml& left = g.pmls[0];
  const simpml& right = g.pmls[1];
  for (int i = 4; i < 8; ++i) {
    const double sigma = 2.0 * (1.0 / left.ecurlprofile[0][i] - double(left.pmleps) / g.tpitch);
    const double sigmastar =
        2.0 * (1.0 / right.hcurlprofile[0][i] - double(right.pmlmu) / g.tpitch);
    const double ratio = double(left.pmlmu) / left.pmleps;
    EXPECT_NEAR(sigmastar / sigma, ratio, 1e-3 * ratio) << i;
  }
  FreeGrid(g);
}

TEST(PmlRegions, NodesPointAtTheirOwnSplitFieldSlots) {
  const int32_t nz = kIs3D ? 3 : 1;
  simgrid g = MaterialGrid(20, 12, nz);
  int32_t t[6];
  SetThickness(t, 4);
  ASSERT_EQ(CreatePmls(g, 0, FACE_LEFT | FACE_DOWN, t, 1.0f, 1.0f), 3);
  // Region 2 is the edge left + down: x 3..0, y 3..0.
  const simpml& p = g.pmls[2];
  ASSERT_EQ(ExtentsOf(p), (extents{3, 0, 3, 0, 0, nz - 1}));
  std::vector<float*> seen;
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x <= 3; ++x)
      for (int32_t y = 0; y <= 3; ++y) {
        const gridnode& node = g.nodes[z][NodeEntry(g, x, y)];
        EXPECT_EQ(NodeIndex(node.nodecode), 2);
        float* expected = p.splitfields[z] + (x * 4 + y) * 3;
        EXPECT_EQ(node.data, expected) << x << " " << y << " " << z;
        seen.push_back(static_cast<float*>(node.data));
      }
  // The H halves follow the E halves of the whole layer.
  EXPECT_EQ(p.hsplitoffset, 3 * 16);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two nodes share a slot";
  FreeGrid(g);
}

// Outer faces without a periodic partner lose the update that needs the
// missing neighbour: low faces their E, high faces their H.
TEST(PmlRegions, OuterFaceNodesLoseTheMissingUpdate) {
  const int32_t nz = kIs3D ? 3 : 1;
  struct {
    uint8_t periodic;
    int32_t x, y, kind;
  } cases[] = {
      {0, 0, 5, NODEKIND_PML_H_ONLY},                  // x = 0
      {0, 19, 5, NODEKIND_PML_E_ONLY},                 // x = nnodesx - 1
      {0, 0, 0, NODEKIND_PML_H_ONLY},                  // x = 0 and y = 0: both low
      {0, 0, 11, NODEKIND_PML_NONE},                   // x = 0 and y = nnodesy - 1
      {0, 19, 0, NODEKIND_PML_NONE},                   // x high, y low
      {0, 2, 5, NODEKIND_PML},                         // inside the layer
      {FACE_LEFT | FACE_RIGHT, 0, 5, NODEKIND_PML},    // periodic x keeps both
      {FACE_LEFT | FACE_RIGHT, 19, 5, NODEKIND_PML},
      {FACE_LEFT | FACE_RIGHT, 0, 11, NODEKIND_PML_E_ONLY},
  };
  for (const auto& c : cases) {
    simgrid g = MaterialGrid(20, 12, nz);
    int32_t t[6];
    SetThickness(t, 3);
    ASSERT_GT(CreatePmls(g, c.periodic, FACE_LEFT | FACE_RIGHT, t, 1.0f, 1.0f), 0);
    // In 3D the z faces are outer faces too: look at a middle plane there.
    const int32_t z = nz / 2;
    EXPECT_EQ(NodeKind(CodeAt(g, c.x, c.y, z)), c.kind)
        << "periodic " << int(c.periodic) << " at " << c.x << "," << c.y;
    FreeGrid(g);
  }
}

TEST(PmlRegions, NodesTakenFromArbitraryMaterialsLeaveTheirCount) {
  simgrid g = MaterialGrid(10, 10, 1);
  g.narbitrary = 1;
  g.arbitrary = static_cast<simarbitrarymaterial*>(std::calloc(1, sizeof(simarbitrarymaterial)));
  for (int32_t x = 0; x < 10; ++x)
    for (int32_t y = 0; y < 10; ++y) g.nodes[0][NodeEntry(g, x, y)].nodecode = 0x60000;
  g.arbitrary[0].nnodes = 100;
  int32_t t[6];
  SetThickness(t, 2);
  ASSERT_EQ(CreatePmls(g, 0, FACE_LEFT, t, 1.0f, 1.0f), 1);
  EXPECT_EQ(g.arbitrary[0].nnodes, 80);
  FreeGrid(g);
}

TEST(PmlRegions, BoundaryMarkingRecodesConstantMaterialsOnOuterFaces) {
  const int32_t nz = kIs3D ? 3 : 1;
  simgrid g = MaterialGrid(5, 4, nz);
  g.nodes[0][NodeEntry(g, 0, 1)].nodecode = 7;               // on x = 0
  g.nodes[0][NodeEntry(g, 2, 3)].nodecode = NODECODE_VOID;   // void on y = ny - 1
  g.nodes[0][NodeEntry(g, 4, 2)].nodecode = 0x90001;         // PML on x = nx - 1
  MarkBoundaryNodes(g);
  EXPECT_EQ(CodeAt(g, 0, 1, 0), 0x10007);
  EXPECT_EQ(CodeAt(g, 2, 3, 0), NODECODE_VOID);
  EXPECT_EQ(CodeAt(g, 4, 2, 0), 0x90001);
  EXPECT_EQ(CodeAt(g, 2, 0, 0), 0x10000);
  // An inner node of the plane: only the 3D build counts z = 0 as a face.
  EXPECT_EQ(CodeAt(g, 2, 1, 0), kIs3D ? 0x10000 : 0);
  if (kIs3D) {
    EXPECT_EQ(CodeAt(g, 2, 1, 1), 0);
  }
  FreeGrid(g);
}

// The grading is chosen so that a plane wave crossing the layer and back is
// attenuated by about one neper per layer: (2 / (eps c)) * integral of sigma
// over the thickness equals the number of layers for the cubic profile. The
// layers are read back from the E profile of a left face.
TEST(PmlRegions, AttenuationIsAboutOneNeperPerLayer) {
  for (int32_t layers : {8, 16}) {
    simgrid g = MaterialGrid(64, 8, 1);
    int32_t t[6];
    SetThickness(t, layers);
    ASSERT_EQ(CreatePmls(g, 0, FACE_LEFT, t, 2.0f, 1.0f), 1);
    const simpml& p = g.pmls[0];
    const double c = 1.0 / std::sqrt(double(p.pmleps) * p.pmlmu);
    double integral = 0.0;
    for (int32_t i = 0; i < layers; ++i) {
      const double sigma = 2.0 * (1.0 / p.ecurlprofile[0][i] - double(p.pmleps) / g.tpitch);
      integral += sigma * g.xpitch;
    }
    const double nepers = 2.0 / (p.pmleps * c) * integral;
    // The sampled cubic sums a little above the integral: (n + 1)^2 / n^2.
    const double sampled = layers * (layers + 1.0) * (layers + 1.0) / (double(layers) * layers);
    EXPECT_NEAR(nepers, sampled, 1e-3 * sampled) << layers;
    FreeGrid(g);
  }
}
