#include "xlib/xmove.h"

#include <gtest/gtest.h>

namespace {

TEST(XmoveThreshold, FivePixelsAtOneHundredEightAtOneFifty) {
  EXPECT_EQ(x_drag_threshold(100), 5);
  EXPECT_EQ(x_drag_threshold(150), 8);  // MulDiv rounds 7.5 up
  EXPECT_EQ(x_snap_distance(100), 10);
  EXPECT_EQ(x_snap_distance(150), 15);
  EXPECT_FALSE(x_drag_moves(POINT{10, 10}, POINT{14, 10}, 100));
  EXPECT_TRUE(x_drag_moves(POINT{10, 10}, POINT{15, 10}, 100));
  EXPECT_FALSE(x_drag_moves(POINT{10, 10}, POINT{17, 17}, 150));
  EXPECT_TRUE(x_drag_moves(POINT{10, 10}, POINT{10, 18}, 150));
}

TEST(XmoveZones, ResizeZonesAroundTheFrame) {
  RECT f{0, 0, 200, 100};
  struct {
    POINT p;
    bool expanded, locked, thin;
    int code;
  } cases[] = {
      {{100, 1}, true, false, false, HTTOP},
      {{1, 1}, true, false, false, HTTOPLEFT},
      {{199, 1}, true, false, false, HTTOPRIGHT},
      {{1, 50}, true, false, false, HTLEFT},
      {{199, 50}, true, false, false, HTRIGHT},
      {{1, 99}, true, false, false, HTBOTTOMLEFT},
      {{199, 99}, true, false, false, HTBOTTOMRIGHT},
      {{100, 99}, true, false, false, HTBOTTOM},
      {{100, 4}, true, false, true, HTCAPTION},  // the band below the top grip of a box whose title is hidden
      {{100, 4}, true, false, false, 0},
      {{100, 1}, false, false, false, 0},        // rolled up: no top edge ...
      {{1, 50}, false, false, false, HTLEFT},    // ... but the left and right edges
      {{1, 50}, true, true, false, 0},           // locked: nothing
      {{100, 50}, true, false, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(x_resize_zone(f, c.p, 2, c.expanded, c.locked, c.thin), c.code) << c.p.x << "," << c.p.y;
}

TEST(XmoveResize, StepsKeepTheMinimumSize) {
  RECT w{100, 100, 300, 250};
  SIZE min100{86, 90}, min150{129, 135};
  // Dragging the right edge far to the left stops at the minimum width.
  xresize_step s = x_resize(w, POINT{0, 0}, HTRIGHT, min100);
  EXPECT_EQ(s.rect.right - s.rect.left, 86);
  EXPECT_TRUE(s.keep_position);
  EXPECT_EQ(s.edges, XEDGE_RIGHT);
  EXPECT_EQ(x_resize(w, POINT{0, 0}, HTRIGHT, min150).rect.right - 100, 129);
  s = x_resize(w, POINT{280, 0}, HTLEFT, min100);  // the left edge past the right: width kept at minimum
  EXPECT_EQ(s.rect.left, 300 - 86);
  EXPECT_FALSE(s.keep_position);
  s = x_resize(w, POINT{50, 400}, HTBOTTOMLEFT, min100);
  EXPECT_EQ(s.rect.left, 50);
  EXPECT_EQ(s.rect.bottom, 400);
  EXPECT_EQ(s.edges, XEDGE_LEFT | XEDGE_BOTTOM);
  s = x_resize(w, POINT{350, 260}, HTBOTTOMRIGHT, min100);
  EXPECT_TRUE(s.keep_position);
  EXPECT_EQ(s.rect.right, 350);
  EXPECT_FALSE(x_resize(w, POINT{0, 0}, HTCAPTION, min100).valid);
}

TEST(XmoveSnap, NineAwaySnapsTenDoesNot) {
  RECT sibling{0, 0, 100, 100};
  // The left edge of a box 9 pixels right of the sibling's right edge snaps onto it; 10 pixels does not.
  RECT m{109, 200, 209, 300};
  xsnap s = x_snap(m, false, XEDGE_LEFT, {}, {sibling}, 10);
  EXPECT_EQ(s.dx, -9);
  RECT w = m;
  EXPECT_TRUE(x_apply_snap(w, s, false, XEDGE_LEFT));
  EXPECT_EQ(w.left, 100);
  EXPECT_EQ(w.right, 209);  // resizing moves only the asked edge
  m.left = 110;
  EXPECT_EQ(x_snap(m, false, XEDGE_LEFT, {}, {sibling}, 10).dx, 0);
  // Already aligned: nothing.
  m.left = 100;
  xsnap none = x_snap(m, false, XEDGE_LEFT, {}, {sibling}, 10);
  EXPECT_EQ(none.dx, 0);
  RECT unchanged = m;
  EXPECT_FALSE(x_apply_snap(unchanged, none, false, XEDGE_LEFT));
}

TEST(XmoveSnap, FirstOfTwoEqualCandidatesWinsAndMovingShiftsTheBox) {
  RECT m{100, 100, 200, 200};
  RECT a{0, 0, 103, 50};  // its right edge is 3 right of m's left
  RECT b{0, 0, 97, 50};   // 3 left of it
  xsnap s = x_snap(m, true, 0, {}, {a, b}, 10);
  EXPECT_EQ(s.dx, 3);  // found first
  s = x_snap(m, true, 0, {}, {b, a}, 10);
  EXPECT_EQ(s.dx, -3);
  RECT w = m;
  x_apply_snap(w, s, true, 0);
  EXPECT_EQ(w.left, 97);
  EXPECT_EQ(w.right - w.left, 100);  // moving keeps the size
  // Same-edge candidates compare like edges only.
  RECT column{105, 400, 300, 500};
  s = x_snap(m, true, 0, {column}, {}, 10);
  EXPECT_EQ(s.dx, 5);
  EXPECT_EQ(s.dy, 0);
  // The distance scales: 14 pixels away snaps at 150 percent.
  RECT distant{0, 0, 86, 50};
  EXPECT_EQ(x_snap(m, false, XEDGE_LEFT, {}, {distant}, x_snap_distance(150)).dx, -14);
}

TEST(XmoveCorrections, ClampIntoParentAndKeepTheTitleInside) {
  RECT w{-10, 5, 120, 300};
  EXPECT_TRUE(x_clamp_into(w, RECT{0, 0, 100, 200}));
  EXPECT_EQ(w.left, 0);
  EXPECT_EQ(w.right, 100);
  EXPECT_EQ(w.bottom, 200);
  EXPECT_FALSE(x_clamp_into(w, RECT{0, 0, 100, 200}));
  RECT b{-20, 10, 180, 210}, t{-20, 10, 180, 40};
  EXPECT_TRUE(x_keep_title_inside(b, t, 1000, 800));
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right - b.left, 200);
  b = RECT{900, 790, 1100, 990};
  t = RECT{900, 790, 1100, 820};
  EXPECT_TRUE(x_keep_title_inside(b, t, 1000, 800));
  EXPECT_EQ(b.right, 1000);
  EXPECT_EQ(b.bottom, 800);
  b = RECT{10, 10, 110, 110};
  t = RECT{10, 10, 110, 40};
  EXPECT_FALSE(x_keep_title_inside(b, t, 1000, 800));
}

// The cursor confinement of a drag, watched.
int clip_calls = 0;
bool clipped = false;
BOOL WINAPI fake_clip(const RECT* rc) {
  ++clip_calls;
  clipped = rc != nullptr;
  return TRUE;
}

TEST(XmoveDrag, EndingADragAlwaysLiftsTheConfinement) {
  xdrag::set_clip_function(fake_clip);
  {
    xdrag d;
    EXPECT_TRUE(d.begin(POINT{5, 5}, HTCAPTION, RECT{0, 0, 800, 600}));
    EXPECT_TRUE(clipped);
    EXPECT_FALSE(d.begin(POINT{6, 6}, HTCAPTION, RECT{0, 0, 800, 600}));  // one drag at a time
    EXPECT_TRUE(d.end());
    EXPECT_FALSE(clipped);
    EXPECT_FALSE(d.end());
    EXPECT_TRUE(d.begin(POINT{5, 5}, HTRIGHT, RECT{0, 0, 800, 600}));
  }  // destroyed while dragging
  EXPECT_FALSE(clipped);
  xdrag::set_clip_function(nullptr);
}

}  // namespace
