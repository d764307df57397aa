#include "items/item_metrics.h"

#include <gtest/gtest.h>

namespace {

TEST(ItemMetrics, CellSizes) {
  struct row {
    SIZE icon;
    bool list, only_icon;
    int percent;
    int cx, cy;
  } cases[] = {
      {{48, 48}, false, false, 100, 75, 91},
      {{48, 48}, true, false, 100, 260, 56},
      {{48, 48}, false, true, 100, 75, 75},
      {{96, 96}, false, false, 100, 104, 139},
      {{48, 48}, false, false, 150, 113, 137},  // s(75) = 113 (rounded), 72 + 113 - 48
      {{0, 48}, false, false, 100, 0, 0},
  };
  for (const auto& c : cases) {
    cell_metrics m = compute_cell_metrics(c.icon, c.list, c.only_icon, {75, 75}, c.percent);
    EXPECT_EQ(c.cx, m.cell.cx) << c.icon.cx << " list " << c.list << " only " << c.only_icon << " @" << c.percent;
    EXPECT_EQ(c.cy, m.cell.cy) << c.icon.cx << " list " << c.list << " only " << c.only_icon << " @" << c.percent;
  }
  EXPECT_EQ(72, compute_cell_metrics({48, 48}, false, false, {75, 75}, 150).icon.cx);
}

TEST(ItemMetrics, FitImageInSquare) {
  struct row {
    int side, w, h;
    RECT expected;
  } cases[] = {
      {48, 200, 100, {0, 24, 48, 48}},  // a wide thumbnail sits on the bottom edge
      {48, 16, 16, {16, 32, 32, 48}},   // a small picture unscaled, centred on the bottom edge
      {48, 50, 100, {12, 0, 36, 48}},   // a tall one, centred
      {48, 48, 48, {0, 0, 48, 48}},
      {48, 256, 256, {0, 0, 48, 48}},
  };
  for (const auto& c : cases) {
    RECT rc{};
    ASSERT_TRUE(fit_image_in_square(c.side, c.w, c.h, rc));
    EXPECT_TRUE(::EqualRect(&rc, &c.expected)) << c.w << "x" << c.h << " -> " << rc.left << "," << rc.top << ","
                                               << rc.right << "," << rc.bottom;
  }
  RECT rc{};
  EXPECT_FALSE(fit_image_in_square(48, 0, 10, rc));
  EXPECT_FALSE(fit_image_in_square(48, 10, -1, rc));
}

TEST(ItemMetrics, Gaps) {
  gap_input in;
  in.cell = {75, 91};
  in.client = {300, 400};
  in.arrange = 1;
  in.list_view = true;
  EXPECT_EQ(0, compute_gaps(in).cx);
  EXPECT_EQ(2, compute_gaps(in).cy);
  // Vertical list view spreads its rows over the height: 400 / 91 = 4 rows, (400 - 364) / 3 = 12.
  in.arrange = 2;
  EXPECT_EQ(2, compute_gaps(in).cx);
  EXPECT_EQ(12, compute_gaps(in).cy);

  in.list_view = false;
  in.arrange = 1;
  EXPECT_EQ(0, compute_gaps(in).cx);
  EXPECT_EQ(8, compute_gaps(in).cy);
  // Auto-arranged horizontally: columns spread over the width (300 / 75 = 4 columns fit exactly: gap 0), the
  // vertical gap from the desktop view.
  in.arrange = 3;
  in.base = {0, 11};
  in.client = {310, 400};
  EXPECT_EQ(3, compute_gaps(in).cx);  // (310 - 300) / 3
  EXPECT_EQ(11, compute_gaps(in).cy);
  in.arrange = 4;
  EXPECT_EQ(11, compute_gaps(in).cx);
  EXPECT_EQ(12, compute_gaps(in).cy);

  // Without a record a view keeps its gaps in icon view.
  in.has_record = false;
  in.current = {7, 9};
  EXPECT_EQ(7, compute_gaps(in).cx);

  // Desktop view: the rows are spread by the remainder of the height.
  gap_input d;
  d.desktop_view = true;
  d.cell = {75, 91};
  d.padding = {2, 5, 2, 2};
  struct row {
    int height, gap_y;
  } cases[] = {
      {1040, 8 + 58 / 11 - 2},  // n = 10, r = 1048 - 990 = 58 > c / 2: b + r / (n + 1) - padding bottom
      {990, 8 - 2},             // r = 8 < 3 x padding top: b - padding bottom
      {985, 8 + 91 / 11},       // r = 3 < padding top: b + c / (n + 1)
      {1000, 8},                // r = 18: none of the cases
      {1074, 8 - 2},            // r = 92 > c
  };
  for (const auto& c : cases) {
    d.client = {1920, c.height};
    SIZE g = compute_gaps(d);
    EXPECT_EQ(0, g.cx);
    EXPECT_EQ(c.gap_y, g.cy) << c.height;
  }
}

TEST(ItemMetrics, InsertMarkAndColours) {
  auto v = insert_mark_points({10, 20, 85, 111}, 2, false);
  EXPECT_FLOAT_EQ(10, v[0].x);
  EXPECT_FLOAT_EQ(12, v[1].x);
  EXPECT_FLOAT_EQ(23, v[1].y);
  EXPECT_FLOAT_EQ(111, v[3].y);
  EXPECT_FLOAT_EQ(16, v[4].x);
  auto h = insert_mark_points({10, 20, 85, 111}, 2, true);
  EXPECT_FLOAT_EQ(85, h[3].x);
  EXPECT_FLOAT_EQ(26, h[4].y);
  EXPECT_EQ(0u, item_fill_color(0));
  EXPECT_EQ(0u, item_frame_color(0)) << "state 0 gets no background at all";
  EXPECT_EQ(0x48FFFFFFu, item_fill_color(3));
  EXPECT_EQ(0x16FFFFFFu, item_frame_color(1));
}

TEST(BoxPlacement, NewBoxesGoTopRightThenDownThenLeft) {
  const RECT client{0, 0, 1920, 1080};
  // Empty view: default size at the top right corner, 5 from the right and top edges.
  RECT a = fit_child_rect({0, 0, 0, 0}, {}, client, 100);
  EXPECT_EQ(1915 - 270, a.left);
  EXPECT_EQ(5, a.top);
  EXPECT_EQ(1915, a.right);
  EXPECT_EQ(325, a.bottom);
  // Scaled.
  RECT s = fit_child_rect({0, 0, 0, 0}, {}, client, 150);
  EXPECT_EQ(405, s.right - s.left);
  EXPECT_EQ(480, s.bottom - s.top);
  EXPECT_EQ(1920 - 8, s.right);  // s(5) = 8, rounded

  // Below the box at the top right, 5 below its bottom.
  RECT b = fit_child_rect({0, 0, 0, 0}, {a}, client, 100);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(330, b.top);
  // No room below a tall box: the next column, 10 left of its left edge.
  RECT tall{1645, 5, 1915, 900};
  RECT c = fit_child_rect({0, 0, 0, 0}, {tall}, client, 100);
  EXPECT_EQ(1645 - 10, c.right);
  EXPECT_EQ(5, c.top);
  // No free place before the left edge: the top right corner, overlapping.
  RECT wall{0, 0, 1920, 1080};
  RECT d = fit_child_rect({0, 0, 0, 0}, {wall}, client, 100);
  EXPECT_EQ(1915, d.right);
  EXPECT_EQ(5, d.top);
  // A given size is kept.
  RECT e = fit_child_rect({100, 100, 300, 250}, {}, client, 100);
  EXPECT_EQ(200, e.right - e.left);
  EXPECT_EQ(150, e.bottom - e.top);
}

TEST(BoxPlacement, StoredRectanglesAreKeptWhenTheyFit) {
  const RECT client{0, 0, 1920, 1080};
  const SIZE size{1920, 1080};
  RECT other{1000, 100, 1300, 400};
  // Touching another box only along an edge: kept.
  RECT edge{700, 100, 1000, 400};
  RECT kept = validate_child_rect(edge, {other}, size, client, 100);
  EXPECT_TRUE(::EqualRect(&kept, &edge));
  // A rolled-up box counts by its title strip only: overlapping the area it would cover expanded is fine.
  RECT strip{1000, 500, 1300, 530};
  RECT below{1000, 540, 1300, 800};
  kept = validate_child_rect(below, {strip}, size, client, 100);
  EXPECT_TRUE(::EqualRect(&kept, &below));
  // Overlapping, empty, or outside: fitted.
  RECT over{1100, 200, 1400, 500};
  RECT moved = validate_child_rect(over, {other}, size, client, 100);
  EXPECT_FALSE(::EqualRect(&moved, &over));
  EXPECT_EQ(300, moved.right - moved.left);
  RECT outside{1800, 100, 2000, 300};
  moved = validate_child_rect(outside, {}, size, client, 100);
  EXPECT_EQ(1915, moved.right);
  moved = validate_child_rect({50, 50, 50, 50}, {}, size, client, 100);
  EXPECT_EQ(270, moved.right - moved.left);
}

}  // namespace
