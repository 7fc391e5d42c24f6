// Physics through the whole run path (description file, compiler, run
// driver, solver on the worker pool, measurement writers), as the headless
// runner runs it: a plane pulse in vacuum travels at the speed of light and
// carries E and H in the ratio of the vacuum's wave impedance.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "modelrun.h"

namespace {

struct sample {
  double time;
  double ey;
  double hz;
};

// Rows of a "mean" measurement: time, mean E (3), mean H (3).
std::vector<sample> ReadMeans(const std::string& text) {
  std::vector<sample> rows;
  std::istringstream in(text);
  double t, ex, ey, ez, hx, hy, hz;
  while (in >> t >> ex >> ey >> ez >> hx >> hy >> hz) rows.push_back({t, ey, hz});
  return rows;
}

// Energy-weighted mean time of the pulse at a probe, from E.
double Centroid(const std::vector<sample>& rows) {
  double weighted = 0, total = 0;
  for (const sample& s : rows) {
    weighted += s.time * s.ey * s.ey;
    total += s.ey * s.ey;
  }
  return weighted / total;
}

TEST(SimmodelPhysics, PlanePulseTravelsAtTheSpeedOfLight) {
  const bool three = ORVANE_DIMS == 3;
  std::string d = "$$parameters\nverbose false\nnnodesx 240\nnnodesy 2\n";
  d += std::string("nnodesz ") + (three ? "2" : "1") + "\npitch 1e-3\nfinaltime 1.1e-9\n";
  d += "$$materials\nmaterial air 1 0 1 0\n$$geometry\nparallelogram air\n";
  d += "$$limits\nPML 1 1 12\nPML_direction x\n";
  d += "$$sources\nmake wave 1;0;0 0;1;0 1e11 5e10\n";
  d += std::string("put wave 30;0;0 0;1;0 ") + (three ? "0;0;1" : "0;0;0") + "\n";
  d += "$$measurements\n";
  d += std::string("measure near mean 1 80;1;") + (three ? "1" : "0") + "\n";
  d += std::string("measure far mean 1 180;1;") + (three ? "1" : "0") + "\n";

  modelrun r;
  r.Write("plane.txt", d);
  r.Line("exportmaterials off start plane.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  ASSERT_EQ(r.Statuses(), std::vector<std::string>{"Simulation finished"});

  const std::vector<sample> near = ReadMeans(r.Read("simulation_near.txt"));
  const std::vector<sample> far = ReadMeans(r.Read("simulation_far.txt"));
  ASSERT_GT(near.size(), 100u);
  ASSERT_EQ(near.size(), far.size());

  // The whole pulse has passed both probes within the run.
  double peak = 0;
  for (const sample& s : far) peak = std::max(peak, std::fabs(s.ey));
  ASSERT_GT(peak, 0);
  EXPECT_LT(std::fabs(far.back().ey), 0.01 * peak);

  const double c = 299792458.0;
  const double delay = Centroid(far) - Centroid(near);
  EXPECT_NEAR(delay * c / 0.1, 1.0, 0.02) << "100 mm in " << delay << " s";

  // |E| / |H| of a plane wave in vacuum is 376.73 ohm.
  double e2 = 0, h2 = 0;
  for (const sample& s : far) {
    e2 += s.ey * s.ey;
    h2 += s.hz * s.hz;
  }
  EXPECT_NEAR(std::sqrt(e2 / h2) / 376.73032, 1.0, 0.03);
}

}  // namespace
