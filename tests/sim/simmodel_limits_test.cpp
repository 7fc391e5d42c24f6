// Numbers at the edges of what the commands accept: the progress of "probe"
// and the count and first number of a batch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modelrun.h"

namespace {

TEST(SimmodelLimits, ProbePercentStaysWithinItsRange) {
  struct progress {
    float time, finaltime;
    uint16_t percent;
  };
  const progress cases[] = {
      {0, 1, 0},       {0.5f, 1, 50},          {1, 1, 100},   {1e-9f, 1e-15f, 100},  // past the end
      {1e30f, 1e-30f, 100}, {INFINITY, 1, 100}, {1, 0, 100},   {1, -1, 100},
      {NAN, 1, 0},     {0.999f, 1, 99},
  };
  for (const progress& c : cases)
    EXPECT_EQ(ProgressPercent(c.time, c.finaltime), c.percent) << c.time << " / " << c.finaltime;
}

TEST(SimmodelLimits, BatchNumbersOutOfRangeAreRefused) {
  const std::string refused =
      "Impossible to start batch run : the file numbers are too large (the first number plus the count must "
      "be at most 2147483647)";
  struct batchcase {
    const char* line;
    std::vector<std::string> replies;
  };
  const batchcase cases[] = {
      {"start sim%d.txt -9223372036854775808", {refused}},
      {"start sim%d.txt 99999999999999999999 1", {refused}},
      {"start sim%d.txt 3 -2147483648", {refused}},
      {"start sim%d.txt 2147483648", {refused}},
      {"start sim%d.txt 1 2147483647", {refused}},
      {"start sim%d.txt 2147483647 1", {refused}},
      {"start sim%d.txt 1 -2147483646",
       {"Note : the first number -2147483646 is read as 2147483646", "Will run batch from 2147483646 to 2147483646",
        "Simulation has been started."}},
  };
  for (const batchcase& c : cases) {
    SCOPED_TRACE(c.line);
    modelrun r;
    r.Line(c.line);
    EXPECT_EQ(r.Replies(), c.replies);
    if (c.replies.size() == 1) {
      EXPECT_FALSE(r.model->RunPending());
      EXPECT_EQ(r.model->batch, 0);
    } else {
      // The one file does not exist: the batch ends after its failure.
      ASSERT_TRUE(r.UpdateUntilIdle());
      EXPECT_EQ(r.model->batch, 0);
    }
  }
}

}  // namespace
