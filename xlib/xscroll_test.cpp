#include "xlib/xscroll.h"

#include <gtest/gtest.h>

#include "testing/xlib/xtest_canvas.h"
#include "testing/xlib/xtest_owner.h"

namespace {

SCROLLINFO info(int max, int page, int pos, UINT extra = 0) {
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | extra;
  si.nMin = 0;
  si.nMax = max;
  si.nPage = static_cast<UINT>(page);
  si.nPos = pos;
  return si;
}

// A vertical bar 4 pixels wide and 200 long at the right of a 104 x 200 box.
struct XscrollBar : ::testing::Test {
  xtest::recording_owner owner;
  xscroll bar;
  void SetUp() override {
    bar.bind(7, WS_VSCROLL);
    bar.set_rect(RECT{100, 0, 104, 200});
  }
};

TEST(XscrollThumb, LengthAndOffsetFollowPageAndPosition) {
  struct {
    int max, page, pos, length;
    int thumb_len, thumb_off;
  } cases[] = {
      {100, 25, 0, 200, 50, 0},     // MulDiv(25, 200, 101) = 50
      {100, 25, 76, 200, 50, 150},  // the largest position: the thumb ends at the bar's end
      {1000, 1, 0, 200, 16, 0},     // never shorter than the minimum
      {100, 25, 38, 200, 50, 75},
  };
  for (const auto& c : cases) {
    SCROLLINFO si = info(c.max, c.page, c.pos);
    xthumb t = x_thumb(si, c.length, 16);
    EXPECT_EQ(t.length, c.thumb_len) << c.max << "/" << c.page << "/" << c.pos;
    EXPECT_EQ(t.offset, c.thumb_off) << c.max << "/" << c.page << "/" << c.pos;
  }
}

TEST_F(XscrollBar, InformationIsClampedAndDecidesWhetherTheBarShows) {
  SCROLLINFO si = info(100, 25, 500);
  bar.set_info(&si, false);
  EXPECT_TRUE(bar.is_shown());
  EXPECT_EQ(bar.max_pos(), 76);
  SCROLLINFO out{};
  out.fMask = SIF_POS;
  bar.get_info(&out);
  EXPECT_EQ(out.nPos, 76);
  EXPECT_EQ(bar.set_pos(1000, false), 76);  // above the largest: the largest
  EXPECT_EQ(bar.set_pos(-5, false), 0);
  si = info(25, 25, 0);  // max equal to the page hides the bar
  bar.set_info(&si, false);
  EXPECT_FALSE(bar.is_shown());
  si = info(25, 25, 0, SIF_DISABLENOSCROLL);
  bar.set_info(&si, false);
  EXPECT_TRUE(bar.is_shown());
  si = info(10, 400, 0);  // a page larger than the range is cut to it
  bar.set_info(&si, false);
  out.fMask = SIF_PAGE;
  bar.get_info(&out);
  EXPECT_EQ(out.nPage, 11u);
}

TEST(XscrollMetrics, TheLargestPositionNeverGoesAStepPastTheEnd) {
  struct {
    int content, visible, step, offset;
    int max_pos, offset_out;
    bool shown;
  } cases[] = {
      {100, 80, 2, 50, 10, 20, true},   // the offset is corrected to content - visible
      {100, 80, 2, 7, 10, 6, true},     // offsets fall on whole steps
      {101, 80, 2, 99, 11, 22, true},   // a partial step rounds up: the end is shown, less than a step past it
      {82, 80, 2, 100, 1, 2, true},     // one step of scrolling still shows the bar
      {80, 80, 2, 10, 0, 0, false},     // fits
      {0, 80, 2, 10, 0, 0, false},
      {300, 100, 3, 1000, 67, 201, true},
  };
  for (const auto& c : cases) {
    xscroll_metrics m = x_scroll_metrics(c.content, c.visible, c.step, c.offset);
    SCOPED_TRACE(testing::Message() << c.content << "/" << c.visible << "/" << c.step);
    EXPECT_EQ(m.max_pos, c.max_pos);
    EXPECT_EQ(m.offset, c.offset_out);
    EXPECT_EQ(m.shown, c.shown);
    // Never a whole step past the end of the content.
    EXPECT_LT(m.max_pos * c.step, std::max(c.content - c.visible, 0) + c.step);
    // The bar applied with these metrics agrees on the largest position and on showing.
    xscroll bar;
    bar.set_rect(RECT{0, 0, 4, 200});
    xscroll_metrics applied = bar.set_content(c.content, c.visible, c.step, c.offset, false);
    EXPECT_EQ(applied.offset, m.offset);
    EXPECT_EQ(bar.is_shown(), c.shown);
    if (c.shown) { EXPECT_EQ(bar.max_pos(), c.max_pos); }
    EXPECT_EQ(bar.set_pos(1 << 20, false) * c.step, c.shown ? c.max_pos * c.step : bar.max_pos() * c.step);
  }
}

TEST_F(XscrollBar, HitTestNamesThePartsAroundTheThumb) {
  SCROLLINFO si = info(100, 25, 38);  // thumb 75..125
  bar.set_info(&si, false);
  EXPECT_EQ(bar.hit_test(POINT{101, 10}), XSB_PAGEUP);
  EXPECT_EQ(bar.hit_test(POINT{101, 100}), XSB_THUMB);
  EXPECT_EQ(bar.hit_test(POINT{101, 150}), XSB_PAGEDOWN);
  EXPECT_EQ(bar.hit_test(POINT{99, 100}), XSB_NONE);
  si = info(25, 25, 0);
  bar.set_info(&si, false);
  EXPECT_EQ(bar.hit_test(POINT{101, 100}), XSB_NONE);  // hidden
}

TEST_F(XscrollBar, PagePressSendsOneMessageAndTheReleaseNone) {
  SCROLLINFO si = info(100, 25, 38);
  bar.set_info(&si, false);
  EXPECT_TRUE(bar.on_button_down(POINT{101, 150}, XSB_PAGEDOWN));
  EXPECT_TRUE(bar.on_button_up(POINT{101, 150}, XSB_PAGEDOWN));
  auto sent = owner.messages('s');
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].msg, static_cast<UINT>(WM_VSCROLL));
  EXPECT_EQ(sent[0].wparam, static_cast<WPARAM>(SB_PAGEDOWN));
  EXPECT_EQ(sent[0].lparam, 0);
  EXPECT_FALSE(bar.on_button_up(POINT{101, 150}, XSB_PAGEDOWN));  // no press: nothing
}

TEST_F(XscrollBar, ThumbDragTracksChangesOnlyThenEndsWithPositionAndEndScroll) {
  SCROLLINFO si = info(100, 25, 0);  // thumb 0..50
  bar.set_info(&si, false);
  ASSERT_TRUE(bar.on_button_down(POINT{101, 10}, XSB_THUMB));  // grabbed 10 below the thumb's start
  EXPECT_TRUE(bar.on_mouse_move(POINT{101, 10}, XSB_THUMB));    // no travel: position 0, unchanged
  EXPECT_TRUE(bar.on_mouse_move(POINT{101, 60}, XSB_THUMB));    // d = 50
  EXPECT_TRUE(bar.on_mouse_move(POINT{101, 60}, XSB_THUMB));    // same position again: nothing
  EXPECT_TRUE(bar.on_mouse_move(POINT{300, 500}, XSB_THUMB));   // far outside: the end of the track
  EXPECT_TRUE(bar.on_button_up(POINT{300, 500}, XSB_THUMB));
  auto sent = owner.messages('s');
  ASSERT_EQ(sent.size(), 4u);
  // Track 1..199 (198 long), thumb 50: MulDiv(49, 76, 148) = 25; the end: MulDiv(148, 76, 148) = 76.
  EXPECT_EQ(sent[0].wparam, static_cast<WPARAM>(SB_THUMBTRACK));
  EXPECT_EQ(sent[0].lparam, 25);
  EXPECT_EQ(sent[1].wparam, static_cast<WPARAM>(SB_THUMBTRACK));
  EXPECT_EQ(sent[1].lparam, 76);
  EXPECT_EQ(sent[2].wparam, static_cast<WPARAM>(SB_THUMBPOSITION));
  EXPECT_EQ(sent[2].lparam, 76);
  EXPECT_EQ(sent[3].wparam, static_cast<WPARAM>(SB_ENDSCROLL));
  EXPECT_FALSE(bar.is_tracking());
}

TEST_F(XscrollBar, ThumbIsDrawnOnlyWhileHotAndFullWidthOnlyUnderTheMouse) {
  SCROLLINFO si = info(100, 25, 0);
  bar.set_info(&si, false);
  xtest::canvas c(104, 200);
  RECT all{0, 0, 104, 200};
  bar.paint(c.dc(), nullptr, all);
  EXPECT_EQ(c.count_not(all, 0), 0);  // the mouse is outside the box: nothing
  bar.set_hot(true);
  bar.paint(c.dc(), nullptr, all);
  EXPECT_EQ(bar.last_painted().left, 102);  // the right half of the 4-pixel bar
  EXPECT_EQ(bar.last_painted().right, 104);
  EXPECT_NE(c.at(103, 20), 0u);
  EXPECT_EQ(c.at(100, 20), 0u);
  EXPECT_EQ(c.at(103, 60), 0u);  // below the thumb
  bar.on_mouse_move(POINT{101, 20}, XSB_THUMB);  // on the thumb: full width
  c.fill(0);
  bar.paint(c.dc(), nullptr, all);
  EXPECT_EQ(bar.last_painted().left, 100);
  EXPECT_NE(c.at(100, 20), 0u);
  EXPECT_EQ(xtest::canvas::alpha(c.at(100, 20)), 0x32);
}

}  // namespace
