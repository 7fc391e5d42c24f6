// Per-node updates of the CPU solver: which kinds update which field, the
// stencils with and without wrap-around, the constant, PML and pole updates.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "solvertestgrid.h"
#include "nodedispatch.h"

namespace {

constexpr int32_t kDims = ORVANE_DIMS;

// Bitwise equality of two float ranges.
bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// Every kind on the centre of a 3x3x3 grid whose other nodes are void: which
// field moves in each half step, and that no other node ever changes.
TEST(NodeDispatch, EachKindUpdatesTheFieldsOfItsTable) {
  struct row {
    int32_t kind;
    bool hchanges, echanges;
  };
  const row table[] = {
      {0, true, true},     {1, true, true},      {2, true, false},     {3, false, true},
      {4, false, false},   {5, true, true},      {6, true, true},      {7, true, true},
      {8, true, true},     {9, true, true},      {0x10, false, true},  {0x11, true, false},
      {0x12, false, false}, {0x0a, false, false}, {0x14, false, false},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.kind);
    solvertestgrid hg(3, 3, 3);
    const int32_t cz = kDims == 3 ? 1 : 0;
    const int32_t m = hg.AddMaterial(2.0, 0.01);
    const int32_t a = hg.AddArbitrary(2.0, 1.5, 0, 0, {{-1e9, 2e9, 1e9, 3e8}}, {{-2e9, 1e9, 5e8, 1e8}});
    const int32_t p = hg.AddPml(1, 1, 1, 1, cz, cz, true, true, kDims == 3);
    hg.RandomFields(7);
    gridnode& n = hg.Node(1, 1, cz);
    if (r.kind <= 3) {
      hg.PaintConstant(1, 1, cz, m, r.kind);
    } else if (r.kind >= 5 && r.kind <= 8) {
      // Arbitrary material with the pole counts of the kind.
      const int32_t b = hg.AddArbitrary(3.0, 1.0, 0.01, 0.0, r.kind == 6 || r.kind == 8 ? std::vector<solvertestgrid::pole>{{-1e9, 2e9, 1e9, 3e8}} : std::vector<solvertestgrid::pole>{},
                                        r.kind >= 7 ? std::vector<solvertestgrid::pole>{{-2e9, 1e9, 5e8, 1e8}} : std::vector<solvertestgrid::pole>{});
      hg.PaintArbitrary(1, 1, cz, b);
      ASSERT_EQ(n.nodecode >> 16, r.kind);
    } else if (r.kind >= 9 && r.kind <= 0x12) {
      hg.PaintPml(p, r.kind);
    } else {
      n = gridnode{r.kind * 0x10000, nullptr};
    }
    (void)a;
    const std::vector<float> before = hg.State();
    RunHfromE(WholeGrid(hg.g));
    std::vector<float> afterh = hg.State();
    const size_t fields = 3 * 27 / (kDims == 3 ? 1 : 3);
    const size_t centre = 3 * hg.Index(1, 1, cz);
    // E untouched by the H half step, H only at the centre.
    EXPECT_TRUE(SameBits(before.data(), afterh.data(), fields));
    for (size_t i = 0; i < fields; ++i)
      if (i < centre || i >= centre + 3) {
        EXPECT_EQ(before[fields + i], afterh[fields + i]) << i;
      }
    EXPECT_EQ(!SameBits(&before[fields + centre], &afterh[fields + centre], 3), r.hchanges);
    RunEfromH(WholeGrid(hg.g));
    std::vector<float> aftere = hg.State();
    EXPECT_TRUE(SameBits(afterh.data() + fields, aftere.data() + fields, fields));
    for (size_t i = 0; i < fields; ++i)
      if (i < centre || i >= centre + 3) {
        EXPECT_EQ(afterh[i], aftere[i]) << i;
      }
    EXPECT_EQ(!SameBits(&afterh[centre], &aftere[centre], 3), r.echanges);
  }
}

// A single kind-1 node of a lossless material keeps its fields: every
// wrapped difference of one node is 0.
TEST(NodeDispatch, SingleLosslessNodeKeepsItsFields) {
  solvertestgrid hg(1, 1, 1);
  hg.PaintConstant(0, 0, 0, hg.AddMaterial(1.0), 1);
  const float e0[3] = {1.5f, -2.0f, 0.25f}, h0[3] = {0.01f, 0.02f, -0.03f};
  std::memcpy(hg.E(0, 0, 0), e0, sizeof e0);
  std::memcpy(hg.H(0, 0, 0), h0, sizeof h0);
  for (int i = 0; i < 5; ++i) StepSolverGrid(hg.g);
  EXPECT_TRUE(SameBits(hg.E(0, 0, 0), e0, 3));
  EXPECT_TRUE(SameBits(hg.H(0, 0, 0), h0, 3));
}

// The constant update of an interior node, written out component by component.
TEST(NodeDispatch, ConstantUpdateOfAnInteriorNode) {
  solvertestgrid hg(4, 4, 4, 2e-3f);
  const int32_t m = hg.AddMaterial(2.5, 0.02, 1.5, 100.0);
  hg.PaintConstantAll(m);
  hg.RandomFields(3);
  const int32_t z = kDims == 3 ? 1 : 0;
  const simmaterial& mat = hg.materials[m];
  const float* c = hg.E(1, 2, z);
  const float* px = hg.E(2, 2, z);
  const float* py = hg.E(1, 3, z);
  const float* pz = hg.E(1, 2, z + 1 < hg.g.nnodesz ? z + 1 : 0);
  const float ix = hg.g.invxpitch, iy = hg.g.invypitch, iz = kDims == 3 ? hg.g.invzpitch : 0.0f;
  const float dxy = (px[1] - c[1]) * ix, dxz = (px[2] - c[2]) * ix;
  const float dyx = (py[0] - c[0]) * iy, dyz = (py[2] - c[2]) * iy;
  const float dzx = kDims == 3 ? (pz[0] - c[0]) * iz : 0.0f, dzy = kDims == 3 ? (pz[1] - c[1]) * iz : 0.0f;
  const float curl[3] = {dyz - dzy, dzx - dxz, dxy - dyx};
  float expect[3];
  for (int k = 0; k < 3; ++k) expect[k] = mat.hdecay * hg.H(1, 2, z)[k] - mat.hcurl * curl[k];
  RunHfromE(WholeGrid(hg.g));
  EXPECT_TRUE(SameBits(hg.H(1, 2, z), expect, 3));

  const float* hc = hg.H(2, 1, z);
  const float* hx = hg.H(1, 1, z);
  const float* hy = hg.H(2, 0, z);
  const float* hz = hg.H(2, 1, z > 0 ? z - 1 : hg.g.nnodesz - 1);
  const float ex = (hc[1] - hx[1]) * ix, exz = (hc[2] - hx[2]) * ix;
  const float eyx = (hc[0] - hy[0]) * iy, eyz = (hc[2] - hy[2]) * iy;
  const float ezx = kDims == 3 ? (hc[0] - hz[0]) * iz : 0.0f, ezy = kDims == 3 ? (hc[1] - hz[1]) * iz : 0.0f;
  const float curlh[3] = {eyz - ezy, ezx - exz, ex - eyx};
  float expecte[3];
  for (int k = 0; k < 3; ++k) expecte[k] = mat.edecay * hg.E(2, 1, z)[k] + mat.ecurl * curlh[k];
  RunEfromH(WholeGrid(hg.g));
  EXPECT_TRUE(SameBits(hg.E(2, 1, z), expecte, 3));
}

// Wrap-around on every face: a kind-1 node on a far face takes its forward
// neighbour from index 0, one on a near face its backward neighbour from the
// last index. One E (or H) value is set on the opposite face; only the
// wrapped neighbour sees it.
TEST(NodeDispatch, PeriodicNeighboursWrapOnEveryFace) {
  struct row {
    int axis;  // 0 x, 1 y, 2 z
    bool hside;
  };
  const row table[] = {{0, true}, {1, true}, {2, true}, {0, false}, {1, false}, {2, false}};
  for (const row& r : table) {
    if (r.axis == 2 && kDims == 2) continue;
    SCOPED_TRACE(testing::Message() << "axis " << r.axis << (r.hside ? " H" : " E"));
    solvertestgrid hg(4, 5, 6);
    hg.PaintConstantAll(hg.AddMaterial(1.0));
    const int32_t n[3] = {hg.g.nnodesx, hg.g.nnodesy, hg.g.nnodesz};
    int32_t src[3] = {1, 2, kDims == 3 ? 2 : 0}, dst[3] = {1, 2, kDims == 3 ? 2 : 0};
    // The H side differences forward: the source value sits at index 0 and is
    // seen by the node at the last index; the E side the other way round.
    src[r.axis] = r.hside ? 0 : n[r.axis] - 1;
    dst[r.axis] = r.hside ? n[r.axis] - 1 : 0;
    // A component that enters the curl through the derivative along the axis.
    const int comp = (r.axis + 1) % 3;
    (r.hside ? hg.E(src[0], src[1], src[2]) : hg.H(src[0], src[1], src[2]))[comp] = 1.0f;
    if (r.hside)
      RunHfromE(WholeGrid(hg.g));
    else
      RunEfromH(WholeGrid(hg.g));
    const float* moved = r.hside ? hg.H(dst[0], dst[1], dst[2]) : hg.E(dst[0], dst[1], dst[2]);
    EXPECT_NE(moved[(r.axis + 2) % 3], 0.0f);
  }
}

// 2D: a field with only Ez evolves through d/dx and d/dy alone.
TEST(NodeDispatch, EzOnlyFieldUsesInPlaneDerivatives) {
  solvertestgrid hg(5, 5, kDims == 3 ? 5 : 1);
  const int32_t m = hg.AddMaterial(1.0);
  hg.PaintConstantAll(m);
  for (int32_t z = 0; z < hg.g.nnodesz; ++z)
    for (int32_t x = 0; x < 5; ++x)
      for (int32_t y = 0; y < 5; ++y) hg.E(x, y, z)[2] = static_cast<float>(x * x + 3 * y);
  RunHfromE(WholeGrid(hg.g));
  const simmaterial& mat = hg.materials[m];
  const float dzdy = (hg.E(2, 3, 0)[2] - hg.E(2, 2, 0)[2]) * hg.g.invypitch;
  const float dzdx = (hg.E(3, 2, 0)[2] - hg.E(2, 2, 0)[2]) * hg.g.invxpitch;
  const float* h = hg.H(2, 2, 0);
  // Hx = -hcurl * dEz/dy, Hy = -hcurl * (0 - dEz/dx), Hz = -hcurl * 0.
  EXPECT_EQ(h[0], mat.hdecay * 0.0f - mat.hcurl * (dzdy - 0.0f));
  EXPECT_EQ(h[1], mat.hdecay * 0.0f - mat.hcurl * (0.0f - dzdx));
  EXPECT_EQ(h[2], 0.0f);
}

// A pole of zero strength (apr = api = cpr = cpi = 0) leaves its state at 0;
// the node updates as E + epolecurl * curl H.
TEST(DispersiveUpdate, ZeroStrengthPoleKeepsItsStateAtZero) {
  solvertestgrid hg(3, 3, 3);
  const int32_t a = hg.AddArbitrary(2.0, 1.0, 0, 0, {{0, 0, 0, 0}}, {});
  const int32_t z = kDims == 3 ? 1 : 0;
  hg.PaintArbitrary(1, 1, z, a);
  hg.RandomFields(11);
  const simarbitrarymaterial& mat = hg.arbitrary[a];
  const gridnode node = hg.Node(1, 1, z);
  const curlvector curl = CurlOf(CurlBackwardPeriodic(hg.g, 1, 1, z));
  float expect[3];
  for (int k = 0; k < 3; ++k) expect[k] = hg.E(1, 1, z)[k] + mat.epolecurl * curl.c[k];
  for (int step = 0; step < 3; ++step) {
    UpdateDispersiveE(node, hg.g, hg.E(1, 1, z), 1, 1, z);
    if (step == 0) {
      EXPECT_TRUE(SameBits(hg.E(1, 1, z), expect, 3));
    }
    const float* state = static_cast<const float*>(node.data);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(state[k], 0.0f);
  }
}

// A PML region without a face along an axis updates that axis's halves with
// decay 1 and curl factor tpitch / eps (E) or tpitch / mu (H).
TEST(PmlUpdate, AxisWithoutFaceUsesPlainVacuumFactors) {
  solvertestgrid hg(4, 4, 4);
  const int32_t z = kDims == 3 ? 1 : 0;
  const int32_t r = hg.AddPml(1, 2, 1, 2, z, z, true, false, false, 2.0, 1.0);
  hg.PaintPml(r);
  hg.RandomFields(5);
  float* split = hg.Split(1, 2, z);
  float* hsplit = hg.HSplit(1, 2, z);
  for (int k = 0; k < 3; ++k) split[k] = 0.001f * (k + 1);
  for (int k = 0; k < 3; ++k) hsplit[k] = 0.001f * (k + 4);
  const simpml& p = hg.pmls[r];
  const differenceset d = CurlBackwardPeriodic(hg.g, 1, 2, z);
  const float* e = hg.E(1, 2, z);
  const float ey = hg.g.tpitch * p.pmlinveps;  // y and z have no face
  const float exz = (e[0] + split[0]) / 2, exy = (e[0] - split[0]) / 2;
  const float nexy = 1.0f * exy + ey * d.d[DYZ];
  const float nexz = 1.0f * exz - ey * d.d[DZY];
  const float eyx = (e[1] + split[1]) / 2, eyz = (e[1] - split[1]) / 2;
  const float neyz = 1.0f * eyz + ey * d.d[DZX];
  const float neyx = p.edecayprofile[0][0] * eyx - p.ecurlprofile[0][0] * d.d[DXZ];
  const float expect0 = nexz + nexy, expect1 = neyx + neyz;
  const float expectsplit0 = nexz - nexy;
  RunEfromH(WholeGrid(hg.g));
  EXPECT_EQ(hg.E(1, 2, z)[0], expect0);
  EXPECT_EQ(hg.Split(1, 2, z)[0], expectsplit0);
  EXPECT_EQ(hg.E(1, 2, z)[1], expect1);
  // The H side: tpitch / mu on the face-less axes.
  const differenceset de = CurlForwardPeriodic(hg.g, 1, 2, z);
  const float* h = hg.H(1, 2, z);
  const float hy = hg.g.tpitch * p.pmlinvmu;
  const float hxz = (h[0] + hsplit[0]) / 2, hxy = (h[0] - hsplit[0]) / 2;
  const float expecth0 = (1.0f * hxz + hy * de.d[DZY]) + (1.0f * hxy - hy * de.d[DYZ]);
  RunHfromE(WholeGrid(hg.g));
  EXPECT_EQ(hg.H(1, 2, z)[0], expecth0);
}

}  // namespace
