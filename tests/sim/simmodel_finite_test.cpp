// Fields that become infinite or NaN (a medium that gains energy) end the
// run with a status that names the step, as a failure, never as a finished
// run; and the look at the fields that finds them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "finitefields.h"
#include "modelrun.h"
#include "rundriverparts.h"

namespace {

// The periodic look reads every kLookRowStride-th row along x; the whole
// look reads every row.
TEST(FiniteFields, TheLookReadsItsRowsOfEveryPlaneOfBothFields) {
  simgrid g;
  g.nnodesx = 20;
  g.nnodesy = 7;
  g.nnodesz = 3;
  g.tpitch = 1e-12f;  // the step values are derived when the fields are allocated
  ASSERT_TRUE(AllocateFields(g));
  for (float** field : {g.efield, g.hfield})
    for (int32_t z = 0; z < g.nnodesz; ++z)
      for (int32_t x = 0; x < g.nnodesx; ++x) {
        const int64_t at = 3 * NodeEntry(g, x, g.nnodesy - 1) + 2;  // the last component of a row
        field[z][at] = NAN;
        EXPECT_FALSE(FieldsFinite(g)) << z << " " << x;
        EXPECT_EQ(FieldsFinite(g, kLookRowStride), x % kLookRowStride != 0) << z << " " << x;
        field[z][at] = 0;
      }
  EXPECT_TRUE(FieldsFinite(g));
  FreeGrid(g);
}

TEST(FiniteFields, OnlyInfinitiesAndNaNsAreNotFinite) {
  const float notfinite[] = {INFINITY, -INFINITY, std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::signaling_NaN()};
  const float finite[] = {FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, -0.0f, 1.0f};
  // Positions on both sides of the look's chunks of 4096 values.
  for (size_t at : {size_t{0}, size_t{4095}, size_t{4096}, size_t{9999}}) {
    std::vector<float> values(10000, 0.5f);
    for (float v : finite) {
      values[at] = v;
      EXPECT_TRUE(ValuesFinite(values.data(), values.size())) << v << " at " << at;
    }
    for (float v : notfinite) {
      values[at] = v;
      EXPECT_FALSE(ValuesFinite(values.data(), values.size())) << v << " at " << at;
      EXPECT_TRUE(ValuesFinite(values.data(), at)) << "before " << at;
    }
  }
}

// The run's step count follows the loop's own float test.
TEST(FiniteFields, RunStepCountIsTheLoopsCount) {
  for (float tpitch : {1.9e-12f, 2.3587e-12f, 1e-3f, 0.1f}) {
    for (int64_t asked : {0, 1, 20, 787, 150000, 16777217, 100000000}) {
      simgrid g;
      g.tpitch = tpitch;
      g.finaltime = static_cast<float>(asked) * tpitch;
      int64_t loop = 0;
      if (asked <= 1000000)  // the loop itself, where it is short
        while (static_cast<float>(loop) * g.tpitch <= g.finaltime) ++loop;
      else
        loop = RunStepCount(g);
      EXPECT_EQ(RunStepCount(g), loop) << tpitch << " " << asked;
      EXPECT_GE(RunStepCount(g), asked + 1) << tpitch << " " << asked;
    }
  }
  simgrid g;
  g.finaltime = -1;
  EXPECT_EQ(RunStepCount(g), 0);
  g.finaltime = 1;
  EXPECT_EQ(RunStepCount(g), 1);  // no positive time step: one step
}

// A glass slab in the way of a plane wave (the probe sees the pulse at 1.0,
// "back" the slab's echo); `conductivity` is the glass's.
std::string SlabDescription(const std::string& conductivity, const std::string& time = "finaltime 1.5e-9") {
  const bool d3 = ORVANE_DIMS == 3;
  std::string d = "$$parameters\nnnodesx 20\nnnodesy 200\n";
  d += d3 ? "nnodesz 4\nzpitch 1e-3\n" : "";
  d += "xpitch 1e-3\nypitch 1e-3\n" + time + "\noutput r\n";
  d += "$$materials\nmaterial air 1 0 1 0 ffffff\nmaterial glass 4 " + conductivity + " 1 0 3050c0\n";
  d += "$$geometry\nparallelogram air\n";
  d += d3 ? "parallelogram glass 0;140;0 19;0;0 0;59;0 0;0;3\n" : "parallelogram glass 0;140;0 19;0;0 0;59;0\n";
  d += "$$limits\nPML 1 1 16\nPML_direction y\nperiodic_direction x\n";
  d += d3 ? "periodic_direction z\n" : "";
  d += "$$sources\nmake wave 0;1;0 0;0;1 0 2.5e10\n";
  d += d3 ? "put wave 0;40;0 19;0;0 0;0;3\n" : "put wave 0;40;0 19;0;0\n";
  d += "$$measurements\nmeasure probe mean 1 10;80;0\nmeasure back mean 1 10;25;0\n";
  return d;
}

size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The numbers of the status; false for any other text.
bool NotFiniteAt(const std::string& text, long long& step, long long& of) {
  char more = 0;
  long double time = 0;
  return std::sscanf(text.c_str(), "The fields became infinite or NaN by step %lld of %lld (time %Lg s) : the run "
                                   "was ended%c",
                     &step, &of, &time, &more) == 3;
}

TEST(SimmodelFinite, ANegativeConductivityEndsTheRunAtTheStepItDiverges) {
  modelrun r;
  r.Write("slab.txt", SlabDescription("-50"));
  r.Line("start slab.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_EQ(statuses.size(), 1u);
  long long step = 0, of = 0;
  ASSERT_TRUE(NotFiniteAt(statuses[0], step, of)) << statuses[0];
  // Looked at every kFiniteCheckSteps steps, and found well before the end.
  EXPECT_EQ(step % kFiniteCheckSteps, 0);
  EXPECT_LT(step, of);
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::notfinite);
  EXPECT_NE(r.model->sessionfailures.load() & sessionfailure::ended, 0);
  // The files are closed whole at that step.
  const std::string probe = r.Read("r_probe.txt");
  EXPECT_EQ(CountLines(probe), static_cast<size_t>(step));
  ASSERT_FALSE(probe.empty());
  EXPECT_EQ(probe.back(), '\n');

  // The same slab without the gain finishes.
  r.Clear();
  r.Write("slab.txt", SlabDescription("0"));
  r.Line("start slab.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.Statuses(), std::vector<std::string>{"Simulation finished"});
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::finished);
}

// A run shorter than the looks' period is looked at at its end: never
// "finished" with infinite fields.
TEST(SimmodelFinite, TheEndOfTheRunIsLookedAtToo) {
  modelrun r;
  // A medium that multiplies E some sixtyfold a step passes any float
  // within 40 steps of the source's start.
  const std::string z = ORVANE_DIMS == 3 ? " 0;0;3" : "";
  std::string d = BoxDescription(8, 60, "make wave 1;0;0 0;1;0 3e11 1e11\nput wave 2;1;0 0;5;0" + z + "\n",
                                 "measure p mean 1 4;4;0\n");
  const std::string air = "material air 1 0 1 0";
  d.replace(d.find(air), air.size(), "material air 1 -9 1 0");
  r.Write("gain.txt", d);
  r.Line("start gain.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  ASSERT_EQ(r.Statuses().size(), 1u);
  long long step = 0, of = 0;
  ASSERT_TRUE(NotFiniteAt(r.Statuses()[0], step, of)) << r.Statuses()[0];
  EXPECT_EQ(step, 61);
  EXPECT_EQ(of, 61);
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::notfinite);
  EXPECT_EQ(CountLines(r.Read("simulation_p.txt")), 61u);
}

}  // namespace
