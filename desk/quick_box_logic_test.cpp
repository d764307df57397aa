// The quick box window's geometry and decisions as tables: hit test, docking (outer and inner edges), slide-in
// targets, centring, the stored rectangle through scale and unscale, the quick box message per state, and the
// decisions of the timers that slide a docked window out or hide a floating one.
#include <gtest/gtest.h>

#include <vector>

#include "desk/quick_box_logic.h"

namespace {

using namespace desk::quick_box;

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where zones meet, corners win over sides, and the left and top borders over the caption (4,20 is
// HTLEFT). The two ends are not symmetrical: at 100 percent the left border is x 0 to 4, but the
// right one starts at 796, as 800 - 5 = 795 is still client.
TEST(QuickBoxLogic, HitTestAt100And150Percent) {
  struct row {
    int percent;
    POINT pt;
    int expected;
  };
  // Client 800 x 500 at 100 (border 5, caption 34); 1200 x 750 at 150 (border 8, caption 51).
  const std::vector<row> rows = {
      {100, {0, 0}, HTTOPLEFT},       {100, {0, 499}, HTBOTTOMLEFT},   {100, {799, 0}, HTTOPRIGHT},
      {100, {799, 499}, HTBOTTOMRIGHT}, {100, {4, 250}, HTLEFT},       {100, {796, 250}, HTRIGHT},
      {100, {400, 4}, HTTOP},         {100, {400, 496}, HTBOTTOM},     {100, {400, 5}, HTCAPTION},
      {100, {400, 33}, HTCAPTION},    {100, {400, 34}, HTCLIENT},      {100, {5, 250}, HTCLIENT},
      {100, {795, 495}, HTCLIENT},    {100, {4, 20}, HTLEFT},
      {150, {0, 0}, HTTOPLEFT},       {150, {0, 749}, HTBOTTOMLEFT},   {150, {1199, 0}, HTTOPRIGHT},
      {150, {1199, 749}, HTBOTTOMRIGHT}, {150, {7, 300}, HTLEFT},      {150, {8, 300}, HTCLIENT},
      {150, {1193, 300}, HTRIGHT},    {150, {600, 7}, HTTOP},          {150, {600, 743}, HTBOTTOM},
      {150, {600, 50}, HTCAPTION},    {150, {600, 51}, HTCLIENT},
  };
  for (const row& r : rows) {
    // Any percentage but 100 gets the 150 percent client, so a row for a third scale needs its own
    // size here.
    const RECT client{0, 0, r.percent == 100 ? 800 : 1200, r.percent == 100 ? 500 : 750};
    EXPECT_EQ(hit_test(r.pt, client, r.percent), r.expected)
        << r.percent << "% at " << r.pt.x << "," << r.pt.y;
  }
}

TEST(QuickBoxLogic, DockDecision) {
  const RECT work{0, 0, 1920, 1040};
  // Touches the work area at x = 0 beside the window, which makes the left edge an inner one:
  // docking there is refused, and the window at -10,-10 takes the top edge instead, with y = 3 -
  // 500 = -497.
  const RECT left_neighbour{-1920, 0, 0, 1080};
  // Touches x = 0 as well but begins at y 1080, below the window at 100 to 600, so the left edge
  // still counts as outer.
  const RECT lower_left_neighbour{-1920, 1080, 0, 2160};
  struct row {
    const char* name;
    RECT window;
    int percent;
    bool autohide;
    std::vector<RECT> neighbours;
    int edge;
    POINT pos;
  };
  // At 100 percent a left side at 2 docks and one at 3 does not. Docking leaves the strip in view:
  // x = 3 - 800 = -797 on the left, 1920 - 3 = 1917 on the right. At 150 percent the strip is 4.5
  // rounded up to 5, so 4 docks, 5 does not, and x = 5 - 1200 = -1195.
  const std::vector<row> rows = {
      {"left, 2 px inside", {2, 100, 802, 600}, 100, true, {}, kLeft, {-797, 100}},
      {"left before top", {-10, -10, 790, 490}, 100, true, {}, kLeft, {-797, -10}},
      {"top", {500, 1, 1300, 501}, 100, true, {}, kTop, {500, -497}},
      {"right", {1118, 100, 1918, 600}, 100, true, {}, kRight, {1917, 100}},
      {"bottom", {500, 538, 1300, 1038}, 100, true, {}, kBottom, {500, 1037}},
      {"inside the margin", {3, 3, 803, 503}, 100, true, {}, kNoEdge, {}},
      {"autohide off", {-10, 100, 790, 600}, 100, false, {}, kNoEdge, {}},
      {"150 percent: strip 5", {4, 100, 1204, 850}, 150, true, {}, kLeft, {-1195, 100}},
      {"150 percent: inside", {5, 100, 1205, 850}, 150, true, {}, kNoEdge, {}},
      {"inner left edge", {-10, 100, 790, 600}, 100, true, {left_neighbour}, kNoEdge, {}},
      {"inner left, outer top", {-10, -10, 790, 490}, 100, true, {left_neighbour}, kTop, {-10, -497}},
      {"neighbour beside another extent", {-10, 100, 790, 600}, 100, true, {lower_left_neighbour}, kLeft,
       {-797, 100}},
  };
  for (const row& r : rows) {
    dock_facts facts;
    facts.window = r.window;
    facts.work = work;
    facts.neighbours = r.neighbours;
    facts.percent = r.percent;
    facts.autohide = r.autohide;
    const dock_result got = decide_dock(facts);
    EXPECT_EQ(got.edge, r.edge) << r.name;
    if (r.edge != kNoEdge) {
      EXPECT_EQ(got.pos.x, r.pos.x) << r.name;
      EXPECT_EQ(got.pos.y, r.pos.y) << r.name;
      // A docked window leaves exactly the scaled strip inside the work area.
      const int strip = r.percent == 100 ? 3 : 5;
      const int w = r.window.right - r.window.left, h = r.window.bottom - r.window.top;
      if (r.edge == kLeft) EXPECT_EQ(got.pos.x + w - work.left, strip) << r.name;
      if (r.edge == kTop) EXPECT_EQ(got.pos.y + h - work.top, strip) << r.name;
      if (r.edge == kRight) EXPECT_EQ(work.right - got.pos.x, strip) << r.name;
      if (r.edge == kBottom) EXPECT_EQ(work.bottom - got.pos.y, strip) << r.name;
    }
  }
}

TEST(QuickBoxLogic, SlideInTargets) {
  const RECT work{0, 0, 1920, 1040};
  struct row {
    int edge;
    RECT window;
    bool moves;
    POINT target;
  };
  // The windows start where the docking table leaves them, and only the coordinate across the
  // docked edge changes: 1920 - 800 = 1120 on the right, 1040 - 500 = 540 at the bottom.
  const std::vector<row> rows = {
      {kLeft, {-797, 100, 3, 600}, true, {0, 100}},
      {kTop, {500, -497, 1300, 3}, true, {500, 0}},
      {kRight, {1917, 100, 2717, 600}, true, {1120, 100}},
      {kBottom, {500, 1037, 1300, 1537}, true, {500, 540}},
      {kNoEdge, {500, 100, 1300, 600}, false, {}},
  };
  for (const row& r : rows) {
    // No row expects -1, so reporting a move without setting the target fails the comparison.
    POINT got{-1, -1};
    EXPECT_EQ(slide_in_target(r.edge, r.window, work, got), r.moves) << r.edge;
    if (r.moves) {
      EXPECT_EQ(got.x, r.target.x) << r.edge;
      EXPECT_EQ(got.y, r.target.y) << r.edge;
    }
  }
}

TEST(QuickBoxLogic, Centring) {
  struct row {
    RECT work;
    SIZE size;
    POINT expected;
  };
  // The odd size fixes the rounding: halving each term first gives 960 - 400 = 560, while (1920 -
  // 801) / 2 would give 559. A window larger than the work area is held at its left or top side,
  // so 2400 x 1400 starts at -1920,40.
  const std::vector<row> rows = {
      {{0, 0, 1920, 1080}, {800, 500}, {560, 290}},
      {{0, 0, 1920, 1080}, {801, 501}, {560, 290}},
      {{1920, 0, 3840, 1040}, {800, 500}, {2480, 270}},
      {{0, 0, 1920, 1080}, {2000, 500}, {0, 290}},    // wider than the work area
      {{0, 0, 1920, 1080}, {800, 1200}, {560, 0}},    // taller
      {{-1920, 40, 0, 1080}, {2400, 1400}, {-1920, 40}},
      {{}, {800, 500}, {0, 0}},                       // no monitor
  };
  for (const row& r : rows) {
    const POINT got = centre_in(r.work, r.size);
    EXPECT_EQ(got.x, r.expected.x) << r.work.left << " " << r.size.cx;
    EXPECT_EQ(got.y, r.expected.y) << r.work.top << " " << r.size.cy;
  }
}

TEST(QuickBoxLogic, StoredRectangleThroughScaleAndUnscale) {
  struct row {
    int percent;
    RECT stored;
    RECT screen;
  };
  // Halves round away from zero: 62.5 becomes 63 and -1195.5 becomes -1196. The far sides come
  // from the scaled size, not from their own value: at 150 percent right is -1196 + 1200 = 4,
  // where 3 * 1.5 = 4.5 would round to 5. So an 800 wide window stays exactly 1200 wide.
  const std::vector<row> rows = {
      {100, {560, 290, 1360, 790}, {560, 290, 1360, 790}},
      {125, {100, 50, 900, 550}, {125, 63, 1125, 688}},
      {150, {-797, 290, 3, 790}, {-1196, 435, 4, 1185}},  // docked on the left: negative coordinates
      {175, {-797, -497, 3, 3}, {-1395, -870, 5, 5}},
      {175, {1917, 100, 2717, 600}, {3355, 175, 4755, 1050}},
  };
  for (const row& r : rows) {
    const RECT screen = scale_rect(r.stored, r.percent);
    EXPECT_TRUE(same(screen, r.screen)) << r.percent << ": " << screen.left << "," << screen.top << ","
                                        << screen.right << "," << screen.bottom;
    // Unscaling must give back the stored numbers, or a window saved and loaded repeatedly would
    // creep: -1196 / 1.5 = -797.3 returns to -797.
    EXPECT_TRUE(same(unscale_rect(screen, r.percent), r.stored)) << r.percent;
  }
}

TEST(QuickBoxLogic, CoveredWhenAWindowAboveHidesAnInsetCorner) {
  const RECT window{100, 100, 900, 600};
  struct row {
    const char* name;
    int percent;
    std::vector<RECT> above;
    bool covered;
  };
  // What counts is whether a window above holds a point 10 pixels in from a corner, not how much
  // it overlaps. For the bottom-right point 890,590 a rectangle starting at 889,589 covers and one
  // at 891,591 does not. At 150 percent the top-left point is 115,115, which a right side of 111
  // misses and 116 reaches.
  const std::vector<row> rows = {
      {"nothing above", 100, {}, false},
      {"beside it", 100, {{900, 100, 1200, 600}}, false},
      {"over the middle only", 100, {{300, 200, 600, 400}}, false},
      {"over the outer 10 pixels of a corner", 100, {{891, 591, 1000, 700}}, false},
      {"over the inset bottom-right corner", 100, {{889, 589, 1000, 700}}, true},
      {"over the inset top-left corner", 100, {{0, 0, 111, 111}}, true},
      {"150 percent: inset 15", 150, {{0, 0, 111, 111}}, false},
      {"150 percent: over the inset corner", 150, {{0, 0, 116, 116}}, true},
  };
  for (const row& r : rows) EXPECT_EQ(is_covered(window, r.percent, r.above), r.covered) << r.name;
}

TEST(QuickBoxLogic, ToggleByState) {
  struct row {
    const char* name;
    // Filled by position: edge, slide state, mode, visible, covered.
    toggle_facts facts;
    toggle_action expected;
  };
  // The edge decides first: a docked window slides in when it is out or on its way and docks when
  // shown, whatever the mode. For a floating one, mode 1 hides it if visible and uncovered and
  // otherwise centres it, 5 centres it even when visible, and 0 and 10 hide it.
  const std::vector<row> rows = {
      {"docked out, hot key", {kLeft, kDockedOut, 1, true, false}, toggle_action::slide_in},
      {"docked out, show", {kTop, kDockedOut, 5, true, false}, toggle_action::slide_in},
      {"sliding in", {kLeft, kSlidingIn, 1, true, false}, toggle_action::slide_in},
      {"shown docked", {kRight, kShown, 1, true, false}, toggle_action::dock},
      {"docked, created (mode 10)", {kBottom, kShown, 10, false, false}, toggle_action::dock},
      {"floating, shown, uncovered", {kNoEdge, kShown, 1, true, false}, toggle_action::hide},
      {"floating, shown, covered", {kNoEdge, kShown, 1, true, true}, toggle_action::show_centred},
      {"floating, hidden", {kNoEdge, kShown, 1, false, false}, toggle_action::show_centred},
      {"floating, show centred", {kNoEdge, kShown, 5, true, false}, toggle_action::show_centred},
      {"floating, created (mode 10)", {kNoEdge, kShown, 10, false, false}, toggle_action::hide},
      {"floating, other mode", {kNoEdge, kShown, 0, true, false}, toggle_action::hide},
  };
  for (const row& r : rows) EXPECT_EQ(decide_toggle(r.facts), r.expected) << r.name;
}

TEST(QuickBoxLogic, TimersDecideFromTheForegroundWindow) {
  // other process, this window, the desktop window, cursor inside
  const foreground_facts other{true, false, false, true};
  // No foreground window is entered as another process, so timers 2 and 4 act as if another
  // program had come to the front.
  const foreground_facts nobody{true, false, false, false};
  const foreground_facts self_outside{false, true, false, false};
  const foreground_facts self_inside{false, true, false, true};
  const foreground_facts own_menu{false, false, false, false};
  const foreground_facts desk{false, false, true, false};
  struct row {
    const char* name;
    timer_action (*decide)(const foreground_facts&);
    foreground_facts facts;
    timer_action expected;
  };
  // The desktop window sets the timers apart: timer 2 goes on to timer 3, while timer 3 docks and
  // timer 4 hides. In the timer 2 rows the cursor changes the outcome only while the quick box
  // itself is in front.
  const std::vector<row> rows = {
      {"2: another program", after_leave, other, timer_action::dock},
      {"2: no foreground", after_leave, nobody, timer_action::dock},
      {"2: itself, cursor gone", after_leave, self_outside, timer_action::dock},
      {"2: itself, cursor back", after_leave, self_inside, timer_action::start_timer3},
      {"2: own menu", after_leave, own_menu, timer_action::start_timer3},
      {"2: desktop window", after_leave, desk, timer_action::start_timer3},
      {"3: another program", while_own_window_in_front, other, timer_action::dock},
      {"3: desktop window", while_own_window_in_front, desk, timer_action::dock},
      {"3: own menu", while_own_window_in_front, own_menu, timer_action::poll_again},
      {"3: itself, cursor gone", while_own_window_in_front, self_outside, timer_action::poll_again},
      {"4: another program", after_focus_lost, other, timer_action::hide},
      {"4: desktop window", after_focus_lost, desk, timer_action::hide},
      {"4: no foreground", after_focus_lost, nobody, timer_action::hide},
      {"4: itself", after_focus_lost, self_outside, timer_action::poll_again},
      {"4: own settings window", after_focus_lost, own_menu, timer_action::poll_again},
  };
  for (const row& r : rows) EXPECT_EQ(r.decide(r.facts), r.expected) << r.name;
}

}  // namespace
