/*
 * Checks the frame geometry with plain numbers, so no window is created. The margin and anchor
 * tests run tables of inputs and expected rectangles, while the parts test changes one frame step
 * by step. All comparisons go through rect_is, which puts both rectangles in the failure message.
 */
#include "xlib/xlayout.h"

#include <gtest/gtest.h>

#include "xlib/xutil.h"

namespace {

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult rect_is(const RECT& got, const RECT& want) {
  if (same(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.left << ", " << got.top << ", " << got.right << ", "
                                       << got.bottom << ") instead of (" << want.left << ", " << want.top << ", "
                                       << want.right << ", " << want.bottom << ")";
}

// One row of the margin table; margins holds four edge amounts in left, top, right, bottom order,
// not a rectangle's corners.
struct margin_case {
  const char* what;
  DWORD style;
  bool title_shown;
  int title_side;
  bool tab_shown;
  int tab_side;
  int percent;
  RECT margins;
};

TEST(xlayout, margins) {
  const int s150 = scale_by_dpi(XL_SCROLL_THICKNESS, 150);
  // In the second row the left title gives 30 and so replaces the left border, the top and bottom
  // borders give 6 and 2, and the right is border 2 plus scroll bar 4, which makes 6.
  const margin_case cases[] = {
      {"plain element", 0, true, XSIDE_TOP, false, XSIDE_TOP, 100, {0, 0, 0, 0}},
      {"title left, border, vscroll", WS_CAPTION | WS_BORDER | WS_VSCROLL, true, XSIDE_LEFT, false, XSIDE_TOP, 100,
       {30, 6, 6, 2}},
      {"title hidden", WS_DLGFRAME, false, XSIDE_TOP, false, XSIDE_TOP, 100, {0, 6, 0, 0}},
      {"title hidden at 150", WS_DLGFRAME, false, XSIDE_BOTTOM, false, XSIDE_TOP, 150, {0, 0, 0, 9}},
      {"both scroll bars scroll vertically", WS_VSCROLL | WS_HSCROLL, true, XSIDE_TOP, false, XSIDE_TOP, 100,
       {0, 0, 4, 0}},
      {"horizontal bar", WS_HSCROLL, true, XSIDE_TOP, false, XSIDE_TOP, 100, {0, 0, 0, 4}},
      {"tab bar under a top title", WS_DLGFRAME, true, XSIDE_TOP, true, XSIDE_TOP, 100, {0, 60, 0, 0}},
      {"title right, tabs bottom, border", WS_CAPTION | WS_BORDER, true, XSIDE_RIGHT, true, XSIDE_BOTTOM, 100,
       {2, 6, 30, 30}},
      // WS_BORDER alone is a caption bit too: a box with a 45-pixel title at 150 percent.
      {"border only", WS_BORDER, true, XSIDE_TOP, false, XSIDE_TOP, 150, {3, 45, 3, 3}},
  };
  for (const margin_case& c : cases) {
    xframe f;
    f.style = c.style;
    f.title_shown = c.title_shown;
    f.title_side = c.title_side;
    f.tab_shown = c.tab_shown;
    f.tab_side = c.tab_side;
    f.percent = c.percent;
    // xl_margins adds these thicknesses without applying percent, so the scaling has to happen
    // here.
    f.vscroll_thickness = f.hscroll_thickness = c.percent == 150 ? s150 : XL_SCROLL_THICKNESS;
    EXPECT_TRUE(rect_is(xl_margins(f), c.margins)) << c.what;
  }
}

TEST(xlayout, parts) {
  xframe f;
  f.style = WS_CAPTION | WS_BORDER | WS_VSCROLL;
  f.title_side = XSIDE_LEFT;
  xparts p = xl_layout_parts(f, 200, 100);
  // The title is cut before the border is applied, so it spans the full height of 100.
  EXPECT_TRUE(rect_is(p.title, {0, 0, 30, 100}));
  EXPECT_TRUE(rect_is(p.tab, {0, 0, 0, 0}));
  // The rest (30, 0, 200, 100) with the border: top 6, right 198, bottom 98; the bar at its right.
  EXPECT_TRUE(rect_is(p.scroll, {194, 6, 198, 98}));

  // WS_DLGFRAME is one of the two WS_CAPTION bits, so this gives a title strip without a border.
  f.style = WS_DLGFRAME | WS_HSCROLL;
  f.title_side = XSIDE_TOP;
  f.tab_shown = true;
  f.tab_side = XSIDE_BOTTOM;
  p = xl_layout_parts(f, 200, 100);
  EXPECT_TRUE(rect_is(p.title, {0, 0, 200, 30}));
  EXPECT_TRUE(rect_is(p.tab, {0, 70, 200, 100}));
  // The title leaves the rectangle starting at 30 and the tab bar ends it at 70, so a bar 4 thick
  // covers 66 to 70.
  EXPECT_TRUE(rect_is(p.scroll, {0, 66, 200, 70}));

  // A fresh frame is needed because tab_shown is still set from the step above and would produce a
  // tab bar even without a caption.
  f = xframe();
  p = xl_layout_parts(f, 200, 100);  // no caption: nothing
  EXPECT_TRUE(rect_is(p.title, {0, 0, 0, 0}));
  EXPECT_TRUE(rect_is(p.scroll, {0, 0, 0, 0}));
}

TEST(xlayout, anchors) {
  const RECT area{4, 4, 196, 96};  // client 200 x 100 with padding 4
  const RECT child{10, 20, 60, 50};  // 50 x 30
  struct anchor_case {
    UINT anchor;
    // An axis without flags keeps the child's own position, as XANCHOR_LEFT alone keeps 20 to 50
    // vertically. For the right and bottom pair, left is 196 - 50 = 146 and top is 96 - 30 = 66.
    RECT want;
  } cases[] = {
      {XANCHOR_FILL, {4, 4, 196, 96}},
      {XANCHOR_HCENTER | XANCHOR_TOP, {75, 4, 125, 34}},
      {XANCHOR_LEFT, {4, 20, 54, 50}},
      {XANCHOR_RIGHT | XANCHOR_BOTTOM, {146, 66, 196, 96}},
      {XANCHOR_LEFT | XANCHOR_RIGHT, {4, 20, 196, 50}},
      {XANCHOR_VCENTER, {10, 35, 60, 65}},
      {XANCHOR_HCENTER | XANCHOR_VCENTER, {75, 35, 125, 65}},
  };
  for (const anchor_case& c : cases) {
    EXPECT_TRUE(rect_is(xl_anchor_rect(area, child, c.anchor), c.want)) << "anchor " << c.anchor;
  }
}

}  // namespace
