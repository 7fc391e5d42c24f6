// Plane waves meeting media: reflection at an interface, loss, a one-pole
// dispersive material and the absorbing layers, against analytic results.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "physics_harness.h"

namespace {

using namespace physics;

std::string Material(const char* name, double epsr, double sigma, double mur, double nu) {
  std::ostringstream s;
  s << "material " << name << ' ' << epsr << ' ' << sigma << ' ' << mur << ' ' << nu << '\n';
  return s.str();
}

// Normal incidence on the interface between two constant media: the reflected
// E is (Z2 - Z1) / (Z2 + Z1) of the incident one, Z = eta0 sqrt(mu_r / eps_r)
// (for non-magnetic media (n1 - n2) / (n1 + n2)), within 2 % at the carrier and
// at the pulse's peak, with its sign. The reflected wave is the difference
// from a reference run in which medium 1 fills the whole grid.
TEST(PhysicsInterface, NormalReflectionMatchesFresnel) {
  struct pair {
    double epsr1, mur1, epsr2, mur2;
  };
  const pair cases[] = {{1, 1, 2.25, 1}, {1, 1, 4, 1}, {1, 1, 9, 1}, {2.25, 1, 1, 1}, {1, 1, 1, 4}, {2, 1.5, 1, 3}};
  const int32_t length = 1200, at = 20, listen = 60, interface = 160, back = length - 300;
  const int32_t axis = 1, eaxis = 2;
  const auto n = ThinGrid(axis, length);
  for (const pair& c : cases) {
    SCOPED_TRACE(testing::Message() << "eps_r " << c.epsr1 << ", mu_r " << c.mur1 << " to eps_r " << c.epsr2
                                    << ", mu_r " << c.mur2);
    const double index1 = std::sqrt(c.epsr1 * c.mur1);
    const double z1 = std::sqrt(c.mur1 / c.epsr1), z2 = std::sqrt(c.mur2 / c.epsr2);
    const double expected = (z2 - z1) / (z2 + z1);
    // 30 nodes per wavelength in the denser medium.
    const pulse p = Pulse(30 * std::fmax(index1, std::sqrt(c.epsr2 * c.mur2)));
    // Until the reflection has passed the probe: the way there and back, and
    // seven envelope widths of tail.
    const double travel = ((listen - at) + 2 * (interface - listen)) * kPitch * index1 / kC;
    const int32_t steps = StepsUntil(EmissionTime(p, at, 1, index1), travel + 7 / p.width, CourantStep());
    const std::string materials = Material("one", c.epsr1, 0, c.mur1, 0) + Material("two", c.epsr2, 0, c.mur2, 0);
    const std::string source = PlaneSource(p, axis, at, 1, 1, eaxis, n, index1);
    const std::vector<probe> probes = {AxisProbe(axis, listen, eaxis)};
    const recording reference =
        RunProbes(Description(n, steps, materials, "parallelogram one\n", "", source), steps, probes);
    // Medium 2 ends 300 nodes before the end of the grid so that nothing that
    // wraps round the periodic faces reaches the probe within the run.
    const recording test = RunProbes(
        Description(n, steps, materials, "parallelogram one\n" + Slab("two", axis, interface, back, n), "", source),
        steps, probes);
    const series& incident = reference.s[0];
    const series reflected = Difference(test.s[0], incident);
    const double atcarrier = std::abs(Dft(reflected, p.omega, test.dt) / Dft(incident, p.omega, test.dt));
    const double atpeak = Extreme(reflected) / Extreme(incident);
    Report("reflection eps_r %.2f mu_r %.2f -> eps_r %.2f mu_r %.2f: expected %+.5f, at the carrier %.5f, "
           "at the peak %+.5f",
           c.epsr1, c.mur1, c.epsr2, c.mur2, expected, atcarrier, atpeak);
    EXPECT_NEAR(atcarrier / std::fabs(expected), 1.0, 0.02);
    EXPECT_NEAR(atpeak / expected, 1.0, 0.02);
  }
}

// A thin grid along y: vacuum around a slab of `material` from node 100 to 200
// nodes before the end, a source in the vacuum at node 20 and two probes of Ez
// inside the slab `distance` nodes apart. Answers the wavenumber measured at
// the carrier (1/m), the incident wave's carrier being `p`.
complex SlabWavenumber(const std::string& materials, const pulse& p, int32_t steps, int32_t first,
                       int32_t distance, double guessindex) {
  const int32_t length = 900, axis = 1, eaxis = 2;
  const auto n = ThinGrid(axis, length);
  const recording r = RunProbes(
      Description(n, steps, materials, "parallelogram vacuum\n" + Slab("slab", axis, 100, length - 200, n), "",
                  PlaneSource(p, axis, 20, 1, 1, eaxis, n)),
      steps, {AxisProbe(axis, first, eaxis), AxisProbe(axis, first + distance, eaxis)});
  return Wavenumber(r.s[0], r.s[1], p.omega, r.dt, distance * kPitch, guessindex * p.omega / kC);
}

// A wave in a conducting medium decays with distance at the analytic rate:
// k = (w / c) sqrt(eps_r - i sigma / (w eps0)), real and imaginary parts
// within 1 % and 2 %.
TEST(PhysicsLoss, WaveDecaysAtTheAnalyticRate) {
  struct lossy {
    double epsr, losstangent;  // sigma / (w eps0 eps_r) at the carrier
  };
  const lossy cases[] = {{1.0, 0.1}, {2.0, 0.3}, {4.0, 1.0}};
  const pulse p = Pulse(40);
  for (const lossy& c : cases) {
    SCOPED_TRACE(testing::Message() << "eps_r " << c.epsr << ", loss tangent " << c.losstangent);
    const double sigma = c.losstangent * p.omega * kEpsilon0 * c.epsr;
    const complex k = p.omega / kC * std::sqrt(complex(c.epsr, -c.losstangent * c.epsr));
    const int32_t distance = c.losstangent < 0.5 ? 60 : 20;
    const complex measured = SlabWavenumber(Material("vacuum", 1, 0, 1, 0) + Material("slab", c.epsr, sigma, 1, 0),
                                            p, 1400, 130, distance, std::sqrt(c.epsr));
    Report("loss: eps_r %.1f, sigma %.4g S/m: k %.3f %+.3fi /m, measured %.3f %+.3fi /m", c.epsr, sigma, k.real(),
           k.imag(), measured.real(), measured.imag());
    EXPECT_NEAR(measured.real() / k.real(), 1.0, 0.01);
    EXPECT_NEAR(measured.imag() / k.imag(), 1.0, 0.02);
  }
}

// Uniform fields in a lossy periodic box have no curl: E relaxes as
// exp(-sigma t / eps) and H as exp(-nu t / mu), within 2e-4 after 200 steps.
TEST(PhysicsLoss, UniformFieldsRelaxAtTheAnalyticRate) {
  const double epsr = 2.0, mur = 1.5;
  const int32_t steps = 200;
  const double dt = CourantStep();
  // One hundredth of the decay per step on each side.
  const double sigma = 0.01 * epsr * kEpsilon0 / dt, nu = 0.015 * mur * kMu0 / dt;
  const auto n = ThinGrid(1, 6);
  run r;
  ASSERT_TRUE(r.Start(Description(n, steps, Material("lossy", epsr, sigma, mur, nu), "parallelogram lossy\n", "",
                                  "")))
      << r.Log();
  for (int32_t z = 0; z < n[2]; ++z)
    for (int32_t x = 0; x < n[0]; ++x)
      for (int32_t y = 0; y < n[1]; ++y) {
        r.E(x, y, z)[1] = 1.0f;
        r.H(x, y, z)[2] = 1.0f;
      }
  for (int32_t s = 0; s < steps; ++s) r.Step();
  const double t = steps * static_cast<double>(r.grid().tpitch);
  const double e = std::exp(-sigma * t / (epsr * kEpsilon0)), h = std::exp(-nu * t / (mur * kMu0));
  Report("relaxation after %d steps: E %.6f (exp %.6f), H %.6f (exp %.6f)", steps, r.E(1, 3, 0)[1], e,
         r.H(1, 3, 0)[2], h);
  for (int32_t y = 0; y < n[1]; ++y) {
    EXPECT_NEAR(r.E(1, y, 0)[1] / e, 1.0, 2e-4);
    EXPECT_NEAR(r.H(1, y, 0)[2] / h, 1.0, 2e-4);
    EXPECT_EQ(r.E(1, y, 0)[0], 0.0f);
  }
}

// One complex-conjugate pole pair of a Lorentz resonance at twice the carrier
// (strength 2, damping 0.3 of the carrier): at the carrier the material has
// eps (or mu) = 2 + 8 / (3 + 0.3 i), far from both its high-frequency and its
// static value. The wave in it has k = (w / c) sqrt(eps mu) within 2 % (of
// its magnitude).
TEST(PhysicsDispersion, OnePoleMaterialHasItsAnalyticIndex) {
  const pulse p = Pulse(40);
  const double wr = 2 * p.omega, gamma = 0.3 * p.omega, strength = 2;
  const double beta = std::sqrt(wr * wr - gamma * gamma / 4);
  const complex a(-gamma / 2, beta), c(0, -strength * wr * wr / (2 * beta));
  std::ostringstream pole;
  pole.precision(9);
  pole << "pole " << a.real() << ' ' << a.imag() << ' ' << c.real() << ' ' << c.imag() << '\n';
  struct side {
    const char* name;
    const char* counts;  // the pole counts, the constants and the loss of the pole-free side
    bool electric;
  };
  const side sides[] = {{"permittivity", "1 0 2 1 0", true}, {"permeability", "0 1 2 1 0", false}};
  for (const side& s : sides) {
    SCOPED_TRACE(s.name);
    const bool electric = s.electric;
    const complex eps = electric ? PolePair(2, a, c, p.omega) : complex(2);
    const complex mu = electric ? complex(1) : PolePair(1, a, c, p.omega);
    const complex index = std::sqrt(eps * mu);
    const std::string materials =
        Material("vacuum", 1, 0, 1, 0) + "arbitrary_material slab " + s.counts + "\n" + pole.str();
    const complex measured = SlabWavenumber(materials, p, 1600, 130, 50, index.real()) * kC / p.omega;
    Report("one %s pole: index %.4f %+.4fi, measured %.4f %+.4fi (high-frequency %.4f, static %.4f)", s.name,
           index.real(), index.imag(), measured.real(), measured.imag(), std::sqrt(2.0),
           std::sqrt(std::abs(electric ? PolePair(2, a, c, 0) : 2.0 * PolePair(1, a, c, 0))));
    EXPECT_LT(std::abs(measured - index) / std::abs(index), 0.02);
    EXPECT_LT(measured.imag(), 0.0);  // the resonance absorbs
  }
}

// A PML of the default 16 layers reflects less than -40 dB of a pulse at
// normal incidence on every face it can take, in vacuum and, with the layers'
// constants set to the medium's, inside a dielectric or magnetic medium. The
// reflection is the difference from a reference run without layers on a grid
// 600 nodes longer at its high end, with the source and the probe at the same
// nodes: there the wave wraps round the periodic faces and does not come back
// within the run.
TEST(PhysicsPml, ReflectsLessThanMinus40dB) {
  const char* const words[3] = {"x", "y", "z"};
  const int32_t length = 160, extra = 600, gap = 56, before = 30;
  struct facecase {
    int32_t axis;
    int ksign;
    double epsr, mur;
  };
  std::vector<facecase> cases;
  for (int32_t axis = 0; axis < kDims; ++axis)
    for (int ksign : {1, -1}) cases.push_back({axis, ksign, 1, 1});
  for (int ksign : {1, -1}) {
    cases.push_back({1, ksign, 2.25, 1});
    cases.push_back({1, ksign, 2, 3});
  }
  double worst = -1000;  // dB
  for (const facecase& c : cases) {
    const int32_t axis = c.axis, ksign = c.ksign;
    SCOPED_TRACE(testing::Message() << "towards " << (ksign > 0 ? "+" : "-") << words[axis] << " in eps_r "
                                    << c.epsr << ", mu_r " << c.mur);
    const double index = std::sqrt(c.epsr * c.mur);
    const pulse p = Pulse(30 * index);
    const int32_t eaxis = (axis + 1) % 3;
    // The source `gap` nodes from the face it faces away from, the probe
    // `before` nodes ahead of it, 58 nodes before the layer.
    const int32_t at = ksign > 0 ? gap : length - 1 - gap;
    const int32_t steps = StepsUntil(EmissionTime(p, at, ksign, index),
                                     (before + 2 * 58 + 32) * kPitch * index / kC + 7 / p.width, CourantStep());
    std::ostringstream limits, material;
    limits << "PML " << c.epsr << ' ' << c.mur << " 16\nPML_direction " << words[axis] << '\n';
    for (int32_t other = 0; other < kDims; ++other)
      if (other != axis) limits << "periodic_direction " << words[other] << '\n';
    material << "material medium " << c.epsr << " 0 " << c.mur << " 0\n";
    series response[2];
    for (int reference = 0; reference < 2; ++reference) {
      const auto n = ThinGrid(axis, length + reference * extra);
      const recording r = RunProbes(Description(n, DeclaredSteps(p, at, ksign, steps, index), material.str(),
                                                "parallelogram medium\n", reference ? "" : limits.str(),
                                                PlaneSource(p, axis, at, ksign, ksign, eaxis, n, index)),
                                    steps, {AxisProbe(axis, at + ksign * before, eaxis)});
      response[reference] = r.s[0];
    }
    const double incident = PeakMagnitude(response[1]);
    const double reflection = PeakMagnitude(Difference(response[0], response[1])) / incident;
    const double db = 20 * std::log10(reflection);
    worst = std::fmax(worst, db);
    Report("PML towards %c%s in eps_r %.2f mu_r %.2f: incident %.4f, reflection %.2e (%.1f dB)",
           ksign > 0 ? '+' : '-', words[axis], c.epsr, c.mur, incident, reflection, db);
    EXPECT_GT(incident, 0.9);
    EXPECT_LT(db, -40.0);
  }
  Report("PML reflection, worst case: %.1f dB", worst);
}

TEST(PhysicsInterface, ReflectedPeakOnALineMatchesFresnel) {
  run sc;
  const std::string materials = "material vacuum 1 0 1 0\nmaterial glass 4 0 1 0\n";
  const std::string geometry = "parallelogram vacuum\nparallelogram glass 0;400;0 0;0;0 0;299;0 0;0;0\n";
  ASSERT_TRUE(sc.Start(LineCase(700, materials, geometry, PulseAlongY(100)))) << sc.Log();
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
TEST(PhysicsLoss, UniformFieldsOfEveryComponentDecay) {
  run sc;
  const double er = 2, sigma = 0.05, mr = 1.5, nu = 5000;
  const std::string materials = "material lossy 2 0.05 1.5 5000\n";
  ASSERT_TRUE(sc.Start(CaseDescription(3, 8, kDims == 3 ? 2 : 1, materials, "parallelogram lossy\n", "", "")))
      << sc.Log();
  simgrid& g = sc.grid();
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
TEST(PhysicsPml, WavesAtManyAnglesReflectLessThan40dB) {
  auto simulate = [](int margin, int steps, std::vector<float>& probe) {
    const int n = 80 + 2 * margin;
    const std::string o = std::to_string(40 + margin);
    // The incident wave is timed from the grid's origin: move its peak by
    // the margin's travel time so both runs launch the same pulse.
    char start[64];
    std::snprintf(start, sizeof start, "%.9g", 6e-10 - margin * 1e-3 * 3.3356409e-9);
    const std::string sources = "make wave 1;0;0 0;0;1 0 2.5e10 " + std::string(start) + "\nput wave " + o + ";" +
                                std::to_string(36 + margin) + ";0 0;8;0 0;0;1\n";
    run sc;
    ASSERT_TRUE(sc.Start(CaseDescription(n, n, 1, "material vacuum 1 0 1 0\n", "parallelogram vacuum\n",
                                         "PML 1 1 16\nPML_direction x\nPML_direction y\nperiodic_direction z\n", sources)))
        << sc.Log();
    for (int s = 0; s < steps; ++s) {
      sc.Step();
      // Near the right layer, and near the upper one off the beam's axis.
      probe.push_back(sc.E(60 + margin, 40 + margin, 0)[2]);
      probe.push_back(sc.E(50 + margin, 60 + margin, 0)[2]);
    }
  };
  std::vector<float> small, large;
  simulate(0, 520, small);
  simulate(70, 520, large);
  ASSERT_EQ(small.size(), large.size());
  double worst = 0;
  for (size_t i = 0; i < small.size(); ++i) worst = std::max(worst, std::fabs(double(small[i]) - large[i]));
  const double peak = MaxAbs(large);
  ASSERT_GT(peak, 0.05);
  EXPECT_LT(worst / peak, 0.01) << 20 * std::log10(worst / peak) << " dB";
}

// A material with one complex-conjugate pole pair: the propagation constant
// measured between two probes at the carrier frequency matches
// k = w sqrt(eps(w)) / c with eps(w) = eps_inf + c/(jw - a) + c*/(jw - a*).
TEST(PhysicsDispersion, OnePoleLineHasItsPropagationConstant) {
  const double apr = -5e9, api = 8e10, cpr = 0, cpi = -4e10, epsinf = 2;
  const double w0 = 4.5e10;  // carrier of the "make" line below
  const std::string materials = "material vacuum 1 0 1 0\narbitrary_material lorentz 1 0 2 1\npole -5e9 8e10 0 -4e10\n";
  const std::string geometry = "parallelogram vacuum\nparallelogram lorentz 0;300;0 0;0;0 0;899;0 0;0;0\n";
  const std::string sources = "make wave 0;1;0 0;0;1 4.5e10 9e9\nput wave 0;100;0 1;0;0 0;0;1\n";
  run sc;
  ASSERT_TRUE(sc.Start(LineCase(1200, materials, geometry, sources))) << sc.Log();
  const int y1 = 400, y2 = 480, steps = 2800;
  std::complex<double> f1 = 0, f2 = 0;
  const double dt = sc.grid().tpitch;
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

// Yee's scheme is stable while the Courant number S = v dt sqrt(sum 1/d^2) of
// the fastest medium stays at or below 1, v = c / sqrt(eps_r mu_r); above it the
// checkerboard mode grows by (S + sqrt(S^2 - 1))^2 a step. A medium faster
// than light lowers the bound below the vacuum one: with the default step
// (0.99 of the 3D vacuum bound) a box of eps_r mu_r = 0.5 diverges. The
// compiler warns exactly when the analytic S of a constant medium or of the
// absorbing layers' medium passes 1, and such runs do diverge from a one-node
// kick while the others keep it bounded.
TEST(PhysicsStability, MediaFasterThanLightWarnWhenTheStepIsTooLong) {
  struct {
    const char* what;
    const char* materials;
    const char* limits;
    double epsr, mur;  // of the fastest medium
  } cases[] = {
      {"eps_r 0.5", "material m 0.5 0 1 0\n", "", 0.5, 1},
      {"mu_r 0.6 and eps_r 0.9 lossy", "material m 0.9 0.01 0.6 0\n", "", 0.9, 0.6},
      {"pole-free arbitrary eps_r 0.8", "arbitrary_material m 0 0 0.8 1 0 0\n", "", 0.8, 1},
      {"eps_r 0.99", "material m 0.99 0 1 0\n", "", 0.99, 1},
      {"vacuum", "material m 1 0 1 0\n", "", 1, 1},
      {"absorbing layers of eps 0.5",  "material m 1 0 1 0\n", "PML 0.5 1 3\nPML_direction x\n", 0.5, 1},
  };
  const int32_t side = 12;
  const std::array<int32_t, 3> n = {side, side, kDims == 3 ? side : 1};
  for (const auto& c : cases) {
    run r;
    ASSERT_TRUE(r.Start(Description(n, 200, c.materials, "parallelogram m\n", c.limits, ""))) << c.what << r.Log();
    const simgrid& g = r.grid();
    double sum = 1 / (kPitch * kPitch) * kDims;
    const double courant = kC / std::sqrt(c.epsr * c.mur) * g.tpitch * std::sqrt(sum);
    const bool warned = r.Log().find("the fields will diverge") != std::string::npos;
    EXPECT_EQ(warned, courant > 1) << c.what << ": S = " << courant << "\n" << r.Log();
    r.E(side / 2, side / 2, n[2] / 2)[2] = 1.0f;
    double largest = 0;
    for (int32_t s = 0; s < 200; ++s) r.Step();
    for (int32_t z = 0; z < n[2]; ++z)
      for (int32_t x = 0; x < n[0]; ++x)
        for (int32_t y = 0; y < n[1]; ++y) {
          const double v = std::fabs(r.E(x, y, z)[2]);
          largest = std::isfinite(v) && !std::isnan(largest) ? std::fmax(largest, v) : NAN;  // NaN: overflowed
        }
    Report("%s: S = %.3f, largest Ez after 200 steps %.3g", c.what, courant, largest);
    if (courant > 1) EXPECT_FALSE(largest < 1e6) << c.what;
    else EXPECT_LT(largest, 2.0) << c.what;
  }
}

// Every outer face without layers wraps around for the nodes inside the grid.
// The layers must wrap there as well, declared periodic or not: where they
// ended in walls instead, a plane wave along x met a mirror (-0.6 dB with
// walls across z in a grid of 4 x 6 nodes across, -0.1 dB with walls across
// y in the 2D builds), and with walls across both y and z the fields grew
// without bound. A pulse at normal incidence comes back at less
// than -40 dB whichever directions without layers are declared periodic, and
// the fields are the same as with all of them declared.
TEST(PhysicsPml, DirectionsWithoutLayersWrapWhetherDeclaredOrNot) {
  const pulse p = Pulse(30);
  const int32_t length = 240, at = 60, probe = 30, far = 150;
  const std::array<int32_t, 3> n = {length, 4, kDims == 3 ? 6 : 1};
  const int32_t steps = StepsUntil(EmissionTime(p, at, 1), 2 * length * kPitch / kC + 7 / p.width, CourantStep());
  struct {
    const char* what;
    const char* layers;
    const char* declared;  // the periodic directions of the reference
  } cases[] = {
      {"layers along x", "PML_direction x\n", "periodic_direction y\nperiodic_direction z\n"},
      {"layers along x, y declared", "PML_direction x\nperiodic_direction y\n", "periodic_direction y\nperiodic_direction z\n"},
  };
  for (const auto& c : cases) {
    for (int32_t eaxis : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.what << ", E along " << eaxis);
      std::ostringstream sources;
      sources.precision(9);
      sources << "make wave 1;0;0 " << AxisVector(eaxis, 1) << ' ' << p.omega << ' ' << p.width << ' ' << p.peak
              << " 0\nput wave " << at << ";0;0 " << AxisVector(1, n[1] - 1) << ' ' << AxisVector(2, n[2] - 1) << '\n';
      series reflected[2], incident[2];
      for (int declared = 0; declared < 2; ++declared) {
        const std::string limits = std::string("PML 1 1 10\n") + c.layers + (declared ? c.declared : "");
        const recording r = RunProbes(Description(n, DeclaredSteps(p, at, 1, steps), "material vacuum 1 0 1 0\n",
                                                  "parallelogram vacuum\n", limits, sources.str()),
                                      steps, {AxisProbe(0, probe, eaxis), AxisProbe(0, far, eaxis)});
        reflected[declared] = r.s[0];
        incident[declared] = r.s[1];
      }
      const double reflection = PeakMagnitude(reflected[0]) / PeakMagnitude(incident[0]);
      Report("%s, E along %d, undeclared: incident %.4f, reflection %.2e (%.1f dB)", c.what, eaxis,
             PeakMagnitude(incident[0]), reflection, 20 * std::log10(reflection));
      EXPECT_NEAR(PeakMagnitude(incident[0]), 1.0, 0.02);
      EXPECT_LT(20 * std::log10(reflection), -40.0);
      EXPECT_EQ(reflected[0], reflected[1]) << "the fields differ from those with every direction declared";
    }
  }
}
