// The CPU solver against analytic results, on small grids compiled from
// description files: light speed, energy, Fresnel reflection, losses, the
// absorbing layers and dispersive materials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "physicalconstants.h"
#include "solvercase.h"

namespace {

constexpr int32_t kDims = ORVANE_DIMS;
constexpr double kLight = 299792458.0;

// A line of nodes along y (one node across in x and z, which wrap onto
// themselves): a plane wave along y, absorbed at both ends. The single-node
// axes are periodic, else their faces would freeze the absorbing layers.
std::string LineCase(int ny, const std::string& materials, const std::string& geometry, const std::string& sources,
                     int steps = 4000) {
  return CaseDescription(1, ny, 1, materials, geometry,
                         "PML 1 1 16\nPML_direction y\nperiodic_direction x\nperiodic_direction z\n", sources, steps);
}

// A Gaussian pulse of Ez travelling +y from the node at y (no carrier).
std::string PulseAlongY(int y, double width = 2.5e10) {
  return "make wave 0;1;0 0;0;1 0 " + std::to_string(width) + "\nput wave 0;" + std::to_string(y) +
         ";0 1;0;0 0;0;1\n";
}

TEST(SolverPhysics, VacuumPulseTravelsAtLightSpeed) {
  solvercase sc;
  ASSERT_TRUE(sc.Build(LineCase(400, "material vacuum 1 0 1 0\n", "parallelogram vacuum\n", PulseAlongY(60))))
      << sc.log;
  std::vector<float> near, far;
  for (int s = 0; s < 900; ++s) {
    sc.Step();
    near.push_back(sc.E(0, 150, 0)[2]);
    far.push_back(sc.E(0, 300, 0)[2]);
  }
  const double steps = PeakTime(far) - PeakTime(near);
  const double speed = 0.150 / (steps * sc.g().tpitch);
  EXPECT_NEAR(speed / kLight, 1.0, 0.005);
  EXPECT_NEAR(MaxAbs(far), 1.0, 0.01);  // the pulse keeps its height
}

// Yee's scheme keeps eps/2 |E(n)|^2 + mu/2 H(n-1/2).H(n+1/2) exactly in a
// lossless periodic box; once the source has ended it must stay constant.
TEST(SolverPhysics, LosslessPeriodicBoxKeepsItsEnergy) {
  const int nx = 10, ny = 40, nz = kDims == 3 ? 6 : 1;
  solvercase sc;
  const std::string materials = "material vacuum 1 0 1 0\nmaterial glass 2.25 0 1.5 0\n";
  const std::string geometry = "parallelogram vacuum\nparallelogram glass 2;12;1 5;0;0 0;12;0 0;0;3\n";
  const std::string sources = "make wave 0;1;0 0;0;1 1e11 3e10\nput wave 0;5;0 9;0;0 0;0;5\n";
  ASSERT_TRUE(sc.Build(CaseDescription(nx, ny, nz, materials, geometry, "", sources))) << sc.log;
  simgrid& g = sc.g();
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
    g.step += 1;
    for (int32_t z = 0; z < g.nnodesz; ++z) std::memcpy(&hold[3 * z * nodes], g.hfield[z], 3 * nodes * sizeof(float));
    RunHfromE(WholeGrid(g, &sc.plan));
    if (s >= 600) {  // the pulse table ends near step 520
      const double w = energy(hold);
      if (first == 0) first = w;
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
    RunEfromH(WholeGrid(g, &sc.plan));
    g.time += g.tpitch;
  }
  ASSERT_GT(first, 0.0);
  EXPECT_LT((hi - lo) / first, 1e-5);
}

TEST(SolverPhysics, NormalIncidenceReflectionMatchesFresnel) {
  solvercase sc;
  const std::string materials = "material vacuum 1 0 1 0\nmaterial glass 4 0 1 0\n";
  const std::string geometry = "parallelogram vacuum\nparallelogram glass 0;400;0 0;0;0 0;299;0 0;0;0\n";
  ASSERT_TRUE(sc.Build(LineCase(700, materials, geometry, PulseAlongY(100)))) << sc.log;
  std::vector<float> probe;
  for (int s = 0; s < 1500; ++s) {
    sc.Step();
    probe.push_back(sc.E(0, 250, 0)[2]);
  }
  const size_t incident = static_cast<size_t>(PeakTime(probe) + 0.5);
  // The reflection comes back 300 cells later.
  const std::vector<float> later(probe.begin() + incident + 300, probe.end());
  const size_t reflected = static_cast<size_t>(PeakTime(later) + 0.5);
  const double r = later[reflected] / probe[incident];
  const double fresnel = (1.0 - 2.0) / (1.0 + 2.0);
  EXPECT_NEAR(r / fresnel, 1.0, 0.02) << r;
}

// Uniform fields have no curl: E decays as exp(-sigma t / eps) and H as
// exp(-nu t / mu).
TEST(SolverPhysics, LossyMediumDecaysAtTheAnalyticRate) {
  solvercase sc;
  const double er = 2, sigma = 0.05, mr = 1.5, nu = 5000;
  const std::string materials = "material lossy 2 0.05 1.5 5000\n";
  ASSERT_TRUE(sc.Build(CaseDescription(3, 8, kDims == 3 ? 2 : 1, materials, "parallelogram lossy\n", "", "")))
      << sc.log;
  simgrid& g = sc.g();
  const float e0[3] = {1.0f, 2.0f, -1.0f}, h0[3] = {0.1f, -0.2f, 0.3f};
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
      std::memcpy(g.efield[z] + 3 * i, e0, sizeof e0);
      std::memcpy(g.hfield[z] + 3 * i, h0, sizeof h0);
    }
  const int steps = 400;
  for (int s = 0; s < steps; ++s) sc.Step();
  const double t = steps * double(g.tpitch);
  const double edecay = std::exp(-sigma * t / (er * EPSILON0));
  const double hdecay = std::exp(-nu * t / (mr * MU0));
  ASSERT_LT(edecay, 0.5);
  ASSERT_LT(hdecay, 0.5);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(sc.E(1, 5, 0)[c] / e0[c], edecay, 1e-3 * edecay);
    EXPECT_NEAR(sc.H(2, 0, 0)[c] / h0[c], hdecay, 1e-3 * hdecay);
  }
}

// A wave from a short source hits the layers at many angles; the field near
// them must match a run whose layers are far away to better than -40 dB.
TEST(SolverPhysics, PmlReflectsLessThanFortyDecibels) {
  auto run = [](int margin, int steps, std::vector<float>& probe) {
    const int n = 80 + 2 * margin;
    const std::string o = std::to_string(40 + margin);
    // The incident wave is timed from the grid's origin: move its peak by
    // the margin's travel time so both runs launch the same pulse.
    char start[64];
    std::snprintf(start, sizeof start, "%.9g", 6e-10 - margin * 1e-3 * 3.3356409e-9);
    const std::string sources = "make wave 1;0;0 0;0;1 0 2.5e10 " + std::string(start) + "\nput wave " + o + ";" +
                                std::to_string(36 + margin) + ";0 0;8;0 0;0;1\n";
    solvercase sc;
    ASSERT_TRUE(sc.Build(CaseDescription(n, n, 1, "material vacuum 1 0 1 0\n", "parallelogram vacuum\n",
                                         "PML 1 1 16\nPML_direction x\nPML_direction y\nperiodic_direction z\n", sources)))
        << sc.log;
    for (int s = 0; s < steps; ++s) {
      sc.Step();
      // Near the right layer, and near the upper one off the beam's axis.
      probe.push_back(sc.E(60 + margin, 40 + margin, 0)[2]);
      probe.push_back(sc.E(50 + margin, 60 + margin, 0)[2]);
    }
  };
  std::vector<float> small, large;
  run(0, 520, small);
  run(70, 520, large);
  ASSERT_EQ(small.size(), large.size());
  double worst = 0;
  for (size_t i = 0; i < small.size(); ++i) worst = std::max(worst, std::fabs(double(small[i]) - large[i]));
  const double peak = MaxAbs(large);
  ASSERT_GT(peak, 0.05);
  EXPECT_LT(worst / peak, 0.01) << 20 * std::log10(worst / peak) << " dB";
}

// An arbitrary material without poles updates exactly like the constant
// material of the same four constants.
TEST(SolverPhysics, PoleFreeArbitraryMaterialMatchesConstantMaterial) {
  const int nx = 4, ny = 120, nz = kDims == 3 ? 3 : 1;
  auto run = [&](const std::string& block, std::vector<float>& fields) {
    solvercase sc;
    const std::string materials = "material vacuum 1 0 1 0\n" + block;
    const std::string geometry = "parallelogram vacuum\nparallelogram block 0;60;0 3;0;0 0;40;0 0;0;2\n";
    ASSERT_TRUE(sc.Build(CaseDescription(nx, ny, nz, materials, geometry, "PML 1 1 16\nPML_direction y\nperiodic_direction x\nperiodic_direction z\n",
                                         "make wave 0;1;0 0;0;1 6e10 2e10\nput wave 0;30;0 3;0;0 0;0;2\n")))
        << sc.log;
    for (int s = 0; s < 500; ++s) sc.Step();
    for (int32_t z = 0; z < nz; ++z) {
      fields.insert(fields.end(), sc.g().efield[z], sc.g().efield[z] + 3 * nx * ny);
      fields.insert(fields.end(), sc.g().hfield[z], sc.g().hfield[z] + 3 * nx * ny);
    }
  };
  std::vector<float> constant, arbitrary;
  run("material block 2.5 0.01 1.2 50\n", constant);
  run("arbitrary_material block 0 0 2.5 1.2 0.01 50\n", arbitrary);
  ASSERT_EQ(constant.size(), arbitrary.size());
  EXPECT_GT(MaxAbs(constant), 0.1f);
  EXPECT_EQ(std::memcmp(constant.data(), arbitrary.data(), constant.size() * sizeof(float)), 0);
}

// A material with one complex-conjugate pole pair: the propagation constant
// measured between two probes at the carrier frequency matches
// k = w sqrt(eps(w)) / c with eps(w) = eps_inf + c/(jw - a) + c*/(jw - a*).
TEST(SolverPhysics, OnePoleMaterialReproducesItsPermittivity) {
  const double apr = -5e9, api = 8e10, cpr = 0, cpi = -4e10, epsinf = 2;
  const double w0 = 4.5e10;  // carrier of the "make" line below
  const std::string materials = "material vacuum 1 0 1 0\narbitrary_material lorentz 1 0 2 1\npole -5e9 8e10 0 -4e10\n";
  const std::string geometry = "parallelogram vacuum\nparallelogram lorentz 0;300;0 0;0;0 0;899;0 0;0;0\n";
  const std::string sources = "make wave 0;1;0 0;0;1 4.5e10 9e9\nput wave 0;100;0 1;0;0 0;0;1\n";
  solvercase sc;
  ASSERT_TRUE(sc.Build(LineCase(1200, materials, geometry, sources))) << sc.log;
  const int y1 = 400, y2 = 480, steps = 2800;
  std::complex<double> f1 = 0, f2 = 0;
  const double dt = sc.g().tpitch;
  for (int s = 0; s < steps; ++s) {
    sc.Step();
    const std::complex<double> phasor = std::polar(1.0, -w0 * (s + 1) * dt);
    f1 += double(sc.E(0, y1, 0)[2]) * phasor;
    f2 += double(sc.E(0, y2, 0)[2]) * phasor;
  }
  // The pulse has passed both probes.
  EXPECT_LT(std::fabs(sc.E(0, y2, 0)[2]), 1e-3f);
  const std::complex<double> j(0, 1), a(apr, api), c(cpr, cpi);
  const std::complex<double> eps = epsinf + c / (j * w0 - a) + std::conj(c) / (j * w0 - std::conj(a));
  std::complex<double> n = std::sqrt(eps);
  if (n.imag() > 0) n = -n;
  const std::complex<double> k = w0 * n / kLight;
  const double d = (y2 - y1) * 1e-3;
  const std::complex<double> ratio = f2 / f1;  // exp(-j k d)
  double phase = std::arg(ratio);
  const double expected = -k.real() * d;
  phase += 2 * M_PI * std::round((expected - phase) / (2 * M_PI));
  EXPECT_NEAR(-phase / d / k.real(), 1.0, 0.02) << "measured n " << -phase / d / (w0 / kLight) << ", expected "
                                                 << n.real();
  EXPECT_NEAR(std::abs(ratio), std::exp(k.imag() * d), 0.03) << "measured n " << -phase / d / (w0 / kLight) << " " << std::log(std::abs(ratio)) / d / (w0 / kLight) << " expected " << n;
  // The material is far from vacuum at this frequency.
  EXPECT_GT(n.real(), 1.6);
}

}  // namespace
