// The console panel's slide and the field picture's quad beside it.
#include "consolepanel.h"

#include <gtest/gtest.h>

namespace {

using namespace consolepanel;

TEST(ConsolePanel, SlidesOutAfterTheMouseLeavesAndBackWhenCalled) {
  consoleslide s;
  s.width = 300;
  // The mouse near the panel keeps it shown; 800 ms away starts the slide.
  EXPECT_FALSE(StepConsoleSlide(s, 340, 1000));
  EXPECT_EQ(s.mousetime, 1000u);
  EXPECT_FALSE(StepConsoleSlide(s, 500, 1800));
  EXPECT_EQ(s.state, Shown);
  EXPECT_FALSE(StepConsoleSlide(s, 500, 1801));
  EXPECT_EQ(s.state, SlidingOut);
  EXPECT_EQ(s.offset, -20);

  // 20 pixels per update until past -width: then hidden at exactly -width.
  int updates = 1;
  bool hidden = false;
  while (!hidden && updates < 100) {
    hidden = StepConsoleSlide(s, 500, 2000);
    ++updates;
  }
  EXPECT_TRUE(hidden);
  EXPECT_EQ(updates, 16);
  EXPECT_EQ(s.state, Hidden);
  EXPECT_EQ(s.offset, -300);
  EXPECT_FALSE(StepConsoleSlide(s, 0, 9000));  // hidden stays hidden
  EXPECT_EQ(s.offset, -300);

  // Only the left edge calls it back; it slides in 40 pixels per update.
  EXPECT_FALSE(ConsoleSlideOnMouse(s, 151));
  EXPECT_TRUE(ConsoleSlideOnMouse(s, 150));
  EXPECT_EQ(s.state, SlidingIn);
  for (int i = 0; i < 7; ++i) StepConsoleSlide(s, 10, 9000);
  EXPECT_EQ(s.offset, -20);
  StepConsoleSlide(s, 10, 9000);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(s.state, Shown);
}

// Over its visible part, or near the left edge as for a hidden panel: a
// mouse that stops there once the panel has gone would move no more.
TEST(ConsolePanel, TheMouseOverASlidingPanelOrNearTheEdgeBringsItBack) {
  struct row {
    int32_t offset, mousex, state;
  };
  const row rows[] = {
      {-100, 201, SlidingOut},  // right of the visible part
      {-100, 200, SlidingIn},
      {-290, 151, SlidingOut},  // nearly gone: the edge's zone
      {-290, 150, SlidingIn},
      {-290, 32, SlidingIn},
  };
  for (const row& r : rows) {
    consoleslide s{SlidingOut, r.offset, 300, 0};
    EXPECT_FALSE(ConsoleSlideOnMouse(s, r.mousex)) << r.offset << " " << r.mousex;
    EXPECT_EQ(s.state, r.state) << r.offset << " " << r.mousex;
  }
}

TEST(ConsolePanel, PictureQuadKeepsTheAspectBesideThePanel) {
  struct row {
    uint16_t w, h;
    int32_t offset, panel;
    float pw, ph;
    picturequad quad;
  };
  const row rows[] = {
      {800, 600, 0, 300, 100, 100, {301, 498, 498}},     // free 500 wide: width-bound
      {1300, 600, 0, 300, 100, 100, {301, 598, 598}},    // height-bound
      {800, 600, -300, 300, 200, 100, {1, 798, 399}},    // panel hidden
      {800, 600, -150, 300, 50, 100, {151, 299, 598}},   // half slid
      {300, 600, 0, 300, 100, 100, {}},                  // no room
      {800, 0, 0, 300, 100, 100, {}},
      {800, 600, 0, 300, 0, 100, {}},
  };
  for (const row& r : rows) {
    const picturequad q = PictureQuad(r.w, r.h, r.offset, r.panel, r.pw, r.ph);
    EXPECT_FLOAT_EQ(q.x0, r.quad.x0);
    EXPECT_FLOAT_EQ(q.width, r.quad.width);
    EXPECT_FLOAT_EQ(q.height, r.quad.height);
  }
}

}  // namespace
