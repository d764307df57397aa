// The tab bar on its own (geometry, the marks through adds, removes and moves) and a multi box on a real host
// (pages attached and detached, selection, keys, wheel, drags, renames).
#include "xlib/xtab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/xlib/box_rig.h"
#include "testing/xlib/xtest_owner.h"

namespace {

using test_support::noting_box;

// Worked through for 400 pixels, 3 tabs and gaps of 8: (400 - 4 * 8) / 3 = 122 after the integer
// division drops the rest, so one step (tab plus gap) is 130 and the tabs start at 8, 138 and 268.
// The two pixels lost in the division end up behind the last tab.
TEST(XtabGeometry, TabsShareTheBarAndGapsHitNothing) {
  const xtab_geometry g{400, 3, 8};
  EXPECT_EQ(g.tab_length(), 122);
  EXPECT_EQ(g.tab_offset(0), 8);
  EXPECT_EQ(g.tab_offset(1), 138);
  EXPECT_EQ(g.tab_offset(2), 268);
  struct row {
    int offset, index, insertion;
  };
  // The two lookups split the bar differently. A tab covers its start up to, but not including,
  // start + 122, so 129 is still tab 0 and 130 is gap. Insertion counts whole steps from the bar's
  // start, gaps included, so an offset in a gap still gives a place. 395 / 130 = 3 equals the tab
  // count and gives -1.
  const row rows[] = {
      {0, -1, 0},     // the gap before the first tab
      {8, 0, 0},      // the first tab's start
      {129, 0, 1},    // its far half: a box dropped here goes after it
      {130, -1, 1},   // the gap before the second tab
      {250, 1, 2},    // step 130: 250 / 130 = 1, remainder 120 > 65
      {300, 2, 2},
      {370, 2, 3},    // the far half of the last tab: after it
      {395, -1, -1},  // the gap after the last tab
      {-3, -1, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(g.index_at(r.offset), r.index);
    EXPECT_EQ(g.insertion_at(r.offset), r.insertion);
  }
}

TEST(XtabGeometry, ManyTabsOnAShortBarNeverDivideByZero) {
  // Each bar reaches zero length by another route: 30 - 11 * 8 is negative and must not leak out
  // as a length, 0 pixels with gap 0 makes the step itself 0, a count of 0 would be the divisor,
  // and 16 - 2 * 8 leaves exactly nothing for one tab. Both lookups must give up before they
  // divide.
  for (const xtab_geometry g : {xtab_geometry{30, 10, 8}, xtab_geometry{0, 3, 0}, xtab_geometry{100, 0, 8},
                                xtab_geometry{16, 1, 8}}) {
    EXPECT_EQ(g.tab_length(), 0);
    EXPECT_EQ(g.index_at(5), -1);
    EXPECT_EQ(g.insertion_at(5), -1);
  }
}

// Adds, removes and moves on tabs A, B, C (pages 1, 2, 3) with one of them current: the order, the current tab
// afterwards and the page that 2063 selected (0 for none).
TEST(XtabMarks, TheCurrentTabStaysOnItsTabThroughAddsRemovesAndMoves) {
  enum op { add_at, remove_page, move_page };
  // `current` is an index while `page`, `order`, `current_page` and `selected` are page ids, so
  // current 2 means page 3. `position` has no effect in the remove rows.
  struct row {
    const char* what;
    int current;  // index before
    op kind;
    int page;
    int position;
    std::vector<int> order;
    int current_page;  // after
    int selected;      // 2063 sent for this page
  };
  // The remove rows depend on the last remaining tab being selected whichever tab goes. With page
  // 3 current, removing page 1 leaves page 3 last and current, so nothing is sent. With page 2
  // current, the same removal moves the selection to page 3 and sends 2063 for it.
  const row rows[] = {
      {"insert before the current", 2, add_at, 4, 1, {1, 4, 2, 3}, 3, 0},
      {"append", 2, add_at, 4, -1, {1, 2, 3, 4}, 3, 0},
      {"remove before the current (the last stays shown)", 2, remove_page, 1, 0, {2, 3}, 3, 0},
      {"remove before the current: the last tab is selected", 1, remove_page, 1, 0, {2, 3}, 3, 3},
      {"remove the current", 1, remove_page, 2, 0, {1, 3}, 3, 3},
      {"remove after the current", 0, remove_page, 3, 0, {1, 2}, 2, 2},
      {"move another tab before the current", 0, move_page, 3, 0, {3, 1, 2}, 1, 0},
      {"move the current tab", 1, move_page, 2, 2, {1, 3, 2}, 2, 0},
      {"move past the end does nothing", 1, move_page, 2, 3, {1, 2, 3}, 2, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    xtest::recording_owner owner;
    xtab t;
    t.bind(9);
    for (int page : {1, 2, 3}) ASSERT_TRUE(t.add(page, L"t", L"t", -1));
    // Sets the starting tab without a message to the owner. The calls are cleared after this
    // setup, so that whatever is recorded later comes from the one operation under test.
    t.mark_current(t.page_at(r.current));
    owner.calls.clear();
    switch (r.kind) {
      case add_at: EXPECT_TRUE(t.add(r.page, L"t", L"t", r.position)); break;
      case remove_page: EXPECT_TRUE(t.remove(r.page)); break;
      // The result is not checked here because the rows disagree on it: position 3 is past the end
      // of three tabs and the move is refused. The order and the current page below tell the two
      // outcomes apart.
      case move_page: t.move(r.page, r.position); break;
    }
    std::vector<int> order;
    for (int i = 0; i < t.count(); ++i) order.push_back(t.page_at(i));
    EXPECT_EQ(order, r.order);
    EXPECT_EQ(t.current_page(), r.current_page);
    const auto sent = owner.messages('s');
    // Stays 0 when no selection message was sent, which works as "none" because the pages here are
    // numbered from 1. Other messages to the owner are ignored.
    int selected = 0;
    for (const auto& m : sent)
      if (m.msg == XM_SELECT_TAB) selected = static_cast<int>(m.wparam);
    EXPECT_EQ(selected, r.selected);
  }
}

// A multi box of 400 x 300 on a real host.
class MultiBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.open(RECT{100, 100, 740, 580}));
    root = host.root()->get_id();
    box = std::make_shared<noting_box>();
    // The box asks for a vertical scroll bar on purpose, so that the first test can see attaching
    // a page take the style away.
    ASSERT_NE(box->create(root, RECT{20, 20, 420, 320}, L"Multi", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL), 0);
  }
  void TearDown() override {
    ::SetKeyboardState(std::vector<BYTE>(256, 0).data());
    host.destroy_window();
  }
  std::shared_ptr<noting_box> page(const wchar_t* name) {
    auto p = std::make_shared<noting_box>();
    // A non-fatal check, since the fatal ASSERT macros return without a value and cannot be used
    // in a function that returns one. The page gets a caption so that a test can see it disappear
    // on attaching.
    EXPECT_NE(p->create(box->get_id(), RECT{0, 0, 100, 100}, name, WS_CHILD | WS_CAPTION | WS_VSCROLL), 0);
    p->set_background_color(4, 0x80FFFFFF);
    return p;
  }
  // Position -1 appends, so tab i belongs to pages[i] until a test reorders the tabs. `pages` must
  // be empty beforehand, or its indexes no longer match the tabs.
  void three_pages() {
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
      pages.push_back(page(name));
      box->attach_tab(pages.back(), -1);
    }
  }
  // The middle of tab `i` in the box's client coordinates.
  POINT tab_point(int i) {
    // tab_rect answers in the box's outer coordinates, while the mouse messages in these tests
    // carry client ones, hence the conversion. The bar lies outside the client area, within the
    // top margin.
    const RECT t = box->tab_bar().tab_rect(i);
    POINT p{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
    box->nc_to_client(p);
    return p;
  }
  // The code is built from the page id, not the index, so it has to be asked for again after a
  // reorder: the same i then names another page.
  int code_of(int i) { return XTAB_HIT_BASE + box->tab_bar().page_at(i); }
  LRESULT nc(UINT msg, int code, POINT p) { return box->send_message(msg, static_cast<WPARAM>(code), x_pack_point(p.x, p.y)); }
  // Replaces the thread's whole key table on each call, so a Ctrl from an earlier call does not
  // linger. The high bit, 0x80, marks a key as down. The result is whether the box handled the
  // key.
  bool key(UINT vk, bool ctrl) {
    std::vector<BYTE> keys(256, 0);
    if (ctrl) keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys.data());
    LRESULT r = 0;
    return box->process_window_message(host.hwnd(), WM_KEYDOWN, vk, 0, r);
  }
  std::vector<int> child_order() { return box->children(); }
  std::vector<int> tab_order() {
    std::vector<int> out;
    for (int i = 0; i < box->get_tab_count(); ++i) out.push_back(box->tab_bar().page_at(i));
    return out;
  }

  // Members are destroyed in reverse order, so the cursor and clip helpers, declared first,
  // outlive the host, the box and the pages.
  test_support::cursor_at mouse;
  test_support::watched_clip clip;
  test_support::box_host host;
  int root = 0;
  std::shared_ptr<noting_box> box;
  std::vector<std::shared_ptr<noting_box>> pages;
};

TEST_F(MultiBox, TheFirstPageHidesTheBarAndTheSecondShowsIt) {
  auto a = page(L"A");
  ASSERT_TRUE(box->attach_tab(a, -1));
  EXPECT_FALSE(box->attach_tab(nullptr, -1));
  EXPECT_EQ(box->get_tab_count(), 1);
  EXPECT_FALSE(box->is_tab_bar_shown());
  EXPECT_EQ(box->get_style() & (WS_VSCROLL | WS_HSCROLL), 0u) << "a box of pages does not scroll";
  EXPECT_FALSE(a->has_caption());
  EXPECT_TRUE(a->is_locked());
  EXPECT_EQ(a->get_background_color(0), 0u);
  const RECT c = box->get_client_size();
  EXPECT_EQ(a->get_size().cx, c.right);
  EXPECT_EQ(a->get_size().cy, c.bottom);
  EXPECT_EQ(box->get_margins().top, 30);

  auto b = page(L"B");
  ASSERT_TRUE(box->attach_tab(b, -1));
  EXPECT_TRUE(box->is_tab_bar_shown());
  EXPECT_TRUE(box->tab_bar().is_active());
  EXPECT_EQ(box->get_margins().top, 60) << "title strip and the 30-pixel tab bar";
  // The second page brings up the bar and costs 30 pixels of content height. The page attached
  // earlier has to be resized along with the new one, so both are measured against the new client
  // size.
  const RECT smaller = box->get_client_size();
  EXPECT_EQ(smaller.bottom, c.bottom - 30);
  EXPECT_EQ(b->get_size().cy, smaller.bottom) << "pages fill the smaller content area";
  EXPECT_EQ(a->get_size().cy, smaller.bottom);
  const RECT bar = box->get_parts().tab;
  EXPECT_EQ(bar.top, 30);
  EXPECT_EQ(bar.bottom, 60);

  // Down to one page: the bar goes; down to none: no page is current.
  box->select_tab(b->get_id());
  EXPECT_EQ(box->get_current_tab(), b->get_id());
  ASSERT_TRUE(box->detach_tab(b));
  EXPECT_FALSE(box->is_tab_bar_shown());
  EXPECT_EQ(box->get_margins().top, 30);
  EXPECT_EQ(box->get_current_tab(), a->get_id()) << "the last tab left is selected";
  ASSERT_TRUE(box->detach_tab(a));
  EXPECT_EQ(box->get_tab_count(), 0);
  EXPECT_EQ(box->get_current_tab(), 0);
  EXPECT_FALSE(box->detach_tab(nullptr));
}

TEST_F(MultiBox, SelectingShowsExactlyThatPage) {
  three_pages();
  // Attaching may have sent messages of its own; forgetting them makes the count below belong to
  // the select calls alone.
  box->forget();
  EXPECT_TRUE(box->select_tab(pages[1]->get_id()));
  ASSERT_EQ(box->count(XM_SELECT_TAB), 1);
  EXPECT_EQ(box->get_current_tab(), pages[1]->get_id());
  EXPECT_FALSE(pages[0]->is_visible());
  EXPECT_TRUE(pages[1]->is_visible());
  EXPECT_FALSE(pages[2]->is_visible());
  // Again, or a page without a tab: no message.
  EXPECT_TRUE(box->select_tab(pages[1]->get_id()));
  // The root is a real box without a tab here, so the call fails. Selecting the page that is
  // already current succeeds, so the result means "this page is current", not "something changed".
  EXPECT_FALSE(box->select_tab(root));
  EXPECT_EQ(box->count(XM_SELECT_TAB), 1);
}

TEST_F(MultiBox, ArrowsStepAndCtrlArrowsReorderTabsAndTheirPages) {
  three_pages();
  box->select_tab(pages[1]->get_id());
  // Ctrl+Right swaps B with its right neighbour, turning A, B, C into A, C, B. The box's child
  // list must follow the tabs, and the current index goes from 1 to 2 because the selection stays
  // with B.
  EXPECT_TRUE(key(VK_RIGHT, true));
  EXPECT_EQ(tab_order(), (std::vector<int>{pages[0]->get_id(), pages[2]->get_id(), pages[1]->get_id()}));
  EXPECT_EQ(child_order(), tab_order());
  EXPECT_EQ(box->tab_bar().current_index(), 2);
  EXPECT_EQ(box->get_current_tab(), pages[1]->get_id());
  // At the end nothing moves, and the key is still taken.
  EXPECT_TRUE(key(VK_RIGHT, true));
  EXPECT_TRUE(key(VK_DOWN, false));
  EXPECT_EQ(box->get_current_tab(), pages[1]->get_id());
  EXPECT_TRUE(key(VK_LEFT, false));
  EXPECT_EQ(box->get_current_tab(), pages[2]->get_id());
  // Up steps back just as Left does, from C to A. The Left after it finds no earlier tab and is
  // taken without wrapping round to the end.
  EXPECT_TRUE(key(VK_UP, false));
  EXPECT_TRUE(key(VK_LEFT, false));
  EXPECT_EQ(box->get_current_tab(), pages[0]->get_id());
  EXPECT_EQ(pages[0]->count(WM_KEYDOWN), 0);
  // Other keys go on to the page shown, and stay unhandled.
  EXPECT_FALSE(key('A', false));
  EXPECT_EQ(pages[0]->count(WM_KEYDOWN), 1);
}

TEST_F(MultiBox, TheWheelOverTheBarADragOverATabAndHoverSwitchPages) {
  three_pages();
  box->select_tab(pages[1]->get_id());
  // A positive delta steps to the previous tab, a negative one to the next. The delta sits in the
  // high word, so the negative value is narrowed to a WORD to keep its sign bits out of the rest
  // of the parameter.
  box->send_message(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), x_pack_point(tab_point(1).x, tab_point(1).y));
  EXPECT_EQ(box->get_current_tab(), pages[0]->get_id());
  box->send_message(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), x_pack_point(tab_point(0).x, tab_point(0).y));
  EXPECT_EQ(box->get_current_tab(), pages[1]->get_id());
  POINT over = tab_point(2);
  // The drag-over message takes screen coordinates, unlike the wheel and non-client messages sent
  // here.
  box->client_to_screen(over);
  box->send_message(XM_DRAG_OVER, 0, x_pack_point(over.x, over.y));
  EXPECT_EQ(box->get_current_tab(), pages[2]->get_id());
  // With the auto-tab switch, hovering a tab selects it, except while the box is held.
  box->set_auto_tab(true);
  EXPECT_TRUE(pages[0]->is_auto_tab()) << "the switch reaches the pages";
  box->send_message(XM_HOLD, 0, 1);
  nc(WM_NCMOUSEMOVE, code_of(0), tab_point(0));
  EXPECT_EQ(box->get_current_tab(), pages[2]->get_id());
  box->send_message(XM_HOLD, 0, 0);
  // Aims at tab 1 rather than tab 0 again, so a late effect of the move made while the box was
  // held could not pass for this one.
  nc(WM_NCMOUSEMOVE, code_of(1), tab_point(1));
  EXPECT_EQ(box->get_current_tab(), pages[1]->get_id());
}

TEST_F(MultiBox, ATabsNewTextRenamesItsPage) {
  three_pages();
  box->select_tab(pages[1]->get_id());
  std::wstring text = L"Letters";
  // The message carries a bare pointer, so `text` has to stay alive until the send returns.
  box->send_message(XM_TAB_TEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  EXPECT_EQ(box->tab_bar().find(pages[1]->get_id())->text, L"Letters");
  EXPECT_EQ(pages[1]->get_name(), L"Letters");
  ASSERT_EQ(pages[1]->count(XM_SET_TEXT), 1);
  EXPECT_EQ(pages[1]->noted.back().wparam, static_cast<WPARAM>(XM_TAB_TEXT)) << "the page knows the tab named it";
  // The page must not report its new name back to the box as a tab text, or the two would keep
  // renaming each other.
  EXPECT_EQ(box->count(XM_SET_CURRENT_TAB_TEXT), 0);
}

TEST_F(MultiBox, PressAndReleaseSelectsAndALockedBoxNeverDrags) {
  three_pages();
  box->select_tab(pages[0]->get_id());
  box->set_locked(true);
  box->forget();
  nc(WM_NCLBUTTONDOWN, code_of(2), tab_point(2));
  EXPECT_EQ(box->tab_bar().current_index(), 2) << "the tab looks selected from the press";
  EXPECT_EQ(box->get_current_tab(), pages[0]->get_id()) << "the page switches on the release";
  EXPECT_FALSE(box->tab_bar().is_dragging());
  EXPECT_FALSE(test_support::watched_clip::confined());
  nc(WM_NCLBUTTONUP, code_of(2), tab_point(2));
  // Pending messages are run before the page is checked, so a switch that arrives by a posted
  // message counts as well.
  test_support::pump_messages();
  EXPECT_EQ(box->get_current_tab(), pages[2]->get_id());
  EXPECT_EQ(box->count(XM_TAB_DRAG_END), 0);
}

TEST_F(MultiBox, AVetoedDragLeavesThePageAndStillEnds) {
  three_pages();
  box->select_tab(pages[1]->get_id());
  box->tab_drag_answer = XM_VETO;
  RECT before{};
  pages[1]->get_window_rect(before, true);
  const POINT p = tab_point(1);
  nc(WM_NCLBUTTONDOWN, code_of(1), p);
  EXPECT_TRUE(box->tab_bar().is_dragging());
  EXPECT_TRUE(test_support::watched_clip::confined());
  EXPECT_EQ(host.capture_id(), box->get_id());
  // Both axes move by 2 pixels, under the threshold of 5, so the press still counts as a click.
  // The next move, by 40 and 60, is well past it and asks the owner about the drag.
  nc(WM_NCMOUSEMOVE, code_of(1), POINT{p.x + 2, p.y + 2});
  EXPECT_EQ(box->count(XM_TAB_DRAG), 0) << "closer than 5 pixels nothing happens";
  nc(WM_NCMOUSEMOVE, code_of(1), POINT{p.x + 40, p.y + 60});
  EXPECT_EQ(box->count(XM_TAB_DRAG), 1);
  RECT after{};
  pages[1]->get_window_rect(after, true);
  EXPECT_TRUE(::EqualRect(&before, &after));
  nc(WM_NCLBUTTONUP, code_of(1), POINT{p.x + 40, p.y + 60});
  EXPECT_EQ(box->count(XM_TAB_DRAG_END), 1);
  EXPECT_FALSE(test_support::watched_clip::confined());
  EXPECT_EQ(host.capture_id(), 0);
  // Without a veto the page follows the cursor, and goes back to its place when nobody took it.
  box->tab_drag_answer = 0;
  nc(WM_NCLBUTTONDOWN, code_of(1), p);
  nc(WM_NCMOUSEMOVE, code_of(1), POINT{p.x + 40, p.y + 60});
  pages[1]->get_window_rect(after, true);
  EXPECT_FALSE(::EqualRect(&before, &after));
  nc(WM_NCLBUTTONUP, code_of(1), POINT{p.x + 40, p.y + 60});
  pages[1]->get_window_rect(after, true);
  EXPECT_TRUE(::EqualRect(&before, &after));
}

// Every way a tab drag can end frees the cursor.
TEST_F(MultiBox, EveryEndOfATabDragFreesTheCursor) {
  const char* ends[] = {"button up", "capture lost", "focus lost", "page destroyed", "box destroyed"};
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    // The old pages must go before three_pages appends new ones; otherwise pages[1] would still be
    // a page of the previous box and the "page destroyed" case would destroy the wrong one.
    pages.clear();
    box->destroy_window();
    box = std::make_shared<noting_box>();
    ASSERT_NE(box->create(root, RECT{20, 20, 420, 320}, L"Multi", WS_CHILD | WS_VISIBLE | WS_CAPTION), 0);
    three_pages();
    box->select_tab(pages[1]->get_id());
    nc(WM_NCLBUTTONDOWN, code_of(1), tab_point(1));
    // Proves that the drag really began. Without it, the checks after each ending would also pass
    // for a press that never confined the cursor.
    ASSERT_TRUE(test_support::watched_clip::confined());
    const std::string e = end;
    if (e == "button up") nc(WM_NCLBUTTONUP, code_of(1), tab_point(1));
    if (e == "capture lost") box->send_message(WM_CAPTURECHANGED, 0, 0);
    if (e == "focus lost") box->send_message(WM_KILLFOCUS, 0, 0);
    if (e == "page destroyed") pages[1]->destroy_window();
    if (e == "box destroyed") box->destroy_window();
    EXPECT_FALSE(test_support::watched_clip::confined());
    // The box object can still be asked after its window is destroyed, because the fixture's
    // shared pointer keeps it alive.
    EXPECT_FALSE(box->tab_bar().is_dragging());
  }
}

}  // namespace
