// Content scrolling of a box on a real host: offsets on whole line steps inside the content, the scroll bar's
// messages, and the smooth wheel with the animation clock stepped by hand.
#include <gtest/gtest.h>

#include "testing/xlib/box_rig.h"
#include "testing/xlib/manual_clock.h"

namespace {

// A box (its caption bits include the border) whose content area is 200 x 80 and scrolls vertically in steps of 2 pixels.
class Scrolling : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.open(RECT{100, 100, 740, 580}));
    box = std::make_shared<test_support::noting_box>();
    ASSERT_NE(box->create(host.root()->get_id(), RECT{20, 20, 224, 132}, L"Box", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL), 0);
    const RECT c = box->get_client_rect();
    ASSERT_EQ(c.bottom - c.top, 80);
    ASSERT_EQ(box->get_scroll_line().cy, 2);
  }
  void TearDown() override {
    host.destroy_window();
    set_animation_enabled(1);
  }
  int offset() const { return box->get_scroll_pos().y; }

  test_support::manual_clock clock;
  test_support::box_host host;
  std::shared_ptr<test_support::noting_box> box;
};

TEST_F(Scrolling, OffsetsFallOnWholeStepsAndStayInsideTheContent) {
  box->set_scroll_size(0, 1000);
  box->set_scroll_pos(0, 7);
  EXPECT_EQ(offset(), 6);
  EXPECT_EQ(box->scroll_bar().set_pos(box->scroll_bar().max_pos() + 1, false), box->scroll_bar().max_pos());
  box->set_scroll_pos(0, 50);
  box->set_scroll_size(0, 100);  // content 100, visible 80: the end shows at 20
  EXPECT_EQ(offset(), 20);
  box->set_scroll_pos(0, -30);
  EXPECT_EQ(offset(), 0);
  // A box without a scroll style keeps what it is given and shows nothing of it.
  auto plain = std::make_shared<test_support::noting_box>();
  ASSERT_NE(plain->create(host.root()->get_id(), RECT{300, 20, 500, 200}, L"Plain", WS_CHILD | WS_VISIBLE | WS_CAPTION), 0);
  plain->set_scroll_size(0, 1000);
  plain->set_scroll_pos(0, 7);
  EXPECT_EQ(plain->get_scroll_pos().y, 7);
  EXPECT_FALSE(plain->scroll_bar().is_shown());
}

TEST_F(Scrolling, ScrollBarMessagesMoveByTheirCodes) {
  box->set_scroll_size(0, 1000);  // 460 positions to the end, 40 to a page
  struct row {
    int from;
    WPARAM code;
    int to;
  };
  const row rows[] = {
      {100, SB_TOP, 0},          {100, SB_BOTTOM, 920},      {100, SB_LINEDOWN, 108},
      {100, SB_LINEUP, 92},      {100, SB_PAGEDOWN, 180},    {100, SB_PAGEUP, 20},
      {4, SB_LINEUP, 0},         {900, SB_PAGEDOWN, 920},    {100, SB_ENDSCROLL, 100},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    box->set_scroll_pos(0, r.from);
    box->send_message(WM_VSCROLL, r.code, 0);
    EXPECT_EQ(offset(), r.to);
  }
  // Thumb tracking takes the bar's track position.
  box->set_scroll_pos(0, 0);
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_TRACKPOS;
  si.nTrackPos = 77;
  box->scroll_bar().set_info(&si, false);
  box->send_message(WM_VSCROLL, SB_THUMBTRACK, 77);
  EXPECT_EQ(offset(), 154);
}

TEST_F(Scrolling, WheelNotchesInARowAddUpAndTheEndsStopTheScroll) {
  box->set_scroll_size(0, 1000);
  box->send_message(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), x_pack_point(50, 40));
  EXPECT_TRUE(box->is_scroll_animating());
  clock.advance(20);
  const int early = offset();
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 120);
  box->smooth_scroll(-WHEEL_DELTA);  // a second notch while the first runs
  EXPECT_TRUE(clock.run_out());
  EXPECT_EQ(offset(), 240);

  // A notch the other way starts again from where the content is.
  box->smooth_scroll(-WHEEL_DELTA);
  clock.advance(40);
  const int mid = offset();
  EXPECT_GT(mid, 240);
  box->smooth_scroll(WHEEL_DELTA);
  clock.advance(1);
  EXPECT_LE(offset(), mid);
  EXPECT_GT(offset(), mid - 30);
  EXPECT_TRUE(clock.run_out());
  EXPECT_EQ(offset(), mid - 120 - (mid - 120) % 2);

  // At the start a notch upwards does nothing; running into the start stops the animation there.
  box->set_scroll_pos(0, 0);
  box->smooth_scroll(WHEEL_DELTA);
  EXPECT_FALSE(box->is_scroll_animating());
  box->set_scroll_pos(0, 40);
  box->smooth_scroll(WHEEL_DELTA);
  EXPECT_TRUE(clock.run_out());
  EXPECT_EQ(offset(), 0);
  // The same at the end.
  box->set_scroll_pos(0, 920);
  box->smooth_scroll(-WHEEL_DELTA);
  EXPECT_FALSE(box->is_scroll_animating());
  box->set_scroll_pos(0, 900);
  box->smooth_scroll(-WHEEL_DELTA);
  EXPECT_TRUE(clock.run_out(10, 8)) << "stopped at the end, long before the notch's own run would";
  EXPECT_EQ(offset(), 920);

  // Without animations the offset moves at once.
  set_animation_enabled(0);
  box->smooth_scroll(WHEEL_DELTA);
  EXPECT_EQ(offset(), 800);
}

}  // namespace
