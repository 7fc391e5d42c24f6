// Source prototypes, pulse tables and the placement of sources on nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "simgrid.h"
#include "sourcerecords.h"
#include "vect3r.h"

namespace {

constexpr bool kIs3D = ORVANE_DIMS == 3;

simgrid TimeGrid(float finaltime, float tpitch) {
  simgrid g;
  g.tpitch = tpitch;
  g.finaltime = finaltime;
  g.xpitch = 1e-3f;
  g.ypitch = 2e-3f;
  g.zpitch = 4e-3f;
  return g;
}

// A grid of constant material 0 on every node, each with a distinct pointer.
simgrid NodeGrid(int32_t nx, int32_t ny, int32_t nz) {
  simgrid g = TimeGrid(1e-10f, 1e-12f);
  g.nnodesx = nx;
  g.nnodesy = ny;
  g.nnodesz = nz;
  EXPECT_TRUE(AllocateNodes(g));
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
      g.nodes[z][i].nodecode = 0;
      g.nodes[z][i].data = &g.nodes[z][i];
    }
  return g;
}

gridnode& NodeAt(simgrid& g, int32_t x, int32_t y, int32_t z) {
  return g.nodes[z][NodeEntry(g, x, y)];
}

simsource Prototype(const simgrid& g, float start = 5e-11f) {
  simsource p;
  EXPECT_TRUE(MakeSource(vect3r{1, 0, 0}, p, g, vect3r{0, 1, 0}, 1e11f, 1e10f, start, 0.0f));
  return p;
}

// Frees a placement's slots (the pulse table goes with the owning one).
void FreeSlots(sourceplacement& placed) {
  for (int64_t s = 0; s < placed.count; ++s)
    if (placed.slots[s].ownership == SOURCE_OWNS_SAMPLES) std::free(placed.slots[s].samples);
  std::free(placed.slots);
  placed = sourceplacement{};
}

int32_t CountSourceNodes(const simgrid& g) {
  int32_t n = 0;
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i)
      n += NodeKind(g.nodes[z][i].nodecode) == NODEKIND_SOURCE;
  return n;
}

}  // namespace

TEST(SourcePulse, DefaultStartDependsOnTheEnvelopeWidth) {
  const float d = PulseSpan();
  EXPECT_NEAR(d, 13.572281f, 1e-5f);
  // A narrow envelope starts 1.1 D / width after 0; a wide one in mid-run.
  EXPECT_EQ(DefaultPulseStart(1e10f, 1e-8f), 1.1f * d / 1e10f);
  EXPECT_NEAR(DefaultPulseStart(1e10f, 1e-8f), 1.49e-9f, 0.01e-9f);
  EXPECT_EQ(DefaultPulseStart(1e9f, 1e-8f), 1e-8f / 2.0f);
}

TEST(SourcePulse, TableWindowIsClippedToTheRun) {
  const float finaltime = 1e-9f, dt = 1e-12f;
  const simgrid g = TimeGrid(finaltime, dt);
  const float step = dt * 0.25f;
  struct {
    const char* what;
    float start, width;
    float first, last;  // expected window
  } cases[] = {
      {"inside the run", 5e-10f, 1e11f, 5e-10f - PulseSpan() * 1.1f / 1e11f,
       5e-10f + PulseSpan() * 1.1f / 1e11f},
      {"starts before the run", 0.0f, 1e11f, -0.05f * finaltime, PulseSpan() * 1.1f / 1e11f},
      {"ends after the run", 1e-9f, 1e11f, 1e-9f - PulseSpan() * 1.1f / 1e11f, 1.05f * finaltime},
  };
  for (const auto& c : cases) {
    simsource s{};
    s.start = c.start;
    s.width = c.width;
    s.centre = 2e11f;
    ASSERT_TRUE(TabulateSourcePulse(g, s)) << c.what;
    EXPECT_EQ(s.samplestep, step) << c.what;
    EXPECT_EQ(s.firstsample, c.first) << c.what;
    EXPECT_EQ(s.nsamples, uint32_t(std::floor((c.last - c.first) / step))) << c.what;
    EXPECT_GT(s.nsamples, 100u) << c.what;
    std::free(s.samples);
  }
  // A start so late that the window opens after 1.05 T: an empty table.
  simsource late{};
  late.start = 2e-9f;
  late.width = 1e11f;
  ASSERT_TRUE(TabulateSourcePulse(g, late));
  EXPECT_EQ(late.nsamples, 0u);
  EXPECT_EQ(late.samples, nullptr);
}

// The table holds the Gaussian-enveloped cosine at the sample times.
TEST(SourcePulse, SamplesAreTheEnvelopedCarrier) {
  const simgrid g = TimeGrid(1e-9f, 1e-12f);
  simsource s{};
  s.start = 5e-10f;
  s.width = 4e10f;
  s.centre = 3e11f;
  s.phase = 0.25f;
  ASSERT_TRUE(TabulateSourcePulse(g, s));
  double peak = 0.0;
  for (uint32_t i = 0; i < s.nsamples; ++i) {
    const double t = double(s.firstsample) + double(i) * s.samplestep;
    const double f = t - s.start;
    const double exact = std::exp(-0.5 * (s.width * f) * (s.width * f)) * std::cos(s.centre * f + s.phase);
    ASSERT_NEAR(s.samples[i], exact, 2e-4) << i;
    peak = std::max(peak, std::fabs(double(s.samples[i])));
  }
  EXPECT_GT(peak, 0.99);  // the carrier's crests near the envelope's peak
  EXPECT_LE(peak, 1.0);
  // Both ends of the window are negligible: the table loses nothing.
  EXPECT_LT(std::fabs(s.samples[0]), 1e-30f);
  EXPECT_LT(std::fabs(s.samples[s.nsamples - 1]), 1e-30f);
  std::free(s.samples);
}

TEST(SourcePrototype, DirectionsFormARightHandedTriad) {
  const simgrid g = TimeGrid(1e-10f, 1e-12f);
  simsource p;
  // E given off the orthogonal plane: only its part orthogonal to k counts.
  ASSERT_TRUE(MakeSource(vect3r{3, 0, 0}, p, g, vect3r{1, 2, 0}, 1e11f, 1e10f, 5e-11f, 0.5f));
  EXPECT_EQ(p.basecode, -1);
  EXPECT_EQ(p.ownership, SOURCE_OWNS_SAMPLES);
  EXPECT_EQ(p.phase, 0.5f);
  const float expect[4][3] = {
      {1e-3f, 0, 0},        // direction: unit k times the pitches
      {0, 1, 0},            // E
      {0, 0, 1},            // H = k x E
      {1.0f / 1e-3f, 0, 0}, // facesign: k over the pitches
  };
  const float* got[4] = {p.direction, p.edirection, p.hdirection, p.facesign};
  for (int v = 0; v < 4; ++v)
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(got[v][a], expect[v][a]) << v << " " << a;
  std::free(p.samples);
}

TEST(SourcePrototype, VectorsWithoutAWaveAreRefused) {
  struct {
    vect3r k, e;
    bool usable;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, true},
      {{0, 0, 0}, {0, 1, 0}, false},  // no propagation direction
      {{1, 0, 0}, {0, 0, 0}, false},  // no field
      {{1, 1, 0}, {2, 2, 0}, false},  // field along the propagation
      {{NAN, 0, 0}, {0, 1, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SourceVectorsUsable(c.k, c.e), c.usable) << c.k.x << ";" << c.k.y << " " << c.e.x;
}

TEST(SourceIds, CodesGetIdsInOrderOfMeeting) {
  sourceidlist list;
  for (int32_t code : {0x10003, 0x90001, 0x10003, 0x10000}) RegisterSourceId(list, code);
  EXPECT_EQ(list.codes.size(), 3u);
  EXPECT_EQ(list.Find(0x10003), 0);
  EXPECT_EQ(list.Find(0x90001), 1);
  EXPECT_EQ(list.Find(0x10000), 2);
  EXPECT_EQ(list.Find(5), -1);
}

// A segment: the second vector of length 0 gives one point per row.
TEST(SourcePlacement, SegmentCoversCeilLengthPlusOneNodes) {
  simgrid g = NodeGrid(20, 10, kIs3D ? 3 : 1);
  simsource p = Prototype(g);
  sourceplacement placed =
      PutSurfaceSource(vect3r{2.5f, 4.5f, 0.5f}, g, p, vect3r{0, 4.5f, 0}, vect3r{0, 0, 0}, 0);
  ASSERT_EQ(placed.count, 1);
  EXPECT_EQ(CountSourceNodes(g), 6);  // ceil(4.5 + 1) = 6 nodes: y = 4 ... 9
  for (int32_t y = 4; y <= 9; ++y) {
    EXPECT_EQ(NodeAt(g, 2, y, 0).nodecode, 0x130000);
    EXPECT_EQ(NodeAt(g, 2, y, 0).data, &NodeAt(g, 2, y, 0)) << "the pointer is kept";
  }
  const simsource& slot = placed.slots[0];
  EXPECT_EQ(slot.basecode, 0x10000);  // kind 0 became kind 1
  EXPECT_EQ(slot.samples, p.samples);
  EXPECT_EQ(slot.ownership, SOURCE_OWNS_SAMPLES);
  EXPECT_EQ(p.ownership, SOURCE_SHARES_SAMPLES);
  // Normal of (0,1,0) x (0,0,1): +x.
  EXPECT_EQ(slot.facesign[0], 1.0f / g.xpitch);
  EXPECT_EQ(slot.facesign[1], 0.0f);
  EXPECT_EQ(slot.facesign[2], 0.0f);
  EXPECT_EQ(g.bandmin, p.centre - 3 * p.width);
  EXPECT_EQ(g.bandmax, p.centre + 3 * p.width);
  FreeSlots(placed);
  FreeGrid(g);
}

// Two materials under one surface: one slot per code. The surface meets them
// alternately; the table's ownership still moves once and nothing leaks.
TEST(SourcePlacement, OneSlotPerCodeAndOwnershipMovesOnce) {
  simgrid g = NodeGrid(10, 10, 1);
  for (int32_t y = 0; y < 10; ++y) NodeAt(g, 3, y, 0).nodecode = (y % 2) ? 1 : 0;
  NodeAt(g, 3, 5, 0).nodecode = NODECODE_VOID;
  NodeAt(g, 3, 6, 0).nodecode = 0x90002;
  simsource p = Prototype(g);
  sourceplacement placed =
      PutSurfaceSource(vect3r{3, 0, 0}, g, p, vect3r{0, 9, 0}, vect3r{0, 0, 0}, 4);
  ASSERT_EQ(placed.count, 3);
  EXPECT_EQ(placed.slots[0].basecode, 0x10000);
  EXPECT_EQ(placed.slots[1].basecode, 0x10001);
  EXPECT_EQ(placed.slots[2].basecode, 0x90002);
  int owners = 0;
  for (int s = 0; s < 3; ++s) owners += placed.slots[s].ownership == SOURCE_OWNS_SAMPLES;
  EXPECT_EQ(owners, 1);
  EXPECT_EQ(NodeAt(g, 3, 0, 0).nodecode, 0x130004);
  EXPECT_EQ(NodeAt(g, 3, 1, 0).nodecode, 0x130005);
  EXPECT_EQ(NodeAt(g, 3, 5, 0).nodecode, NODECODE_VOID);  // void nodes take no source
  EXPECT_EQ(NodeAt(g, 3, 6, 0).nodecode, 0x130006);
  // A second placement over the same nodes finds them taken.
  simsource p2 = Prototype(g);
  sourceplacement again =
      PutSurfaceSource(vect3r{3, 0, 0}, g, p2, vect3r{0, 9, 0}, vect3r{0, 0, 0}, 7);
  EXPECT_EQ(again.count, 0);
  EXPECT_EQ(p2.ownership, SOURCE_OWNS_SAMPLES);
  std::free(p2.samples);
  FreeSlots(placed);
  FreeGrid(g);
}

TEST(SourcePlacement, SurfacesOutsideTheGridPlaceNothing) {
  simgrid g = NodeGrid(8, 8, 1);
  simsource p = Prototype(g);
  struct {
    vect3r origin, u, w;
  } cases[] = {
      {{-5, -5, 0}, {2, 0, 0}, {0, 2, 0}},
      {{20, 2, 0}, {3, 0, 0}, {0, 0, 0}},
      {{2, 2, 5}, {3, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    sourceplacement placed = PutSurfaceSource(c.origin, g, p, c.u, c.w, 0);
    EXPECT_EQ(placed.count, 0);
    EXPECT_EQ(placed.slots, nullptr);
  }
  EXPECT_EQ(CountSourceNodes(g), 0);
  std::free(p.samples);
  FreeGrid(g);
}

// A parallelogram far larger than the grid covers the whole plane and
// finishes at once: only its part near the grid is walked.
TEST(SourcePlacement, HugeSurfaceCoversThePlaneQuickly) {
  simgrid g = NodeGrid(30, 20, kIs3D ? 4 : 1);
  simsource p = Prototype(g);
  sourceplacement placed = PutSurfaceSource(vect3r{-4999999.5f, -4999999.5f, 0.5f}, g, p,
                                            vect3r{1e7f, 0, 0}, vect3r{0, 1e7f, 0}, 0);
  ASSERT_EQ(placed.count, 1);
  EXPECT_EQ(CountSourceNodes(g), 30 * 20);
  // Normal +z.
  EXPECT_EQ(placed.slots[0].facesign[2], 1.0f / g.zpitch);
  FreeSlots(placed);
  FreeGrid(g);
}

TEST(SourcePlacement, TooManySlotsAreRefusedBeforeAnyNodeChanges) {
  simgrid g = NodeGrid(4, 4, 1);
  for (int32_t y = 0; y < 4; ++y) NodeAt(g, 1, y, 0).nodecode = y;
  simsource p = Prototype(g);
  sourceplacement placed = PutSurfaceSource(vect3r{1, 0, 0}, g, p, vect3r{0, 3, 0},
                                            vect3r{0, 0, 0}, int32_t(MAX_SOURCE_SLOTS - 2));
  EXPECT_TRUE(placed.toomany);
  EXPECT_EQ(placed.slots, nullptr);
  EXPECT_EQ(CountSourceNodes(g), 0);
  EXPECT_EQ(NodeAt(g, 1, 2, 0).nodecode, 2);
  std::free(p.samples);
  FreeGrid(g);
}

// The pulse's spectrum: a Gaussian of standard deviation `width` around the
// carrier, |F(w)| ~ exp(-(w - centre)^2 / (2 width^2)), so one width off the
// carrier the amplitude has fallen to exp(-1/2) and two widths off to exp(-2).
TEST(SourcePulse, SpectrumIsCentredOnTheCarrier) {
  const simgrid g = TimeGrid(2e-9f, 1e-12f);
  simsource s{};
  s.centre = 3e11f;
  s.width = 2e10f;
  s.start = 1e-9f;
  ASSERT_TRUE(TabulateSourcePulse(g, s));
  auto amplitude = [&](double w) {
    double re = 0.0, im = 0.0;
    for (uint32_t i = 0; i < s.nsamples; ++i) {
      const double t = double(s.firstsample) + double(i) * s.samplestep - s.start;
      re += s.samples[i] * std::cos(w * t);
      im -= s.samples[i] * std::sin(w * t);
    }
    return std::hypot(re, im) * s.samplestep;
  };
  const double peak = amplitude(s.centre);
  // Half the Gaussian's area: sqrt(2 pi) / width / 2.
  EXPECT_NEAR(peak, std::sqrt(2.0 * M_PI) / s.width / 2.0, 1e-3 * peak);
  EXPECT_NEAR(amplitude(s.centre + s.width) / peak, std::exp(-0.5), 1e-3);
  EXPECT_NEAR(amplitude(s.centre - 2.0 * s.width) / peak, std::exp(-2.0), 1e-3);
  std::free(s.samples);
}
