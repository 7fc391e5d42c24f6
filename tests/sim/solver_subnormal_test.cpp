// Subnormal floats are flushed to zero wherever the half steps run: a step
// whose exact results would be subnormal gives zeros, a subnormal input is
// read as zero, and the result is the same for one worker and several.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <thread>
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
  // Every worker held up by a job of its own while the half step is queued:
  // the slabs wait past the hand-off grace and the thread that waits for
  // them (this test's, which does not flush) steps them all.
  bool heldup = false;
};

constexpr walk kWalks[] = {{"own thread, node by node", 0, false},
                           {"own thread, planned rows", 0, true},
                           {"one worker", 1, true},
                           {"three workers", 3, true},
                           {"three workers held up, the waiting thread steps", 3, true, true}};

// Holds one worker until the pool has nothing left but the holders and the
// slabs were queued, or for 20 s at most (then `gaveup`: the slabs did not
// run elsewhere).
struct holder {
  kthreadpool* pool;
  int32_t holders;
  std::atomic<int32_t>* holding;
  std::atomic<bool>* queued;
  std::atomic<bool>* gaveup;
  static void Run(void* data, std::atomic<uint8_t>*, std::atomic<uint8_t>*) {
    const auto* h = static_cast<const holder*>(data);
    h->holding->fetch_add(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The slabs are done once only holders are left (those that have not
    // left already).
    while (!(h->queued->load() && h->pool->Balance() >= -h->holders)) {
      if (std::chrono::steady_clock::now() > end) {
        h->gaveup->store(true);
        return;
      }
      std::this_thread::yield();
    }
  }
};

// The half step queued while every worker of a kept-slot pool is busy.
void HalfStepWorkersHeldUp(solvertestgrid& hg, int32_t workers, const solverplan* p, bool hside) {
  kthreadpool pool;
  pool.KeepSlotsOnWorkers(true);
  ASSERT_TRUE(pool.Configure(2 * workers, workers));
  std::atomic<int32_t> holding{0};
  std::atomic<bool> queued{false}, gaveup{false};
  holder h{&pool, workers, &holding, &queued, &gaveup};
  // Holders in the slots after the slabs' own, one per worker.
  for (int32_t i = 0; i < workers; ++i)
    ASSERT_TRUE(pool.AddJobToSlot(workers + i, holder::Run, static_cast<void*>(&h), kjobdeleter(nullptr)));
  for (int i = 0; i < 20000 && holding.load() < workers; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(holding.load(), workers);
  ASSERT_TRUE(hside ? ScheduleHfromE(pool, hg.g, p) : ScheduleEfromH(pool, hg.g, p));
  queued.store(true);
  WaitWorkers(pool);
  EXPECT_FALSE(gaveup.load()) << "the slabs waited for their held-up workers";
}

// One half step of the grid (H when hside) as `w` says.
void HalfStep(solvertestgrid& hg, const walk& w, const solverplan& plan, bool hside) {
  const solverplan* p = w.planned ? &plan : nullptr;
  if (w.workers == 0) {
    if (hside) RunHfromE(WholeGrid(hg.g, p));
    else RunEfromH(WholeGrid(hg.g, p));
    return;
  }
  if (w.heldup) {
    HalfStepWorkersHeldUp(hg, w.workers, p, hside);
    return;
  }
  kthreadpool pool;
  ASSERT_TRUE(pool.Configure(w.workers, w.workers));
  ASSERT_TRUE(hside ? ScheduleHfromE(pool, hg.g, p) : ScheduleEfromH(pool, hg.g, p));
  WaitWorkers(pool);
}

TEST(SubnormalFlush, StepsGiveZerosWhereExactResultsAreSubnormal) {
  ASSERT_FALSE(SubnormalsFlushed()) << "the test's own thread must not flush for the held-up walk to mean something";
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
