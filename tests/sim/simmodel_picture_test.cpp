// The live picture shows whole steps: every picture that the main thread
// shows while the run steps is the picture of the fields after a whole
// number of steps, as a second, single-threaded run of the same file gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compiledriver.h"
#include "fieldrender.h"
#include "flushtozero.h"
#include "kimage.h"
#include "ksprite.h"
#include "modelrun.h"
#include "slabschedule.h"
#include "solverplan.h"

namespace {

constexpr int32_t kSide = ORVANE_DIMS == 3 ? 20 : 48;
constexpr uint8_t kEField = 4;

std::string PulseBox() {
  const std::string n = std::to_string(kSide);
  std::string d = "$$parameters\nverbose false\nnnodesx " + n + "\nnnodesy " + n + "\nnnodesz " +
                  (ORVANE_DIMS == 3 ? n : std::string("1")) + "\npitch 1e-3\nntimesteps 100000\n";
  d += "$$materials\nmaterial air 1 0 1 0\n$$geometry\nparallelogram air\n$$limits\n";
  d += "$$sources\nmake wave 1;0;0 0;1;0 6e10 2e10\nput wave 3.5;0;0 0;" + n + ";0 0;0;" +
       (ORVANE_DIMS == 3 ? n : std::string("1")) + "\n";
  d += "$$measurements\n";
  return d;
}

// Pictures of plane z after each number of steps up to `last`, from a run of
// the same file on this thread, stepped as the driver steps.
std::map<uint32_t, std::vector<uint32_t>> ReferencePictures(const char* file, int32_t z, uint32_t last) {
  std::map<uint32_t, std::vector<uint32_t>> pictures;
  simmodeldata model;
  simcompiler compiler;
  EXPECT_TRUE(CompileSimulationFile(&model, compiler, kstring(file)));
  simgrid& g = model.grid;
  EXPECT_TRUE(AllocateFields(g));
  solverplan plan;
  BuildSolverPlan(g, plan);
  std::vector<uint32_t> pixels(static_cast<size_t>(g.nnodesx) * g.nnodesy);
  kimage image;
  image.width = static_cast<uint16_t>(g.nnodesx);
  image.height = static_cast<uint16_t>(g.nnodesy);
  image.pixels = pixels.data();
  g.time = 0;
  for (uint32_t done = 0;; ++done) {
    {
      const flushtozeroscope flush;  // as every thread of a run
      DrawPlane(kEField, g.nnodesy, model, z, image, 0, 0, g.nnodesx);
    }
    pictures[done + 1] = pixels;  // stepsdone counts from 1
    if (done + 1 >= last) break;
    g.step++;
    RunHfromE(WholeGrid(g, &plan));
    RunEfromH(WholeGrid(g, &plan));
    g.time = static_cast<float>(done + 1) * g.tpitch;
  }
  return pictures;
}

TEST(SimmodelPicture, ShownPicturesAreWholeSteps) {
  modelrun r;
  r.Write("pulse.txt", PulseBox());
  r.Line("draw EField");
  r.Line("start pulse.txt");
  ASSERT_TRUE(r.WaitForSteps(1));
  const int32_t plane = ORVANE_DIMS == 3 ? kSide / 2 : 0;
  r.Line("viewplane " + std::to_string(plane));

  // Draw as the window does, and keep each picture with the step it claims.
  std::map<uint32_t, std::vector<uint32_t>> shown;
  std::vector<uint32_t> previous;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shown.size() < 25 && std::chrono::steady_clock::now() < end) {
    r.model->Draw(0);
    ASSERT_FALSE(r.model->displaysprites.empty());
    kimage* image = r.model->displaysprites[0]->PixelImage();
    ASSERT_NE(image, nullptr);
    std::vector<uint32_t> pixels(image->pixels, image->pixels + ImagePixelCount(*image));
    const uint32_t step = r.model->lastdrawnstep.load();
    if (step > 1 && pixels != previous) shown.emplace(step, pixels);
    previous = pixels;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  r.Line("stop");
  ASSERT_TRUE(r.UpdateUntilIdle());
  ASSERT_GE(shown.size(), 5u) << "too few pictures were shown";

  const auto reference = ReferencePictures("pulse.txt", plane, shown.rbegin()->first);
  for (const auto& [step, pixels] : shown) {
    SCOPED_TRACE(testing::Message() << "picture of step " << step);
    ASSERT_TRUE(reference.count(step));
    EXPECT_TRUE(pixels == reference.at(step)) << "the picture is not that of a whole step";
  }
  // The pulse moves: the pictures differ from one another.
  EXPECT_NE(shown.begin()->second, shown.rbegin()->second);
}

}  // namespace
