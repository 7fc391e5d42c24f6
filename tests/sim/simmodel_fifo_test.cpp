// Measurement files and saves that are FIFOs. A run whose measurement file
// is a FIFO that its reader holds open and no longer empties: "stop"
// answers while the run's write still waits for room, the run is neither
// paused nor resumed meanwhile (a resume would undo the stop), and it ends
// once the write gives up, naming the FIFO. A saveDUMP or saveBMP into a
// FIFO that nobody reads answers at once instead of freezing the window.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kimagefile.h"
#include "modelrun.h"
#include "outputsends.h"
#include "pipeoutput.h"

namespace {

TEST(SimmodelFifo, StopAnswersWhileAWriteWaitsOnTheReader) {
  modelrun r;
  const std::string fifo = r.dir.File("simulation_pt.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A whole-grid dump a step (1.5 kB in 2D, 12 kB in 3D): the pipe fills
  // within a few dozen steps however slowly the run steps.
  r.Write("long.txt", BoxDescription(8, 100000000, "", "measure pt\n"));
  r.Line("start long.txt");
  // The pipe fills up: the run's write waits for room.
  ASSERT_TRUE(r.UpdateUntil([] { return OutputsWaitingForReader() > 0; }));
  r.Clear();
  r.Line("stop");
  // Writes that wait on readers are given up two seconds after the stop.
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
            "    simulation_pt.txt : the reader had not taken it all 2 s after the stop");
  close(reader);
}

// Each save names a FIFO: with no reader it fails at once, naming why, and
// the run goes on; with a reader the reader gets the whole file.
TEST(SimmodelFifo, SavesIntoAFifoAnswerAtOnceWithoutAReaderAndWholeWithOne) {
  modelrun r;
  r.Write("long.txt", BoxDescription(8, 100000000));
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(1));
  for (const char* name : {"simulation_nobody.dmp", "simulation_nobody.bmp", "simulation_read.dmp"})
    ASSERT_EQ(mkfifo(r.dir.File(name).c_str(), 0600), 0) << name;

  r.Clear();
  r.Line("saveDUMP nobody");
  r.Line("saveBMP nobody");
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{
                             "Unable to dump time value and fields to\nsimulation_nobody.dmp : no reader has the FIFO open",
                             "Unable to save E graph to simulation_nobody.bmp : no reader has the FIFO open"}));

  // A reader that holds the FIFO open: the save answers at once, and the
  // dump is sent as the reader takes it, whole, then the FIFO is closed.
  const int reader = open(r.dir.File("simulation_read.dmp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK), 0);
  r.Clear();
  r.Line("saveDUMP read");
  EXPECT_EQ(r.Replies(), std::vector<std::string>{"Current time value and fields are being sent to\n"
                                                  "simulation_read.dmp as its reader takes it"});
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  close(reader);
  const simgrid& g = r.model->grid;
  EXPECT_EQ(received.size(), 4 + 2 * static_cast<size_t>(g.nnodesz) * g.nnodesx * g.nnodesy * 3 * sizeof(float));

  EXPECT_TRUE(r.model->RunPending());
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntilIdle());
  const std::vector<std::string> statuses = r.Statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses[0],
            "Warning : 2 measurement file(s) could not be written completely :\n"
            "    simulation_nobody.dmp : no reader has the FIFO open\n"
            "    simulation_nobody.bmp : no reader has the FIFO open");
}

// The reader of a stalled FIFO that starts to take what comes if the window
// has not answered `limit` after a save into it: a save that holds the
// window until its reader takes it then fails the test, instead of holding
// the test for ever.
class drainwhenheld {
public:
  drainwhenheld(int reader, std::chrono::seconds limit) : watcher([this, reader, limit] { Watch(reader, limit); }) {}
  ~drainwhenheld() {
    Answered();
    watcher.join();
  }
  drainwhenheld(const drainwhenheld&) = delete;
  drainwhenheld& operator=(const drainwhenheld&) = delete;
  void Answered() {
    {
      std::lock_guard<std::mutex> hold(lock);
      answered = true;
    }
    changed.notify_all();
  }
  // The window had not answered within the limit.
  bool Held() const { return held.load(); }

private:
  void Watch(int reader, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(lock);
    if (changed.wait_for(hold, limit, [this] { return answered; })) return;
    held.store(true);
    while (!answered) {
      hold.unlock();
      pollfd ready{reader, POLLIN, 0};
      char buffer[65536];
      if (poll(&ready, 1, 50) > 0) (void)!read(reader, buffer, sizeof buffer);
      hold.lock();
    }
  }
  std::mutex lock;
  std::condition_variable changed;
  bool answered = false;
  std::atomic<bool> held{false};
  std::thread watcher;  // last: it starts once the members it reads are made
};

// A save into a FIFO whose reader holds it open and takes nothing: the
// window answers at once and goes on answering; when the program ends the
// send gives up kStalledReaderLimit later, named.
TEST(SimmodelFifo, ASaveIntoAStalledFifoNeverHoldsTheWindow) {
  auto r = std::make_unique<modelrun>();
  r->Write("long.txt", BoxDescription(ORVANE_DIMS == 3 ? 40 : 100, 100000000));
  r->Line("start long.txt");
  ASSERT_TRUE(r->WaitForSteps(1));
  const std::string fifo = r->dir.File("simulation_stall.dmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  r->Clear();
  // The dump of the grid is larger than the pipe.
  {
    drainwhenheld drain(reader, std::chrono::seconds(60));
    r->Line("saveDUMP stall");
    r->Line("probe");
    drain.Answered();
    ASSERT_FALSE(drain.Held()) << "the window did not answer within 60 s of a save into a stalled FIFO: it "
                                  "answered only once the reader took the dump";
  }
  const std::vector<std::string> replies = r->Replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], "Current time value and fields are being sent to\nsimulation_stall.dmp as its reader takes it");
  EXPECT_EQ(replies[1].rfind("Simulation : ", 0), 0u) << replies[1];
  EXPECT_EQ(SendsInProgress(), 1);
  r->Line("stop");
  ASSERT_TRUE(r->UpdateUntilIdle());
  // The program's end: the send gives up, and is named.
  StopBackgroundSends();
  EXPECT_EQ(SendsInProgress(), 0);
  r->Clear();
  r->model->Update();
  ASSERT_TRUE(r->UpdateUntil([&] { return !r->Statuses().empty(); }));
  EXPECT_EQ(r->Statuses()[0],
            "Unable to send simulation_stall.dmp : the reader had not taken it all 2 s after the stop");
  close(reader);
}

// A typed save is refused where it would write over a file the run reads,
// however it reaches it: its own name, or a link.
TEST(SimmodelFifo, ATypedSaveOverAFileTheRunReadsIsRefused) {
  modelrun r;
  kimage* picture = NewImage(4, 4);
  ASSERT_TRUE(SaveImageBmp(*picture, r.dir.File("simulation_geo.bmp").c_str()));
  FreeImage(picture);
  ASSERT_EQ(symlink("simulation_geo.bmp", r.dir.File("simulation_link.dmp").c_str()), 0);
  const std::string before = r.Read("simulation_geo.bmp");
  std::string description = BoxDescription(8, 100000000);
  description.replace(description.find("parallelogram air\n"), 18, "parallelogram air\nimage simulation_geo.bmp\n");
  r.Write("long.txt", description);
  r.Line("start long.txt");
  ASSERT_TRUE(r.WaitForSteps(1));
  r.Clear();
  r.Line("saveBMP geo");
  r.Line("saveDUMP link");
  const std::string why = " : it is the geometry image \"simulation_geo.bmp\" read at line 12 : writing it would "
                          "erase the geometry image";
  EXPECT_EQ(r.Replies(), (std::vector<std::string>{"Unable to save E graph to simulation_geo.bmp" + why,
                                                   "Unable to dump time value and fields to\nsimulation_link.dmp" +
                                                       why}));
  EXPECT_EQ(r.Read("simulation_geo.bmp"), before);
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntilIdle());
}

}  // namespace
