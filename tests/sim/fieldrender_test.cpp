#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "colourscale.h"
#include "fieldcolours.h"
#include "fieldrender.h"
#include "fieldgrid.h"
#include "image_fixtures.h"
#include "kimage.h"
#include "materials.h"
#include "simcompiler.h"
#include "tempdir.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float K = VACUUM_INVEPSILON;

// The default scale (black, red, white) from 0 to 1.
void DefaultScale(simgrid& g) {
  SetDefaultColourScale(g);
  g.colourmin = 0;
  g.colourmax = 1;
}

gridnode VoidNode() { return {NODECODE_VOID, nullptr}; }

}  // namespace

TEST(FieldColours, ScalarLookupOnTheDefaultScale) {
  simgrid g;
  DefaultScale(g);
  struct { float w; uint32_t pixel; } cases[] = {
      {0, 0xFF000000},      // opaque black
      {0.25f, 0xFF00007F},  // half way from black to red: 127.5 truncated
      {0.5f, 0xFF0000FF},   // opaque red
      {0.75f, 0xFF7F7FFF},  // half way from red to white
      {1, 0xFFFFFFFF},      {7, 0xFFFFFFFF},  // from colourmax up: the last point
      {-3, 0xFF000000},     // below colourmin: the first point
      // An unstable run: infinities take the ends, NaN the first point.
      {INF, 0xFFFFFFFF},    {-INF, 0xFF000000}, {NaN, 0xFF000000},
  };
  for (const auto& c : cases) EXPECT_EQ(ScalarPixel(g, c.w), c.pixel) << c.w;
  std::free(g.colourpoints);
}

TEST(FieldColours, DegenerateScalesGiveDefinedColours) {
  const colourpoint blue{0, 0, 1, 1};
  const colourpoint wild{2, -1, NaN, 1};  // channels outside 0 .. 1 in a scale file
  struct {
    const char* what;
    std::vector<colourpoint> points;
    float lo, hi, w;
    uint32_t pixel;
  } cases[] = {
      {"one point", {blue}, 0, 1, 0.5f, 0xFFFF0000},
      {"one point, NaN", {blue}, 0, 1, NaN, 0xFFFF0000},
      {"equal bounds, below", {{0, 0, 0, 1}, {1, 1, 1, 1}}, 1, 1, 0.5f, 0xFF000000},
      {"equal bounds, at", {{0, 0, 0, 1}, {1, 1, 1, 1}}, 1, 1, 1, 0xFFFFFFFF},
      {"reversed bounds", {{0, 0, 0, 1}, {1, 1, 1, 1}}, 1, 0, 0.5f, 0xFF000000},
      {"channels limited", {wild, wild}, 0, 1, 0.5f, 0xFF0000FF},
      {"no points: default scale", {}, 0, 1, 0.5f, 0xFF0000FF},
  };
  for (const auto& c : cases) {
    simgrid g;
    g.colourmin = c.lo;
    g.colourmax = c.hi;
    g.ncolourpoints = static_cast<int32_t>(c.points.size());
    g.colourpoints = c.points.empty() ? nullptr : const_cast<colourpoint*>(c.points.data());
    EXPECT_EQ(ScalarPixel(g, c.w), c.pixel) << c.what;
    g.colourpoints = nullptr;
  }
}

TEST(FieldColours, EnergiesWeighTheNodesMaterial) {
  simgrid g;
  DefaultScale(g);
  simmaterial materials[1] = {};
  materials[0].invepsilon = K / 2;  // relative permittivity 2
  materials[0].invmu = K;           // makes W = |H|^2 / 2
  simpml pmls[1] = {};
  pmls[0].pmlinveps = K / 2;
  pmls[0].pmlinvmu = K;
  g.materials = materials;
  g.nmaterials = 1;
  g.pmls = pmls;
  g.npmls = 1;
  const gridnode material{MakeNodeCode(NODEKIND_CONSTANT, 0), materials};
  const gridnode face{MakeNodeCode(NODEKIND_CONSTANT_FACE, 0), materials};
  const gridnode pml{MakeNodeCode(NODEKIND_PML, 0), nullptr};
  const gridnode arbitrary{MakeNodeCode(NODEKIND_ARBITRARY, 0), nullptr};
  const gridnode source{MakeNodeCode(NODEKIND_SOURCE, 0), nullptr};
  const gridnode facepml{MakeNodeCode(NODEKIND_PML_E_ONLY, 0), nullptr};
  const gridnode unknownmaterial{MakeNodeCode(NODEKIND_CONSTANT, 7), nullptr};  // beyond the table

  const float e[3] = {0.5f, 0.5f, 0.5f};  // |E|^2 = 0.75
  // Weighed by the material: W = |E|^2 = 0.75, red to white half way.
  for (const gridnode& n : {material, face, pml}) EXPECT_EQ(EEnergyColour(g, n, e), 0xFF7F7FFFu) << n.nodecode;
  // Vacuum: W = 0.375, three quarters from black to red (191.25).
  for (const gridnode& n : {VoidNode(), arbitrary, source, facepml, unknownmaterial})
    EXPECT_EQ(EEnergyColour(g, n, e), 0xFF0000BFu) << n.nodecode;

  const float h[3] = {1, 0.5f, 0.5f};  // |H|^2 = 1.5
  EXPECT_EQ(MEnergyColour(g, material, h), 0xFF7F7FFFu);  // W = 0.75
  // Vacuum: W = 0.75 / 795774.6875 * 1.1294091e11, far above the scale.
  EXPECT_EQ(MEnergyColour(g, VoidNode(), h), 0xFFFFFFFFu);

  // EM energy with inverse permittivity and permeability both 1/eps0:
  // W = (|E|^2 + |H|^2) / 2 = (1 + 0.75) / 2 = 0.875, red 255 green and blue 191.
  materials[0].invepsilon = K;
  const float e1[3] = {1, 0, 0};
  EXPECT_EQ(EMEnergyColour(material, e1, e, g), 0xFFBFBFFFu);
  g.materials = nullptr;
  g.pmls = nullptr;
  std::free(g.colourpoints);
}

TEST(FieldColours, PoyntingNorm) {
  simgrid g;
  SetDefaultColourScale(g);
  g.colourmin = 0;
  g.colourmax = VACUUM_IMPEDANCE;
  const float e[3] = {1, 0, 0};
  const float h[3] = {0, 0.75f, 0};  // |E x H| = 0.75, W = 0.75 of colourmax
  EXPECT_EQ(PVNormColour(h, g, e), 0xFF7F7FFFu);
  const float parallel[3] = {2, 0, 0};  // E x H = 0: the first point
  EXPECT_EQ(PVNormColour(parallel, g, e), 0xFF000000u);
  std::free(g.colourpoints);
}

TEST(FieldColours, VectorChannelsInBothVariants) {
  const float M = 4;
  // Components given as multiples of M; pixels hand-computed from
  // t = (c + M) / (2M) * 256: clamped t in 0 .. 255, halved t / 2 unlimited.
  struct { float x, y, z; uint32_t clamped, halved; } cases[] = {
      {1, -1, 0, 0xFF8000FF, 0xFF400080},        // red 255/128, green 0, blue 128/64
      {0, 0, 0, 0xFF808080, 0xFF404040},         // zero: 128 / 64
      {0.5f, -0.5f, 0.25f, 0xFFA040C0, 0xFF502060},
      // Beyond M: clamped limits, halved carries into the next byte.
      {3, 0, 0, 0xFF8080FF, 0xFF404100},         // red 256 -> red 0, green + 1
      {0, 3, 0, 0xFF80FF80, 0xFF410040},         // green into blue
      {0, 0, 3, 0xFFFF8080, 0x00004040},         // blue into alpha: 0xFF + 1 wraps to 0
      {-3, 0, 0, 0xFF808000, 0xFF403F80},        // red -128 borrows from green
      // An unstable run: NaN is drawn as a zero component, infinities clamp.
      {NaN, 0, 0, 0xFF808080, 0xFF404040},
      {INF, -INF, 0, 0xFF8000FF, 0},  // halved: capped, checked below for definedness only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VectorPixel<vectorcolours::clamped>(c.x * M, c.y * M, c.z * M, M), c.clamped)
        << c.x << " " << c.y << " " << c.z;
    if (std::isfinite(c.x))
      EXPECT_EQ(VectorPixel<vectorcolours::halved>(c.x * M, c.y * M, c.z * M, M), c.halved)
          << c.x << " " << c.y << " " << c.z;
    else
      (void)VectorPixel<vectorcolours::halved>(c.x * M, c.y * M, c.z * M, M);  // no undefined conversion
  }
  // colourmax 0: the sign of each component decides, zero is the middle.
  EXPECT_EQ(VectorPixel<vectorcolours::clamped>(1, -1, 0, 0), 0xFF8000FFu);
  EXPECT_EQ(VectorPixel<vectorcolours::halved>(0, 0, 0, 0), 0xFF404040u);
}

TEST(FieldColours, VectorQuantities) {
  simgrid g;
  g.colourmax = VACUUM_IMPEDANCE;  // H of 1 A/m shows as a full E of M
  const float e[3] = {VACUUM_IMPEDANCE, -VACUUM_IMPEDANCE, 0};
  const float h[3] = {1, -1, 0};
  EXPECT_EQ(EFieldColour<vectorcolours::clamped>(g, e), 0xFF8000FFu);
  EXPECT_EQ(EFieldColour<vectorcolours::halved>(g, e), 0xFF400080u);
  EXPECT_EQ(HFieldColour<vectorcolours::clamped>(g, h), 0xFF8000FFu);
  EXPECT_EQ(HFieldColour<vectorcolours::halved>(g, h), 0xFF400080u);
  // E = y, H = z: E x H = x, times the impedance = M along x.
  const float ey[3] = {0, 1, 0};
  const float hz[3] = {0, 0, 1};
  EXPECT_EQ(PVectorColour<vectorcolours::clamped>(g, ey, hz), 0xFF8080FFu);
  EXPECT_EQ(PVectorColour<vectorcolours::halved>(g, ey, hz), 0xFF404080u);
  EXPECT_EQ(PVectorColour<vectorcolours::clamped>(g, hz, ey), 0xFF808000u);  // -x
}

namespace {

// A grid whose node (x, y) shows, in mode 4 clamped with colourmax 128, red
// 128 + x and green 128 + y.
class DrawPlaneGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fieldgrid::Allocate(model.grid, 5, 7, 2));
    model.grid.colourmax = 128;
    fieldgrid::FillE(model.grid, [](int32_t x, int32_t y, int32_t, int c) -> float {
      return c == 0 ? static_cast<float>(x) : c == 1 ? static_cast<float>(y) : 0.0f;
    });
  }
  static uint32_t NodePixel(int32_t x, int32_t y) {
    return 0xFF800000u + static_cast<uint32_t>(128 + x) + (static_cast<uint32_t>(128 + y) << 8);
  }
  simmodeldata model;
};

constexpr uint32_t UNTOUCHED = 0x12345678;

kimage* Picture(uint16_t w, uint16_t h) {
  kimage* image = NewImage(w, h);
  for (size_t i = 0; i < ImagePixelCount(*image); ++i) image->pixels[i] = UNTOUCHED;
  return image;
}

}  // namespace

TEST_F(DrawPlaneGrid, TopRowShowsTheHighestY) {
  // Rectangle from (1, 2), 3 columns and 3 rows: rows show y = 4, 3, 2.
  kimage* image = Picture(3, 3);
  DrawPlane<vectorcolours::clamped>(DRAW_EFIELD, 3, model.grid, 0, *image, 1, 2, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ImagePixel(*image, c, r), NodePixel(1 + c, 4 - r)) << r << "," << c;
  FreeImage(image);

  // Negative counts: the rest of the plane from the first node.
  image = Picture(5, 7);
  DrawPlane<vectorcolours::clamped>(DRAW_EFIELD, -1, model.grid, 0, *image, 2, 3, -1);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) {
      const bool drawn = r < 4 && c < 3;
      EXPECT_EQ(ImagePixel(*image, c, r), drawn ? NodePixel(2 + c, 6 - r) : UNTOUCHED) << r << "," << c;
    }
  FreeImage(image);
}

TEST_F(DrawPlaneGrid, ModelChoosesTheVariant) {
  kimage* image = Picture(5, 7);
  model.vectorvariant = vectorcolours::halved;
  DrawPlane(DRAW_EFIELD, -1, model, 0, *image, 0, 0, -1);
  // Halved: red (128 + x) / 2, green (128 + y) / 2, blue 64.
  EXPECT_EQ(ImagePixel(*image, 3, 6), 0xFF404000u + (128 + 3) / 2);
  EXPECT_EQ(ImagePixel(*image, 0, 0), 0xFF400040u + (((128 + 6) / 2) << 8));
  model.vectorvariant = vectorcolours::clamped;
  DrawPlane(DRAW_EFIELD, -1, model, 0, *image, 0, 0, -1);
  EXPECT_EQ(ImagePixel(*image, 3, 6), NodePixel(3, 0));
  FreeImage(image);
}

TEST_F(DrawPlaneGrid, NeverReadsOrWritesOutsideGridOrPicture) {
  struct {
    const char* what;
    uint8_t mode;
    int32_t rows, z, firstx, firsty, columns;
    uint16_t w, h;
    std::vector<std::pair<int, int>> drawn;  // (column, row) pixels that change
  } cases[] = {
      {"unknown mode", 9, 2, 0, 0, 0, 2, 2, 2, {}},
      {"plane beyond the grid", DRAW_EFIELD, 2, 2, 0, 0, 2, 2, 2, {}},
      {"negative plane", DRAW_EFIELD, 2, -1, 0, 0, 2, 2, 2, {}},
      {"picture smaller than the rectangle", DRAW_EFIELD, 7, 0, 0, 0, 5, 2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"rectangle past the grid's corner", DRAW_EFIELD, 3, 0, 4, 6, 3, 3, 3, {{0, 2}}},
      {"rectangle before the grid's corner", DRAW_EFIELD, 2, 0, -1, -1, 2, 2, 2, {{1, 0}}},
      {"far away", DRAW_EFIELD, 2, 0, 2000000000, -2000000000, 2, 2, 2, {}},
  };
  for (const auto& c : cases) {
    kimage* image = Picture(c.w, c.h);
    DrawPlane<vectorcolours::clamped>(c.mode, c.rows, model.grid, c.z, *image, c.firstx, c.firsty, c.columns);
    for (int r = 0; r < c.h; ++r)
      for (int col = 0; col < c.w; ++col) {
        bool drawn = false;
        for (const auto& p : c.drawn) drawn = drawn || (p.first == col && p.second == r);
        const int32_t x = c.firstx + col, y = c.firsty + c.rows - 1 - r;
        if (drawn)
          EXPECT_EQ(ImagePixel(*image, col, r), NodePixel(x, y)) << c.what << " " << col << "," << r;
        else
          EXPECT_EQ(ImagePixel(*image, col, r), UNTOUCHED) << c.what << " " << col << "," << r;
      }
    FreeImage(image);
  }
}

TEST_F(DrawPlaneGrid, EveryModeDrawsItsColourFunction) {
  simgrid& g = model.grid;
  DefaultScale(g);
  g.colourmax = 1;
  fieldgrid::FillH(g, [](int32_t x, int32_t y, int32_t, int c) -> float { return 0.001f * (x + 2 * y + c); });
  kimage* image = Picture(5, 7);
  for (uint8_t mode = 1; mode <= 7; ++mode) {
    DrawPlane<vectorcolours::halved>(mode, -1, g, g.nnodesz - 1, *image, 0, 0, -1);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const int32_t z = g.nnodesz - 1;
        const gridnode& n = fieldgrid::Node(g, x, y, z);
        const float* e = fieldgrid::E(g, x, y, z);
        const float* h = fieldgrid::H(g, x, y, z);
        uint32_t want = 0;
        switch (mode) {
          case 1: want = EMEnergyColour(n, e, h, g); break;
          case 2: want = EEnergyColour(g, n, e); break;
          case 3: want = MEnergyColour(g, n, h); break;
          case 4: want = EFieldColour<vectorcolours::halved>(g, e); break;
          case 5: want = HFieldColour<vectorcolours::halved>(g, h); break;
          case 6: want = PVectorColour<vectorcolours::halved>(g, e, h); break;
          case 7: want = PVNormColour(h, g, e); break;
        }
        ASSERT_EQ(ImagePixel(*image, x, 6 - y), want) << "mode " << int(mode) << " at " << x << "," << y;
      }
  }
  FreeImage(image);
}

TEST(MaterialMaps, OnePicturePerPlaneNamedByTheOutputBase) {
  tempdir dir;
  simmodeldata model;
  simcompiler compiler;
  ASSERT_TRUE(fieldgrid::Allocate(model.grid, 3, 2, 2));
  model.outputbase = kstring((dir.path / "run").string().c_str());
  const int32_t glass = MakeNodeCode(NODEKIND_CONSTANT, 1);
  compiler.colourmap[glass] = 0xFF332211;
  fieldgrid::Node(model.grid, 2, 0, 0).nodecode = glass;
  fieldgrid::Node(model.grid, 0, 1, model.grid.nnodesz - 1).nodecode = MakeNodeCode(NODEKIND_PML, 0);

  EXPECT_EQ(WriteMaterialMaps(model, compiler), model.grid.nnodesz);
  for (int32_t z = 0; z < model.grid.nnodesz; ++z) {
    const std::string name = dir.File("run_materials_" + std::to_string(z) + ".bmp");
    const imagefixtures::decodedbmp bmp = imagefixtures::DecodeBmp(imagefixtures::ReadFile(name));
    ASSERT_TRUE(bmp.ok) << name << ": " << bmp.error;
    ASSERT_EQ(bmp.width, 3);
    ASSERT_EQ(bmp.height, 2);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(bmp.pixels[x + 3 * (1 - y)],
                  MaterialColour(fieldgrid::Node(model.grid, x, y, z).nodecode, compiler))
            << z << ": " << x << "," << y;
  }
  // The map is in the file, not only the default colours: the coloured node is there.
  const imagefixtures::decodedbmp first =
      imagefixtures::DecodeBmp(imagefixtures::ReadFile(dir.File("run_materials_0.bmp")));
  EXPECT_EQ(first.pixels[2 + 3 * 1], 0xFF332211u);
  EXPECT_EQ(first.pixels[0], DefaultMaterialColour(model.grid.nnodesz == 1 ? MakeNodeCode(NODEKIND_PML, 0)
                                                                           : NODECODE_VOID));
}

TEST(MaterialMaps, PicturesMustFitSixteenBitSizes) {
  struct { int32_t nx, ny; bool fit; } cases[] = {
      {65535, 1, true}, {1, 65535, true}, {65536, 1, false}, {1, 65536, false}, {0, 4, false}};
  for (const auto& c : cases) {
    simgrid g;
    g.nnodesx = c.nx;
    g.nnodesy = c.ny;
    EXPECT_EQ(PlanePicturesFit(g), c.fit) << c.nx << " x " << c.ny;
  }
}
