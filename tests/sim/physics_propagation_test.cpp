// Plane waves along the axes of thin grids: the speed of a pulse in vacuum,
// the cleanliness of the source surface whichever way its normal points, and
// the plane wave a source launches inside a non-vacuum medium.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "physics_harness.h"

namespace {

using namespace physics;

const char* const kAxisNames[3] = {"x", "y", "z"};

std::vector<int32_t> Axes() {
  std::vector<int32_t> axes = {0, 1};
  if (kDims == 3) axes.push_back(2);
  return axes;
}

// Time centroid of the energy of a series (seconds).
double EnergyCentroid(const series& s, double dt) {
  double weighted = 0, total = 0;
  for (size_t n = 0; n < s.size(); ++n) {
    weighted += static_cast<double>(n) * dt * s[n] * s[n];
    total += s[n] * s[n];
  }
  return weighted / total;
}

// A pulse of 30 nodes per wavelength along each axis of vacuum: between two
// probes 240 nodes apart its carrier's phase moves at the scheme's phase speed
// (within 1e-4), which is c within 0.5 %; its energy moves at c within 1 %;
// it arrives with the pulse's own amplitude.
TEST(PhysicsVacuum, PulseTravelsAtTheSpeedOfLight) {
  const int32_t length = 500, at = 20, near = 60, far = 300;
  const pulse p = Pulse(30);
  const int32_t steps = StepsUntil(EmissionTime(p, at, 1), (far - at) * kPitch / kC + 7 / p.width, CourantStep());
  for (int32_t axis : Axes()) {
    SCOPED_TRACE(kAxisNames[axis]);
    const auto n = ThinGrid(axis, length);
    const int32_t eaxis = (axis + 1) % 3;
    const recording r =
        RunProbes(Description(n, steps, "material vacuum 1 0 1 0\n", "parallelogram vacuum\n", "",
                              PlaneSource(p, axis, at, 1, 1, eaxis, n)),
                  steps, {AxisProbe(axis, near, eaxis), AxisProbe(axis, far, eaxis)});
    const double distance = (far - near) * kPitch;
    const complex k = Wavenumber(r.s[0], r.s[1], p.omega, r.dt, distance, p.omega / kC);
    const double phasespeed = p.omega / k.real();
    const double scheme = SchemePhaseSpeed(p.omega, kC, r.dt);
    const double groupspeed = distance / (EnergyCentroid(r.s[1], r.dt) - EnergyCentroid(r.s[0], r.dt));
    Report("vacuum along %s: phase speed %.6f c (scheme %.6f c), energy speed %.5f c, peak %.4f, decay %.2e /m",
           kAxisNames[axis], phasespeed / kC, scheme / kC, groupspeed / kC, PeakMagnitude(r.s[1]), k.imag());
    EXPECT_NEAR(phasespeed / scheme, 1.0, 1e-4);
    EXPECT_NEAR(phasespeed / kC, 1.0, 5e-3);
    EXPECT_NEAR(groupspeed / kC, 1.0, 1e-2);
    EXPECT_NEAR(k.imag() * distance, 0.0, 1e-3);  // no loss in vacuum
    EXPECT_NEAR(PeakMagnitude(r.s[0]), 1.0, 0.02);
    EXPECT_NEAR(PeakMagnitude(r.s[1]), 1.0, 0.02);
  }
}

// Largest field magnitude seen at a set of probes, E and eta * H together.
double LargestField(const recording& r, size_t from, size_t to, double eta) {
  double m = 0;
  for (size_t i = from; i < to; ++i) m = std::fmax(m, PeakMagnitude(r.s[i]) * (i % 2 ? eta : 1.0));
  return m;
}

// Probes of E along `eaxis` and of H at each position (pairs: E, then H).
std::vector<probe> FieldProbes(int32_t axis, int32_t eaxis, int32_t haxis, const std::vector<int32_t>& at) {
  std::vector<probe> probes;
  for (int32_t a : at) {
    probes.push_back(AxisProbe(axis, a, eaxis));
    probes.push_back(AxisProbe(axis, a, haxis, true));
  }
  return probes;
}

// A source surface launches its wave along the wave's direction only, whichever
// way the surface's normal points (the order of its two vectors) and whichever
// way the wave goes relative to it: on the other side E and eta0 H stay below
// 0.1 % of the incident amplitude, for both polarisations and every axis.
TEST(PhysicsSource, NoLeakWhateverTheNormal) {
  const int32_t length = 500;
  const pulse p = Pulse(30);
  double worst = 0;  // leak
  for (int32_t axis : Axes())
    for (int32_t turn = 1; turn <= 2; ++turn)
      for (int normalsign : {1, -1})
        for (int ksign : {1, -1}) {
          const int32_t eaxis = (axis + turn) % 3;
          const int32_t haxis = 3 - axis - eaxis;
          SCOPED_TRACE(testing::Message() << "axis " << kAxisNames[axis] << ", normal " << normalsign << ", k "
                                          << ksign << ", E along " << kAxisNames[eaxis]);
          const auto n = ThinGrid(axis, length);
          // 100 nodes from the face the wave leaves: it does not come round
          // the periodic faces to the back within the run.
          const int32_t at = ksign > 0 ? 100 : length - 1 - 100;
          const int32_t steps =
              StepsUntil(EmissionTime(p, at, ksign), 60 * kPitch / kC + 7 / p.width, CourantStep());
          // Ahead of the wave, then behind it (the side that stays empty).
          const std::vector<int32_t> ahead = {at + ksign * 20, at + ksign * 60};
          const std::vector<int32_t> behind = {at - ksign * 3, at - ksign * 20, at - ksign * 60};
          std::vector<probe> probes = FieldProbes(axis, eaxis, haxis, ahead);
          const std::vector<probe> back = FieldProbes(axis, eaxis, haxis, behind);
          probes.insert(probes.end(), back.begin(), back.end());
          const recording r = RunProbes(Description(n, DeclaredSteps(p, at, ksign, steps), "material vacuum 1 0 1 0\n",
                                                    "parallelogram vacuum\n", "",
                                                    PlaneSource(p, axis, at, normalsign, ksign, eaxis, n)),
                                        steps, probes);
          const double incident = LargestField(r, 0, 4, Eta0());
          const double leak = LargestField(r, 4, probes.size(), Eta0()) / incident;
          worst = std::fmax(worst, leak);
          Report("source normal %c%s, k %c%s, E along %s: incident %.4f, leak %.2e", normalsign > 0 ? '+' : '-',
                 kAxisNames[axis], ksign > 0 ? '+' : '-', kAxisNames[axis], kAxisNames[eaxis], incident, leak);
          EXPECT_NEAR(incident, 1.0, 0.03);
          EXPECT_LT(leak, 1e-3);
        }
  Report("source leak, worst of every orientation: %.2e", worst);
}

// A source inside a constant material launches that medium's plane wave: it
// moves at c / sqrt(eps_r mu_r) (the scheme's speed in the medium within
// 1e-4), E / H is eta0 sqrt(mu_r / eps_r), E keeps the pulse's amplitude and
// nothing leaves the surface backwards, with the normal either way.
TEST(PhysicsSource, LaunchesThePlaneWaveOfItsMedium) {
  struct medium {
    double epsr, mur;
  };
  const medium media[] = {{1.0, 1.0}, {4.0, 1.0}, {2.25, 2.0}, {1.0, 3.0}};
  const int32_t length = 500, at = 40;
  for (const medium& m : media)
    for (int normalsign : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "eps_r " << m.epsr << ", mu_r " << m.mur << ", normal " << normalsign);
      const double index = std::sqrt(m.epsr * m.mur);
      const double eta = Eta0() * std::sqrt(m.mur / m.epsr);
      const double speed = kC / index;
      // 30 nodes per wavelength in the medium.
      const pulse p = Pulse(30 * index);
      const int32_t steps =
          StepsUntil(EmissionTime(p, at, 1, index), 120 * kPitch / speed + 7 / p.width, CourantStep());
      const int32_t axis = 1, eaxis = 2, haxis = 0;
      const auto n = ThinGrid(axis, length);
      std::ostringstream material;
      material << "material medium " << m.epsr << " 0 " << m.mur << " 0\n";
      const int32_t near = at + 20, far = at + 120;
      const std::vector<probe> probes = {AxisProbe(axis, near, eaxis), AxisProbe(axis, near, haxis, true),
                                         AxisProbe(axis, far, eaxis),  AxisProbe(axis, at - 3, eaxis),
                                         AxisProbe(axis, at - 30, eaxis), AxisProbe(axis, at - 30, haxis, true)};
      const recording r = RunProbes(Description(n, steps, material.str(), "parallelogram medium\n", "",
                                                PlaneSource(p, axis, at, normalsign, 1, eaxis, n, index)),
                                    steps, probes);
      const double distance = (far - near) * kPitch;
      const complex k = Wavenumber(r.s[0], r.s[2], p.omega, r.dt, distance, p.omega / speed);
      const double phasespeed = p.omega / k.real();
      const double scheme = SchemePhaseSpeed(p.omega, speed, r.dt);
      // |E / H| at the carrier; the half-cell and half-step staggering only turns the phase.
      const double impedance = std::abs(Dft(r.s[0], p.omega, r.dt) / Dft(r.s[1], p.omega, r.dt));
      const double incident = PeakMagnitude(r.s[0]);
      const double leak = std::fmax(std::fmax(PeakMagnitude(r.s[3]), PeakMagnitude(r.s[4])),
                                    PeakMagnitude(r.s[5]) * eta) / incident;
      Report("source in eps_r %.2f mu_r %.2f, normal %c: speed %.6f of c/n (scheme %.6f), |E/H| %.5f of eta, "
             "peak %.4f, leak %.2e",
             m.epsr, m.mur, normalsign > 0 ? '+' : '-', phasespeed / speed, scheme / speed, impedance / eta,
             incident, leak);
      EXPECT_NEAR(phasespeed / scheme, 1.0, 1e-4);
      EXPECT_NEAR(phasespeed / speed, 1.0, 5e-3);
      EXPECT_NEAR(impedance / eta, 1.0, 2e-3);
      EXPECT_NEAR(incident, 1.0, 0.03);
      EXPECT_LT(leak, 1e-3);
    }
}

TEST(PhysicsVacuum, GaussianPulseArrivesAtLightSpeedWithItsHeight) {
  run sc;
  ASSERT_TRUE(sc.Start(LineCase(400, "material vacuum 1 0 1 0\n", "parallelogram vacuum\n", PulseAlongY(60))))
      << sc.Log();
  std::vector<float> near, far;
  for (int s = 0; s < 900; ++s) {
    sc.Step();
    near.push_back(sc.E(0, 150, 0)[2]);
    far.push_back(sc.E(0, 300, 0)[2]);
  }
  const double steps = PeakTime(far) - PeakTime(near);
  const double speed = 0.150 / (steps * sc.grid().tpitch);
  EXPECT_NEAR(speed / kLight, 1.0, 0.005);
  EXPECT_NEAR(MaxAbs(far), 1.0, 0.01);  // the pulse keeps its height
}

}  // namespace

// A source node injects across the faces its surface's normal crosses: the
// terms are the pulse times the sign of each normal component, so a surface
// whose two vectors are parallel (or a single node: both of length 0) has no
// normal and injects exactly nothing, and so does, in the 2D builds, a surface
// in the x-y plane (they inject across x and y only). Its nodes still become source nodes and
// the compilation succeeds, so the log warns that the placement makes no wave;
// a surface with a normal does not warn and lights the grid.
TEST(PhysicsSource, SurfaceWithoutANormalWarnsThatItInjectsNothing) {
  struct {
    const char* put;
    bool normal;
  } cases[] = {
      {"put wave 6;6;0 0;0;0 0;0;0", false},   // one node
      {"put wave 6;2;0 0;5;0 0;10;0", false},  // two vectors along y
      {"put wave 6;2;0 0;5;0 0;0;0", true},    // a segment: the second vector stands for (0, 0, 1)
      {"put wave 6;2;0 0;5;0 0;0;1", true},
      // A rectangle in the x-y plane: its normal is z, across which the 2D
      // builds inject nothing.
      {"put wave 2;2;0 5;0;0 0;5;0", kDims == 3},
  };
  const std::array<int32_t, 3> n = {12, 12, kDims == 3 ? 2 : 1};
  for (const auto& c : cases) {
    run r;
    ASSERT_TRUE(r.Start(Description(n, 40, "material vacuum 1 0 1 0\n", "parallelogram vacuum\n", "",
                                    std::string("make wave 1;0;0 0;0;1 2e11 0 0\n") + c.put + "\n")))
        << c.put << "\n" << r.Log();
    const simgrid& g = r.grid();
    ASSERT_GT(g.nsources, 0) << c.put;
    const bool warned = r.Log().find("has no normal") != std::string::npos;
    EXPECT_EQ(warned, !c.normal) << c.put << "\n" << r.Log();
    double largest = 0;
    for (int32_t s = 0; s < 20; ++s) r.Step();
    for (int32_t z = 0; z < n[2]; ++z)
      for (int32_t x = 0; x < n[0]; ++x)
        for (int32_t y = 0; y < n[1]; ++y)
          for (int32_t k = 0; k < 3; ++k)
            largest = std::fmax(largest, std::fmax(std::fabs(r.E(x, y, z)[k]), Eta0() * std::fabs(r.H(x, y, z)[k])));
    if (c.normal) EXPECT_GT(largest, 0.1) << c.put;
    else EXPECT_EQ(largest, 0.0) << c.put;
  }
}

// The 2D builds hold fields that do not vary along z, so no wave with a z
// component of k exists in them. A source with one injects g(t - x kx / c) at
// every node of its surface, a sheet that moves faster than light along the
// surface normal: the grid splits it into a wave of amplitude (1 + kx) / 2
// going forward and one of (1 - kx) / 2 going backward, not the plane wave
// asked for. The log says so; a source whose k lies in the plane does not warn.
TEST(PhysicsSource, ZComponentOfKIn2DWarnsAndSplitsTheWave) {
  if (kDims != 2) GTEST_SKIP() << "the 3D builds carry waves along z";
  const pulse p = Pulse(30);
  const int32_t length = 500, at = 100;
  const auto n = ThinGrid(0, length);
  for (double kx : {1.0, 0.8, 0.6, 0.0}) {
    const double kz = std::sqrt(1 - kx * kx);
    const int32_t steps = StepsUntil(EmissionTime(p, at, 1), 60 * kPitch / kC + 7 / p.width, CourantStep());
    std::ostringstream sources;
    sources.precision(9);
    sources << "make wave " << kx << ";0;" << kz << " 0;1;0 " << p.omega << ' ' << p.width << ' ' << p.peak
            << " 0\nput wave " << at << ";0;0 0;1;0 0;0;0\n";
    run r;
    ASSERT_TRUE(r.Start(Description(n, DeclaredSteps(p, at, 1, steps), "material vacuum 1 0 1 0\n",
                                    "parallelogram vacuum\n", "", sources.str())))
        << r.Log();
    const bool warned = r.Log().find("cannot propagate in a 2D simulation") != std::string::npos;
    EXPECT_EQ(warned, kz > 0) << "k " << kx << ";0;" << kz << "\n" << r.Log();
    // Ey ahead of the surface and behind it.
    const std::vector<series> s = r.Record(steps, {AxisProbe(0, at + 40, 1), AxisProbe(0, at - 40, 1)});
    const double ahead = PeakMagnitude(s[0]), behind = PeakMagnitude(s[1]);
    Report("2D source with k (%.1f, 0, %.1f): ahead %.4f, behind %.4f", kx, kz, ahead, behind);
    EXPECT_NEAR(ahead, (1 + kx) / 2, 0.02);
    EXPECT_NEAR(behind, (1 - kx) / 2, 0.02);
  }
}

// The pulse table covers the envelope's window clipped to -0.05 to 1.05 times
// the final time: a start time so late (or so early) that the window falls
// outside the run leaves it empty, and the source then injects exactly nothing.
// The log says so; a pulse inside the run does not warn and lights the grid.
TEST(PhysicsSource, PulseOutsideTheRunWarnsThatItInjectsNothing) {
  const pulse p = Pulse(30);
  const std::array<int32_t, 3> n = {12, 12, 1};
  const int32_t steps = 60;
  const double finaltime = steps * CourantStep();
  const double width = p.omega / 2, window = 1.1 * std::sqrt(80 * std::log(10.0)) / width;
  for (double start : {0.5 * finaltime, 1.05 * finaltime + 1.01 * window, -0.05 * finaltime - 1.01 * window}) {
    std::ostringstream sources;
    sources.precision(9);
    sources << "make wave 1;0;0 0;0;1 " << p.omega << ' ' << width << ' ' << start << " 0\n"
            << "put wave 6;0;0 0;11;0 0;0;0\n";
    run r;
    ASSERT_TRUE(r.Start(Description(n, steps, "material vacuum 1 0 1 0\n", "parallelogram vacuum\n", "",
                                    sources.str())))
        << r.Log();
    const bool inside = start > 0 && start < finaltime;
    const bool warned = r.Log().find("its pulse lies outside the run") != std::string::npos;
    EXPECT_EQ(warned, !inside) << "start " << start << "\n" << r.Log();
    double largest = 0;
    for (int32_t s = 0; s < steps; ++s) r.Step();
    for (int32_t x = 0; x < n[0]; ++x)
      for (int32_t y = 0; y < n[1]; ++y) largest = std::fmax(largest, std::fabs(r.E(x, y, 0)[2]));
    if (inside) EXPECT_GT(largest, 0.1) << start;
    else EXPECT_EQ(largest, 0.0) << start;
  }
}
