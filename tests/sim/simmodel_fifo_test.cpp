// A run whose measurement file is a FIFO that its reader holds open and no
// longer empties: "stop" answers while the run's write still waits for
// room, the run is neither paused nor resumed meanwhile (a resume would
// undo the stop), and it ends once the write gives up, naming the FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelrun.h"
#include "pipeoutput.h"

namespace {

TEST(SimmodelFifo, StopAnswersWhileAWriteWaitsOnTheReader) {
  modelrun r;
  const std::string fifo = r.dir.File("simulation_pt.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  r.Write("long.txt", BoxDescription(8, 100000000, "", "measure pt mean 1 3;3;0\n"));
  r.Line("start long.txt");
  // The pipe fills up: the run's write waits for room.
  ASSERT_TRUE(r.UpdateUntil([] { return OutputsWaitingForReader() > 0; }));
  r.Clear();
  r.Line("stop");
  // Only a write that takes nothing for seconds past the stop is given up.
  EXPECT_TRUE(r.model->RunPending());
  r.Line("pause resume");
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{"Simulation has been stopped.", "Simulation is not running.",
                                                   "Simulation is not running."}));

  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_EQ(r.model->lastoutcome.load(), runoutcome::stopped);
  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses[0],
            "Warning : 1 measurement file(s) could not be written completely :\n"
            "    simulation_pt.txt : the reader took nothing for 2 s after the run was stopped");
  close(reader);
}

}  // namespace
