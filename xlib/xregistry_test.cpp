// The element id map and the element API, with elements in a real host window.
#include "xlib/xregistry.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/xlib/xtest_elements.h"

namespace {

using xtest::journal;
using xtest::make_probe;
using xtest::messages_of;

// Only the keys matter to x_next_id; the zero values are filler. The map sorts the keys, so the
// order of the list has no effect.
std::map<int, int> ids_of(std::initializer_list<int> ids) {
  std::map<int, int> m;
  for (int id : ids) m[id] = 0;
  return m;
}

TEST(xid, allocation_rule) {
  EXPECT_EQ(x_next_id(ids_of({})), 1);
  EXPECT_EQ(x_next_id(ids_of({1, 2})), 3);
  EXPECT_EQ(x_next_id(ids_of({2, 3})), 1);  // a freed id below the smallest is reused first
  // One below the smallest, not the lowest free id: 5 gives 4, although 1 is free too.
  EXPECT_EQ(x_next_id(ids_of({5, 9})), 4);
  EXPECT_EQ(x_next_id(ids_of({1, 7})), 8);  // the top is still free: no gap search
  // With both ends taken the gap search runs: after 1 it meets 0xFFFE instead of 2, so 2 is the
  // answer.
  EXPECT_EQ(x_next_id(ids_of({1, 0xFFFE})), 2);
  EXPECT_EQ(x_next_id(ids_of({1, 2, 3, 0xFFFE})), 4);
  std::map<int, int> full;
  for (int id = 1; id <= XID_MAX; ++id) full[id] = 0;
  EXPECT_EQ(x_next_id(full), 0);  // never 0xFFFF
  // A single hole in the middle: the search meets 0x8001 right after 0x7FFF and returns 0x7FFF +
  // 1.
  full.erase(0x8000);
  EXPECT_EQ(x_next_id(full), 0x8000);
}

// Gives each test a fresh host window whose root element is the parent for the boxes. Probes note
// the messages they get, in the shared journal and in their own list, and the tests compare those
// notes with what the element API promises.
class elements : public ::testing::Test {
 protected:
  void SetUp() override {
    ::SetCursorPos(1, 1);
    // Cleared before the host opens, so what a test finds here comes from its own elements.
    journal().clear();
    hwnd_ = host_.open();
    ASSERT_NE(hwnd_, nullptr);
    ASSERT_TRUE(host_.root());
    root_ = host_.root()->get_id();
  }
  void TearDown() override {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    // Handles what the test left posted, so that no pending record is counted in the next test.
    xtest::pump();
  }
  // A visible box (title strip on top, 30 thick) under the root.
  std::shared_ptr<xtest::probe> box(const RECT& rc, DWORD extra = 0) {
    auto b = make_probe();
    // EXPECT rather than ASSERT, because a fatal assertion works only in a function that returns
    // void. A failed creation is reported, and the box is returned all the same.
    EXPECT_NE(b->create(root_, rc, L"box", WS_VISIBLE | WS_DLGFRAME | extra), 0);
    return b;
  }
  std::shared_ptr<xtest::probe> child(int parent, const RECT& rc, DWORD style = WS_VISIBLE) {
    auto c = make_probe();
    EXPECT_NE(c->create(parent, rc, L"child", style), 0);
    return c;
  }

  xtest::test_host host_;
  HWND hwnd_ = nullptr;
  int root_ = 0;
};

// The root holds 1, so the first three creations give 2, 3 and 4. Destroying the root leaves 2 as
// the smallest, and 2 - 1 is handed out next. Destroying 3 leaves 1, 2 and 4: the smallest is 1
// and the top is free, so 5 follows and the gap at 3 stays.
TEST_F(elements, ids_count_up_and_reuse_below_the_smallest) {
  EXPECT_EQ(root_, 1);
  EXPECT_EQ(host_.root()->get_name(), L"_win_xwnd_");
  int a = x_create_window(0, {0, 0, 10, 10}, 0, L"a", nullptr, hwnd_);
  int b = x_create_window(0, {0, 0, 10, 10}, 0, L"b", nullptr, hwnd_);
  int c = x_create_window(0, {0, 0, 10, 10}, 0, L"c", nullptr, hwnd_);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 4);
  x_destroy_window(root_);
  EXPECT_FALSE(x_is_window(root_));
  EXPECT_EQ(x_create_window(0, {0, 0, 10, 10}, 0, L"again", nullptr, hwnd_), 1);
  x_destroy_window(b);
  EXPECT_EQ(x_create_window(0, {0, 0, 10, 10}, 0, L"top", nullptr, hwnd_), 5);  // the top is still free
  EXPECT_EQ(x_create_window(0, {0, 0, 10, 10}, 0, L"dead host", nullptr, nullptr), 0);
}

TEST_F(elements, creation_fails_cleanly_when_every_id_is_taken) {
  // Counts live elements, not creations, because the root already uses one of the ids.
  while (x_element_count() < static_cast<size_t>(XID_MAX)) {
    ASSERT_NE(x_create_window(root_, {0, 0, 1, 1}, 0, L"", nullptr, hwnd_), 0);
  }
  auto extra = make_probe();
  EXPECT_EQ(x_create_window(root_, {0, 0, 1, 1}, 0, L"", extra, hwnd_), 0);
  // The id is chosen before bind, so a creation that fails for want of an id leaves the object
  // unbound and fit for the later try.
  EXPECT_EQ(extra->get_id(), 0);
  EXPECT_TRUE(extra->own.empty());  // never created, never told anything
  EXPECT_EQ(x_element_count(), static_cast<size_t>(XID_MAX));
  EXPECT_FALSE(x_is_window(0xFFFF));
  // Both ends of the range are still taken, so only the gap search can find this id.
  x_destroy_window(0x1234);
  EXPECT_EQ(x_create_window(root_, {0, 0, 1, 1}, 0, L"", extra, hwnd_), 0x1234);  // the gap
}

TEST_F(elements, creation_links_and_tells_the_element) {
  auto b = box({10, 10, 210, 160});
  EXPECT_EQ(messages_of(b->get_id(), {WM_CREATE, WM_SIZE}), (std::vector<UINT>{WM_CREATE, WM_SIZE}));
  // Index 1 is WM_SIZE because x_create_window sends WM_CREATE first.
  EXPECT_EQ(b->own[1].lparam, 1);  // WM_SIZE at creation carries 1
  EXPECT_EQ(host_.root()->child_index(b->get_id()), 0);

  // A parent that is not there: the element becomes a top-level element of the host.
  int orphan = x_create_window(0x7777, {0, 0, 10, 10}, WS_VISIBLE, L"", nullptr, hwnd_);
  EXPECT_EQ(host_.top_level().back(), orphan);
  EXPECT_EQ(host_.root()->child_index(orphan), -1);

  // A popup with a live parent is top-level too, and leaves the host's list when destroyed.
  auto pop = make_probe();
  int pop_id = x_create_window(b->get_id(), {0, 0, 10, 10}, WS_POPUP | WS_VISIBLE, L"", pop, hwnd_);
  EXPECT_EQ(host_.top_level().back(), pop_id);
  // The link goes one way: the box does not list the popup as a child (-1), yet the popup reports
  // the box as its parent.
  EXPECT_EQ(b->child_index(pop_id), -1);
  EXPECT_EQ(x_get_parent_id(pop_id), b->get_id());
  x_destroy_window(pop_id);
  EXPECT_EQ(std::count(host_.top_level().begin(), host_.top_level().end(), pop_id), 0);

  // An element is never its own child, and a registered one cannot be created twice.
  EXPECT_FALSE(b->add_child(b->get_id()));
  // The map still holds this object under its id, so x_create_window returns before bind could
  // give it a second one.
  EXPECT_EQ(b->create(root_, {0, 0, 5, 5}, L"", 0), 0);
  // An object no shared pointer owns cannot create itself.
  xtest::probe loose;
  // The map would hold a stack object through a shared pointer, which could outlive it or try to
  // delete it.
  EXPECT_EQ(loose.create(root_, {0, 0, 5, 5}, L"", 0), 0);
}

// x_destroy_window sends WM_DESTROY to an element before it goes down to the children, so the
// journal reads box, p1, p2. The test keeps p1 and p2 itself, so their ids can still be read after
// they have left the map.
TEST_F(elements, destruction_tells_the_parent_first_then_the_pages_in_order) {
  auto b = box({10, 10, 210, 160});
  auto p1 = child(b->get_id(), {0, 0, 50, 50});
  auto p2 = child(b->get_id(), {0, 0, 50, 50});
  journal().clear();
  std::weak_ptr<xtest::probe> weak = b;
  int bid = b->get_id();
  // Drops the test's own reference, so the weak pointer can show when the map lets go of its one.
  b.reset();
  x_destroy_window(bid);
  ASSERT_EQ(journal().size(), 3u);
  EXPECT_EQ(journal()[0].id, bid);
  EXPECT_EQ(journal()[1].id, p1->get_id());
  EXPECT_EQ(journal()[2].id, p2->get_id());
  for (const auto& s : journal()) EXPECT_EQ(s.msg, static_cast<UINT>(WM_DESTROY));
  EXPECT_TRUE(weak.expired());  // the map held the last reference
  EXPECT_FALSE(x_is_window(p1->get_id()));
  EXPECT_EQ(host_.root()->child_count(), 0);
}

TEST_F(elements, set_pos_moves_and_sizes_in_parent_client_coordinates) {
  auto b = box({10, 10, 210, 160});
  auto c = child(b->get_id(), {0, 0, 50, 50});
  journal().clear();
  c->set_pos({5, 5, 55, 55}, XPOS_NOSIZE);
  EXPECT_EQ(messages_of(c->get_id(), {WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE}));
  RECT w;
  ASSERT_TRUE(c->get_window_rect(w));
  // host (100, 100) + box (10, 10) + box margins (0, 30) + (5, 5)
  EXPECT_EQ(w.left, 115);
  // 100 + 10 + 30 + 5 = 145. The title strip adds to the vertical position only; without a border
  // the left margin is 0.
  EXPECT_EQ(w.top, 145);
  journal().clear();
  c->set_pos({5, 5, 75, 95}, 0);  // same place, new size
  EXPECT_EQ(messages_of(c->get_id(), {WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_SIZE}));
  // The rectangle holds edges, not a position and a size: 75 - 5 = 70 and 95 - 5 = 90.
  EXPECT_EQ(c->get_size().cx, 70);
  EXPECT_EQ(c->get_size().cy, 90);

  // No repaint with flag 8.
  ::ValidateRect(hwnd_, nullptr);
  // The host's update area was emptied just before, so anything found after this call would come
  // from the move.
  c->set_pos({20, 20, 30, 30}, XPOS_NOREDRAW);
  EXPECT_FALSE(::GetUpdateRect(hwnd_, nullptr, FALSE));
  c->set_pos({40, 40, 50, 50}, 0);
  RECT upd;
  EXPECT_TRUE(::GetUpdateRect(hwnd_, &upd, FALSE));
}

TEST_F(elements, showing_tells_only_on_change) {
  auto b = box({10, 10, 210, 160});
  journal().clear();
  // The box was created visible, so this asks for the state it already has.
  b->show(true);
  EXPECT_TRUE(messages_of(b->get_id(), {WM_SHOWWINDOW}).empty());
  b->show(false);
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].msg, static_cast<UINT>(WM_SHOWWINDOW));
  EXPECT_EQ(journal()[0].wparam, 0u);
  EXPECT_FALSE(b->is_visible());
  EXPECT_EQ(b->get_style() & WS_VISIBLE, 0u);
  // Changing the style bit counts as showing the box, so it brings the second WM_SHOWWINDOW after
  // the hide above.
  b->set_style(b->get_style() | WS_VISIBLE);
  EXPECT_TRUE(b->is_visible());
  EXPECT_EQ(messages_of(b->get_id(), {WM_SHOWWINDOW}).size(), 2u);
  EXPECT_EQ(x_show_window(0x4321, 1), 1);  // no such element: still 1
}

TEST_F(elements, anchored_children_follow_the_parent) {
  auto b = box({10, 10, 210, 160});
  b->set_padding({4, 4, 4, 4});
  auto fill = child(b->get_id(), {0, 0, 10, 10});
  fill->set_anchor(XANCHOR_FILL);
  auto top = child(b->get_id(), {0, 50, 40, 70});
  top->set_anchor(XANCHOR_HCENTER | XANCHOR_TOP);
  // The width is 310 - 10 = 300. The height is 230 - 10 = 220, less 30 for the title strip, which
  // leaves 190. The padding then takes 4 off each edge, so an anchored child has 292 x 182 to
  // fill.
  b->set_pos({10, 10, 310, 230}, 0);  // client 300 x 190
  RECT w, bw;
  ASSERT_TRUE(b->get_window_rect(bw));
  ASSERT_TRUE(fill->get_window_rect(w));
  EXPECT_EQ(w.left - bw.left, 4);
  EXPECT_EQ(w.top - bw.top, 30 + 4);
  EXPECT_EQ(fill->get_size().cx, 300 - 8);
  EXPECT_EQ(fill->get_size().cy, 190 - 8);
  ASSERT_TRUE(top->get_window_rect(w));
  EXPECT_EQ(top->get_size().cx, 40);
  // (292 - 40) / 2 = 126 is left on each side of the child, so it starts at 4 + 126 = 130.
  EXPECT_EQ(w.left - bw.left, 4 + (292 - 40) / 2);
  // The top anchor overrides the y of 50 given at creation: strip 30 plus padding 4.
  EXPECT_EQ(w.top - bw.top, 34);
  // Element message 2079 lays out again.
  fill->set_pos({0, 0, 10, 10}, 0);
  EXPECT_EQ(b->send_message(XM_LAYOUT), 0);
  // The child was just set to 10 x 10, so the full width shows that the message did the layout.
  EXPECT_EQ(fill->get_size().cx, 292);
}

TEST_F(elements, coordinates_convert_through_parents_and_margins) {
  auto b = box({10, 10, 210, 160}, WS_BORDER);  // title 30 on top, border 2 elsewhere
  auto c = child(b->get_id(), {40, 50, 90, 100});
  POINT p{150, 160};
  ASSERT_TRUE(x_screen_to_client(b->get_id(), &p));
  // 110 is the box's left edge on the screen, host 100 plus 10, and 2 is the border, which leaves
  // 38. The vertical sum uses the title strip in place of the border: 160 - 110 - 30 = 20.
  EXPECT_EQ(p.x, 150 - 110 - 2);
  EXPECT_EQ(p.y, 160 - 110 - 30);
  POINT back = p;
  // The two conversions must undo each other exactly.
  ASSERT_TRUE(b->client_to_screen(back));
  EXPECT_EQ(back.x, 150);
  EXPECT_EQ(back.y, 160);
  RECT r{150, 160, 170, 180};
  ASSERT_TRUE(x_screen_rect_to_client(c->get_id(), &r));
  // 100 + 10 + 40 = 150, with no border added. The rectangle given at creation counts from the
  // box's outer corner, while set_pos counts from its client corner.
  EXPECT_EQ(r.left, 150 - 150);  // the child's outer origin is the box's outer origin + (40, 50)
  EXPECT_EQ(r.top, 160 - 160);
  EXPECT_FALSE(x_screen_to_client(0x5555, &p));
  EXPECT_FALSE(x_screen_to_client(b->get_id(), nullptr));
  RECT title;
  ASSERT_TRUE(b->get_title_rect(title));
  EXPECT_EQ(title.top, 110);
  EXPECT_EQ(title.bottom, 140);
}

TEST_F(elements, hit_test_gives_the_frame_to_the_box) {
  auto b = box({10, 10, 210, 160});
  auto c = child(b->get_id(), {0, 0, 200, 150});  // reaches under the title strip
  // The box's top is at 110 and its strip ends at 140, so 115 lies on the strip. The child covers
  // this point as well, but the frame goes first.
  EXPECT_EQ(x_element_from_point(hwnd_, {150, 115}), b->get_id());  // on the title strip
  EXPECT_EQ(x_element_from_point(hwnd_, {150, 200}), c->get_id());  // in the client area
  c->set_mouse_transparent(true);
  // A transparent child is passed over, and the box beneath it takes the hit.
  EXPECT_EQ(x_element_from_point(hwnd_, {150, 200}), b->get_id());
  EXPECT_EQ(x_element_from_point(hwnd_, {50, 50}), 0);  // outside the host
  EXPECT_EQ(x_element_from_point(nullptr, {150, 200}), 0);
}

TEST_F(elements, hold_is_asked_through_the_box) {
  auto b = box({10, 10, 210, 160});
  auto page = child(b->get_id(), {0, 0, 50, 50});
  // With wparam 1 the message asks, and 0 means not held. With wparam 0 it sets the hold from
  // lparam: 1 holds, 0 releases.
  EXPECT_EQ(page->send_message(XM_HOLD, 1, 0), 0);
  EXPECT_EQ(page->send_message(XM_HOLD, 0, 1), 0);  // holds the box
  EXPECT_TRUE(b->is_held());
  // Narrowed to the 32 bits of an HRESULT, so the comparison does not depend on how the code was
  // widened to an LRESULT.
  EXPECT_EQ(static_cast<HRESULT>(page->send_message(XM_HOLD, 1, 0)), E_ABORT);
  b->send_message(XM_HOLD, 0, 0);
  EXPECT_EQ(page->send_message(XM_HOLD, 1, 0), 0);
}

TEST_F(elements, next_focusable_wraps_among_siblings) {
  auto b = box({10, 10, 210, 160});
  auto p1 = child(b->get_id(), {0, 0, 50, 50});
  auto p2 = child(b->get_id(), {0, 0, 50, 50});
  EXPECT_EQ(x_next_focusable(p1->get_id()), p2->get_id());
  // p2 is at index 1 of two: (1 + 1) % 2 = 0 leads back to the first child.
  EXPECT_EQ(x_next_focusable(p2->get_id()), p1->get_id());
  EXPECT_EQ(x_next_focusable(b->get_id()), b->get_id());  // the only child of the root
  EXPECT_EQ(x_next_focusable(root_), 0);                  // no parent
}

TEST_F(elements, messages_reach_live_elements_only) {
  auto b = box({10, 10, 210, 160});
  b->hook = [](UINT msg, WPARAM w, LPARAM l, bool& taken) -> LRESULT {
    taken = msg == WM_APP;
    return static_cast<LRESULT>(w + l);
  };
  EXPECT_EQ(x_send_message(b->get_id(), WM_APP, 40, 2), 42);
  EXPECT_EQ(x_send_message(0x6666, WM_APP, 40, 2), 0);
  EXPECT_FALSE(x_post_message(0x6666, WM_APP, 1, 2));
  EXPECT_TRUE(x_post_message(b->get_id(), WM_APP, 1, 2));
  // A post keeps a record until the host handles it. The send above ran at once and left none, and
  // the refused post made none.
  EXPECT_EQ(xmsg_pending_count(), 1u);
  xtest::pump();
  EXPECT_EQ(xmsg_pending_count(), 0u);
  // One message was sent and one posted; the calls to 0x6666 add nothing.
  EXPECT_EQ(messages_of(b->get_id(), {WM_APP}).size(), 2u);

  // Posted to an element that is destroyed before the host handles it: dropped, and the record freed.
  int id = b->get_id();
  EXPECT_TRUE(x_post_message(id, WM_APP, 3, 4));
  x_destroy_window(id);
  // Cleared after the destruction, so WM_DESTROY does not count and an entry could only come from
  // the dropped post.
  journal().clear();
  xtest::pump();
  EXPECT_EQ(xmsg_pending_count(), 0u);
  EXPECT_TRUE(journal().empty());
}

// With only the root left, the next id is 1 + 1 = 2, the one the dead box had. A post matched by
// id alone would now reach the heir, so destruction has to disarm it before the id is free.
TEST_F(elements, a_reused_id_gets_nothing_meant_for_the_dead_element) {
  auto b = box({10, 10, 210, 160});
  int id = b->get_id();
  EXPECT_TRUE(x_post_message(id, WM_APP, 7, 7));
  x_destroy_window(id);
  auto heir = make_probe();
  ASSERT_EQ(heir->create(root_, {10, 10, 50, 50}, L"heir", WS_VISIBLE), id);  // the same id again
  xtest::pump();
  EXPECT_TRUE(messages_of(id, {WM_APP}).empty());
  EXPECT_EQ(xmsg_pending_count(), 0u);
}

TEST_F(elements, colours_and_states) {
  auto b = box({10, 10, 210, 160});
  EXPECT_EQ(b->get_border_color(0), 0x32FFFFFFu);
  // States run from 0 to 3; 4 as the state sets all of them at once.
  b->set_border_color(4, 0x11223344);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(b->get_border_color(s), 0x11223344u);
  b->set_border_color(2, 0x55667788);
  EXPECT_EQ(b->get_border_color(2), 0x55667788u);
  EXPECT_EQ(b->get_border_color(7), 0x11223344u);  // out of range reads state 0
  b->set_background_color(9, 0x12345678);           // ignored
  EXPECT_EQ(b->get_background_color(0), 0u);
  // Alpha is the top byte of the colour: 0x55 is 85, and 85 / 255 is about 0.33.
  EXPECT_FLOAT_EQ(b->get_border_color_f(2).a, 0x55 / 255.0f);
}

TEST_F(elements, box_lock_and_top_level) {
  auto b = box({10, 10, 210, 160});
  auto page = child(b->get_id(), {0, 0, 50, 50});
  // A page answers with its box, not with the root above it; the root itself gives 0.
  EXPECT_EQ(page->get_top_level_id(), b->get_id());
  EXPECT_EQ(host_.root()->get_top_level_id(), 0);
  b->set_locked(true);
  EXPECT_TRUE(page->is_box_locked());
  // The exemption hides the lock without clearing it. The box is still locked when the exemption
  // ends, so the toggle below unlocks it.
  b->set_lock_exempt(true);
  EXPECT_FALSE(page->is_box_locked());
  b->set_lock_exempt(false);
  b->send_message(WM_COMMAND, 1003, 0);  // the lock button toggles
  EXPECT_FALSE(b->is_locked());
}

TEST_F(elements, dpi_change_rescales_the_measures) {
  auto b = box({10, 10, 210, 160}, WS_VSCROLL);
  // The strip of 30 becomes 45, a factor of 1.5, so the value is measured against 100 and not
  // against 96.
  b->send_message(WM_DPICHANGED, 150, 0);
  EXPECT_EQ(b->get_dpi(), 150);
  EXPECT_EQ(b->get_min_size().cx, 129);
  EXPECT_EQ(b->get_min_size().cy, 135);
  EXPECT_EQ(b->get_grip(), 3);
  EXPECT_EQ(b->get_scroll_line().cx, 3);
  EXPECT_EQ(b->get_margins().top, 45);
  EXPECT_EQ(b->get_margins().right, 6);
}

}  // namespace
