#pragma once
// Physics runs for the tests against analytic results.
//
// A test writes a description file, which is compiled in a temporary working
// directory; the run then allocates the fields and steps the grid through the
// solver's half steps exactly as the run driver does (the H half step, the E
// half step, the time advance), with probes sampled after every step.
//
// Most runs are thin grids: long along one axis, one or two nodes across it. Every outer face that is not a PML wraps around, so a
// plane wave along the long axis sees an unbounded medium across it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "compilerrun.h"
#include "kthreadpool.h"
#include "physicalconstants.h"
#include "simgrid.h"
#include "slabschedule.h"
#include "solverplan.h"

namespace physics {

constexpr int32_t kDims = ORVANE_DIMS;
constexpr double kPi = 3.14159265358979323846;
constexpr double kC = 299792448.0;      // m/s, the solver's speed of light
constexpr double kLight = 299792458.0;  // m/s, the speed of light itself
constexpr double kPitch = 1e-3;         // m, every physics grid
constexpr double kEpsilon0 = 8.854188e-12;
constexpr double kMu0 = 1.256637e-6;
inline double Eta0() { return std::sqrt(kMu0 / kEpsilon0); }

using complex = std::complex<double>;
using series = std::vector<double>;

// ---- descriptions ------------------------------------------------------------

// Node counts of a thin grid `length` nodes long along `axis` (0 x, 1 y, 2 z):
// two nodes across along x and y, so that a source surface has a normal, and
// one along z. Runs that may choose go along y, the direction in which the
// solver walks its rows.
inline std::array<int32_t, 3> ThinGrid(int32_t axis, int32_t length) {
  std::array<int32_t, 3> n = {2, 2, 1};
  n[axis] = length;
  return n;
}

// "x;y;z" of a vector with `along` on `axis` and 0 elsewhere.
inline std::string AxisVector(int32_t axis, double along) {
  double v[3] = {0, 0, 0};
  v[axis] = along;
  std::ostringstream s;
  s << v[0] << ';' << v[1] << ';' << v[2];
  return s.str();
}

inline std::string Parameters(const std::array<int32_t, 3>& n, int32_t steps) {
  std::ostringstream s;
  s << "$$parameters\n"
    << "nnodesx " << n[0] << "\nnnodesy " << n[1] << "\nnnodesz " << n[2] << "\n"
    << "pitch " << kPitch << "\nntimesteps " << steps << "\nverbose false\n";
  return s.str();
}

// A block of nodes [from, to) along `axis`, across the whole thin grid.
inline std::string Slab(const std::string& material, int32_t axis, int32_t from, int32_t to,
                        const std::array<int32_t, 3>& n) {
  int32_t corner[3] = {0, 0, 0};
  int32_t edge[3] = {n[0] - 1, n[1] - 1, n[2] - 1};
  corner[axis] = from;
  edge[axis] = to - from - 1;
  std::ostringstream s;
  s << "parallelogram " << material << ' ' << corner[0] << ';' << corner[1] << ';' << corner[2] << ' '
    << AxisVector(0, edge[0]) << ' ' << AxisVector(1, edge[1]) << ' ' << AxisVector(2, edge[2]) << '\n';
  return s.str();
}

// The carrier and envelope of every physics pulse: `cells` nodes per vacuum
// wavelength, an envelope width of a third of the carrier (little content
// near zero frequency) and the peak six envelope widths after the start.
struct pulse {
  double omega = 0;  // rad/s
  double width = 0;  // rad/s
  double peak = 0;   // s, for a source at the origin
};

inline pulse Pulse(double cells) {
  pulse p;
  p.omega = 2 * kPi * kC / (cells * kPitch);
  p.width = p.omega / 3;
  p.peak = 6 / p.width;
  return p;
}

// Time at which the envelope of PlaneSource(p, axis, at, ., ksign, ...) peaks
// at its plane.
//
// The source's pulse table is kept in retarded time, t - (k . r) / v at node
// r, and clipped to [-0.05, 1.05] times the run's final time, so a wave that
// goes up from a plane far from the origin leaves it later by (k . r) / v; a
// wave that goes down leaves at p.peak.
inline double EmissionTime(const pulse& p, int32_t at, int ksign, double index = 1.0) {
  return p.peak + (ksign > 0 ? at : 0) * kPitch * index / kC;
}

// A plane-wave source across a thin grid: the surface is the plane `at` of
// `axis`, its normal along +axis (`normalsign` 1) or -axis (-1); the wave
// travels along `ksign` times the axis with E along `eaxis`, in a medium of
// refractive index `index`; its envelope peaks at the plane at EmissionTime.
inline std::string PlaneSource(const pulse& p, int32_t axis, int32_t at, int normalsign, int ksign, int32_t eaxis,
                               const std::array<int32_t, 3>& n, double index = 1.0) {
  const int32_t b = (axis + 1) % 3, c = (axis + 2) % 3;
  // u x w points along +axis for u across b and w across c. A vector of length
  // 0 (a single node across, only ever z) stands for (0, 0, 1).
  std::string u = AxisVector(b, n[b] - 1), w = AxisVector(c, n[c] - 1);
  if (normalsign < 0) std::swap(u, w);
  const double start = p.peak + (ksign < 0 ? at : 0) * kPitch * index / kC;
  std::ostringstream s;
  s.precision(9);
  s << "make wave " << AxisVector(axis, ksign) << ' ' << AxisVector(eaxis, 1) << ' ' << p.omega << ' ' << p.width
    << ' ' << start << " 0\n"
    << "put wave " << AxisVector(axis, at) << ' ' << u << ' ' << w << '\n';
  return s.str();
}

// Steps to declare in the description of a run of `steps` steps with that
// source: the pulse table ends at 1.05 times the declared final time in
// retarded time, which runs ahead of the grid's time by at / v for a wave
// going down.
inline int32_t DeclaredSteps(const pulse& p, int32_t at, int ksign, int32_t steps, double index = 1.0) {
  const double start = p.peak + (ksign < 0 ? at : 0) * kPitch * index / kC;
  const double table = (start + 8 / p.width) / 1.05;
  return std::max(steps, static_cast<int32_t>(table / (0.99 * kPitch / (std::sqrt(3.0) * kC))) + 1);
}

// Steps of a run (time step dt) that lasts until `after` seconds past t.
inline int32_t StepsUntil(double t, double after, double dt) { return static_cast<int32_t>((t + after) / dt) + 1; }

// The grid's time step, as the parameters section derives it without "tpitch".
inline double CourantStep() { return 0.99 * kPitch / (std::sqrt(3.0) * kC); }

// A whole description: parameters, then the five other sections as given.
inline std::string Description(const std::array<int32_t, 3>& n, int32_t steps, const std::string& materials,
                               const std::string& geometry, const std::string& limits,
                               const std::string& sources) {
  return Parameters(n, steps) + "$$materials\n" + materials + "$$geometry\n" + geometry + "$$limits\n" + limits +
         "$$sources\n" + sources + "$$measurements\n";
}

// A description for an nx x ny x nz grid of 1 mm nodes with the default time
// step and the given sections' bodies, written out plainly (the checks that
// place their own lines, sources and layers).
inline std::string CaseDescription(int nx, int ny, int nz, const std::string& materials,
                                   const std::string& geometry, const std::string& limits,
                                   const std::string& sources, int steps = 4000) {
  return Description({nx, ny, nz}, steps, materials, geometry, limits, sources);
}

// A line of nodes along y (one node across in x and z, which wrap onto
// themselves): a plane wave along y, absorbed at both ends. The single-node
// axes are periodic, else their faces would freeze the absorbing layers.
inline std::string LineCase(int ny, const std::string& materials, const std::string& geometry, const std::string& sources,
                     int steps = 4000) {
  return CaseDescription(1, ny, 1, materials, geometry,
                         "PML 1 1 16\nPML_direction y\nperiodic_direction x\nperiodic_direction z\n", sources, steps);
}

// A Gaussian pulse of Ez travelling +y from the node at y (no carrier).
inline std::string PulseAlongY(int y, double width = 2.5e10) {
  return "make wave 0;1;0 0;0;1 0 " + std::to_string(width) + "\nput wave 0;" + std::to_string(y) +
         ";0 1;0;0 0;0;1\n";
}

// ---- runs ----------------------------------------------------------------------

// One field component at one node.
struct probe {
  int32_t x = 0, y = 0, z = 0;
  bool magnetic = false;
  int32_t component = 0;
};

// A probe on the long axis of a thin grid.
inline probe AxisProbe(int32_t axis, int32_t at, int32_t component, bool magnetic = false) {
  probe q;
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = at;
  q.component = component;
  q.magnetic = magnetic;
  return q;
}

class run {
public:
  // Compiles the description and allocates the fields. False when either
  // fails; the compilation log is then in Log().
  bool Start(const std::string& description) {
    files.Write("case.txt", description);
    if (!files.Compile("case.txt")) return false;
    if (!AllocateFields(grid())) return false;
    BuildSolverPlan(grid(), plan);
    return true;
  }
  std::string Log() const { return files.Log(); }

  simgrid& grid() { return files.model.grid; }

  // The two half steps of one step, as a run takes them: on the calling
  // thread or as slab jobs on `pool`, through the row plan or node by node.
  void HalfStepH(kthreadpool* pool = nullptr, bool useplan = true) {
    grid().step += 1;
    const solverplan* p = useplan ? &plan : nullptr;
    if (pool == nullptr) {
      RunHfromE(WholeGrid(grid(), p));
    } else {
      EXPECT_TRUE(ScheduleHfromE(*pool, grid(), p));
      WaitWorkers(*pool);
    }
  }
  void HalfStepE(kthreadpool* pool = nullptr, bool useplan = true) {
    const solverplan* p = useplan ? &plan : nullptr;
    if (pool == nullptr) {
      RunEfromH(WholeGrid(grid(), p));
    } else {
      EXPECT_TRUE(ScheduleEfromH(*pool, grid(), p));
      WaitWorkers(*pool);
    }
    grid().time += grid().tpitch;
  }
  void Step(kthreadpool* pool = nullptr, bool useplan = true) {
    HalfStepH(pool, useplan);
    HalfStepE(pool, useplan);
  }

  float* E(int32_t x, int32_t y, int32_t z) { return grid().efield[z] + 3 * NodeEntry(grid(), x, y); }
  float* H(int32_t x, int32_t y, int32_t z) { return grid().hfield[z] + 3 * NodeEntry(grid(), x, y); }
  double Read(const probe& q) {
    return (q.magnetic ? H(q.x, q.y, q.z) : E(q.x, q.y, q.z))[q.component];
  }

  // Steps `steps` times and answers each probe's value after every step.
  std::vector<series> Record(int32_t steps, const std::vector<probe>& probes) {
    std::vector<series> out(probes.size());
    for (int32_t s = 0; s < steps; ++s) {
      Step();
      for (size_t i = 0; i < probes.size(); ++i) out[i].push_back(Read(probes[i]));
    }
    return out;
  }

private:
  compilerrun files;
  solverplan plan;
};

// The probes' series of one run, and its time step.
struct recording {
  std::vector<series> s;
  double dt = 0;
};

// Compiles and runs a description, answering the probes' series; zero series
// (and a test failure) when it does not compile.
inline recording RunProbes(const std::string& description, int32_t steps, const std::vector<probe>& probes) {
  run r;
  recording out;
  if (!r.Start(description)) {
    ADD_FAILURE() << "description does not compile:\n" << description << "\nlog:\n" << r.Log();
    out.s.assign(probes.size(), series(steps, 0.0));
    out.dt = 1;
    return out;
  }
  out.dt = r.grid().tpitch;
  out.s = r.Record(steps, probes);
  return out;
}

// ---- signals -------------------------------------------------------------------

// Fourier component of a series sampled every `dt` at angular frequency `omega`.
inline complex Dft(const series& s, double omega, double dt) {
  complex sum = 0;
  for (size_t n = 0; n < s.size(); ++n) sum += s[n] * std::exp(complex(0, -omega * dt * static_cast<double>(n)));
  return sum;
}

inline double PeakMagnitude(const series& s) {
  double m = 0;
  for (double v : s) m = std::fmax(m, std::fabs(v));
  return m;
}

// The value of largest magnitude, with its sign.
inline double Extreme(const series& s) {
  double m = 0;
  for (double v : s)
    if (std::fabs(v) > std::fabs(m)) m = v;
  return m;
}

inline series Difference(const series& a, const series& b) {
  series d(a.size());
  for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return d;
}

// Complex wavenumber (1/m, imaginary part negative for a decaying wave) of a
// wave going from probe 1 to probe 2, `distance` metres further, at `omega`:
// X2 / X1 = exp(-i k d). The phase is unwrapped around `guess` (1/m).
inline complex Wavenumber(const series& s1, const series& s2, double omega, double dt, double distance,
                          double guess) {
  const complex ratio = Dft(s2, omega, dt) / Dft(s1, omega, dt);
  double phase = -std::arg(ratio);  // k_re * d modulo 2 pi
  const double turns = std::round((guess * distance - phase) / (2 * kPi));
  phase += 2 * kPi * turns;
  return complex(phase / distance, std::log(std::abs(ratio)) / distance);
}

// Phase speed of the discrete scheme for a plane wave along an axis, in a
// medium of speed v: sin(w dt / 2) = (v dt / dx) sin(k dx / 2).
inline double SchemePhaseSpeed(double omega, double v, double dt) {
  const double s = v * dt / kPitch;
  const double k = 2 / kPitch * std::asin(std::sin(omega * dt / 2) / s);
  return omega / k;
}

// Relative permittivity (or permeability) of one complex-conjugate pole pair
// on top of `infinity` at angular frequency `omega`: the pole's rate a and
// residue c act as dP/dt = a P + c dF/dt, so the pair adds
// c / (i w - a) + conj(c) / (i w - conj(a)) (fields go as exp(i w t)).
inline complex PolePair(double infinity, complex a, complex c, double omega) {
  const complex iw(0, omega);
  return infinity + c / (iw - a) + std::conj(c) / (iw - std::conj(a));
}

// Time of the largest |value| of a sampled signal, refined by a parabola
// through its neighbours, in samples.
inline double PeakTime(const std::vector<float>& s) {
  size_t best = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (std::fabs(s[i]) > std::fabs(s[best])) best = i;
  if (best == 0 || best + 1 >= s.size()) return static_cast<double>(best);
  const double a = s[best - 1], b = s[best], c = s[best + 1];
  const double den = a - 2 * b + c;
  return den == 0 ? static_cast<double>(best) : best + 0.5 * (a - c) / den;
}

inline float MaxAbs(const std::vector<float>& s) {
  float m = 0;
  for (float v : s) m = std::max(m, std::fabs(v));
  return m;
}

// Prints one measured figure beside the test's result, for whoever reads the
// test output (the assertions hold the limits).
inline void Report(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::printf("[ measured ] ");
  std::vprintf(format, args);
  std::printf("\n");
  va_end(args);
}

}  // namespace physics
