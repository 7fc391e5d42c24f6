// Subnormal floats are flushed to zero wherever the half steps run: a step
// whose exact results would be subnormal gives zeros, a subnormal input is
// read as zero, and the result is the same for one worker and several.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "flushtozero.h"
#include "solvertestgrid.h"

namespace {

bool ZeroOrNormal(float v) { return v == 0.0f || std::fabs(v) >= FLT_MIN; }

// Vacuum with a PML slab on the low y face and a dispersive band, so that the
// constant, PML and pole loops all take part.
void FillGrid(solvertestgrid& hg) {
  const int32_t nx = hg.g.nnodesx, nz = hg.g.nnodesz;
  const int32_t vacuum = hg.AddMaterial(1.0);
  const int32_t lorentz = hg.AddArbitrary(2.0, 1.0, 0, 0, {{-1e9, 6e10, 4e9, 1e9}}, {});
  hg.PaintConstantAll(vacuum);
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 1; x < nx - 1; ++x)
      for (int32_t y = 20; y < 40; ++y) hg.PaintArbitrary(x, y, z, lorentz);
  const int32_t low = hg.AddPml(0, nx - 1, 5, 0, 0, nz - 1, false, true, false);
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t x = 0; x < nx; ++x)
      for (int32_t y = 0; y <= 5; ++y) hg.Node(x, y, z) = gridnode{0x90000 + low, hg.Split(x, y, z)};
}

// Sets every component of one field plane set to f(x, y, z, c).
template <typename function>
void Fill(simgrid& g, float** planes, function f) {
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int32_t x = 0; x < g.nnodesx; ++x)
      for (int32_t y = 0; y < g.nnodesy; ++y)
        for (int c = 0; c < 3; ++c) planes[z][3 * NodeEntry(g, x, y) + c] = f(x, y, z, c);
}

struct walk {
  const char* name;
  int32_t workers;  // 0: on the test's own thread
  bool planned;
};

constexpr walk kWalks[] = {{"own thread, node by node", 0, false},
                           {"own thread, planned rows", 0, true},
                           {"one worker", 1, true},
                           {"three workers", 3, true}};

// One half step of the grid (H when hside) as `w` says.
void HalfStep(solvertestgrid& hg, const walk& w, const solverplan& plan, bool hside) {
  const solverplan* p = w.planned ? &plan : nullptr;
  if (w.workers == 0) {
    if (hside) RunHfromE(WholeGrid(hg.g, p));
    else RunEfromH(WholeGrid(hg.g, p));
    return;
  }
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(w.workers, w.workers));
  ASSERT_TRUE(hside ? ScheduleHfromE(pool, hg.g, p) : ScheduleEfromH(pool, hg.g, p));
  WaitWorkers(pool);
}

TEST(SubnormalFlush, StepsGiveZerosWhereExactResultsAreSubnormal) {
  const int32_t nx = 9, ny = 67, nz = ORVANE_DIMS == 3 ? 6 : 1;
  std::vector<float> reference;
  for (const walk& w : kWalks) {
    SCOPED_TRACE(w.name);
    solvertestgrid hg(nx, ny, nz);
    FillGrid(hg);
    solverplan plan;
    BuildSolverPlan(hg.g, plan);

    // E differences of about 1e-36 per node (normal floats): the H half step
    // forms about 1e-39, below the smallest normal float. One plane of x has
    // E of order one, so the step also makes ordinary values.
    Fill(hg.g, hg.g.efield, [](int32_t x, int32_t y, int32_t, int c) {
      const float tiny = ((x * 7 + y * 3 + c) % 5 - 2) * 1e-36f;
      return x == 4 ? 1.0f + 0.1f * static_cast<float>((y + c) % 7) : tiny;
    });
    Fill(hg.g, hg.g.hfield, [](int32_t, int32_t, int32_t, int) { return 0.0f; });
    HalfStep(hg, w, plan, true);
    int64_t nonzero = 0;
    for (int32_t z = 0; z < nz; ++z)
      for (int32_t x = 0; x < nx; ++x)
        for (int32_t y = 0; y < ny; ++y)
          for (int c = 0; c < 3; ++c) {
            const float h = hg.H(x, y, z)[c];
            ASSERT_TRUE(ZeroOrNormal(h)) << "H at " << x << "," << y << "," << z << " is subnormal: " << h;
            // Far from the plane of large E every exact result is subnormal.
            if (x <= 2 || x >= 6) {
              ASSERT_EQ(h, 0.0f) << x << "," << y << "," << z << "," << c;
            }
            nonzero += h != 0.0f;
          }
    EXPECT_GT(nonzero, 0) << "the H half step made no ordinary values";

    // Subnormal H (about 1e-39) is read as zero: the E half step leaves E
    // at zero (read as it is, H would give E of about 1e-36).
    Fill(hg.g, hg.g.hfield, [](int32_t x, int32_t y, int32_t, int c) {
      return ((x + y + c) % 2 ? 1.0f : -1.0f) * 1e-39f;
    });
    Fill(hg.g, hg.g.efield, [](int32_t, int32_t, int32_t, int) { return 0.0f; });
    HalfStep(hg, w, plan, false);
    for (int32_t z = 0; z < nz; ++z)
      for (int32_t x = 0; x < nx; ++x)
        for (int32_t y = 0; y < ny; ++y)
          for (int c = 0; c < 3; ++c) ASSERT_EQ(hg.E(x, y, z)[c], 0.0f) << x << "," << y << "," << z << "," << c;

    // Whatever the walk and the worker count, the state is the same.
    if (reference.empty()) reference = hg.State();
    else EXPECT_EQ(hg.State(), reference);
  }
}

TEST(SubnormalFlush, CallingThreadGetsItsModeBack) {
  solvertestgrid hg(4, 8, ORVANE_DIMS == 3 ? 4 : 1);
  hg.PaintConstantAll(hg.AddMaterial(1.0));
  const bool before = SubnormalsFlushed();
  {
    const flushtozeroscope flush;
    EXPECT_TRUE(SubnormalsFlushed());
    RunHfromE(WholeGrid(hg.g));  // a nested scope keeps the outer one's mode
    EXPECT_TRUE(SubnormalsFlushed());
  }
  EXPECT_EQ(SubnormalsFlushed(), before);
  RunEfromH(WholeGrid(hg.g));
  EXPECT_EQ(SubnormalsFlushed(), before);
}

}  // namespace
