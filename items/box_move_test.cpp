// Boxes moved by their title strip and pages dragged out by their tab, with the element under the cursor
// injected: the container under the cursor refuses the step, a view of another scale passes its scale on, and the
// release tells the container where the box or page landed (3056), or puts a page back into its own box.
#include "items/box_move.h"

#include <gtest/gtest.h>

#include <vector>

#include "items/folder_view.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "xlib/xhost.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"

namespace {

box_shell_state test_shell() {
  box_shell_state s;
  s.spacing = {75, 75};
  return s;
}

class move_host : public xhost {
 public:
  move_host() { set_class_name(L"_cls_box_move_test_host_"); }
  HWND open(const RECT& rc) { return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW); }
};

struct posted {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// The container element: notes the moves and saves its boxes post it.
class moves_container : public xwnd {
 public:
  WIN_BEGIN_MSG_MAP(moves_container)
    WIN_MESSAGE_HANDLER(frame::kMsgMoveBox, on_noted)
    WIN_MESSAGE_HANDLER(frame::kMsgSaveLater, on_noted)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()
  std::vector<posted> noted;

 private:
  LRESULT on_noted(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
    noted.push_back({msg, wparam, lparam});
    return 0;
  }
};

class BoxMove : public ::testing::Test {
 protected:
  void SetUp() override {
    x_init();
    set_box_shell_state_source(test_shell);
    ASSERT_TRUE(host.open(RECT{0, 0, 1000, 700}));
    container = std::make_shared<moves_container>();
    ASSERT_NE(container->create(host.root()->get_id(), RECT{0, 0, 1000, 700}, L"container", WS_CHILD | WS_VISIBLE),
              0);
    left = make_view(category_data::type_desktop, RECT{0, 0, 450, 700}, container->get_id(), false);
    right = make_view(category_data::type_desktop, RECT{550, 0, 1000, 700}, container->get_id(), false);
    set_element_finder([this](POINT) { return under; });
  }
  void TearDown() override {
    set_element_finder(nullptr);
    host.destroy_window();
    set_box_shell_state_source(nullptr);
    x_uninit();
  }
  std::shared_ptr<folder_view> make_view(int type, RECT rc, int parent, bool caption = true) {
    auto cat = category_data::create(L"View", 0, rc, type, L"", L"");
    cat->set_arrange_type(3);
    auto v = std::make_shared<folder_view>();
    v->set_category(cat);
    v->set_container_id(container->get_id());
    v->set_tag(static_cast<int>(cat->id()));
    EXPECT_NE(v->create(parent, rc, L"View", WS_CHILD | WS_VISIBLE | (caption ? WS_CAPTION : 0)), 0);
    return v;
  }
  LRESULT step(folder_view& box, POINT client) { return box.send_message(XM_DRAG_STEP, HTCAPTION, x_pack_point(client.x, client.y)); }
  bool wait_for(UINT msg) {
    return test_support::pump_until([&] {
      for (const posted& p : container->noted)
        if (p.msg == msg) return true;
      return false;
    });
  }
  const posted* last(UINT msg) const {
    for (auto it = container->noted.rbegin(); it != container->noted.rend(); ++it)
      if (it->msg == msg) return &*it;
    return nullptr;
  }

  win::ole_init ole;
  move_host host;
  std::shared_ptr<moves_container> container;
  std::shared_ptr<folder_view> left, right;
  int under = 0;
};

TEST(BoxMoveRules, IdsAboveSignedShortSurviveThePacking) {
  struct {
    int under, moved;
  } cases[] = {{1, 2}, {0x7FFF, 0x8000}, {0x8001, 0xFFFE}, {0xFFFE, 0x7FFF}, {0, 0x9000}};
  for (const auto& c : cases) {
    const WPARAM w = pack_box_move(c.under, c.moved);
    EXPECT_EQ(w, (static_cast<WPARAM>(c.under) << 16) | static_cast<WPARAM>(c.moved));
    int under = -1, moved = -1;
    unpack_box_move(w, under, moved);
    EXPECT_EQ(under, c.under);
    EXPECT_EQ(moved, c.moved);
    // The way a message carries it (through LPARAM-sized values) changes nothing.
    unpack_box_move(static_cast<WPARAM>(static_cast<LPARAM>(w)), under, moved);
    EXPECT_EQ(under, c.under);
  }
}

TEST(BoxMoveRules, APageDroppedBackOntoItsBoxLandsByItsDropIndex) {
  struct {
    int old_index, drop, expected;
  } cases[] = {{1, 3, 2}, {1, 0, 0}, {1, -2, 1}, {1, -1, 1}, {2, 2, 2}, {0, 1, 0}, {0, 2, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(tab_return_index(c.old_index, c.drop), c.expected) << c.old_index << " " << c.drop;
}

TEST_F(BoxMove, ABoxLeavesItsViewCrossesOntoAnotherScaleAndIsReportedWhereReleased) {
  auto box = make_view(category_data::type_category, RECT{50, 50, 300, 350}, left->get_id());
  RECT before{};
  ASSERT_TRUE(box->get_window_rect(before, true));
  // The first step lifts the box into the container, where it stands.
  EXPECT_EQ(step(*box, POINT{20, 20}), 0);
  EXPECT_EQ(box->get_parent_id(), container->get_id());
  RECT lifted{};
  ASSERT_TRUE(box->get_window_rect(lifted, true));
  EXPECT_TRUE(::EqualRect(&before, &lifted));

  // Over the gap between the monitors only the container is under the cursor: the step is refused.
  under = container->get_id();
  EXPECT_EQ(step(*box, POINT{20, 20}), XM_VETO);
  // Onto the right view at 150 %: the box takes its scale.
  right->send_message(WM_DPICHANGED, 150, 0);
  ASSERT_EQ(right->get_dpi(), 150);
  under = right->get_id();
  EXPECT_EQ(step(*box, POINT{20, 20}), 0);
  EXPECT_EQ(box->get_dpi(), 150);
  EXPECT_EQ(box->mover().box_under_drag(), right->get_id());

  box->send_message(XM_DRAG_END, HTCAPTION, x_pack_point(20, 20));
  ASSERT_TRUE(wait_for(frame::kMsgMoveBox));
  EXPECT_EQ(last(frame::kMsgMoveBox)->wparam, pack_box_move(right->get_id(), box->get_id()));
  EXPECT_EQ(last(frame::kMsgMoveBox)->lparam, -1);
  EXPECT_EQ(box->mover().box_under_drag(), 0);
}

TEST_F(BoxMove, AResizedBoxIsSavedSoonWithoutAMove) {
  auto box = make_view(category_data::type_category, RECT{50, 50, 300, 350}, left->get_id());
  box->send_message(XM_DRAG_END, HTBOTTOMRIGHT, x_pack_point(240, 290));
  ASSERT_TRUE(wait_for(frame::kMsgSaveLater));
  EXPECT_EQ(box->get_parent_id(), left->get_id());
  EXPECT_EQ(last(frame::kMsgMoveBox), nullptr) << "nothing was lifted, nothing is moved";
}

TEST_F(BoxMove, TabPagesReturnToTheirBoxOrLeaveItOnADesktopView) {
  auto multi = make_view(category_data::type_multi, RECT{50, 50, 400, 450}, left->get_id());
  std::vector<std::shared_ptr<folder_view>> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(make_view(category_data::type_category, RECT{0, 0, 100, 100}, multi->get_id(), false));
    multi->attach_tab(pages.back(), -1);
  }
  auto page = pages[1];
  const int page_id = page->get_id();
  const LPARAM at = x_pack_point(30, -10);
  // The first step lifts the page out as a box of its own.
  EXPECT_EQ(multi->send_message(XM_TAB_DRAG, page_id, at), 0);
  EXPECT_EQ(page->get_parent_id(), container->get_id());
  EXPECT_TRUE(page->has_caption());
  EXPECT_FALSE(page->is_locked());
  under = container->get_id();
  EXPECT_EQ(multi->send_message(XM_TAB_DRAG, page_id, at), XM_VETO);

  // Released over its own box: back among the tabs, where its drop index says.
  under = multi->get_id();
  const int drop = multi->drop_hit_test(POINT{30, -10});
  multi->send_message(XM_TAB_DRAG_END, page_id, at);
  EXPECT_EQ(page->get_parent_id(), multi->get_id());
  EXPECT_EQ(multi->tab_index(page_id), tab_return_index(1, drop));
  EXPECT_EQ(multi->get_tab_count(), 3);
  EXPECT_EQ(multi->get_current_tab(), page_id);
  EXPECT_TRUE(wait_for(frame::kMsgSaveLater));

  // Released on the empty area of a desktop view: it leaves the box, and the container places it (-1: no tab).
  multi->send_message(XM_TAB_DRAG, page_id, at);
  under = right->get_id();
  multi->send_message(XM_TAB_DRAG_END, page_id, at);
  EXPECT_EQ(multi->get_tab_count(), 2);
  ASSERT_TRUE(wait_for(frame::kMsgMoveBox));
  EXPECT_EQ(last(frame::kMsgMoveBox)->wparam, pack_box_move(right->get_id(), page_id));
  EXPECT_EQ(last(frame::kMsgMoveBox)->lparam, -1);
}

TEST_F(BoxMove, AFolderBoxsTabAlwaysComesBack) {
  auto box = make_view(category_data::type_folder, RECT{50, 50, 400, 450}, left->get_id());
  auto leader = make_view(category_data::type_category, RECT{0, 0, 100, 100}, box->get_id(), false);
  auto other = make_view(category_data::type_category, RECT{0, 0, 100, 100}, box->get_id(), false);
  box->attach_tab(leader, -1);
  box->attach_tab(other, -1);
  const LPARAM at = x_pack_point(30, -10);
  box->send_message(XM_TAB_DRAG, other->get_id(), at);
  ASSERT_EQ(other->get_parent_id(), container->get_id());
  under = right->get_id();
  box->send_message(XM_TAB_DRAG_END, other->get_id(), at);
  EXPECT_EQ(other->get_parent_id(), box->get_id());
  EXPECT_EQ(box->get_tab_count(), 2);
  ASSERT_TRUE(wait_for(frame::kMsgSaveLater));
  EXPECT_EQ(last(frame::kMsgMoveBox), nullptr);
}

}  // namespace
