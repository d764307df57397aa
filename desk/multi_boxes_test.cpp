// Multi boxes through the desktop container, with the messages sent as box views send them: a box or tab
// dropped on a tab bar or title strip (3056), joined at the end (3047), tabs taken out (3046), a box dragged
// onto another monitor, and the hover settings reaching every box (3050, 3054).
#include "desk/multi_boxes.h"

#include <gtest/gtest.h>

#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "frame/configure.h"
#include "frame/scenter.h"
#include "frame/sgeneral.h"
#include "testing/desk/desk_test_support.h"
#include "testing/test_support.h"
#include "xlib/xbox.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;

// A null view gives an empty list. The result is a copy, so it still names the old tabs after a
// join or detach has moved them.
view_list kids_of(const view_ptr& v) {
  view_list out;
  if (v) v->child_views(out);
  return out;
}


// Screen coordinates let a test compare places taken before and after a box changes parent.
RECT screen_rect(const view_ptr& v) {
  RECT r{};
  v->element().get_window_rect(r, true);
  return r;
}

// Each test gets a running container with its own scratch cache. Actions go in as messages to the
// container, and the results are read from the views afterwards.
class MultiBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<container_rig>(test_support::make_scratch_subdir(L"cache"));
    c_ = rig_->start();
  }
  view_ptr desk(int i = 0) const { return c_->desktop_views()[i]; }
  view_ptr box(const wchar_t* name, RECT rc, std::uint32_t id = 0, int on = 0) {
    return c_->create_view(name, id, rc, desk(on)->element_id(), category_data::type_category, L"", nullptr);
  }
  // The tabs are created straight into the multi box in list order, and the tests rely on that
  // order. Their empty rectangle is no place of their own.
  view_ptr multi(const wchar_t* name, RECT rc, std::initializer_list<const wchar_t*> tabs, std::uint32_t id = 0) {
    view_ptr m = c_->create_view(name, id, rc, desk()->element_id(), category_data::type_multi, L"", nullptr);
    for (const wchar_t* t : tabs) {
      c_->create_view(t, 0, RECT{}, m->element_id(), category_data::type_category, L"", nullptr);
    }
    return m;
  }
  // Both element ids share one WPARAM, dragged in the low word and target in the high word, so
  // each must fit 16 bits. The message is sent, so the move and join are done on return; only
  // posted follow-ups need pumping.
  void drop(const view_ptr& dragged, const view_ptr& target, int index) {
    c_->send_message(desk::kMsgMoveBox, MAKEWPARAM(dragged->element_id(), target->element_id()),
                     static_cast<LPARAM>(index));
  }
  std::vector<std::wstring> tab_names(const view_ptr& m) {
    std::vector<std::wstring> out;
    for (const view_ptr& k : kids_of(m)) out.push_back(k->element().get_name());
    return out;
  }
  // Asks the container by box id, because a view_ptr held by the test stays non-null after its box
  // is disbanded.
  bool gone(const view_ptr& v) { return !c_->view_by_box_id(v->box_id()); }

  // Declared before c_, so it is destroyed after c_ has dropped its reference to the container.
  std::unique_ptr<container_rig> rig_;
  std::shared_ptr<desk::desk_container> c_;
};

TEST_F(MultiBoxes, ASingleBoxDroppedOnAnotherMakesAMultiBoxAtTheTargetsPlace) {
  view_ptr target = box(L"Target", RECT{100, 100, 370, 420});
  view_ptr dropped = box(L"Dropped", RECT{600, 100, 870, 420});
  // Set on the element alone, so the colours found later in the multi box's record must have been
  // read from the target's element.
  target->element().set_background_color(0, 0x80112233u);
  target->element().set_border_color(0, 0x40445566u);
  const RECT place = screen_rect(target);
  // Index 0 does not put the dropped box first: when two single boxes meet, the target becomes the
  // first tab and the dropped box joins at the end.
  drop(dropped, target, 0);
  view_ptr m = parent_of(target);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->category_type(), category_data::type_multi);
  EXPECT_EQ(parent_of(m), desk());
  EXPECT_EQ(tab_names(m), (std::vector<std::wstring>{L"Target", L"Dropped"}));
  EXPECT_EQ(m->element().get_current_tab(), dropped->element_id());
  const RECT at = screen_rect(m);
  EXPECT_TRUE(::EqualRect(&at, &place));
  EXPECT_EQ(m->category()->color(), 0x80112233u);
  EXPECT_EQ(m->category()->border_color(), 0x40445566u);
  // State 2 was never set on the target; set_colors spreads the colour of state 0 over all four
  // states.
  EXPECT_EQ(m->element().get_background_color(2), 0x80112233u);
}

TEST_F(MultiBoxes, JoinsKeepTheOrderAndSelectTheJoinedTab) {
  struct row {
    const char* what;
    int index;
    std::vector<std::wstring> expected;
  };
  // Two tabs are present, so -2 is below 0 and 7 is above the count; merge_boxes turns both into
  // -1, the end.
  const row rows[] = {{"at tab 1", 1, {L"A", L"New", L"B"}},
                      {"on the title strip (-2)", -2, {L"A", L"B", L"New"}},
                      {"past the last tab", 7, {L"A", L"B", L"New"}}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    view_ptr m = multi(L"M", RECT{100, 100, 400, 400}, {L"A", L"B"});
    view_ptr single = box(L"New", RECT{600, 100, 870, 420});
    drop(single, m, r.index);
    EXPECT_EQ(tab_names(m), r.expected);
    EXPECT_EQ(m->element().get_current_tab(), single->element_id());
    EXPECT_EQ(x_find_box(m->element_id())->get_tab_count(), 3);
    c_->disband_view(m);
  }
  // 3047 joins at the end.
  view_ptr m = multi(L"M", RECT{100, 100, 400, 400}, {L"A", L"B"});
  view_ptr single = box(L"New", RECT{600, 100, 870, 420});
  // This message carries one element id in each parameter and no index.
  c_->send_message(desk::kMsgJoinBox, static_cast<WPARAM>(single->element_id()), static_cast<LPARAM>(m->element_id()));
  EXPECT_EQ(tab_names(m), (std::vector<std::wstring>{L"A", L"B", L"New"}));
}

TEST_F(MultiBoxes, AMultiBoxDroppedOnASingleBoxTakesItsPlaceAndItAsTheLastTab) {
  view_ptr m = multi(L"M", RECT{600, 100, 900, 400}, {L"A", L"B"});
  view_ptr single = box(L"Single", RECT{100, 100, 370, 420});
  // Taken before the drop, since the single box is a tab afterwards and no longer has this place.
  const RECT place = screen_rect(single);
  drop(m, single, 0);
  EXPECT_EQ(tab_names(m), (std::vector<std::wstring>{L"A", L"B", L"Single"}));
  EXPECT_EQ(m->element().get_current_tab(), single->element_id());
  const RECT at = screen_rect(m);
  EXPECT_TRUE(::EqualRect(&at, &place));
}

TEST_F(MultiBoxes, TwoMultiBoxesJoinAndTheOrganisingBoxAlwaysSurvives) {
  struct row {
    const char* what;
    bool dropped_is_1000;
    bool target_is_1000;
  };
  for (const row& r : {row{"plain", false, false}, row{"1000 dropped", true, false}, row{"1000 target", false, true}}) {
    SCOPED_TRACE(r.what);
    view_ptr target = multi(L"T", RECT{100, 100, 400, 400}, {L"T1", L"T2"}, r.target_is_1000 ? 1000 : 0);
    view_ptr dropped = multi(L"D", RECT{600, 100, 900, 400}, {L"D1", L"D2"}, r.dropped_is_1000 ? 1000 : 0);
    const RECT target_place = screen_rect(target);
    const int current = kids_of(dropped)[0]->element_id();
    // Select D1, not the last tab, so that the check on the current tab can tell a carried-over
    // selection from simply the last tab attached.
    x_find_box(dropped->element_id())->select_tab(current);
    drop(dropped, target, -2);
    view_ptr survivor = r.dropped_is_1000 ? dropped : target;
    view_ptr loser = r.dropped_is_1000 ? target : dropped;
    EXPECT_TRUE(gone(loser));
    ASSERT_FALSE(gone(survivor));
    if (r.dropped_is_1000) {
      // The roles were swapped, so the target's tabs are appended to those of the dropped box.
      EXPECT_EQ(tab_names(survivor), (std::vector<std::wstring>{L"D1", L"D2", L"T1", L"T2"}));
      const RECT at = screen_rect(survivor);
      EXPECT_TRUE(::EqualRect(&at, &target_place)) << "it takes the target's place";
    } else {
      EXPECT_EQ(tab_names(survivor), (std::vector<std::wstring>{L"T1", L"T2", L"D1", L"D2"}));
      EXPECT_EQ(survivor->element().get_current_tab(), current);
    }
    if (r.dropped_is_1000 || r.target_is_1000) {
      EXPECT_EQ(survivor->box_id(), 1000u);
    }
    // Frees box id 1000 and the desktop for the next row.
    c_->disband_view(survivor);
  }
}

TEST_F(MultiBoxes, ABoxDroppedIntoItselfOrOnAnotherMonitorKeepsItsTitleOnThatMonitor) {
  view_ptr m = multi(L"M", RECT{100, 100, 400, 400}, {L"A", L"B"});
  // move_box still puts the box into its desktop view, but merge_boxes refuses because the target
  // lies inside the source.
  drop(m, kids_of(m)[0], 0);  // onto its own tab
  EXPECT_EQ(tab_names(m), (std::vector<std::wstring>{L"A", L"B"}));
  EXPECT_EQ(parent_of(m), desk());

  // The second monitor's desktop view is 1280 x 1024 at x 1920.
  struct row {
    const char* edge;
    RECT at;  // in the first monitor's client coordinates (the host covers both)
    LONG left, top;  // expected, in the second view's client coordinates
  };
  // In the second view, 1800 is -120 and moves to 0; 3100 is 1180, whose right edge 1450 passes
  // 1280, so the box moves to 1010. The last row's title strip runs below 1024, so the top becomes
  // 1024 - 320 = 704.
  const row rows[] = {{"left", RECT{1800, 100, 2070, 420}, 0, 100},
                      {"right", RECT{3100, 100, 3370, 420}, 1280 - 270, 100},
                      {"top", RECT{2000, -50, 2270, 270}, 80, 0},
                      {"bottom", RECT{2000, 1000, 2270, 1320}, 80, 1024 - 320}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.edge);
    view_ptr b = box(L"Dragged", RECT{100, 500, 370, 820});
    b->element().set_pos(r.at, 0);
    // Index -1 moves the box without joining it to anything.
    drop(b, desk(1), -1);
    ASSERT_EQ(parent_of(b), desk(1));
    RECT w = screen_rect(b);
    desk(1)->element().screen_rect_to_client(w);
    EXPECT_EQ(w.left, r.left);
    EXPECT_EQ(w.top, r.top);
    EXPECT_EQ(w.right - w.left, 270);
    c_->disband_view(b);
  }
}

// A box lifted into the container by its drag and released over no view (the container itself, or nothing: a gap
// between monitors) goes back into the desktop view under its title strip, never staying in the container.
TEST_F(MultiBoxes, ABoxReleasedOverNoViewGoesIntoTheDesktopViewUnderItsTitle) {
  struct row {
    const char* what;
    RECT at;  // in the container's client coordinates (the first monitor's)
    int view;
  } rows[] = {{"over the container, first monitor", RECT{300, 200, 570, 520}, 0},
              {"over nothing, title on the second monitor", RECT{2000, 100, 2270, 420}, 1}};
  for (const row& r : rows) {
    for (bool on_container : {true, false}) {
      SCOPED_TRACE(std::string(r.what) + (on_container ? ", 3056 names the container" : ", 3056 names nothing"));
      view_ptr b = box(L"Lifted", RECT{100, 500, 370, 820});
      // Puts the box in the state a drag leaves it in: a child of the container, not of a desktop
      // view.
      b->element().set_parent(c_->get_id());
      b->element().set_pos(r.at, 0);
      const RECT place = screen_rect(b);
      c_->send_message(desk::kMsgMoveBox, MAKEWPARAM(b->element_id(), on_container ? c_->get_id() : 0), -1);
      ASSERT_EQ(parent_of(b), desk(r.view));
      const RECT now = screen_rect(b);
      // Neither title strip crosses an edge of its view, so no shift applies and the place must
      // match exactly. For the second row the strip's middle is x = 2135, inside the view that
      // begins at 1920.
      EXPECT_TRUE(::EqualRect(&now, &place)) << "it stays where it was released";
      c_->disband_view(b);
    }
  }
}

TEST_F(MultiBoxes, DetachedTabsBecomeFreeBoxesAndNoMultiBoxKeepsOneTab) {
  // From three tabs: a free box of the multi box's size, coloured like it.
  view_ptr m = multi(L"M", RECT{100, 100, 400, 400}, {L"A", L"B", L"C"});
  m->element().set_background_color(0, 0x80102030u);
  view_ptr a = kids_of(m)[0];
  c_->send_message(desk::kMsgDetachTab, static_cast<WPARAM>(a->element_id()), 0);
  // Two tabs remain, so no follow-up should be posted; pumping gives a wrong one time to act
  // before the checks.
  desk_test::pump_for(50);
  EXPECT_EQ(parent_of(a), desk());
  EXPECT_EQ(tab_names(m), (std::vector<std::wstring>{L"B", L"C"}));
  EXPECT_TRUE(a->element().get_style() & WS_CAPTION);
  EXPECT_EQ(a->category()->color(), 0x80102030u);
  RECT w = screen_rect(a);
  EXPECT_EQ(w.right - w.left, 300);

  // From two tabs: both go free, the last one at the multi box's exact place, and the multi box goes.
  const RECT place = screen_rect(m);
  view_ptr b = kids_of(m)[0], last = kids_of(m)[1];
  c_->send_message(desk::kMsgDetachTab, static_cast<WPARAM>(b->element_id()), 0);
  // Takes two posted steps: detaching B leaves one tab and posts a detach for the multi box, which
  // frees the last tab and then posts the disband.
  ASSERT_TRUE(desk_test::pump_until([&] { return gone(m); }));
  EXPECT_EQ(parent_of(b), desk());
  EXPECT_EQ(parent_of(last), desk());
  const RECT at = screen_rect(last);
  EXPECT_TRUE(::EqualRect(&at, &place));

  // Separating: every tab goes free and the multi box goes.
  view_ptr s = multi(L"S", RECT{600, 100, 900, 400}, {L"X", L"Y", L"Z"});
  // Kept from before the message, as the multi box has no tabs to list afterwards.
  const view_list tabs = kids_of(s);
  c_->send_message(desk::kMsgDetachTab, static_cast<WPARAM>(s->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return gone(s); }));
  for (const view_ptr& t : tabs) EXPECT_EQ(parent_of(t), desk());

  // A tab of a directory box stays.
  const std::wstring folder = test_support::make_scratch_subdir(L"dir");
  view_ptr dir = c_->create_view(L"", 0, RECT{100, 500, 370, 820}, desk()->element_id(), category_data::type_folder,
                                 folder, folder.c_str());
  view_ptr leader = kids_of(dir)[0];
  // The parent is a directory box, not a multi box, so detach_box returns before it touches any
  // tab.
  c_->send_message(desk::kMsgDetachTab, static_cast<WPARAM>(leader->element_id()), 0);
  desk_test::pump_for(50);
  EXPECT_EQ(parent_of(leader), dir);
}

TEST_F(MultiBoxes, HoverSettingsReachEveryBoxOnEveryMonitorAndTheQuickBoxOnlyWhenAsked) {
  desk_test::quick_stand_in quick;
  // The stand-in is the quick box window.
  rig_->stop();
  rig_ = std::make_unique<container_rig>(test_support::make_scratch_subdir(L"cache"));
  frame::configure::instance().set_show_quick(false);
  rig_->seams.create_quick_box = [&](desk::desk_container&, int) { return quick.hwnd(); };
  c_ = rig_->start();
  view_ptr m = multi(L"M", RECT{100, 100, 400, 400}, {L"A", L"B"});
  view_ptr other = box(L"Other", RECT{100, 100, 370, 420}, 0, 1);
  c_->send_message(desk::kMsgQuickBox, desk::kQuickShowCentred, 0);
  ASSERT_EQ(c_->quick_hwnd(), quick.hwnd());

  // The opposite of the current value, so a box that the message missed fails the check.
  const bool expand = !frame::scenter::instance().auto_expand();
  frame::sgeneral().set_auto_expand(expand);
  c_->send_message(desk::kMsgAutoExpand, 0, 0);
  // Covers a multi box, one of its tabs and a box on the second monitor.
  for (const view_ptr& v : {m, kids_of(m)[1], other}) EXPECT_EQ(v->element().is_auto_expand(), expand);

  const bool tab = !frame::scenter::instance().auto_tab();
  frame::sgeneral().set_auto_tab(tab);
  // Clear what came earlier, so the count below covers just the next message.
  quick.messages.clear();
  // The WPARAM limits the change to the quick box, so the multi box still has the old value, !tab;
  // the same message with 0 then reaches the boxes.
  c_->send_message(desk::kMsgAutoTab, desk::kMsgQuickBox, 0);
  EXPECT_EQ(m->element().is_auto_tab(), !tab) << "3057: only the quick box";
  ASSERT_EQ(quick.messages.size(), 1u);
  EXPECT_EQ(quick.messages[0].msg, static_cast<UINT>(desk::kMsgAutoTab));
  c_->send_message(desk::kMsgAutoTab, 0, 0);
  for (const view_ptr& v : {m, kids_of(m)[1], other}) EXPECT_EQ(v->element().is_auto_tab(), tab);
}

}  // namespace
