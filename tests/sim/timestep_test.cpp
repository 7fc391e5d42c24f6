// The step both run drivers follow: its phases in their order, and a step
// that stops at the first phase that fails, so that nothing runs on fields
// a failed half step left incomplete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timestep.h"

namespace {

// Records the phases it is asked for; the phase named `failing` fails.
struct recordingstep {
  std::string failing;
  std::vector<std::string> called;

  bool Phase(const char* name) {
    called.push_back(name);
    return failing != name;
  }
  bool MeasureE() { return Phase("MeasureE"); }
  bool UpdateH() { return Phase("UpdateH"); }
  bool StartE() { return Phase("StartE"); }
  bool MeasureH() { return Phase("MeasureH"); }
  bool FinishE() { return Phase("FinishE"); }
  bool Pictures() { return Phase("Pictures"); }
  bool EndStep() { return Phase("EndStep"); }
};

const std::vector<std::string> kOrder = {"MeasureE", "UpdateH",  "StartE", "MeasureH",
                                         "FinishE",  "Pictures", "EndStep"};

}  // namespace

TEST(TimeStep, RunsEveryPhaseInOrder) {
  recordingstep step;
  EXPECT_TRUE(RunTimeStep(step));
  EXPECT_EQ(step.called, kOrder);
}

TEST(TimeStep, StopsAtTheFirstPhaseThatFails) {
  for (size_t i = 0; i < kOrder.size(); ++i) {
    SCOPED_TRACE(kOrder[i]);
    recordingstep step{kOrder[i], {}};
    EXPECT_FALSE(RunTimeStep(step));
    EXPECT_EQ(step.called, std::vector<std::string>(kOrder.begin(), kOrder.begin() + i + 1));
  }
}
