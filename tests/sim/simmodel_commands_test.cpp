// simmodel's replies to the commands that need no run, and the dump layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modelrun.h"

namespace {

const std::string kCommands =
    "Commands : start, stop, pause, resume, probe, saveBMP, saveDUMP, draw, viewplane, graphics, "
    "materialgraph, exportmaterials, closefinished, measbufsize, info, type, help";

TEST(SimmodelCommands, RepliesAndSettings) {
  struct commandcase {
    const char* line;
    std::vector<std::string> replies;
  };
  const commandcase cases[] = {
      {"help", {"Refer to the manual for help concerning this object"}},
      {"type", {"This object is an FDTD simulation model (typeid 00000002)."}},
      {"measbufsize",
       {"This can only be configured when running on a CUDA device.\nConsider that measbufsize is INFINITY "
        "when running on CPU (the only limit is your hard drive)."}},
      {"draw EField draw HField draw nothing draw PVNorm",
       {"now drawing E field", "now drawing H field",
        "Unknown quantity 'nothing' : the quantities are EMEnergy, EEnergy, MEnergy, EField, HField, PVector or "
        "PVNorm",
        "now drawing Poynting vector norm"}},
      {"exportmaterials off", {"acknowledged"}},
      {"graphics off", {"acknowledged"}},
      {"materialgraph off 17", {"acknowledged"}},
      {"materialgraph on 300", {"acknowledged", "Note : the alpha 300 was clamped to 255"}},
      // An alpha is a number: another word is the next command.
      {"materialgraph off draw EField", {"acknowledged", "now drawing E field"}},
      // With no run there is nothing to stop, pause or resume, nor a plane
      // to view (its number is still the command's own).
      {"pause resume", {"Simulation is not running.", "Simulation is not running."}},
      {"stop", {"Simulation is not running."}},
      {"viewplane 20", {"Simulation is not running."}},
      {"viewplane draw EField", {"Simulation is not running.", "now drawing E field"}},
      {"start", {"Impossible to start : file name argument is missing"}},
  };
  for (const commandcase& c : cases) {
    modelrun r;
    r.Line(c.line);
    EXPECT_EQ(r.Replies(), c.replies) << c.line;
  }

  modelrun r;
  r.Line("draw PVector exportmaterials off graphics off materialgraph on 17");
  EXPECT_EQ(r.model->drawmode, 7 - 1);
  EXPECT_EQ(r.model->exportmaterials.load(), 0);
  EXPECT_EQ(r.model->graphics, 0);
  EXPECT_EQ(r.model->materialgraph.load(), 1);
  EXPECT_EQ(r.model->overlayalpha.load(), 17u);
  r.Line("materialgraph off 400");
  EXPECT_EQ(r.model->materialgraph.load(), 0);
  EXPECT_EQ(r.model->overlayalpha.load(), 255u);
  r.Line("materialgraph off -3");
  EXPECT_EQ(r.model->overlayalpha.load(), 0u);

  r.Clear();
  r.Line("info");
  ASSERT_EQ(r.Replies().size(), 1u);
  EXPECT_EQ(r.Replies()[0].rfind("This FDTD simulation model is stored at address ", 0), 0u);
  EXPECT_EQ(r.sink.replies[0].flags, 0x22);
}

// The switches take "on" or "off" alone: any other word (a "yes" meant as
// "on", a word in capitals) changes nothing and is answered with the words
// they take.
TEST(SimmodelCommands, SwitchesRefuseWordsOtherThanOnAndOff) {
  struct switchcase {
    const char* name;
    const char* on;  // a line that sets the switch
    uint8_t (*value)(const simmodel&);
  };
  const switchcase switches[] = {
      {"closefinished", "closefinished on", [](const simmodel& m) { return m.closefinished; }},
      {"exportmaterials", "exportmaterials on", [](const simmodel& m) { return m.exportmaterials.load(); }},
      {"materialgraph", "materialgraph on 40", [](const simmodel& m) { return m.materialgraph.load(); }},
      {"graphics", "graphics on", [](const simmodel& m) { return m.graphics; }},
  };
  for (const switchcase& s : switches) {
    for (const char* word : {"yes", "no", "ON", "1"}) {
      modelrun r;
      r.Line(s.on);
      r.Clear();
      r.Line(std::string(s.name) + " " + word + " 7");
      const std::string refused =
          "Impossible to set " + std::string(s.name) + " : '" + word + "' is not on or off, nothing was changed";
      // materialgraph takes the number as its alpha; the others leave it
      // to be read as a command.
      std::vector<std::string> expected{refused};
      if (std::string(s.name) != "materialgraph")
        expected.push_back("Unknown command '7'\n" + kCommands);
      EXPECT_EQ(r.Replies(), expected) << s.name << " " << word;
      EXPECT_EQ(s.value(*r.model), 1) << s.name << " " << word;
      if (std::string(s.name) == "materialgraph") {
        EXPECT_EQ(r.model->overlayalpha.load(), 40u) << word;
      }
    }
  }
}

// "closefinished on" followed by a mistyped word keeps the program ending
// once its run is over.
TEST(SimmodelCommands, ClosefinishedStaysOnAfterAWordItDoesNotTake) {
  modelrun r;
  r.Write("box.txt", BoxDescription(4, 2));
  r.Line("closefinished on closefinished yes start box.txt");
  ASSERT_TRUE(r.UpdateUntil([&] { return r.model->quitrequested != 0; }));
}

TEST(SimmodelCommands, ExportmaterialsOffWritesNoMaterialMaps) {
  modelrun r;
  r.Write("box.txt", BoxDescription(4, 1));
  r.Line("exportmaterials off start box.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  EXPECT_FALSE(r.Exists("simulation_materials_0.bmp"));
  r.Line("exportmaterials on start box.txt");
  ASSERT_TRUE(r.UpdateUntilIdle());
  const int planes = ORVANE_DIMS == 3 ? 4 : 1;
  for (int z = 0; z < planes; ++z) EXPECT_TRUE(r.Exists("simulation_materials_" + std::to_string(z) + ".bmp")) << z;
  EXPECT_FALSE(r.Exists("simulation_materials_" + std::to_string(planes) + ".bmp"));
}

// The dump layout: f32 time, E planes z = 0 first, then H planes, each plane
// node after node (x * nnodesy + y) with three components.
TEST(SimmodelCommands, FieldDumpLayoutIsExact) {
  simgrid g;
  g.nnodesx = 2;
  g.nnodesy = 3;
  g.nnodesz = 2;
  g.time = 1.5f;
  const size_t plane = 2 * 3 * 3;
  float* eplanes[2];
  float* hplanes[2];
  for (int z = 0; z < 2; ++z) {
    eplanes[z] = new float[plane];
    hplanes[z] = new float[plane];
    for (size_t i = 0; i < plane; ++i) {
      eplanes[z][i] = static_cast<float>(1000 * z + i);
      hplanes[z][i] = static_cast<float>(-1000 * z - static_cast<int>(i) - 1);
    }
  }
  g.efield = eplanes;
  g.hfield = hplanes;

  tempdir dir;
  const std::string path = dir.File("d.dmp");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteFieldDump(g, f));
  std::fclose(f);

  std::string expected;
  auto put = [&](float v) {
    unsigned char b[4];
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(u >> (8 * k));  // little-endian
    expected.append(reinterpret_cast<char*>(b), 4);
  };
  put(1.5f);
  for (float** planes : {eplanes, hplanes})
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
          for (int c = 0; c < 3; ++c) put(planes[z][(x * 3 + y) * 3 + c]);
  EXPECT_EQ(tempdir::ReadAll(path), expected);

  g.efield = g.hfield = nullptr;  // not the grid's to free
  for (int z = 0; z < 2; ++z) {
    delete[] eplanes[z];
    delete[] hplanes[z];
  }
}

}  // namespace
