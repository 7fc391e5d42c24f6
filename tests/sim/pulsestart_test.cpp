// The start times that launch a pulse whole at nodes lying some light-travel
// time along k from the grid's origin, and the shortest run that has one.
#include <gtest/gtest.h>

#include <cmath>

#include "pulsestart.h"
#include "sourcerecords.h"

namespace {

// Nodes from `nearest` to `farthest` seconds along k; a run of `finaltime`.
struct reach {
  const char* what;
  float width;
  float finaltime;
  double nearest;
  double farthest;
};

const reach kReaches[] = {
    {"at the origin", 2.5e10f, 4e-9f, 0.0, 0.0},
    {"a surface 0.3 ns along -k", 2.5e10f, 2e-9f, -1.0e-9, -0.99e-9},
    {"a surface 0.5 ns along +k", 2.5e10f, 9.5e-10f, 5.0e-10, 5.1e-10},
    {"a slanted surface", 1e11f, 8e-10f, -2e-10, 1.5e-10},
    {"a pulse as long as a short run", 1e11f, 1.2e-10f, 0.0, 0.0},
};

}  // namespace

// Beyond the half length the envelope lies under a float's resolution of its peak.
TEST(PulseStart, TheHalfLengthIsWhereTheEnvelopeFallsBelowAFloatStep) {
  for (float width : {1e9f, 2.5e10f, 1e11f}) {
    const double x = width * PulseHalfLength(width);
    EXPECT_NEAR(std::exp(-0.5 * x * x), std::ldexp(1.0, -23), 1e-12) << width;
  }
  EXPECT_TRUE(std::isinf(PulseHalfLength(0.0f)));
}

// Every start of the window passes the pulse whole within the run at every
// node, and within its table; a start beyond the window does not.
TEST(PulseStart, TheWindowHoldsTheStartsThatLaunchThePulseWhole) {
  for (const reach& r : kReaches) {
    SCOPED_TRACE(r.what);
    const startwindow w = LaunchingStarts(r.width, r.finaltime, r.nearest, r.farthest);
    ASSERT_FALSE(w.Empty());
    const double h = PulseHalfLength(r.width), t = r.finaltime;
    for (double start : {w.first, 0.5 * (w.first + w.last), w.last}) {
      EXPECT_GE(start - h + r.nearest, -1e-20);
      EXPECT_LE(start + h + r.farthest, t + 1e-20);
      EXPECT_GE(start - h, -0.05f * t - 1e-20);
      EXPECT_LE(start + h, 1.05f * t + 1e-20);
      const pulsepassage p = PulsePassage(static_cast<float>(start), r.width, r.finaltime, r.nearest, r.farthest);
      EXPECT_FALSE(p.none);
    }
    EXPECT_FALSE(w.Holds(w.first - 1e-12));
    EXPECT_FALSE(w.Holds(w.last + 1e-12));
    // The start chosen for a source lies in the window: at the origin it is
    // the default one, whose table opens at time 0.
    const float chosen = LaunchingStart(r.width, r.finaltime, r.nearest, r.farthest);
    EXPECT_TRUE(w.Holds(chosen)) << chosen;
    if (r.nearest == 0.0 && 2.0f * PulseSpan() / r.width <= 1.1f * r.finaltime) {
      EXPECT_FLOAT_EQ(chosen, DefaultPulseStart(r.width, r.finaltime));
    }
  }
}

// The final time a warning proposes is the shortest that launches the pulse
// whole: just enough, and a little less is not.
TEST(PulseStart, TheProposedFinalTimeIsTheShortestThatLaunchesThePulse) {
  for (const reach& r : kReaches) {
    SCOPED_TRACE(r.what);
    const double t = FinalTimeToLaunch(r.width, r.nearest, r.farthest);
    EXPECT_FALSE(LaunchingStarts(r.width, static_cast<float>(t * (1 + 1e-6)), r.nearest, r.farthest).Empty()) << t;
    EXPECT_TRUE(LaunchingStarts(r.width, static_cast<float>(t * (1 - 1e-3)), r.nearest, r.farthest).Empty()) << t;
  }
}
