// Roll-up and expansion of a box on a real host, with the animation clock stepped by hand and the mouse where
// the test puts it.
#include "xlib/xrollup.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/xlib/box_rig.h"
#include "testing/xlib/manual_clock.h"

namespace {

using test_support::cursor_at;
using test_support::manual_clock;
using test_support::noting_box;

TEST(XrollupGeometry, ExtentsRunAlongTheTitleSideSignedTowardsTheFarEdge) {
  const SIZE outer{300, 260};
  // What a 300 x 260 box with a strip of 30 must give for one title side.
  struct row {
    int side;
    xexpand_span span;
    RECT visible_at_100;  // the part that shows 100 pixels into the animation (signed as the span)
    const wchar_t* rolled_up_icon;
    const wchar_t* expanded_icon;
  };
  const row rows[] = {
      {XSIDE_TOP, {260, 30}, {0, 0, 300, 100}, L"expand.png", L"unexpand.png"},
      {XSIDE_LEFT, {300, 30}, {0, 0, 100, 260}, L"expand2.png", L"unexpand2.png"},
      {XSIDE_BOTTOM, {-260, -30}, {0, 160, 300, 260}, L"unexpand.png", L"expand.png"},
      {XSIDE_RIGHT, {-300, -30}, {200, 0, 300, 260}, L"unexpand2.png", L"expand2.png"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.side);
    const xexpand_span s = x_expand_span(r.side, outer, 30);
    EXPECT_EQ(s.full, r.span.full);
    EXPECT_EQ(s.strip, r.span.strip);
    // Takes the sign of the full span. On the right, -100 puts the left edge at 300 - 100 = 200;
    // at the bottom it puts the top at 260 - 100 = 160.
    const int extent = r.span.full > 0 ? 100 : -100;
    const RECT v = x_expand_visible(r.side, outer, extent);
    EXPECT_TRUE(::EqualRect(&v, &r.visible_at_100));
    // Opposite sides share two pictures with the roles swapped, so each side is checked in both
    // states.
    EXPECT_STREQ(x_expand_icon(r.side, false), r.rolled_up_icon);
    EXPECT_STREQ(x_expand_icon(r.side, true), r.expanded_icon);
  }
}

// Sets up a host with one box of 300 x 260, titled on top and with an expand button. Its extents
// therefore run from the strip's 30 to 260. Time passes only when a test advances the clock, so
// extents can be read in the middle of an animation.
class Rollup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.open(RECT{100, 100, 740, 580}));
    root = host.root()->get_id();
    a = make_box(RECT{40, 40, 340, 300});
  }
  void TearDown() override {
    host.destroy_window();
    // One test turns animations off, and the setting outlives the fixture, so it is put back for
    // the next test.
    set_animation_enabled(1);
  }
  std::shared_ptr<noting_box> make_box(const RECT& rc) {
    auto b = std::make_shared<noting_box>();
    EXPECT_NE(b->create(root, rc, L"Box", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL), 0);
    b->add_expand_button(0);
    return b;
  }
  void press(noting_box& b) { b.send_message(WM_COMMAND, XTITLE_BTN_EXPAND, 0); }
  // The mouse over the middle of a box's title strip, and the box told so.
  void hover_title(noting_box& b) {
    const RECT t = b.get_parts().title;
    POINT c{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
    // The title rectangle is in outer coordinates, but the mouse helper and the message take
    // client ones. A title on top lies above the client area, so y comes out negative.
    b.nc_to_client(c);
    mouse.over(b, c);
    b.send_message(WM_NCMOUSEMOVE, HTCAPTION, x_pack_point(c.x, c.y));
  }
  void leave(noting_box& b) {
    // The mouse goes first, so a box that checks the cursor while it handles the messages finds it
    // gone.
    mouse.away();
    b.send_message(WM_NCMOUSELEAVE, 0, 0);
    b.send_message(WM_MOUSELEAVE, 0, 0);
  }
  std::wstring button_icon(noting_box& b) {
    auto btn = b.title().find_button(XTITLE_BTN_EXPAND);
    // A missing button gives an empty name, so the comparison fails in the test instead of reading
    // through null.
    return btn ? btn->icon.name() : std::wstring();
  }

  // Declared before the host and the box: members are destroyed in reverse order, so the clock and
  // the mouse outlast both.
  manual_clock clock;
  cursor_at mouse;
  test_support::box_host host;
  int root = 0;
  std::shared_ptr<noting_box> a;
};

TEST_F(Rollup, TheExpandButtonGrowsTheBoxFromItsStripInAboutAQuarterSecondAndReportsOnlyAtTheEnd) {
  a->set_expanded(false);
  // Drops the messages noted so far, so that the counts below start at the press.
  a->forget();
  press(*a);
  EXPECT_TRUE(a->is_animating());
  EXPECT_FALSE(a->is_expanded()) << "still rolled up while it grows";
  // Starts at the strip's thickness, not at 0, because the strip already shows when the box is
  // rolled up.
  EXPECT_EQ(a->get_animation_extent(), 30);
  std::vector<int> extents;
  double ms = 0;
  // The limit ends the loop if the animation never finishes; the time check below then fails.
  while (a->is_animating() && ms < 1000) {
    EXPECT_EQ(a->count(XM_EXPAND_CHANGED), 0);
    EXPECT_EQ(a->count(XM_EXPAND_DONE), 0);
    clock.advance(20);
    ms += 20;
    // Read only while the animation runs, since the extent goes back to 0 at its end and would
    // break the rising order.
    if (a->is_animating()) extents.push_back(a->get_animation_extent());
  }
  // Time moves in steps of 20 ms, so the end can only be noticed at a multiple of 20: 260 and 280
  // pass, 240 and 300 do not.
  EXPECT_GE(ms, 260);
  EXPECT_LE(ms, 280);
  ASSERT_FALSE(extents.empty());
  for (size_t i = 1; i < extents.size(); ++i) EXPECT_GE(extents[i], extents[i - 1]);
  EXPECT_GT(extents.front(), 30);
  EXPECT_LE(extents.back(), 260);
  EXPECT_TRUE(a->is_expanded());
  EXPECT_EQ(a->get_animation_extent(), 0);
  EXPECT_EQ(a->count(XM_EXPAND_CHANGED), 1);
  EXPECT_EQ(a->count(XM_EXPAND_DONE), 1);
  EXPECT_EQ(button_icon(*a), L"unexpand.png");
  // And back: rolled up at the end of the collapse.
  press(*a);
  EXPECT_TRUE(a->is_expanded()) << "still expanded while it rolls up";
  EXPECT_TRUE(clock.run_out());
  EXPECT_FALSE(a->is_expanded());
  // Counted since the forget above: one for the expansion and one for the collapse.
  EXPECT_EQ(a->count(XM_EXPAND_DONE), 2);
  EXPECT_EQ(button_icon(*a), L"expand.png");
}

TEST_F(Rollup, ABoxTitledOnTheRightGrowsLeftwardsFromItsRightEdge) {
  a->set_title_position(XSIDE_RIGHT);
  a->set_expanded(false);
  press(*a);
  EXPECT_EQ(a->get_animation_extent(), -30);
  clock.advance(60);
  const int early = a->get_animation_extent();
  // 140 ms in all, well before the end, so both readings come from a running animation.
  clock.advance(80);
  const int later = a->get_animation_extent();
  EXPECT_LT(early, -30);
  EXPECT_LT(later, early);
  EXPECT_GE(later, -300);
  const RECT v1 = x_expand_visible(XSIDE_RIGHT, a->get_size(), early);
  const RECT v2 = x_expand_visible(XSIDE_RIGHT, a->get_size(), later);
  EXPECT_EQ(v1.right, 300);
  // Only the left edge moves: it is 300 plus the negative extent, while the right edge stays at
  // 300.
  EXPECT_LT(v2.left, v1.left) << "the visible part grows towards the left";
  EXPECT_TRUE(clock.run_out());
  EXPECT_TRUE(a->is_expanded());
}

TEST_F(Rollup, ASecondPressDuringAnExpansionCompletesItOnce) {
  a->set_expanded(false);
  a->forget();
  press(*a);
  clock.advance(100);
  const int mid = a->get_animation_extent();
  press(*a);  // still rolled up: again an expansion
  clock.advance(10);
  // The second press must go on from the current extent and not start again at the strip.
  EXPECT_GE(a->get_animation_extent(), mid);
  EXPECT_TRUE(clock.run_out());
  EXPECT_TRUE(a->is_expanded());
  // Two presses but one report: the expansion that was replaced must not send its own completion.
  EXPECT_EQ(a->count(XM_EXPAND_DONE), 1);
}

TEST_F(Rollup, LeavingDuringAHoverExpansionCollapsesFromWhereItIs) {
  a->set_auto_expand(true);
  a->set_expanded(false);
  a->forget();
  hover_title(*a);
  EXPECT_EQ(a->get_hover_expanded(), 1);
  EXPECT_TRUE(a->is_animating());
  clock.advance(120);
  const int mid = a->get_animation_extent();
  EXPECT_GT(mid, 30);
  leave(*a);
  clock.advance(10);
  const int after = a->get_animation_extent();
  // Less than mid rules out a jump to the full 260 before the collapse starts.
  EXPECT_LT(after, mid);
  EXPECT_GT(after, mid - 40) << "the collapse goes on from the current extent";
  EXPECT_TRUE(clock.run_out());
  EXPECT_FALSE(a->is_expanded());
  EXPECT_EQ(a->get_hover_expanded(), 0);
  // The expansion was cut short and reports nothing; the one message comes from the collapse.
  EXPECT_EQ(a->count(XM_EXPAND_DONE), 1);
}

TEST_F(Rollup, PressingTheButtonOfAHoverOpenedBoxPinsItAndTheNextLeaveOnlyUnpins) {
  a->set_auto_expand(true);
  a->set_expanded(false);
  hover_title(*a);
  EXPECT_TRUE(clock.run_out());
  EXPECT_TRUE(a->is_expanded());
  EXPECT_EQ(hover_box_id(), a->get_id());
  EXPECT_EQ(button_icon(*a), L"vexpand.png");
  press(*a);
  // The value is 0 when hover does not hold the box open, 1 when hover opened it and 2 once it is
  // pinned.
  EXPECT_EQ(a->get_hover_expanded(), 2);
  EXPECT_EQ(button_icon(*a), L"unexpand.png");
  leave(*a);
  EXPECT_FALSE(a->is_animating());
  EXPECT_TRUE(a->is_expanded());
  EXPECT_EQ(a->get_hover_expanded(), 0);
  // The first leave used up the pin. The box now counts as normally expanded, so another leave has
  // nothing to collapse.
  leave(*a);
  EXPECT_TRUE(a->is_expanded());
}

TEST_F(Rollup, OnlyOneBoxIsOpenByHoverAtATime) {
  auto b = make_box(RECT{360, 40, 620, 300});
  for (auto& box : {a, b}) {
    box->set_auto_expand(true);
    box->set_expanded(false);
  }
  hover_title(*a);
  EXPECT_TRUE(clock.run_out());
  EXPECT_EQ(hover_box_id(), a->get_id());
  // No leave message goes to the first box, so its collapse has to come from the second one
  // opening.
  hover_title(*b);  // the mouse is over b now
  EXPECT_TRUE(clock.run_out());
  EXPECT_EQ(hover_box_id(), b->get_id());
  EXPECT_TRUE(b->is_expanded());
  EXPECT_FALSE(a->is_expanded());
  // A press on another auto-expand box closes the one hover opened.
  auto c = make_box(RECT{40, 320, 300, 470});
  c->set_auto_expand(true);
  mouse.away();
  // The second box gets no leave message either; the press on this box alone must close it.
  c->send_message(WM_LBUTTONDOWN, MK_LBUTTON, x_pack_point(10, 10));
  EXPECT_TRUE(clock.run_out());
  EXPECT_FALSE(b->is_expanded());
}

TEST_F(Rollup, DraggingOverTheTitleOfAnyRolledUpBoxOpensItAndLeavingClosesIt) {
  // Makes sure that auto-expand is off, so the opening below is due to the drag and not to hover.
  ASSERT_FALSE(a->is_auto_expand());
  a->set_expanded(false);
  const RECT t = a->get_parts().title;
  POINT c{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
  a->nc_to_client(c);
  mouse.over(*a, c);
  a->send_message(XM_DRAG_ENTER, 0, 0);
  EXPECT_TRUE(clock.run_out());
  EXPECT_TRUE(a->is_expanded());
  mouse.away();
  a->send_message(XM_DRAG_LEAVE, 0, 0);
  EXPECT_TRUE(clock.run_out());
  EXPECT_FALSE(a->is_expanded());
}

TEST_F(Rollup, AHeldBoxIgnoresHover) {
  a->set_auto_expand(true);
  a->set_expanded(false);
  a->send_message(XM_HOLD, 0, 1);
  hover_title(*a);
  EXPECT_FALSE(a->is_animating());
  EXPECT_EQ(a->get_hover_expanded(), 0);
  a->send_message(XM_HOLD, 0, 0);
  hover_title(*a);
  EXPECT_TRUE(clock.run_out());
  EXPECT_TRUE(a->is_expanded());
  a->send_message(XM_HOLD, 0, 1);
  leave(*a);
  EXPECT_FALSE(a->is_animating());
  EXPECT_TRUE(a->is_expanded());
  // The hold blocks the collapse but does not pin the box: the state stays 1, still opened by
  // hover.
  EXPECT_EQ(a->get_hover_expanded(), 1);
}

TEST_F(Rollup, WithAnimationsOffAChangeCompletesAtOnceWithTheSameMessages) {
  set_animation_enabled(0);
  a->forget();
  // The box starts expanded, so this press rolls it up.
  press(*a);
  EXPECT_FALSE(a->is_animating());
  EXPECT_FALSE(a->is_expanded());
  EXPECT_EQ(a->count(XM_EXPAND_CHANGED), 1);
  EXPECT_EQ(a->count(XM_EXPAND_DONE), 1);
  // No animation is even started, so nothing is left to complete later.
  EXPECT_EQ(clock.running(), 0);
}

// Pinning during a collapse: the press stops the collapse, and its end can no longer roll the box up.
TEST_F(Rollup, PinningAHoverBoxWhileItCollapsesKeepsItOpenAndPinned) {
  a->set_auto_expand(true);
  a->set_expanded(false);
  hover_title(*a);
  EXPECT_TRUE(clock.run_out());
  leave(*a);
  ASSERT_TRUE(a->is_animating());
  clock.advance(60);
  a->forget();
  // is_expanded stays true until a collapse ends, so the box still counts as open and can be
  // pinned.
  press(*a);
  EXPECT_FALSE(a->is_animating());
  // 0 means that no animation is running, not that nothing of the box shows.
  EXPECT_EQ(a->get_animation_extent(), 0);
  EXPECT_TRUE(a->is_expanded());
  EXPECT_EQ(a->get_hover_expanded(), 2);
  EXPECT_TRUE(clock.run_out());
  // Far longer than a change takes, so a completion left over from the stopped collapse would have
  // shown by now.
  clock.advance(500);
  EXPECT_TRUE(a->is_expanded());
  EXPECT_EQ(a->get_hover_expanded(), 2);
  EXPECT_EQ(a->count(XM_EXPAND_DONE), 1) << "only the pin reported";
}

}  // namespace
