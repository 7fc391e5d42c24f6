// What must hold exactly: the energy of a lossless periodic box, the
// equivalence of a pole-free arbitrary material with the constant material of
// the same constants, and fields that do not depend on the number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kthreadpool.h"
#include "physics_harness.h"

namespace {

using namespace physics;

// "parallelogram name corner e1 e2 e3" over nodes [from, to) on each axis
// (the 2D builds keep their single plane).
std::string Box(const char* material, const std::array<int32_t, 3>& from, const std::array<int32_t, 3>& to) {
  std::ostringstream s;
  s << "parallelogram " << material << ' ' << from[0] << ';' << from[1] << ';' << (kDims == 2 ? 0 : from[2]);
  for (int32_t a = 0; a < 3; ++a) s << ' ' << AxisVector(a, kDims == 2 && a == 2 ? 0 : to[a] - from[a] - 1);
  s << '\n';
  return s.str();
}

// Both field planes of a run, end to end.
std::vector<float> Fields(run& r) {
  simgrid& g = r.grid();
  const size_t plane = static_cast<size_t>(PlaneNodeCount(g)) * 3;
  std::vector<float> out;
  for (int32_t z = 0; z < g.nnodesz; ++z) out.insert(out.end(), g.efield[z], g.efield[z] + plane);
  for (int32_t z = 0; z < g.nnodesz; ++z) out.insert(out.end(), g.hfield[z], g.hfield[z] + plane);
  return out;
}

double Largest(const std::vector<float>& v) {
  double m = 0;
  for (float f : v) m = std::fmax(m, std::fabs(f));
  return m;
}

// The leapfrog scheme keeps eps |E^n|^2 + mu H^(n-1/2) . H^(n+1/2) summed over
// the grid exactly (the backward curl of E's update is the transpose of the
// forward curl of H's on a periodic grid). In a periodic box with a
// dielectric and magnetic block across part of its section, which scatters
// the wave in every direction, that sum stays within 1e-5 of its value over
// 400 steps after the source has ended.
TEST(PhysicsEnergy, LosslessPeriodicBoxKeepsItsEnergy) {
  const std::array<int32_t, 3> n = {5, 90, kDims == 3 ? 3 : 1};
  const int32_t at = 10, steps = 400;
  const pulse p = Pulse(20);
  run r;
  ASSERT_TRUE(r.Start(Description(n, steps, "material vacuum 1 0 1 0\nmaterial block 3 0 1.5 0\n",
                                  "parallelogram vacuum\n" + Box("block", {1, 40, 0}, {3, 60, 2}), "",
                                  PlaneSource(p, 1, at, 1, 1, 2, n))))
      << r.Log();
  simgrid& g = r.grid();
  ASSERT_EQ(g.nsources, 1);
  const simsource& s = g.sources[0];
  const double quiet = s.firstsample + s.samplestep * s.nsamples + (at + 2) * kPitch / kC + g.tpitch;
  while (g.time < quiet) r.Step();

  // The weight of each node: eps = dt / ecurl and mu = dt / hcurl of its
  // material (every node here, source nodes included, points at one).
  const size_t plane = static_cast<size_t>(PlaneNodeCount(g));
  std::vector<double> eps, mu;
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (size_t i = 0; i < plane; ++i) {
      const simmaterial& m = *static_cast<const simmaterial*>(g.nodes[z][i].data);
      eps.push_back(g.tpitch / m.ecurl);
      mu.push_back(g.tpitch / m.hcurl);
    }
  std::vector<float> previous(g.nnodesz * plane * 3);
  for (int32_t z = 0; z < g.nnodesz; ++z) std::memcpy(&previous[z * plane * 3], g.hfield[z], plane * 3 * sizeof(float));
  double first = 0, lowest = 1e300, highest = 0, naivelow = 1e300, naivehigh = 0;
  for (int32_t k = 0; k < steps; ++k) {
    r.HalfStepH();
    double energy = 0, naive = 0;
    for (int32_t z = 0; z < g.nnodesz; ++z)
      for (size_t i = 0; i < plane; ++i) {
        const size_t node = z * plane + i;
        const float* e = g.efield[z] + 3 * i;
        const float* h = g.hfield[z] + 3 * i;
        const float* h0 = &previous[3 * node];
        for (int c = 0; c < 3; ++c) {
          energy += eps[node] * e[c] * e[c] + mu[node] * h0[c] * h[c];
          naive += eps[node] * e[c] * e[c] + mu[node] * h[c] * h[c];
        }
      }
    if (k == 0) first = energy;
    lowest = std::fmin(lowest, energy);
    highest = std::fmax(highest, energy);
    naivelow = std::fmin(naivelow, naive);
    naivehigh = std::fmax(naivehigh, naive);
    for (int32_t z = 0; z < g.nnodesz; ++z)
      std::memcpy(&previous[z * plane * 3], g.hfield[z], plane * 3 * sizeof(float));
    r.HalfStepE();
  }
  Report("energy over %d steps after the source: spread %.2e of its value (the plain sum of eps E^2 + mu H^2 "
         "at one time level: %.2e)",
         steps, (highest - lowest) / first, (naivehigh - naivelow) / first);
  EXPECT_GT(first, 0.0);
  EXPECT_LT((highest - lowest) / first, 1e-5);
  // The wave reached the block and went on scattering.
  EXPECT_GT(std::fabs(r.E(1, 50, 0)[2]) + std::fabs(r.E(4, 20, 0)[0]) + std::fabs(r.E(2, 70, 0)[2]), 0.0);
}

// An arbitrary material without poles is the constant material of the same
// eps_r, sigma, mu_r and nu: the same fields to the bit, with the absorbing
// layers around it, lit by a source beside it or placed inside it.
TEST(PhysicsArbitrary, PoleFreeMaterialIsTheConstantMaterial) {
  const std::array<int32_t, 3> n = {6, 80, kDims == 3 ? 4 : 1};
  const int32_t at = 20, steps = 150;
  const pulse p = Pulse(20);
  const std::string limits =
      std::string("PML 1 1 8\nPML_direction y\nperiodic_direction x\n") + (kDims == 3 ? "periodic_direction z\n" : "");
  struct placement {
    const char* name;
    int32_t from, to;  // the block along y
  };
  const placement placements[] = {{"beside the source", 26, 50}, {"around the source", 14, 40}};
  for (const placement& where : placements) {
    SCOPED_TRACE(where.name);
    std::vector<float> fields[2];
    for (int arbitrary = 0; arbitrary < 2; ++arbitrary) {
      const std::string block = arbitrary ? "arbitrary_material block 0 0 2.5 1.7 0.3 20\n"
                                          : "material block 2.5 0.3 1.7 20\n";
      run r;
      ASSERT_TRUE(r.Start(Description(n, steps, "material vacuum 1 0 1 0\n" + block,
                                      "parallelogram vacuum\n" + Box("block", {1, where.from, 0}, {5, where.to, 3}),
                                      limits, PlaneSource(p, 1, at, 1, 1, 2, n))))
          << r.Log();
      EXPECT_EQ(r.grid().narbitrary, arbitrary);
      for (int32_t s = 0; s < steps; ++s) r.Step();
      fields[arbitrary] = Fields(r);
    }
    ASSERT_EQ(fields[0].size(), fields[1].size());
    EXPECT_GT(Largest(fields[0]), 0.1);
    size_t differing = 0;
    for (size_t i = 0; i < fields[0].size(); ++i)
      if (std::memcmp(&fields[0][i], &fields[1][i], sizeof(float)) != 0) ++differing;
    Report("pole-free arbitrary material %s: %zu of %zu field values differ from the constant material's",
           where.name, differing, fields[0].size());
    EXPECT_EQ(differing, 0u);
  }
}

// A compiled grid with every kind of node: absorbing layers on four faces,
// constant lossy and magnetic materials, pole-free and dispersive arbitrary
// materials (electric, magnetic and both kinds of poles), and an oblique
// source surface over vacuum, a constant material and a dispersive one. After
// 40 steps the fields are the same to the bit on the calling thread with or
// without the row plan and on pools of 1 to 8 workers.
TEST(PhysicsWorkers, FieldsDoNotDependOnTheWorkers) {
  const std::array<int32_t, 3> n = {20, 24, kDims == 3 ? 10 : 1};
  const int32_t steps = 40;
  const pulse p = Pulse(12);
  const std::string materials =
      "material vacuum 1 0 1 0\n"
      "material glass 2.25 0.05 1 0\n"
      "material ferrite 1.5 0 3 50\n"
      "arbitrary_material plain 0 0 2 1.2 0.01 10\n"
      "arbitrary_material lorentz 2 0 2 1 0\n"
      "pole -1e9 6e10 4e9 1e9\n"
      "pole -3e8 0 2e9 0\n"
      "arbitrary_material magnetic 0 1 1.5 1.3 0\n"
      "pole -2e9 3e10 1e9 5e8\n"
      "arbitrary_material both 1 1 2.5 1.1\n"
      "pole -1e9 1e10 1e9 0\n"
      "pole -1e9 2e10 3e8 1e8\n";
  const std::string geometry = "parallelogram vacuum\n" + Box("glass", {8, 2, 0}, {12, 20, 6}) +
                               Box("ferrite", {12, 4, 2}, {16, 10, 8}) + Box("plain", {12, 12, 0}, {16, 22, 10}) +
                               (kDims == 3 ? "sphere lorentz 6;8;5 3\n" : "sphere lorentz 6;8;0 3\n") + Box("magnetic", {4, 14, 0}, {8, 18, 10}) +
                               "cylinder both 6;19;0 6;19;9 2\n";
  const std::string limits = std::string("PML 1 1 4\nPML_direction x\nPML_direction y\n") +
                             (kDims == 3 ? "periodic_direction z\n" : "");
  std::ostringstream sources;
  sources.precision(9);
  sources << "make oblique 1;0.4;0.2 0;0;1 " << p.omega << ' ' << p.width << ' ' << 2 / p.width << " 0\n"
          << "put oblique 6;5;0 0;16;0 0;0;" << n[2] - 1 << "\n"
          << "put oblique 10;3;0 0;10;0 0;0;" << n[2] - 1 << "\n";
  const std::string description = Description(n, steps, materials, geometry, limits, sources.str());
  struct variant {
    int32_t workers;  // 0: the calling thread
    bool plan;
  };
  const variant variants[] = {{0, false}, {0, true}, {1, true}, {2, true}, {3, false}, {3, true}, {5, true}, {8, true}};
  std::vector<float> reference;
  for (const variant& v : variants) {
    SCOPED_TRACE(testing::Message() << v.workers << " workers, plan " << v.plan);
    run r;
    ASSERT_TRUE(r.Start(description)) << r.Log();
    ASSERT_GT(r.grid().nsources, 2);
    kthreadpool pool;
    if (v.workers > 0) {
      ASSERT_TRUE(pool.Configure(v.workers, v.workers));
    }
    for (int32_t s = 0; s < steps; ++s) r.Step(v.workers > 0 ? &pool : nullptr, v.plan);
    const std::vector<float> fields = Fields(r);
    if (reference.empty()) {
      reference = fields;
      EXPECT_GT(Largest(fields), 0.01);
    } else {
      ASSERT_EQ(fields.size(), reference.size());
      EXPECT_EQ(std::memcmp(fields.data(), reference.data(), fields.size() * sizeof(float)), 0);
    }
  }
}

// Yee's scheme keeps eps/2 |E(n)|^2 + mu/2 H(n-1/2).H(n+1/2) exactly in a
// lossless periodic box; once the source has ended it must stay constant.
TEST(PhysicsEnergy, GlassBlockInAPeriodicBoxKeepsItsEnergy) {
  const int nx = 10, ny = 40, nz = kDims == 3 ? 6 : 1;
  run sc;
  const std::string materials = "material vacuum 1 0 1 0\nmaterial glass 2.25 0 1.5 0\n";
  const std::string geometry = "parallelogram vacuum\nparallelogram glass 2;12;1 5;0;0 0;12;0 0;0;3\n";
  const std::string sources = "make wave 0;1;0 0;0;1 1e11 3e10\nput wave 0;5;0 9;0;0 0;0;5\n";
  ASSERT_TRUE(sc.Start(CaseDescription(nx, ny, nz, materials, geometry, "", sources))) << sc.Log();
  simgrid& g = sc.grid();
  const int64_t nodes = PlaneNodeCount(g);
  auto energy = [&](const std::vector<float>& hold) {
    double w = 0;
    for (int32_t z = 0; z < g.nnodesz; ++z)
      for (int64_t i = 0; i < nodes; ++i) {
        const simmaterial& m = *static_cast<const simmaterial*>(g.nodes[z][i].data);
        const float* e = g.efield[z] + 3 * i;
        const float* h = g.hfield[z] + 3 * i;
        const float* ho = hold.data() + 3 * (z * nodes + i);
        for (int c = 0; c < 3; ++c)
          w += 0.5 * e[c] * e[c] / m.invepsilon + 0.5 * double(ho[c]) * h[c] / m.invmu;
      }
    return w;
  };
  std::vector<float> hold(3 * nodes * g.nnodesz);
  double first = 0, lo = 1e300, hi = 0;
  for (int s = 0; s < 1000; ++s) {
    for (int32_t z = 0; z < g.nnodesz; ++z) std::memcpy(&hold[3 * z * nodes], g.hfield[z], 3 * nodes * sizeof(float));
    sc.HalfStepH();
    if (s >= 600) {  // the pulse table ends near step 520
      const double w = energy(hold);
      if (first == 0) first = w;
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
    sc.HalfStepE();
  }
  ASSERT_GT(first, 0.0);
  EXPECT_LT((hi - lo) / first, 1e-5);
}

// An arbitrary material without poles updates exactly like the constant
// material of the same four constants.
TEST(PhysicsArbitrary, PoleFreeBlockInALineMatchesTheConstantMaterial) {
  const int nx = 4, ny = 120, nz = kDims == 3 ? 3 : 1;
  auto simulate = [&](const std::string& block, std::vector<float>& fields) {
    run sc;
    const std::string materials = "material vacuum 1 0 1 0\n" + block;
    const std::string geometry = "parallelogram vacuum\nparallelogram block 0;60;0 3;0;0 0;40;0 0;0;2\n";
    ASSERT_TRUE(sc.Start(CaseDescription(nx, ny, nz, materials, geometry, "PML 1 1 16\nPML_direction y\nperiodic_direction x\nperiodic_direction z\n",
                                         "make wave 0;1;0 0;0;1 6e10 2e10\nput wave 0;30;0 3;0;0 0;0;2\n")))
        << sc.Log();
    for (int s = 0; s < 500; ++s) sc.Step();
    for (int32_t z = 0; z < nz; ++z) {
      fields.insert(fields.end(), sc.grid().efield[z], sc.grid().efield[z] + 3 * nx * ny);
      fields.insert(fields.end(), sc.grid().hfield[z], sc.grid().hfield[z] + 3 * nx * ny);
    }
  };
  std::vector<float> constant, arbitrary;
  simulate("material block 2.5 0.01 1.2 50\n", constant);
  simulate("arbitrary_material block 0 0 2.5 1.2 0.01 50\n", arbitrary);
  ASSERT_EQ(constant.size(), arbitrary.size());
  EXPECT_GT(MaxAbs(constant), 0.1f);
  EXPECT_EQ(std::memcmp(constant.data(), arbitrary.data(), constant.size() * sizeof(float)), 0);
}

}  // namespace
