#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compilerrun.h"
#include "materials.h"
#include "physicalconstants.h"

namespace {

const char* HEADER =
    "$$parameters\nnnodesx 4\nnnodesy 4\nnnodesz 1\nxpitch 1e-3\nypitch 1e-3\nzpitch 1e-3\n"
    "tpitch 1e-12\nntimesteps 10\n";
const char* TAIL = "$$geometry\n$$limits\n$$sources\n$$measurements\n";

// The coefficients of a constant material, straight from their definitions.
simmaterial ExpectedConstant(float er, float sigma, float mur, float nu, float dt) {
  using real = long double;
  simmaterial m;
  m.invepsilon = static_cast<float>(1.0L / (static_cast<real>(er) * static_cast<real>(8.854188e-12f)));
  m.invmu = static_cast<float>(1.0L / (static_cast<real>(mur) * static_cast<real>(1.256637e-6f)));
  const real ecurl = 1.0L / (static_cast<real>(sigma) / 2 + 1.0L / (static_cast<real>(dt) * m.invepsilon));
  const real hcurl = 1.0L / (static_cast<real>(nu) / 2 + 1.0L / (static_cast<real>(m.invmu) * dt));
  m.ecurl = static_cast<float>(ecurl);
  m.edecay = static_cast<float>((1.0L / (static_cast<real>(dt) * m.invepsilon) - static_cast<real>(sigma) / 2) * ecurl);
  m.hcurl = static_cast<float>(hcurl);
  m.hdecay = static_cast<float>((1.0L / (static_cast<real>(m.invmu) * dt) - static_cast<real>(nu) / 2) * hcurl);
  return m;
}

void ExpectSameCoefficients(const simmaterial& a, const simmaterial& b) {
  EXPECT_EQ(a.invepsilon, b.invepsilon);
  EXPECT_EQ(a.ecurl, b.ecurl);
  EXPECT_EQ(a.edecay, b.edecay);
  EXPECT_EQ(a.invmu, b.invmu);
  EXPECT_EQ(a.hcurl, b.hcurl);
  EXPECT_EQ(a.hdecay, b.hdecay);
}

// A grid of 1 ps steps with one cleared arbitrary material.
simgrid OneArbitraryMaterialGrid() {
  simgrid g;
  g.tpitch = 1e-12f;
  g.omega = TWO_PI / g.tpitch;
  g.narbitrary = 1;
  g.arbitrary = static_cast<simarbitrarymaterial*>(std::calloc(1, sizeof(simarbitrarymaterial)));
  return g;
}

}  // namespace

TEST(Materials, ConstantCoefficientsFollowTheirDefinitions) {
  struct { float er, sigma, mur, nu; } cases[] = {
      {1, 0, 1, 0}, {2.25f, 0, 1, 0}, {1, 1e7f, 1, 0}, {4, 0.5f, 2, 1e3f}, {11.7f, 1e-3f, 1, 0}};
  compilerrun run;
  std::string text = std::string(HEADER) + "$$materials\n";
  for (const auto& c : cases) {
    char line[200];
    std::snprintf(line, sizeof line, "material m%g_%g_%g_%g %g %g %g %g\n", c.er, c.sigma, c.mur, c.nu,
                  c.er, c.sigma, c.mur, c.nu);
    text += line;
  }
  run.Write("case.txt", text + TAIL);
  ASSERT_TRUE(run.Compile("case.txt"));
  const simgrid& g = run.model.grid;
  ASSERT_EQ(g.nmaterials, 5);
  for (int i = 0; i < 5; ++i) {
    const auto& c = cases[i];
    ExpectSameCoefficients(g.materials[i], ExpectedConstant(c.er, c.sigma, c.mur, c.nu, g.tpitch));
  }
  // A lossless material keeps its fields: decay 1, curl dt / eps.
  EXPECT_EQ(g.materials[0].edecay, 1.0f);
  EXPECT_NEAR(g.materials[0].ecurl, 1e-12 / 8.854188e-12, 1e-6 * 1e-12 / 8.854188e-12);
}

// The pole-free side of an arbitrary material updates like the constant
// material of the same constants: identical coefficients, bit for bit.
TEST(Materials, PoleFreeArbitraryMatchesConstant) {
  compilerrun run;
  run.Write("case.txt", std::string(HEADER) +
                            "$$materials\n"
                            "material plainc 2.5 0.3 1.5 20\n"
                            "arbitrary_material plaina 0 0 2.5 1.5 0.3 20\n"
                            "arbitrary_material epsonly 1 0 2.5 1.5 20\n"
                            "pole 1e9 2e9 3e9 4e9\n"
                            "arbitrary_material muonly 0 1 2.5 1.5 0.3\n"
                            "pole 1e9 2e9 3e9 4e9\n" +
                            TAIL);
  ASSERT_TRUE(run.Compile("case.txt"));
  const simgrid& g = run.model.grid;
  ASSERT_EQ(g.narbitrary, 3);
  const simmaterial& c = g.materials[0];
  const simarbitrarymaterial& plain = g.arbitrary[0];
  EXPECT_EQ(plain.ecurl, c.ecurl);
  EXPECT_EQ(plain.edecay, c.edecay);
  EXPECT_EQ(plain.hcurl, c.hcurl);
  EXPECT_EQ(plain.hdecay, c.hdecay);
  EXPECT_EQ(plain.chunks, nullptr);
  EXPECT_EQ(plain.polefactor, nullptr);
  // Electric poles only: H still updates like the constant material.
  EXPECT_EQ(g.arbitrary[1].hcurl, c.hcurl);
  EXPECT_EQ(g.arbitrary[1].hdecay, c.hdecay);
  // Magnetic poles only: E still updates like the constant material.
  EXPECT_EQ(g.arbitrary[2].ecurl, c.ecurl);
  EXPECT_EQ(g.arbitrary[2].edecay, c.edecay);
  EXPECT_EQ(plain.mu, 1.5f * MU0);
  EXPECT_EQ(plain.invmu, 1.0f / (1.5f * MU0));
  EXPECT_EQ(plain.invepsilon_r, 1.0f / 2.5f);
}

TEST(Materials, PoleCoefficientsFollowTheirDefinitions) {
  simgrid g = OneArbitraryMaterialGrid();
  simarbitrarymaterial& m = g.arbitrary[0];
  m.neps = 2;
  m.nmu = 1;
  m.epsilon_r = 2.0f;
  m.mu = 1.5f;
  m.nnodes = 3;
  const float apr[3] = {-1e9f, 2e10f, -3e9f}, api[3] = {5e11f, 1e10f, 2e11f};
  const float cpr[3] = {1e12f, -3e10f, 4e11f}, cpi[3] = {2e11f, 7e9f, -1e11f};
  float* arrays[4];
  for (int a = 0; a < 4; ++a) arrays[a] = static_cast<float*>(std::malloc(3 * sizeof(float)));
  m.apr = arrays[0];
  m.api = arrays[1];
  m.cpr = arrays[2];
  m.cpi = arrays[3];
  for (int p = 0; p < 3; ++p) {
    m.apr[p] = apr[p];
    m.api[p] = api[p];
    m.cpr[p] = cpr[p];
    m.cpi[p] = cpi[p];
  }
  ASSERT_TRUE(AllocatePoleMemory(0, g));

  const float w = g.omega, dt = g.tpitch;
  float shares[3];
  for (int p = 0; p < 3; ++p) {
    const float ar = apr[p] / w, ai = api[p] / w, cr = cpr[p] / w, ci = cpi[p] / w;
    EXPECT_EQ(m.apr[p], ar);
    EXPECT_EQ(m.api[p], ai);
    EXPECT_EQ(m.cpr[p], cr);
    EXPECT_EQ(m.cpi[p], ci);
    const float u = 1.0f / (w * dt) - ar / 2, v = ai / 2;
    const float k = 1.0f / (u * u + v * v);
    EXPECT_EQ(m.polefactor[p], k);
    shares[p] = k * u * cr - k * v * ci;
  }
  EXPECT_EQ(m.epolecurl, (dt / 8.854188e-12f) / (2.0f + (shares[0] + shares[1])));
  // The magnetic curl factor uses the relative permeability, like the electric one.
  EXPECT_EQ(m.hpolecurl, (dt / 1.256637e-6f) / (1.5f + shares[2]));
  EXPECT_EQ(m.mu, 1.5f * 1.256637e-6f);
  EXPECT_EQ(m.nchunks, 1);
  EXPECT_EQ(m.lastchunk, 3);
  ASSERT_NE(m.chunks, nullptr);
  ASSERT_NE(m.chunks[0], nullptr);
  FreeGrid(g);
}

TEST(Materials, PoleMemoryIsCutIntoBlocksOfTenThousandNodes) {
  struct { int32_t nnodes, nchunks, lastchunk; } cases[] = {
      {0, 0, 0}, {1, 1, 1}, {20000, 2, 0}, {25000, 3, 5000}};
  for (const auto& c : cases) {
    simgrid g = OneArbitraryMaterialGrid();
    simarbitrarymaterial& m = g.arbitrary[0];
    m.neps = 1;
    m.epsilon_r = m.mu = 1;
    m.nnodes = c.nnodes;
    for (float** a : {&m.apr, &m.api, &m.cpr, &m.cpi}) *a = static_cast<float*>(std::calloc(1, sizeof(float)));
    ASSERT_TRUE(AllocatePoleMemory(0, g));
    EXPECT_EQ(m.nchunks, c.nchunks) << c.nnodes;
    EXPECT_EQ(m.lastchunk, c.lastchunk) << c.nnodes;
    EXPECT_EQ(m.chunksize, 10000);
    if (c.nchunks == 0) {
      EXPECT_EQ(m.chunks, nullptr);
    }
    // Every slot of every block is writable (the sanitizer build checks the bounds).
    for (int32_t b = 0; b < m.nchunks; ++b) {
      const int32_t nodes = (b == m.nchunks - 1 && m.lastchunk) ? m.lastchunk : 10000;
      std::memset(m.chunks[b], 0, static_cast<size_t>(nodes) * 24);
    }
    FreeGrid(g);
  }
}

TEST(Materials, ColoursNamesAndCodes) {
  compilerrun run;
  run.Write("case.txt", std::string(HEADER) +
                            "$$materials\n"
                            "material a 1 0 1 0\n"
                            "material \"b c\" 1 0 1 0\n"
                            "material d 1 0 1 0\n"
                            "arbitrary_material e 0 0 1 1\n"
                            "arbitrary_material f 1 1 1 1 00ff00\npole 1 2 3 4\npole 1 2 3 4\n"
                            "arbitrary_material g 0 2 1 1\npole 1 2 3 4\npole 1 2 3 4\n" +
                            TAIL);
  ASSERT_TRUE(run.Compile("case.txt"));
  const simcompiler& c = run.compiler;
  // Default colours (red, green, blue) = (71, 20, 70), (71, 40, 140), (71, 60, 210); 0x50000: (171, 20, 70).
  EXPECT_EQ(MaterialColour(0, c), 0xff461447u);
  EXPECT_EQ(MaterialColour(1, c), 0xff8c2847u);
  EXPECT_EQ(MaterialColour(2, c), 0xffd23c47u);
  EXPECT_EQ(MaterialColour(0x50000, c), 0xff4614abu);
  EXPECT_EQ(MaterialColour(0x80001, c), 0xff00ff00u);
  // Not in the map: the default colour of the code, e.g. void is (100, 20, 70).
  EXPECT_EQ(MaterialColour(NODECODE_VOID, c), 0xff461464u);
  EXPECT_EQ(ColourMaterialCode(0xff00ff00u), 0x80001);
  EXPECT_EQ(ColourMaterialCode(0xff8c2847u), 1);
  EXPECT_EQ(ColourMaterialCode(0xff123456u), NODECODE_VOID);
}

// Names are matched during the compilation, through the compile context in progress.
TEST(Materials, MaterialCodeByName) {
  simmodeldata model;
  simcompiler c;
  c.model = &model;
  c.grid = &model.grid;
  simgrid& g = model.grid;
  g.nmaterials = 2;
  c.constantnames = {kstring("a"), kstring("b c")};
  g.narbitrary = 3;
  g.arbitrary = static_cast<simarbitrarymaterial*>(std::calloc(3, sizeof(simarbitrarymaterial)));
  g.arbitrary[1].neps = 1;
  g.arbitrary[2].neps = 2;
  g.arbitrary[2].nmu = 3;
  c.arbitrarynames = {kstring("e"), kstring("f"), kstring("g")};
  currentcompiler = &c;
  struct { const char* name; int32_t code; } cases[] = {
      {"a", 0}, {"b c", 1}, {"e", 0x50000}, {"f", 0x60001}, {"g", 0x80002},
      {"A", NODECODE_VOID}, {"b", NODECODE_VOID}, {"", NODECODE_VOID}};
  for (const auto& t : cases) EXPECT_EQ(MaterialCode(kstring(t.name)), t.code) << t.name;
  currentcompiler = nullptr;
  EXPECT_EQ(MaterialCode(kstring("a")), NODECODE_VOID);
}

// Pole counts beyond what can be stored fail the line with a message; the
// tables of the failed line are released (the sanitizer build checks it).
TEST(Materials, ImpossiblePoleCountsFailTheLine) {
  compilerrun run;
  for (const char* counts : {"2147483647 0", "1000000000 1000000000", "-2147483648 5"}) {
    run.Write("case.txt", std::string(HEADER) + "$$materials\narbitrary_material huge " + counts +
                              " 1 1\npole 1 2 3 4\n" + TAIL);
    EXPECT_FALSE(run.Compile("case.txt")) << counts;
    EXPECT_NE(run.Log().find("error : arbitrary material #0 has too many poles"), std::string::npos)
        << run.Log();
    EXPECT_EQ(run.model.grid.arbitrary, nullptr);
  }
}

// A medium without dispersion needs a positive permittivity and permeability:
// with eps_r <= 0 (or mu_r <= 0) the constant update turns a wave into
// growing or undefined fields, and with a non-finite constant every field it
// touches becomes not-a-number. Such a line fails with the value and the
// material named; an arbitrary material is checked on each side that has no
// poles (a side with poles may hold a negative static value).
TEST(Materials, ConstantsThatMakeNoMediumFailTheLine) {
  struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"material bad -2.25 0 1 0", "error : relative permittivity -2.25 of [constant index] material #0 (bad)"},
      {"material bad 0 0 1 0", "error : relative permittivity 0 of [constant index] material #0 (bad)"},
      {"material bad 1 0 -1 0", "error : relative permeability -1 of [constant index] material #0 (bad)"},
      {"material bad 1 0 0 0", "error : relative permeability 0 of [constant index] material #0 (bad)"},
      {"material bad nan 0 1 0", "error : relative permittivity nan of [constant index] material #0 (bad)"},
      {"material bad 1e39 0 1 0", "error : relative permittivity inf of [constant index] material #0 (bad)"},
      {"material bad 1 inf 1 0", "error : conductivity inf of [constant index] material #0 (bad)"},
      {"material bad 1 0 1 nan", "error : magnetic loss nan of [constant index] material #0 (bad)"},
      {"arbitrary_material bad 0 0 -4 1 0 0", "error : relative permittivity -4 of arbitrary material #0 (bad)"},
      {"arbitrary_material bad 0 0 4 -1 0 0", "error : relative permeability -1 of arbitrary material #0 (bad)"},
      {"arbitrary_material bad 0 1 -4 1 0\npole 1e9 2e9 3e9 4e9",
       "error : relative permittivity -4 of arbitrary material #0 (bad)"},
      {"arbitrary_material bad 1 0 4 0 0\npole 1e9 2e9 3e9 4e9",
       "error : relative permeability 0 of arbitrary material #0 (bad)"},
  };
  compilerrun run;
  for (const auto& c : cases) {
    run.Write("case.txt", std::string(HEADER) + "$$materials\n" + c.line + "\nmaterial fine 2 0 1 0\n" + TAIL);
    EXPECT_FALSE(run.Compile("case.txt")) << c.line;
    EXPECT_NE(run.Log().find(c.error), std::string::npos) << c.line << "\n" << run.Log();
    EXPECT_EQ(run.model.grid.materials, nullptr) << c.line;
  }
  // Sides with poles are left to their poles: these lines compile.
  for (const char* line : {"arbitrary_material drude 1 0 -1 1 0\npole 0 -1e11 1e20 0",
                           "arbitrary_material magnetic 0 1 1 -1 0\npole 0 -1e11 1e20 0"}) {
    run.Write("case.txt", std::string(HEADER) + "$$materials\n" + line + "\n" + TAIL);
    EXPECT_TRUE(run.Compile("case.txt")) << line << "\n" << run.Log();
  }
}
