/*
 * Drives `grid_input` with hand-made mouse, keyboard and timer messages on a real `item_grid`, so
 * no window is needed. Each test starts from a fresh fixture: SetUp lays out six entries, the test
 * feeds messages at fixed client points, and `fake_host` records the redraws, timers and
 * notifications that come back. Time stands still unless a test raises `host.now`, which makes the
 * double-click and rename limits exact. Capture, focus and visibility are plain flags that the
 * model reads through the same host.
 */
#include "items/item_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the model asks of its element and box; clock, capture and focus are set by the test.
class fake_host : public Igrid_input_host {
 public:
  void redraw_item(const item_ptr&) override { ++redraws; }
  void invalidate_rect(const RECT& rc) override { dirty.push_back(rc); }
  void invalidate_all() override { ++full_redraws; }
  void capture_mouse() override { captured = true; }
  void release_mouse() override { captured = false; }
  bool has_mouse_capture() const override { return captured; }
  bool has_focus() const override { return focused; }
  bool is_shown() const override { return shown; }
  bool has_tab_page() const override { return tab_page; }
  // Every timer is logged with its period, but `running` follows the rename timer alone, so an
  // edge-scroll timer can't disturb the checks for a pending rename.
  void start_timer(UINT timer, UINT ms) override {
    timers.push_back({timer, ms});
    running = timer == kRenameTimer ? true : running;
  }
  void stop_timer(UINT timer) override {
    if (timer == kRenameTimer) running = false;
  }
  void set_tooltip(const std::wstring& text) override { tip = text; }
  void set_hand_cursor(bool on) override { hand = on; }
  void ensure_visible(const item_ptr& item) override { shown_items.push_back(item); }
  void auto_scroll(bool start) override { auto_scrolls += start ? 1 : 0; }
  void context_menu_at(POINT pt) override { menus.push_back(pt); }
  DWORD tick_count() override { return now; }
  UINT double_click_time() override { return dct; }
  void open_item(const item_ptr& item) override { opened.push_back(item); }
  void item_clicked(const item_ptr& item) override { clicked.push_back(item); }
  void selection_changed(const item_ptr& item, bool on) override { changes.push_back({item, on}); }
  void keyboard_moved(const item_ptr& item, bool) override { moved.push_back(item); }
  void begin_rename(const item_ptr& item) override { renames.push_back(item); }
  void end_rename(const item_ptr& item, const std::wstring& text) override { committed.push_back({item, text}); }
  void begin_drag(POINT pt) override { drags.push_back(pt); }

  int redraws = 0, full_redraws = 0, auto_scrolls = 0;
  std::vector<RECT> dirty;
  bool captured = false, focused = true, shown = true, tab_page = false, hand = false, running = false;
  std::vector<std::pair<UINT, UINT>> timers;
  std::wstring tip;
  std::vector<item_ptr> shown_items, opened, clicked, moved, renames;
  std::vector<POINT> menus, drags;
  std::vector<std::pair<item_ptr, bool>> changes;
  std::vector<std::pair<item_ptr, std::wstring>> committed;
  // The model's last click and rename times begin at 0, so a clock starting at 100000 puts the
  // first click or rename request well outside the 500 ms below.
  DWORD now = 100000;
  UINT dct = 500;
};

// 3 x 2 cells of 100 x 80 with gaps of 10, six entries in slots 0..5 (titles 16 high).
struct ItemInput : ::testing::Test {
  // `input` keeps references to `grid` and `host`, so both must stay declared before it: members
  // are built in declaration order and destroyed in reverse.
  item_grid grid;
  fake_host host;
  grid_input input{grid, host};
  std::vector<item_ptr> e;

  void SetUp() override {
    grid.set_cell_size({100, 80});
    grid.set_icon_size({48, 48});
    grid.set_gaps(10, 10);
    grid.set_arrange_type(1);
    grid_frame f;
    f.client_rect = {0, 0, 320, 200};
    f.client_size = {320, 200};
    grid.set_frame(f);
    for (int s = 0; s < 6; ++s) add(s);
  }
  // Entries are appended in slot order, so e[n] sits in slot n until a test removes entries and
  // renumbers the slots.
  item_ptr add(int slot) {
    auto item = std::make_shared<ui_item>();
    item->text_width = 40;
    item->text_height = 16;
    item->two_line_height = 32;
    item->label_text = L"tip " + std::to_wstring(slot);
    grid.insert_item(item, slot);
    e.push_back(item);
    return item;
  }
  // The centre of a slot's icon, and a point on its title.
  static POINT icon_of(int slot) { return {(slot % 3) * 110 + 50, (slot / 3) * 90 + 20}; }
  // Cells repeat every 110 across and 90 down: slot 4 is column 1, row 1, so its title point is
  // (160, 150) and its icon point (160, 110).
  static POINT title_of(int slot) { return {(slot % 3) * 110 + 50, (slot / 3) * 90 + 60}; }
  void press_release(POINT pt, WPARAM keys = 0) {
    input.on_lbutton_down(MK_LBUTTON | keys, pt);
    input.on_lbutton_up(pt);
  }
  std::vector<int> selected() const {
    std::vector<int> out;
    for (auto& s : input.selection()) out.push_back(s.first);
    return out;
  }
};

TEST_F(ItemInput, ClickCtrlAndShiftSelect) {
  press_release(icon_of(1));
  EXPECT_EQ((std::vector<int>{1}), selected());
  EXPECT_EQ(e[1], grid.current());
  ASSERT_EQ(1u, host.clicked.size());
  EXPECT_FALSE(host.captured);

  press_release(icon_of(4), MK_CONTROL);
  EXPECT_EQ((std::vector<int>{1, 4}), selected());
  press_release(icon_of(1), MK_CONTROL);  // toggled off
  EXPECT_EQ((std::vector<int>{4}), selected());

  // Shift: the range from the anchor (the current item) to the clicked one; the current item is cleared.
  press_release(icon_of(0));
  // The plain click before made slot 0 both the sole selection and the anchor, so the range is 0
  // to 3 and slot 4 from before is gone.
  press_release(icon_of(3), MK_SHIFT);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), selected());
  EXPECT_EQ(nullptr, grid.current());
  // So a further Shift+click finds no anchor: it starts a band and keeps the selection.
  input.on_lbutton_down(MK_LBUTTON | MK_SHIFT, icon_of(5));
  EXPECT_TRUE(input.band_active());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), selected());
  input.on_lbutton_up(icon_of(5));
  EXPECT_FALSE(input.band_active());
}

// The release point has no say in which entry is meant: x 105 lies between the columns ending at
// 100 and starting at 110, yet the pressed slot 4 replaces {0, 2}. Mouse capture lets the release
// arrive from anywhere, so it must be given back at the end.
TEST_F(ItemInput, PressOnAnItemReleaseElsewhereSelectsThatItemAlone) {
  press_release(icon_of(0));
  press_release(icon_of(2), MK_CONTROL);
  input.on_lbutton_down(MK_LBUTTON, icon_of(4));
  EXPECT_TRUE(host.captured);
  input.on_lbutton_up({105, 20});  // in a gap
  EXPECT_EQ((std::vector<int>{4}), selected());
  EXPECT_FALSE(host.captured);
}

TEST_F(ItemInput, EmptySpaceClickClearsAndStartsABand) {
  press_release(icon_of(0));
  // (105, 85) misses every cell: the columns leave 100 to 110 free and the rows 80 to 90.
  input.on_lbutton_down(MK_LBUTTON, {105, 85});
  EXPECT_TRUE(selected().empty());
  EXPECT_TRUE(input.band_active());
  EXPECT_TRUE(host.captured);
  input.on_lbutton_up({105, 85});
  EXPECT_FALSE(input.band_active());
  EXPECT_FALSE(host.captured);
  EXPECT_EQ(1, host.full_redraws);
  // Outside the client area a press is ignored.
  input.on_lbutton_down(MK_LBUTTON, {-1, 5});
  EXPECT_FALSE(input.band_active());
}

// The selection must follow the band both ways, growing and shrinking with it. The band is
// anchored at x 105, right of slot 0, whose cell ends at 100, so that slot stays out of each
// rectangle below.
TEST_F(ItemInput, BandAddsEnteringItemsAndDropsLeavingOnes) {
  input.on_lbutton_down(MK_LBUTTON, {105, 5});
  input.on_mouse_move({300, 40});  // over slots 1 and 2
  EXPECT_EQ((std::vector<int>{1, 2}), selected());
  EXPECT_GT(host.auto_scrolls, 0);
  EXPECT_FALSE(host.dirty.empty());
  input.on_mouse_move({300, 120});  // 1, 2, 4, 5
  EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), selected());
  // The right edge at 180 falls short of slot 2, which begins at 220, and the bottom at 40 short
  // of the second row at 90.
  input.on_mouse_move({180, 40});  // back to slot 1: 2, 4, 5 leave
  EXPECT_EQ((std::vector<int>{1}), selected());
  // The count rises again: only the entering item is handled.
  input.on_mouse_move({120, 120});  // now 1 and 4 (slot 4 at x 110)
  EXPECT_EQ((std::vector<int>{1, 4}), selected());
  input.on_lbutton_up({120, 120});
}

TEST_F(ItemInput, BandWithCtrlToggles) {
  press_release(icon_of(1));
  input.on_lbutton_down(MK_LBUTTON | MK_CONTROL, {105, 5});
  EXPECT_TRUE(input.band_active());
  EXPECT_EQ((std::vector<int>{1}), selected()) << "Ctrl keeps the selection";
  // The band covers slots 1 and 2: 1 was selected and goes off, 2 was not and comes on.
  input.on_mouse_move({300, 40});
  EXPECT_EQ((std::vector<int>{2}), selected());
  input.on_lbutton_up({300, 40});
}

// The flag is the only difference between the two calls: a capture change that does not go to
// another window must leave the band alive.
TEST_F(ItemInput, BandEndsWhenCaptureGoesToAnotherWindow) {
  input.on_lbutton_down(MK_LBUTTON, {105, 5});
  input.on_capture_changed(false);
  EXPECT_TRUE(input.band_active());
  input.on_capture_changed(true);
  EXPECT_FALSE(input.band_active());
}

// The entry is already selected, the click lands on its title, and 400 ms exceed the 250 that are
// half of the double-click time. The click only arms a 700 ms timer; the editor opens when that
// timer fires, which leaves room for a double click to cancel it.
TEST_F(ItemInput, DelayedRenameOnASecondClickOnTheTitle) {
  press_release(icon_of(2));
  host.now += 400;  // more than half the double-click time later
  press_release(title_of(2));
  ASSERT_EQ(1u, host.timers.size());
  EXPECT_EQ(kRenameTimer, host.timers[0].first);
  EXPECT_EQ(700u, host.timers[0].second);
  EXPECT_TRUE(host.renames.empty());
  host.now += 700;
  EXPECT_TRUE(input.on_timer(kRenameTimer));
  ASSERT_EQ(1u, host.renames.size());
  EXPECT_EQ(e[2], host.renames[0]);
  EXPECT_EQ(e[2], input.rename_item());
  EXPECT_TRUE(selected().empty()) << "the selection is saved while the title is edited";
  EXPECT_EQ((std::vector<int>{2}), [&] {
    std::vector<int> out;
    for (auto& s : input.take_saved_selection()) out.push_back(s.first);
    return out;
  }());
  EXPECT_TRUE(input.take_saved_selection().empty());
}

TEST_F(ItemInput, QuickSecondClickOrDoubleClickStartsNoRename) {
  press_release(icon_of(2));
  host.now += 200;  // within half the double-click time: only a selection
  press_release(title_of(2));
  EXPECT_TRUE(host.timers.empty());

  host.now += 400;
  press_release(title_of(2));
  ASSERT_TRUE(host.running);
  input.on_lbutton_down(MK_LBUTTON, title_of(2));
  input.on_lbutton_dblclk(title_of(2));
  EXPECT_FALSE(host.running) << "a double click drops the pending rename";
  ASSERT_EQ(1u, host.opened.size());
  EXPECT_EQ(e[2], host.opened[0]);
}

// The limit runs between rename requests, not clicks: 300 ms after the first is under the 500 of
// `dct`, the later key press is past it. The dropped F2 still returns true, so the key counts as
// used even though no editor opens.
TEST_F(ItemInput, RenameRequestsWithinTheDoubleClickTimeAreDropped) {
  press_release(icon_of(0));
  EXPECT_TRUE(input.on_key_down(VK_F2, false));
  ASSERT_EQ(1u, host.renames.size());
  input.on_rename_done(L"new name");
  press_release(icon_of(0));
  host.now += 300;
  EXPECT_TRUE(input.on_key_down(VK_F2, false));
  EXPECT_EQ(1u, host.renames.size()) << "F2 within the double-click time after the last request";
  host.now += 600;
  EXPECT_TRUE(input.on_key_down(VK_F2, false));
  EXPECT_EQ(2u, host.renames.size());
}

// The refused texts hold characters that Windows forbids in file names or a control character, are
// empty, or consist of blanks and dots alone. Refused or not, the rename ends: `rename_item` must
// be null afterwards.
TEST_F(ItemInput, RenameCommitRefusesTextsThatCannotBeFileNames) {
  struct row {
    const wchar_t* text;
    bool committed;
  } cases[] = {
      {L"Report 2024.txt", true}, {L"a/b", false},  {L"a\\b", false}, {L"what?", false},
      {L"x:y", false},            {L"<tag>", false}, {L"p|q", false}, {L"star*", false},
      {L"say \"hi\"", false},     {L"tab\there", false}, {L"", false}, {L" . ", false},
  };
  for (const auto& c : cases) {
    host.committed.clear();
    // Without this step each later request would fall within 500 ms of the one before and be
    // dropped, and `rename_item` would not be set.
    host.now += 10000;
    press_release(icon_of(1));
    input.request_rename(e[1], false);
    ASSERT_EQ(e[1], input.rename_item());
    input.on_rename_done(c.text);
    EXPECT_EQ(c.committed, !host.committed.empty()) << std::wstring(c.text).size();
    EXPECT_EQ(nullptr, input.rename_item());
  }
}

// Moves work on slot numbers in three columns: Down from 1 gives 1 + 3 = 4, Left gives 3, End and
// Home the last and first slots. A move that finds no entry returns false and leaves the selection
// as it was.
TEST_F(ItemInput, KeyboardNavigation) {
  press_release(icon_of(1));
  EXPECT_TRUE(input.on_key_down(VK_DOWN, false));
  EXPECT_EQ((std::vector<int>{4}), selected());
  ASSERT_EQ(1u, host.moved.size());
  EXPECT_TRUE(input.on_key_down(VK_LEFT, false));
  EXPECT_EQ((std::vector<int>{3}), selected());
  EXPECT_TRUE(input.on_key_down(VK_END, false));
  EXPECT_EQ((std::vector<int>{5}), selected());
  EXPECT_TRUE(input.on_key_down(VK_HOME, false));
  EXPECT_EQ((std::vector<int>{0}), selected());
  EXPECT_FALSE(input.on_key_down(VK_UP, false)) << "no slot above";
  EXPECT_FALSE(input.on_key_down(VK_RIGHT, true)) << "Ctrl+arrow is left to others";

  // A gap: the neighbouring slot is empty, nothing happens.
  grid.remove_item(e[1]);
  input.forget(e[1]);
  EXPECT_FALSE(input.on_key_down(VK_RIGHT, false));
  EXPECT_EQ((std::vector<int>{0}), selected());

  // Vertical arrangement: Down is the next slot, Right the next column.
  grid.set_arrange_type(2);
  // Height 200 holds two cells of 80 with a gap of 10, so slots 0 and 1 form the first column and
  // 2 and 3 the second: Right from 0 lands on 2.
  EXPECT_TRUE(input.on_key_down(VK_RIGHT, false));
  EXPECT_EQ((std::vector<int>{2}), selected());
  EXPECT_TRUE(input.on_key_down(VK_DOWN, false));
  EXPECT_EQ((std::vector<int>{3}), selected());

  // Keys are ignored while the mouse is captured or the view is hidden.
  host.captured = true;
  EXPECT_FALSE(input.on_key_down(VK_HOME, false));
  host.captured = false;
  host.shown = false;
  EXPECT_FALSE(input.on_key_down(VK_HOME, false));
}

TEST_F(ItemInput, EnterCtrlAAndTheMenuKey) {
  EXPECT_FALSE(input.on_key_down(VK_RETURN, false));
  EXPECT_TRUE(input.on_key_down('A', true));
  EXPECT_EQ(6u, input.selection().size());
  EXPECT_TRUE(input.on_key_down(VK_RETURN, false));
  EXPECT_EQ(6u, host.opened.size());
  EXPECT_TRUE(input.on_key_down(VK_APPS, false));
  ASSERT_EQ(1u, host.menus.size());
  EXPECT_EQ(50, host.menus[0].x);  // centre of slot 0's rectangle (100 wide, 68 high)
  EXPECT_EQ(34, host.menus[0].y);

  input.select_item(nullptr, false, false);
  host.tab_page = true;
  EXPECT_FALSE(input.on_key_down('A', true)) << "Ctrl+A in a box that shows tab pages is the page's";
  EXPECT_TRUE(input.selection().empty());
}

TEST_F(ItemInput, DragStartsPastTheThresholdFromAPressOnAnItem) {
  input.on_lbutton_down(MK_LBUTTON, icon_of(1));
  // 3 pixels in both directions stay under the default threshold of 5; the move by 8 below exceeds
  // it.
  input.on_mouse_move({icon_of(1).x + 3, icon_of(1).y + 3});
  EXPECT_TRUE(host.drags.empty());
  input.on_mouse_move({icon_of(1).x + 8, icon_of(1).y});
  ASSERT_EQ(1u, host.drags.size());
  // The drag is reported at the press point, not where the threshold was crossed, so the grip
  // stays where the user took hold.
  EXPECT_EQ(icon_of(1).x, host.drags[0].x);
  EXPECT_EQ((std::vector<int>{1}), selected());
  EXPECT_EQ(nullptr, grid.current());
  EXPECT_FALSE(input.dragging());
  input.on_lbutton_up({icon_of(1).x + 8, icon_of(1).y});

  // Right button: the same from the right press.
  input.on_rbutton_down(icon_of(4));
  EXPECT_EQ(e[4], input.right_pressed());
  input.on_mouse_move({icon_of(4).x, icon_of(4).y + 20});
  EXPECT_EQ(2u, host.drags.size());
  input.on_rbutton_up(icon_of(4));
  EXPECT_FALSE(host.captured);
}

TEST_F(ItemInput, HoverTooltipAndSingleClickMode) {
  input.on_mouse_move(icon_of(3));
  EXPECT_EQ(L"tip 3", host.tip);
  EXPECT_EQ(e[3], grid.hot());
  EXPECT_TRUE(selected().empty());
  input.on_mouse_move({105, 85});
  EXPECT_EQ(L"", host.tip);
  EXPECT_EQ(nullptr, grid.hot());

  grid.set_single_click(true);
  input.on_mouse_move(icon_of(2));
  EXPECT_EQ((std::vector<int>{2}), selected()) << "hovering selects in single-click mode";
  EXPECT_TRUE(host.hand);
  press_release(icon_of(2));
  ASSERT_EQ(1u, host.opened.size()) << "a click opens";
  EXPECT_EQ(e[2], host.opened[0]);
  EXPECT_TRUE(host.clicked.empty());
  // Leaving the items while the view lacks the focus empties the selection.
  host.focused = false;
  input.on_mouse_move({105, 85});
  EXPECT_FALSE(host.hand);
  EXPECT_TRUE(selected().empty());
  // A double click on an item opens nothing more; on empty space it does.
  input.on_lbutton_dblclk(icon_of(2));
  EXPECT_EQ(1u, host.opened.size());
  input.on_lbutton_dblclk({105, 85});
  ASSERT_EQ(2u, host.opened.size());
  EXPECT_EQ(nullptr, host.opened[1]);
}

TEST_F(ItemInput, StatesAndPaintOrder) {
  press_release(icon_of(1));
  input.on_mouse_move(icon_of(4));
  // The values add up: selected gives 2, hot gives 1, so an entry that is both gives 3; a drop
  // highlight counts like hot.
  EXPECT_EQ(2, input.item_state(e[1]));
  EXPECT_EQ(1, input.item_state(e[4]));
  EXPECT_EQ(0, input.item_state(e[0]));
  input.on_mouse_move(icon_of(1));
  EXPECT_EQ(3, input.item_state(e[1]));
  input.set_drop_highlight_item(e[5]);
  EXPECT_EQ(1, input.item_state(e[5]));

  std::vector<item_ptr> order = input.paint_order(grid.items());
  ASSERT_EQ(6u, order.size());
  EXPECT_EQ(e[1], order.back()) << "the current item is drawn last, over its neighbours";
  EXPECT_EQ(e[0], order.front());
}

TEST_F(ItemInput, KillFocusClearsSelectionAndCurrent) {
  press_release(icon_of(1));
  press_release(icon_of(2), MK_CONTROL);
  size_t changes = host.changes.size();
  input.on_kill_focus();
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(nullptr, grid.current());
  EXPECT_EQ(changes, host.changes.size()) << "emptying the selection notifies nobody";
}

// Emptying a selection redraws its items one by one while they are few, and the whole element once for many
// (the start's listing selects thousands).
TEST_F(ItemInput, EmptyingALargeSelectionRedrawsTheElementOnce) {
  for (int s = 6; s < 200; ++s) add(s);
  for (std::size_t n : {std::size_t{3}, e.size()}) {
    input.add_to_selection(std::vector<item_ptr>(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(n)));
    // Reset after the adding, so that only the cost of emptying is counted.
    host.redraws = host.full_redraws = 0;
    input.select_item(nullptr, false, true);
    EXPECT_TRUE(selected().empty());
    if (n == 3) {
      EXPECT_EQ(host.redraws, 3);
      EXPECT_EQ(host.full_redraws, 0);
    } else {
      EXPECT_EQ(host.redraws, 0);
      EXPECT_EQ(host.full_redraws, 1);
    }
  }
  // An exclusive selection out of many: the same.
  input.add_to_selection(e);
  host.redraws = host.full_redraws = 0;
  input.select_item(e[0], true, true);
  EXPECT_EQ(selected(), std::vector<int>{0});
  EXPECT_EQ(host.full_redraws, 1);
}

TEST_F(ItemInput, RekeyAndForgetFollowTheGrid) {
  press_release(icon_of(4));
  grid.remove_item(e[1]);
  input.forget(e[1]);
  // Renumbering closes the gap left by slot 1, so the entry from slot 4 moves to 3. The selection
  // is keyed by slot and would still say 4; `rekey` has to follow `renumber_slots`, as it reads
  // the slots the entries hold at that moment.
  grid.renumber_slots();
  input.rekey();
  EXPECT_EQ((std::vector<int>{3}), selected());
  EXPECT_EQ(e[4], input.selection().begin()->second);
}

}  // namespace
