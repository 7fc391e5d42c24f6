#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fieldrender.h"
#include "fieldgrid.h"
#include "filesizelimit.h"
#include "image_fixtures.h"
#include "measurements.h"
#include "measurezone.h"
#include "tempdir.h"

namespace {

// A model with a hand-filled grid and room for measurement records whose
// files live in a temporary folder.
class MeasureWriters : public ::testing::Test {
 protected:
  void Grid(int32_t nx, int32_t ny, int32_t nz) { ASSERT_TRUE(fieldgrid::Allocate(model.grid, nx, ny, nz)); }

  // A record of the given type over origin and vectors, written to `file` in `mode`.
  simmeasure& Add(uint8_t type, vect3r origin, vect3r a = {}, vect3r b = {}, vect3r c = {}, int32_t period = 1) {
    records.emplace_back();
    auto& r = records.back();
    r.type = type;
    r.origin = origin;
    r.a = a;
    r.b = b;
    r.c = c;
    r.period = period;
    return Commit();
  }

  // Rebuilds the model's record array from `records` (records keep their files).
  simmeasure& Commit() {
    DestroyMeasures(model);
    model.measures = new simmeasure[records.size()];
    model.nmeasures = static_cast<int32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      simmeasure& m = model.measures[i];
      const auto& r = records[i];
      m.typecode = r.type;
      m.period = r.period;
      SetMeasureVector(m.origin, r.origin);
      SetMeasureVector(m.axis1, r.a);
      SetMeasureVector(m.axis2, r.b);
      SetMeasureVector(m.axis3, r.c);
      if (r.type == MEASURE_IMAGE) {
        m.measurename = kstring(dir.File("shot").c_str());
        m.quantity = DRAW_EFIELD;
      } else {
        std::string name = "m";
        name += std::to_string(i);
        m.measurename = kstring(name.c_str());
        m.outfile = std::fopen(Path(i).c_str(), (r.type & MEASURE_BINARY_BIT) ? "wb+" : "w+");
      }
    }
    return model.measures[records.size() - 1];
  }

  std::string Path(size_t i) const { return dir.File("m" + std::to_string(i) + ".txt"); }

  // Closes the files and answers the contents of record i's file.
  std::string Contents(size_t i) {
    CloseMeasureFiles(model);
    return tempdir::ReadAll(Path(i));
  }

  // One step as the run driver writes it: E side, H side, images.
  void Step() {
    ++model.grid.step;
    WriteStepEMeasurements(model);
    WriteStepHMeasurements(model);
    WriteStepImages(model);
    model.grid.time += 0.5f;
  }

  struct recordspec {
    uint8_t type;
    vect3r origin, a, b, c;
    int32_t period;
  };
  tempdir dir;
  simmodeldata model;
  std::vector<recordspec> records;
};

std::vector<float> Floats(const std::string& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// E whose node value at (x, y, z) is (z, 0, 100 x + y), whatever the staggering:
// Ex does not vary along x, Ez not along z.
float NodeIdField(int32_t x, int32_t y, int32_t z, int c) {
  return c == 0 ? static_cast<float>(z) : c == 1 ? 0.0f : static_cast<float>(100 * x + y);
}

}  // namespace

TEST_F(MeasureWriters, NodeValuesAverageTheStaggeredNeighbours) {
  Grid(3, 4, 2);
  simgrid& g = model.grid;
  // Every component distinct: 1000 z + 100 c + 10 x + y.
  const auto value = [](int32_t x, int32_t y, int32_t z, int c) -> float { return 1000.0f * z + 100.0f * c + 10.0f * x + y; };
  fieldgrid::FillE(g, value);
  fieldgrid::FillH(g, [&](int32_t x, int32_t y, int32_t z, int c) { return -value(x, y, z, c); });
  const bool three = g.nnodesz == 2;
  const int32_t z = three ? 1 : 0;
  // Interior node (1, 2, z): E means over x-1, y-1, z-1; H over the two other axes.
  const vect3r e = ElectricFieldAtNode(g, 1, 2, z);
  EXPECT_EQ(e.x, (value(0, 2, z, 0) + value(1, 2, z, 0)) / 2);
  EXPECT_EQ(e.y, (value(1, 1, z, 1) + value(1, 2, z, 1)) / 2);
  EXPECT_EQ(e.z, three ? (value(1, 2, 0, 2) + value(1, 2, 1, 2)) / 2 : value(1, 2, 0, 2));
  const vect3r h = MagneticFieldAtNode(g, 1, 2, z);
  const int32_t zm = three ? 0 : z;  // the 2D builds repeat the node's own plane
  EXPECT_EQ(h.x, -(value(1, 2, z, 0) + value(1, 1, z, 0) + value(1, 2, zm, 0) + value(1, 1, zm, 0)) / 4);
  EXPECT_EQ(h.y, -(value(1, 2, z, 1) + value(0, 2, z, 1) + value(1, 2, zm, 1) + value(0, 2, zm, 1)) / 4);
  EXPECT_EQ(h.z, -(value(1, 2, z, 2) + value(1, 1, z, 2) + value(0, 2, z, 2) + value(0, 1, z, 2)) / 4);
  // Node (0, 0, 0): the index -1 wraps to the last node of its axis.
  const vect3r w = ElectricFieldAtNode(g, 0, 0, 0);
  EXPECT_EQ(w.x, (value(2, 0, 0, 0) + value(0, 0, 0, 0)) / 2);  // 10
  EXPECT_EQ(w.y, (value(0, 3, 0, 1) + value(0, 0, 0, 1)) / 2);  // 101.5
  EXPECT_EQ(w.z, three ? (value(0, 0, 1, 2) + value(0, 0, 0, 2)) / 2 : value(0, 0, 0, 2));
  const vect3r wh = MagneticFieldAtNode(g, 0, 0, 0);
  const int32_t zl = three ? 1 : 0;
  EXPECT_EQ(wh.x, -(value(0, 0, 0, 0) + value(0, 3, 0, 0) + value(0, 0, zl, 0) + value(0, 3, zl, 0)) / 4);
  EXPECT_EQ(wh.z, -(value(0, 0, 0, 2) + value(0, 3, 0, 2) + value(2, 0, 0, 2) + value(2, 3, 0, 2)) / 4);
}

TEST_F(MeasureWriters, ZoneWalkVisitsTheseNodes) {
  Grid(6, 5, 3);
  fieldgrid::FillE(model.grid, NodeIdField);
  using nodes = std::vector<std::pair<int, int>>;  // (x, y), plane 0
  struct {
    const char* what;
    vect3r origin, a, b;
    nodes visited;
    float scale;  // the averaging factor 1 / (cA cB cC)
  } cases[] = {
      {"point", {1.5f, 2.5f, 0.5f}, {}, {}, {{1, 2}}, 1},
      {"line of (3, 0, 0)", {0, 0, 0}, {3, 0, 0}, {}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.25f},
      {"length 2.5: k = 0 .. 3", {0, 0, 0}, {2.5f, 0, 0}, {}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1 / 3.5f},
      {"partly outside: stops at the edge", {4, 1, 0}, {3, 0, 0}, {}, {{4, 1}, {5, 1}}, 0.25f},
      {"starts outside: nothing", {-2, 1, 0}, {5, 0, 0}, {}, {}, 1 / 6.0f},
      {"just below 0 is node 0", {-0.5f, 1, 0}, {}, {}, {{0, 1}}, 1},
      {"diagonal", {0, 0, 0}, {2, 2, 0}, {}, {{0, 0}, {0, 0}, {1, 1}, {2, 2}}, 0},
      {"surface: B outer, A inner", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 0.25f},
      {"surface reaching out along B", {0, 3, 0}, {1, 0, 0}, {0, 2, 0}, {{0, 3}, {1, 3}, {0, 4}, {1, 4}}, 1 / 6.0f},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Add(MEASURE_BINARY_DUMP, c.origin, c.a, c.b);
  }
  ++model.grid.step;
  WriteStepEMeasurements(model);
  CloseMeasureFiles(model);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::vector<float> f = Floats(tempdir::ReadAll(Path(i)));
    ASSERT_EQ(f.size(), 1 + 3 * c.visited.size()) << c.what;
    for (size_t k = 0; k < c.visited.size(); ++k)
      EXPECT_EQ(f[1 + 3 * k + 2], 100.0f * c.visited[k].first + c.visited[k].second) << c.what << " point " << k;
    if (c.scale != 0) {
      EXPECT_EQ(ZoneOfMeasure(model.measures[i]).scale, c.scale) << c.what;
    }
  }
}

TEST_F(MeasureWriters, TextFormatsByteForByte) {
  Grid(4, 3, 2);
  fieldgrid::FillE(model.grid, [](int32_t, int32_t, int32_t, int c) { return static_cast<float>(c + 1); });
  fieldgrid::FillH(model.grid, [](int32_t, int32_t, int32_t, int c) { return c == 2 ? -0.25f : 0.0f; });
  model.grid.time = 2.5e-12f;
  Add(MEASURE_MEAN, {1.5f, 1.5f, 0.5f});                             // 0: point
  Add(MEASURE_MEANSQUARE, {1.5f, 1.5f, 0.5f});                       // 1
  Add(MEASURE_DUMP, {0.5f, 0.5f, 0.5f}, {1, 0, 0});                  // 2: two points
  Add(MEASURE_MEAN, {2.5f, 0.5f, 0.5f}, {3, 0, 0});                  // 3: 2 of 4 points inside
  Add(MEASURE_MEAN, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {}, {}, 2);       // 4: period 2
  Step();
  Step();
  const std::string t0 = "2.5e-12", t1 = "0.5";
  EXPECT_EQ(Contents(0), t0 + " 1 2 3 0 0 -0.25\n" + t1 + " 1 2 3 0 0 -0.25\n");
  EXPECT_EQ(Contents(1), t0 + " 14 0.0625\n" + t1 + " 14 0.0625\n");
  EXPECT_EQ(Contents(2), t0 + "\n1 2 3 1 2 3 \n0 0 -0.25 0 0 -0.25 \n" + t1 + "\n1 2 3 1 2 3 \n0 0 -0.25 0 0 -0.25 \n");
  // Outside points add nothing but still count: two of four.
  EXPECT_EQ(Contents(3), t0 + " 0.5 1 1.5 0 0 -0.125\n" + t1 + " 0.5 1 1.5 0 0 -0.125\n");
  EXPECT_EQ(Contents(4), t1 + " 1 2 3 0 0 -0.25\n");
}

TEST_F(MeasureWriters, NumbersAreWrittenAsLgWritesThem) {
  Grid(2, 2, 1);
  const float values[] = {0.0f, -0.0f, 1.0f, -2.5f, 1e-4f, 9.99999e-5f, 123456.0f, 999999.5f, 1234567.0f, 3.4028235e38f,
                          1.17549435e-38f, 1.4e-45f, 1.0f / 3.0f, -7.77777e-12f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  Add(MEASURE_MEANSQUARE, {0.5f, 0.5f, 0.5f});
  std::string expected;
  for (float v : values) {
    model.grid.time = v;
    ++model.grid.step;
    WriteStepEMeasurements(model);
    WriteStepHMeasurements(model);
    char line[64];
    std::snprintf(line, sizeof line, "%Lg 0 0\n", static_cast<long double>(v));
    expected += line;
  }
  EXPECT_EQ(Contents(0), expected);
}

TEST_F(MeasureWriters, BinaryDumpsAndTheirSizes) {
  Grid(3, 2, 2);
  simgrid& g = model.grid;
  fieldgrid::FillE(g, NodeIdField);
  fieldgrid::FillH(g, [](int32_t x, int32_t y, int32_t z, int c) { return -1.0f - static_cast<float>(x + 10 * y + 100 * z + 1000 * c); });
  g.time = 0.75f;
  Add(MEASURE_BINARY_DUMP, {0.5f, 0.5f, 0.5f}, {0, 1, 0});  // two points: (0, 0) and (0, 1)
  Add(MEASURE_FULL_BINARY_DUMP, {});
  Step();
  Step();

  const std::vector<float> zone = Floats(Contents(0));
  ASSERT_EQ(zone.size() * 4, 2 * (4 + 2 * 2 * 12u));  // per step: time, 2 points of E, 2 of H
  EXPECT_EQ(zone[0], 0.75f);
  EXPECT_EQ((std::vector<float>(zone.begin() + 1, zone.begin() + 7)), (std::vector<float>{0, 0, 0, 0, 0, 1}));
  for (int k = 0; k < 2; ++k) {
    const vect3r h = MagneticFieldAtNode(g, 0, k, 0);
    EXPECT_EQ(zone[7 + 3 * k], h.x);
    EXPECT_EQ(zone[8 + 3 * k], h.y);
    EXPECT_EQ(zone[9 + 3 * k], h.z);
  }
  EXPECT_EQ(zone[13], 1.25f);  // the second step's time

  // Whole grid: 4 + 2 n nnodesx nnodesy 12 bytes per step, the planes as they lie in memory.
  const std::string whole = Contents(1);
  const size_t plane = static_cast<size_t>(3 * 2 * 3) * 4;
  ASSERT_EQ(whole.size(), 2 * (4 + 2 * g.nnodesz * plane));
  EXPECT_EQ(Floats(whole.substr(0, 4))[0], 0.75f);
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    EXPECT_EQ(whole.substr(4 + z * plane, plane), std::string(reinterpret_cast<char*>(g.efield[z]), plane)) << z;
    EXPECT_EQ(whole.substr(4 + (g.nnodesz + z) * plane, plane), std::string(reinterpret_cast<char*>(g.hfield[z]), plane)) << z;
  }
}

TEST_F(MeasureWriters, ImageSeriesNamedByStep) {
  Grid(5, 4, 2);
  simgrid& g = model.grid;
  g.colourmax = 128;
  fieldgrid::FillE(g, [](int32_t x, int32_t y, int32_t, int c) { return c == 0 ? float(x) : c == 1 ? float(y) : 0.0f; });
  model.vectorvariant = vectorcolours::clamped;
  // Zone from node (1, 1), 3 columns (A.x = 2.7) by 2 rows (A.y = 1).
  Add(MEASURE_IMAGE, {1.5f, 1.5f, 0.5f}, {2.7f, 1, 0}, {}, {}, 10);
  for (int i = 0; i < 30; ++i) Step();

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shot10.bmp", "shot20.bmp", "shot30.bmp"}));

  const imagefixtures::decodedbmp bmp = imagefixtures::DecodeBmp(imagefixtures::ReadFile(dir.File("shot20.bmp")));
  ASSERT_TRUE(bmp.ok) << bmp.error;
  ASSERT_EQ(bmp.width, 3);
  ASSERT_EQ(bmp.height, 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      const uint32_t x = 1 + c, y = 2 - r;  // top row: the highest y
      EXPECT_EQ(bmp.pixels[c + 3 * r], 0xFF800000u + (128 + x) + ((128 + y) << 8)) << r << "," << c;
    }
}

TEST_F(MeasureWriters, SidesWriteOnlyTheirOwnParts) {
  Grid(2, 2, 1);
  fieldgrid::FillE(model.grid, [](int32_t, int32_t, int32_t, int) { return 1.0f; });
  Add(MEASURE_MEAN, {0.5f, 0.5f, 0.5f});
  Add(MEASURE_IMAGE, {0.5f, 0.5f, 0.5f}, {1, 1, 0});
  model.grid.step = 1;
  WriteStepEMeasurements(model);
  FlushMeasureFiles(model);
  EXPECT_EQ(tempdir::ReadAll(Path(0)), "0 1 1 1 ");  // the H half still to come, flushed
  WriteStepHMeasurements(model);
  EXPECT_FALSE(std::filesystem::exists(dir.File("shot1.bmp")));  // images wait for WriteStepImages
  WriteStepImages(model);
  EXPECT_TRUE(std::filesystem::exists(dir.File("shot1.bmp")));
  EXPECT_EQ(CloseMeasureFiles(model), 0);
  EXPECT_EQ(model.measures[0].outfile, nullptr);
  EXPECT_EQ(tempdir::ReadAll(Path(0)), "0 1 1 1 0 0 0\n");
  // Closing twice, or writing after the close, does nothing.
  EXPECT_EQ(CloseMeasureFiles(model), 0);
  WriteStepEMeasurements(model);
}

TEST_F(MeasureWriters, FullDiskIsReportedAtClose) {
  Grid(2, 2, 1);
  Add(MEASURE_FULL_BINARY_DUMP, {});
  std::fclose(model.measures[0].outfile);
  model.measures[0].outfile = std::fopen("/dev/full", "wb");
  model.measures[0].filename = kstring("run_whole.txt");
  ASSERT_NE(model.measures[0].outfile, nullptr);
  for (int i = 0; i < 200; ++i) Step();
  EXPECT_EQ(CloseMeasureFiles(model), 1);
  EXPECT_EQ(model.unwritten.Count(), 1);
  ASSERT_EQ(model.unwritten.Names().size(), 1u);
  EXPECT_STREQ(model.unwritten.Names()[0].data, "run_whole.txt");
}

// A disk that is full for a while and then has room again: the text kept in
// memory stands for the file, whose writes fail while `full` is set.
struct flakydisk {
  std::string text;
  bool full = false;
};

ssize_t FlakyWrite(void* cookie, const char* data, size_t size) {
  auto* disk = static_cast<flakydisk*>(cookie);
  if (disk->full) {
    errno = ENOSPC;
    return -1;
  }
  disk->text.append(data, size);
  return static_cast<ssize_t>(size);
}

// A file that failed a write takes nothing more, even once the disk has
// room again: it holds the steps before the failure, never a gap, and it
// is named when it is closed.
TEST_F(MeasureWriters, AFileThatFailedAWriteTakesNoMore) {
  Grid(2, 2, 1);
  fieldgrid::FillE(model.grid, [](int32_t, int32_t, int32_t, int) { return 1.0f; });
  Add(MEASURE_MEAN, {0.5f, 0.5f, 0.5f});
  Add(MEASURE_IMAGE, {0.5f, 0.5f, 0.5f}, {1, 1, 0});
  flakydisk disk;
  std::fclose(model.measures[0].outfile);
  model.measures[0].outfile = fopencookie(&disk, "w", {nullptr, FlakyWrite, nullptr, nullptr});
  ASSERT_NE(model.measures[0].outfile, nullptr);
  setvbuf(model.measures[0].outfile, nullptr, _IONBF, 0);  // every write reaches the disk at once
  model.measures[0].filename = kstring("run_centre.txt");
  Step();
  const std::string first = disk.text;
  EXPECT_EQ(first, "0 1 1 1 0 0 0\n");
  disk.full = true;
  Step();
  disk.full = false;
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(disk.text, first);
  EXPECT_EQ(CloseMeasureFiles(model), 1);
  std::vector<std::string> names;
  for (const kstring& name : model.unwritten.Names()) names.emplace_back(name.data);
  EXPECT_EQ(names, std::vector<std::string>{"run_centre.txt"});
  // The pictures had room all along: every step's is there.
  for (int step = 1; step <= 5; ++step)
    EXPECT_TRUE(std::filesystem::exists(dir.File("shot" + std::to_string(step) + ".bmp"))) << step;
}

// A picture of the series that cannot be written is named, and none is left
// cut short.
TEST_F(MeasureWriters, PicturesThatCannotBeWrittenAreNamed) {
  Grid(8, 8, 1);
  Add(MEASURE_IMAGE, {0.5f, 0.5f, 0.5f}, {7, 7, 0}, {}, {}, 2);
  {
    const filesizelimit limit(100);  // less than a picture of 8 x 8 pixels
    ASSERT_TRUE(limit.applied);
    for (int i = 0; i < 4; ++i) Step();
  }
  std::vector<std::string> names;
  for (const kstring& name : model.unwritten.Names()) names.emplace_back(name.data);
  EXPECT_EQ(names, (std::vector<std::string>{dir.File("shot2.bmp"), dir.File("shot4.bmp")}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("shot2.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("shot4.bmp")));
}

TEST(MeasureDue, EveryPeriodFromTheFirstMultiple) {
  simmeasure m;
  struct { int32_t period, step; bool due; } cases[] = {
      {1, 1, true}, {10, 5, false}, {10, 10, true}, {10, 30, true}, {3, 0, true}, {0, 5, false}, {-2, 4, false}};
  for (const auto& c : cases) {
    m.period = c.period;
    EXPECT_EQ(MeasureDue(m, c.step), c.due) << c.period << " " << c.step;
  }
}
