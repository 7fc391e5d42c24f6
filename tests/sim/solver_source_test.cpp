// Plane-wave sources: the pulse table, the bases a source node can stand on,
// and clean injection whatever the orientation of the surface and the medium.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nodedispatch.h"
#include "physics_harness.h"
#include "solvertestgrid.h"

namespace {

using physics::CaseDescription;
using physics::MaxAbs;
using physics::PeakTime;

constexpr int32_t kDims = ORVANE_DIMS;

// The start time that puts the pulse's peak on a source surface at node
// `at` along the axis at time `peak`: the incident wave is timed from the
// grid's origin and travels at c / n.
std::string StartTime(double peak, int ksign, int at, double n) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", peak - ksign * at * 1e-3 * n * 3.3356409e-9);
  return text;
}

TEST(SampleWaveform, InterpolatesInsideTheTableAndIsZeroOutside) {
  float samples[4] = {1.0f, 3.0f, -2.0f, 5.0f};
  simsource s{};
  s.samples = samples;
  s.nsamples = 4;
  s.firstsample = 1.0f;
  s.samplestep = 0.5f;
  struct row {
    float tau, value;
  };
  const row table[] = {
      {0.999f, 0.0f},      // before the first sample
      {1.0f, 1.0f},        // exactly on samples
      {1.5f, 3.0f},
      {2.0f, -2.0f},
      {1.25f, 2.0f},       // half way
      {1.875f, -0.75f},
      {2.5f, 0.0f},        // the last sample and after
      {3.0f, 0.0f},
      {std::nanf(""), 0.0f},
  };
  for (const row& r : table) EXPECT_EQ(SampleWaveform(s, r.tau), r.value) << r.tau;
  // Just before the end the interpolation stays inside the table.
  const float last = std::nextafter(2.5f, 0.0f);
  EXPECT_NEAR(SampleWaveform(s, last), 5.0f, 1e-5f);
  // Tables of no sample or one sample give nothing.
  s.nsamples = 1;
  EXPECT_EQ(SampleWaveform(s, 1.0f), 0.0f);
  s.nsamples = 0;
  EXPECT_EQ(SampleWaveform(s, 1.0f), 0.0f);
}

// A source over each base: which fields its node updates, and that the
// update never reads a table the base does not index (the grid has no PML
// region unless the base is one).
TEST(SourceUpdate, EachBaseUpdatesTheFieldsItOwns) {
  struct row {
    int32_t basekind;
    bool hchanges, echanges;
  };
  const row table[] = {
      {1, true, true},    {2, true, false},    {3, false, true},    {4, false, false},  {5, true, true},
      {6, true, true},    {7, true, true},     {8, true, true},     {9, true, true},    {0x10, false, true},
      {0x11, true, false}, {0x12, false, false},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.basekind);
    solvertestgrid hg(3, 3, 3);
    const int32_t z = kDims == 3 ? 1 : 0;
    const int32_t m = hg.AddMaterial(2.0);
    int32_t base = 0;
    if (r.basekind <= 3) {
      hg.PaintConstant(1, 1, z, m, r.basekind);
    } else if (r.basekind == 4) {
      hg.Node(1, 1, z) = gridnode{0x40000, nullptr};
    } else if (r.basekind <= 8) {
      const std::vector<solvertestgrid::pole> e{{-1e9, 2e10, 1e9, 0}}, none;
      hg.PaintArbitrary(1, 1, z, hg.AddArbitrary(2.0, 1.0, 0, 0, r.basekind == 6 || r.basekind == 8 ? e : none,
                                                  r.basekind >= 7 ? e : none));
    } else {
      hg.PaintPml(hg.AddPml(1, 1, 1, 1, z, z, true, false, false), r.basekind);
    }
    base = hg.Node(1, 1, z).nodecode;
    ASSERT_EQ(base >> 16, r.basekind);
    if (r.basekind < 9) hg.g.npmls = 0, hg.g.pmls = nullptr;  // any PML look-up would fault
    // The pulse is at its peak during the step.
    const float k[3] = {0, 1, 0}, ef[3] = {0, 0, 1}, n[3] = {0, -1, 0};
    const int32_t slot = hg.AddSource(base, k, ef, n, 0.0f, 1e9f, 0.0f);
    if (r.basekind < 9) hg.g.npmls = 0, hg.g.pmls = nullptr;
    hg.PaintSource(1, 1, z, slot);
    const std::vector<float> before = hg.State();
    RunHfromE(WholeGrid(hg.g));
    const std::vector<float> afterh = hg.State();
    RunEfromH(WholeGrid(hg.g));
    const std::vector<float> aftere = hg.State();
    const size_t fields = 3 * (kDims == 3 ? 27 : 9), centre = 3 * hg.Index(1, 1, z);
    EXPECT_EQ(std::memcmp(&before[fields + centre], &afterh[fields + centre], 12) != 0, r.hchanges);
    EXPECT_EQ(std::memcmp(&afterh[centre], &aftere[centre], 12) != 0, r.echanges);
  }
}

// A slot whose normal has no component along an axis adds nothing through
// that axis's terms: a surface with normal y in a field that varies only along
// x leaves the node's update as it was.
TEST(SourceUpdate, ZeroNormalComponentInjectsNothingThroughItsAxis) {
  solvertestgrid hg(5, 5, 5);
  const int32_t m = hg.AddMaterial(1.0);
  hg.PaintConstantAll(m);
  hg.RandomFields(9);
  const float k[3] = {1, 0, 0}, ef[3] = {0, 0, 1}, n[3] = {0, 1, 0};
  const int32_t slot = hg.AddSource(0x10000 + m, k, ef, n, 0.0f, 1e9f, 0.0f);
  const int32_t z = kDims == 3 ? 2 : 0;
  const simgrid& g = hg.g;
  // A wave along x with its normal along y: the x terms (d/dx entries) are
  // zero because Fx is 0, the y terms because the fields have no y part here.
  const sourceterms te = SourceTermsE(g, g.sources[slot], kInvLightSpeed, 2, 2, z, 0.0f);
  const sourceterms th = SourceTermsH(g, g.sources[slot], kInvLightSpeed, 2, 2, z, 0.0f);
  EXPECT_EQ(te.t[0], 0.0f);  // dHy/dx
  EXPECT_EQ(te.t[1], 0.0f);  // dHz/dx
  EXPECT_EQ(th.t[0], 0.0f);  // dEy/dx
  EXPECT_EQ(th.t[1], 0.0f);  // dEz/dx
  EXPECT_NE(th.t[3], 0.0f);  // dEz/dy: the y terms do inject
}

// A Gaussian pulse launched along +axis or -axis from a one-node surface whose
// normal points either way: the wave leaves in the direction of propagation
// with the pulse's height, and what goes the other way stays below 0.1 %.
TEST(SourceInjection, CleanForEveryOrientationOfTheSurface) {
  const int length = 360, at = 170;
  for (int axis = 0; axis < kDims; ++axis)
    for (int normalsign : {1, -1})
      for (int ksign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << "axis " << axis << ", normal " << normalsign << ", k " << ksign);
        int n[3] = {1, 1, 1};
        n[axis] = length;
        const char* names[3] = {"x", "y", "z"};
        std::string limits = std::string("PML 1 1 16\nPML_direction ") + names[axis] + "\n";
        for (int a = 0; a < 3; ++a)
          if (a != axis) limits += std::string("periodic_direction ") + names[a] + "\n";
        // k along the axis, E along the next axis; the surface spans the two
        // other axes in the order that gives the wanted normal.
        double kv[3] = {0, 0, 0}, ev[3] = {0, 0, 0}, u[3] = {0, 0, 0}, w[3] = {0, 0, 0}, o[3] = {0, 0, 0};
        kv[axis] = ksign;
        ev[(axis + 1) % 3] = 1;
        u[(axis + 1) % 3] = 1;
        w[(axis + 2) % 3] = 1;
        if (normalsign < 0) std::swap(u, w);
        o[axis] = at;
        auto vec = [](const double* v) {
          return std::to_string(v[0]) + ";" + std::to_string(v[1]) + ";" + std::to_string(v[2]);
        };
        const std::string sources =
            "make wave " + vec(kv) + " " + vec(ev) + " 0 2.5e10 " + StartTime(7e-10, ksign, at, 1.0) + "\nput wave " + vec(o) + " " + vec(u) + " " + vec(w) + "\n";
        physics::run sc;
        ASSERT_TRUE(sc.Start(CaseDescription(n[0], n[1], kDims == 3 ? n[2] : 1, "material vacuum 1 0 1 0\n",
                                             "parallelogram vacuum\n", limits, sources)))
            << sc.Log();
        int front[3] = {0, 0, 0}, back[3] = {0, 0, 0};
        front[axis] = at + ksign * 60;
        back[axis] = at - ksign * 60;
        const int comp = (axis + 1) % 3;
        float ahead = 0, behind = 0;
        for (int s = 0; s < 800; ++s) {
          sc.Step();
          ahead = std::max(ahead, std::fabs(sc.E(front[0], front[1], front[2])[comp]));
          behind = std::max(behind, std::fabs(sc.E(back[0], back[1], back[2])[comp]));
        }
        EXPECT_NEAR(ahead, 1.0f, 0.01f);
        EXPECT_LT(behind, 1e-3f * ahead);
      }
}

// In a uniform non-vacuum medium the source launches that medium's wave: it
// travels at c / sqrt(eps mu), keeps the pulse's height and leaves nothing
// behind.
TEST(SourceInjection, MatchesTheMediumItIsPlacedIn) {
  struct row {
    double er, mr;
  };
  const row table[] = {{1, 1}, {4, 1}, {2, 3}, {1, 2.5}};
  for (const row& r : table) {
    SCOPED_TRACE(testing::Message() << "eps " << r.er << ", mu " << r.mr);
    const std::string materials = "material medium " + std::to_string(r.er) + " 0 " + std::to_string(r.mr) + " 0\n";
    const std::string limits = "PML " + std::to_string(r.er) + " " + std::to_string(r.mr) +
                               " 16\nPML_direction y\nperiodic_direction x\nperiodic_direction z\n";
    const std::string sources = "make wave 0;1;0 0;0;1 0 1e10 " + StartTime(6e-10, 1, 40, std::sqrt(r.er * r.mr)) +
                                "\nput wave 0;40;0 1;0;0 0;0;1\n";
    physics::run sc;
    ASSERT_TRUE(sc.Start(CaseDescription(1, 560, 1, materials, "parallelogram medium\n", limits, sources, 6000)))
        << sc.Log();
    std::vector<float> near, far;
    float behind = 0;
    for (int s = 0; s < 2200; ++s) {
      sc.Step();
      near.push_back(sc.E(0, 140, 0)[2]);
      far.push_back(sc.E(0, 290, 0)[2]);
      behind = std::max(behind, std::fabs(sc.E(0, 28, 0)[2]));
    }
    const double speed = 0.150 / ((PeakTime(far) - PeakTime(near)) * sc.grid().tpitch);
    EXPECT_NEAR(speed * std::sqrt(r.er * r.mr) / 299792458.0, 1.0, 0.005);
    EXPECT_NEAR(MaxAbs(far), 1.0f, 0.01f);
    EXPECT_LT(behind, 1e-3f * MaxAbs(far));
  }
}

}  // namespace
