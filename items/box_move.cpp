/*
 * Turns the steps and the release of a drag into changes of parent, drop marks and messages to the
 * container. The parent of the dragged element tells the phase: while it is not yet the container,
 * a step only lifts the element there; later steps test what lies under the cursor and may veto.
 * The element last seen there is kept between steps so that its drop marks can be cleared. A
 * release tests the position afresh, then posts the result or puts a page back, and ends the
 * tracking.
 */
#include "items/box_move.h"

#include "items/folder_view.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"

namespace {

// One function shared by all movers, created on first use. While it is empty, element_under asks
// the host.
std::function<int(POINT)>& finder() {
  static std::function<int(POINT)> f;
  return f;
}

// Moves an element under another parent where it stands on the screen.
void reparent_in_place(xwnd& element, int parent_id) {
  RECT rc{};
  // The screen rectangle is read before the parent changes, because afterwards it has to be
  // converted into the new parent's client coordinates. If reading or converting fails, the new
  // parent stays but the position is not corrected.
  const bool placed = element.get_window_rect(rc, true);
  element.set_parent(parent_id);
  auto parent = x_find(parent_id);
  if (placed && parent && parent->screen_rect_to_client(rc)) element.set_pos(rc, 0);
}

// The screen rectangle a box shows: all of it, or only its title strip when it is rolled up.
bool shown_screen_rect(const xwnd& box, RECT& out) {
  RECT w{};
  if (!box.get_window_rect(w, true)) return false;
  const RECT f = box.get_frame_rect();
  // The frame rectangle is relative to the window's corner: a window at (100, 200) with frame {0,
  // 0, 250, 30} shows {100, 200, 350, 230}.
  out = RECT{w.left + f.left, w.top + f.top, w.left + f.right, w.top + f.bottom};
  return true;
}

}  // namespace

WPARAM pack_box_move(int under_id, int moved_id) {
  // Masking in unsigned arithmetic keeps ids above 0x7FFF from spreading sign bits: 0x8001 and
  // 0xFFFE pack to 0x8001FFFE.
  const auto high = static_cast<WPARAM>(static_cast<unsigned>(under_id) & 0xFFFFu);
  const auto low = static_cast<WPARAM>(static_cast<unsigned>(moved_id) & 0xFFFFu);
  return (high << 16) | low;
}

void unpack_box_move(WPARAM wparam, int& under_id, int& moved_id) {
  // The cast drops the upper half of a 64-bit WPARAM, so a value that was sign-extended on its way
  // still gives the same ids.
  under_id = static_cast<int>((static_cast<unsigned>(wparam) >> 16) & 0xFFFFu);
  moved_id = static_cast<int>(static_cast<unsigned>(wparam) & 0xFFFFu);
}

int tab_return_index(int old_index, int drop_index) {
  // The drop index still counts the dragged tab, and removing it shifts the later ones down by
  // one: from 1 to 3 gives 2, from 1 to 0 stays 0. The subtraction cannot go below zero, since it
  // needs a drop index above the old one.
  const int at = old_index < drop_index ? drop_index - 1 : drop_index;
  return at < 0 ? old_index : at;
}

void set_element_finder(std::function<int(POINT screen)> f) { finder() = std::move(f); }

// ---- Helpers ----

int box_mover::element_under(xwnd& moving, POINT client) const {
  POINT screen = client;
  // A failed conversion counts as nothing under the cursor, which the move steps answer with a
  // veto.
  if (!box_.client_to_screen(screen)) return 0;
  const bool was = moving.is_mouse_transparent();
  // The dragged element lies right under the cursor and would otherwise be found itself. Its
  // former setting is put back after the test.
  moving.set_mouse_transparent(true);
  const int id = finder() ? finder()(screen) : x_element_from_point(box_.get_host(), screen);
  moving.set_mouse_transparent(was);
  return id;
}

// The box that was under the cursor loses its drop marks when another element comes under it, and at the end.
void box_mover::track(int under) {
  if (static_cast<unsigned>(under) == under_drag_) return;
  // Must come before the new id is stored, since it finds the view to clear through the old one.
  clear_feedback();
  under_drag_ = static_cast<unsigned>(under);
}

void box_mover::end_tracking() {
  clear_feedback();
  under_drag_ = 0;
}

void box_mover::clear_feedback() const {
  if (auto view = under_drag_ ? find_folder_view(static_cast<int>(under_drag_)) : nullptr) view->clear_drop_feedback();
}

bool box_mover::to_client_of(const xwnd& box, POINT client, POINT& out) const {
  // The result is overwritten even when the conversion fails, so callers use it only after true.
  out = client;
  return box_.client_to_screen(out) && box.screen_to_client(out);
}

int box_mover::drop_index_at(const folder_view* box, POINT client) const {
  POINT pt{};
  // A failed conversion gives the same -1 as a missing box.
  if (!box || !to_client_of(*box, client, pt)) return -1;
  return box->drop_hit_test(pt);
}

void box_mover::show_feedback(folder_view& box, POINT client) const {
  POINT pt{};
  if (to_client_of(box, client, pt)) box.show_drop_feedback(pt);
}

void box_mover::adopt_scale(xwnd& moving, const folder_view& under) const {
  // Compared first so that the box is not rescaled at each step. The wParam is one plain scale
  // value, not the pair of words Windows packs into this message.
  if (under.get_dpi() != moving.get_dpi())
    moving.send_message(WM_DPICHANGED, static_cast<WPARAM>(under.get_dpi()), 0);
}

// ---- Moving a box ----

LRESULT box_mover::moving(POINT client) {
  const int container = box_.container_id();
  // The first step ends after lifting, without a hit test or veto; from then on the parent is the
  // container and this branch is passed by.
  if (container && box_.get_parent_id() != container) {
    box_.invalidate(nullptr, XPART_FRAME);
    reparent_in_place(box_, container);
    return 0;
  }
  const int under = element_under(box_, client);
  // Runs before the veto below, so the marks of the box just left vanish over a gap as well.
  track(under);
  // Only the container (or nothing) under the cursor: a gap between monitors.
  if (under == 0 || under == container) return XM_VETO;
  if (auto view = find_folder_view(under)) {
    // Drop marks appear over multi boxes only, but the scale is taken from whichever view is
    // found.
    if (view->category_type() == category_data::type_multi) show_feedback(*view, client);
    adopt_scale(box_, *view);
  }
  return 0;
}

void box_mover::move_end(POINT client) {
  const int container = box_.container_id();
  if (!container || box_.get_parent_id() != container) {
    // A resize (or a move that never left the view): its new rectangle is in the record; saved soon, as the
    // container's move saves a moved box.
    box_.post_to_container(frame::kMsgSaveLater);
    return;
  }
  const int under = element_under(box_, client);
  // The tab index comes from the outermost box around the element, while the message names the
  // element itself.
  auto outer = find_outermost_box(under);
  const int index = drop_index_at(outer.get(), client);
  box_.post_to_container(frame::kMsgMoveBox, pack_box_move(under, box_.get_id()), index);
  end_tracking();
}

// ---- Dragging a tab page ----

void box_mover::lift_page(folder_view& page) {
  const int container = box_.container_id();
  reparent_in_place(page, container);
  page.set_style(page.get_style() | WS_VISIBLE | WS_CAPTION);
  const int type = box_.category_type();
  if (type == category_data::type_folder || type == category_data::type_multi ||
      type == category_data::type_navigation) {
    page.send_message(XM_SELECT_TAB, static_cast<WPARAM>(page.get_current_tab()), 0);
  }
  // Follows the style change, so that the margins are worked out with the new caption in place.
  page.update_margins();
  page.set_locked(false);
  page.set_anchor(0);
  auto outer = find_outermost_box(box_.get_id());
  const uint32_t background = outer ? outer->get_background_color(0) : 0x32000000u;
  const uint32_t border = outer ? outer->get_border_color(0) : 0x32FFFFFFu;
  // All four states get the colours the outer box has in state 0.
  for (int state = 0; state < 4; ++state) {
    page.set_background_color(state, background);
    page.set_border_color(state, border);
  }
  page.set_auto_expand(box_.is_auto_expand());
  RECT rc{};
  // Replaces the place kept by reparent_in_place: the page takes the visible area of the outermost
  // box, or stays where it stands if there is none.
  bool placed = outer ? shown_screen_rect(*outer, rc) : page.get_window_rect(rc, true);
  auto parent = x_find(container);
  if (placed && parent && parent->screen_rect_to_client(rc)) page.set_pos(rc, 0);
  box_.invalidate(nullptr, XPART_BOTH);
}

LRESULT box_mover::tab_drag_move(int page_id, POINT client) {
  auto page = find_folder_view(page_id);
  if (!page) return 0;
  if (page->get_parent_id() == box_.get_id()) {
    lift_page(*page);
    return 0;
  }
  const int under = element_under(*page, client);
  track(under);
  if (under == 0 || under == box_.container_id()) return XM_VETO;
  if (auto view = find_folder_view(under)) {
    // A page of a folder box gets no marks over a multi box, because its release puts it back
    // anyway; its own box shows them in either case.
    const bool shows_position = (view->category_type() == category_data::type_multi &&
                                 box_.category_type() != category_data::type_folder) ||
                                under == box_.get_id();
    if (shows_position) show_feedback(*view, client);
    adopt_scale(*page, *view);
  }
  return 0;
}

void box_mover::tab_drag_end(int page_id, POINT client) {
  auto page = find_folder_view(page_id);
  const int container = box_.container_id();
  // A page that was never lifted is still a child of its box and needs nothing done.
  if (!page || !container || page->get_parent_id() != container) return;
  const int under = element_under(*page, client);
  auto outer = find_outermost_box(under);
  // The page goes back if it came from a folder box, was released over its own box, or has no box
  // under it.
  if (box_.category_type() == category_data::type_folder || under == box_.get_id() || !outer) {
    // Both indexes are taken before detaching, while the page still counts as a tab;
    // tab_return_index relies on that.
    const int old_index = box_.tab_index(page_id);
    const int drop_index = box_.drop_hit_test(client);
    page->invalidate(nullptr, XPART_BOTH);
    box_.detach_tab(page);
    box_.attach_tab(page, tab_return_index(old_index, drop_index));
    box_.select_tab(page_id);
    box_.invalidate(nullptr, XPART_BOTH);
    box_.post_to_container(frame::kMsgSaveLater);
  } else {
    box_.detach_tab(page);
    const int index = drop_index_at(outer.get(), client);
    // Unlike a moved box, a page is reported with the outermost box rather than the element hit.
    box_.post_to_container(frame::kMsgMoveBox, pack_box_move(outer->get_id(), page_id), index);
  }
  end_tracking();
}
