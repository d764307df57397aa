/*
 * Carries out drops, joins and detaches of tabbed boxes by changing window parents and tab lists,
 * with the views coming from the shared view_registry. A drop enters at move_box, which first
 * settles the desktop view that holds the box and then hands over to merge_boxes; that picks one
 * of four cases by the kinds of the two boxes and calls wrap_in_multi_box when two single boxes
 * meet. Detaching finishes in steps: detach_box posts follow-up messages to the registry's owner
 * once a multi box is down to one tab or none.
 */
#include "desk/multi_boxes.h"

#include "desk/box_look.h"
#include "desk/organizer.h"
#include "desk/view_registry.h"
#include "desk/private_messages.h"
#include "frame/scenter.h"
#include "items/box_menus.h"
#include "xlib/xbox.h"
#include "xlib/xmsg.h"

namespace desk {

namespace {


// Climbs the parents and counts `inner` itself, so one call in merge_boxes rules out both a box
// dropped on itself and a multi box dropped on its own tab.
bool lies_inside(const view_ptr& inner, const view_ptr& outer) {
  for (view_ptr v = inner; v; v = parent_of(v)) {
    if (v == outer) return true;
  }
  return false;
}

void set_colors(const view_ptr& v, std::uint32_t color, std::uint32_t border) {
  if (auto c = v->category()) {
    c->set_color(color);
    c->set_border_color(border);
  }
  for (int state = 0; state < 4; ++state) {
    v->element().set_background_color(state, color);
    v->element().set_border_color(state, border);
  }
}

bool attach(const view_ptr& box, const view_ptr& page, int index) {
  auto tabs = x_find_box(box->element_id());
  return tabs && tabs->attach_tab(page->element_ptr(), index);
}

}  // namespace

bool multi_boxes::is_single(const view_ptr& v) {
  const int t = v ? v->category_type() : 0;
  return t == category_data::type_category || t == category_data::type_folder || t == category_data::type_navigation;
}

bool multi_boxes::is_multi(const view_ptr& v) { return v && v->category_type() == category_data::type_multi; }

// PtInRect leaves out the right and bottom edges, so a centre on the border of two adjoining views
// belongs to the right or lower one.
view_ptr multi_boxes::desktop_view_under(const view_ptr& box) {
  RECT r{};
  box->element().get_title_rect(r);
  if (::IsRectEmpty(&r)) box->element().get_window_rect(r, true);
  const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  for (const view_ptr& v : views_.top_views()) {
    RECT w{};
    if (v && v != box && v->element().get_window_rect(w, true) && ::PtInRect(&w, centre)) return v;
  }
  return views_.main_view();
}

void multi_boxes::move_box(int dragged, int target, int index) {
  view_ptr s = find_view(dragged);
  if (!s) return;
  view_ptr d = find_view(target);
  // The target may be a tab or a box, so climb to the view directly under the container: tab,
  // multi box, desktop view.
  view_ptr v = d;
  while (v && v->element().get_parent_id() != views_.owner().get_id()) v = parent_of(v);
  // Released over no view (the container, a gap between monitors): the box goes back into the desktop view under
  // its title strip, so it never stays a child of the container, which saves no box of its own.
  if (!v) {
    d = nullptr;
    index = -1;
    v = desktop_view_under(s);
  }
  if (v && v != s) {
    const SIZE size = v->element().get_size();
    // Measured in the new view's client coordinates before the parent changes, so that set_pos
    // below can keep the box where it was released.
    RECT r = rect_in(s->element(), v);
    RECT h{};
    s->element().get_title_rect(h);
    if (!::IsRectEmpty(&h)) v->element().screen_rect_to_client(h);
    s->element().set_parent(v->element_id());
    const int w = r.right - r.left, ht = r.bottom - r.top;
    if (!::IsRectEmpty(&h)) {
      // The title strip decides whether to shift, but the box's own edge is what gets aligned:
      // r.left = -120 with the strip also past the left edge becomes 0.
      if (h.left < 0) ::OffsetRect(&r, -r.left, 0);
      if (h.right > size.cx) ::OffsetRect(&r, size.cx - w - r.left, 0);
      if (h.top < 0) ::OffsetRect(&r, 0, -r.top);
      if (h.bottom > size.cy) ::OffsetRect(&r, 0, size.cy - ht - r.top);
    }
    s->element().set_pos(r, SWP_NOSIZE | SWP_NOZORDER);
  }
  if (index != -1) merge_boxes(s, d, index);
}

bool multi_boxes::merge_boxes(const view_ptr& source, const view_ptr& target, int index) {
  view_ptr s = source, t = target;
  if (!s || !t || lies_inside(t, s)) return false;
  auto target_tabs = x_find_box(t->element_id());
  // The title strip (-2) and any place past the last tab join at the end.
  if (index < 0 || (target_tabs && index > target_tabs->get_tab_count())) index = -1;
  if (is_single(s) && is_single(t)) {
    if (!parent_of(t)) return false;
    // The target's colours, read before it becomes a tab (a tab has none of its own).
    const std::uint32_t color = t->element().get_background_color(0);
    const std::uint32_t border = t->element().get_border_color(0);
    view_ptr m = wrap_in_multi_box(t);
    if (!m) return false;
    set_colors(m, color, border);
    attach(m, s, -1);
    m->select_tab(s);
    return true;
  }
  if (is_single(s) && is_multi(t)) {
    attach(t, s, index);
    t->select_tab(s);
    s->element().invalidate();
    return true;
  }
  if (is_multi(s) && is_single(t)) {
    view_ptr p = parent_of(t);
    // Read the target's place now, while it is still a free box and not yet a tab.
    if (p) s->element().set_pos(rect_in(t->element(), p), 0);
    attach(s, t, -1);
    s->select_tab(t);
    return true;
  }
  if (is_multi(s) && is_multi(t)) {
    // The organising box must not be the one disbanded. It takes the target's place, then the
    // roles swap; the drop index counted the old target's tabs, so it becomes -1.
    if (s->box_id() == organizer::kMultiBoxId) {
      if (view_ptr p = parent_of(t)) s->element().set_pos(rect_in(t->element(), p), 0);
      std::swap(s, t);
      target_tabs = x_find_box(t->element_id());
      index = -1;
    }
    auto source_tabs = x_find_box(s->element_id());
    if (!target_tabs || !source_tabs) return false;
    const view_ptr current = find_view(s->element().get_current_tab());
    view_list kids;
    s->child_views(kids);
    for (const view_ptr& k : kids) {
      target_tabs->attach_tab(k->element_ptr(), index);
      source_tabs->detach_tab(k->element_ptr());
      // D1 and D2 dropped at 1 on T1, T2 go in at 1 and 2, giving T1, D1, D2, T2.
      if (index >= 0) ++index;  // the tabs keep their order at the drop place too
    }
    if (current) t->select_tab(current);
    views_.disband(s);
    return true;
  }
  return false;
}

bool multi_boxes::detach_box(const view_ptr& v) {
  if (!v) return false;
  if (is_multi(v)) {
    v->element().show(false);
    view_list kids;
    v->child_views(kids);
    // With tabs X, Y, Z, detaching Y leaves one tab and posts a detach for the multi box; Z leaves
    // none and posts the disband. Both are posted, so they run after this loop.
    for (const view_ptr& k : kids) detach_box(k);
    return true;
  }
  if (!is_single(v)) return true;
  const theme_values theme = theme_values::from_settings();
  const resolved_look look = resolve_look(category_data(), theme);
  std::uint32_t color = look.color;
  std::uint32_t border = look.border_color;
  view_ptr p = parent_of(v);
  if (!is_multi(p)) return true;
  color = p->element().get_background_color(0);
  border = p->element().get_border_color(0);
  RECT r{};
  p->element().get_window_rect(r, true);
  auto tabs = x_find_box(p->element_id());
  if (!tabs) return true;
  tabs->detach_tab(v->element_ptr());
  view_ptr g = parent_of(p);
  if (g) g->element().screen_rect_to_client(r);
  const int left = tabs->get_tab_count();
  if (left == 0) {
    p->element().show(false);
    views_.owner().post_message(WM_COMMAND, kCmdDisbandMulti, static_cast<LPARAM>(p->box_id()));
  } else {
    // While tabs remain, the freed box gets a rectangle adjusted by fit_child_rect; the last tab
    // takes the multi box's rectangle unchanged.
    if (g) g->fit_child_rect(r);
    if (left == 1) views_.owner().post_message(kMsgDetachTab, static_cast<WPARAM>(p->element_id()), 0);
  }
  if (!g) return true;
  xwnd& e = v->element();
  e.set_parent(g->element_id());
  e.set_style(e.get_style() | WS_VISIBLE | WS_CAPTION);
  if (v->is_folder_category() && e.get_current_tab()) e.send_message(XM_SELECT_TAB, e.get_current_tab(), 0);
  e.update_margins();
  e.set_locked(false);
  if (auto c = v->category()) c->set_lock(false);
  e.set_anchor(0);
  // These are the multi box's colours, read above before the tab left it.
  set_colors(v, color, border);
  e.set_auto_expand(frame::scenter::instance().auto_expand());
  e.set_pos(r, 0);
  return true;
}

view_ptr multi_boxes::wrap_in_multi_box(const view_ptr& box, const std::function<void(category_data&)>& init) {
  view_ptr p = parent_of(box);
  if (!box || !p) return nullptr;
  view_ptr m = views_.create_view(box->element().get_name(), 0, rect_in(box->element(), p), p->element_id(),
                                  category_data::type_multi, L"", nullptr, init);
  if (!m) return nullptr;
  attach(m, box, -1);
  m->element().set_hover_expanded(box->element().get_hover_expanded());
  return m;
}

void multi_boxes::apply_auto_expand() {
  const bool on = frame::scenter::instance().auto_expand();
  // Works on a copy of the list of top views; the desktop views get the setting as well as their
  // boxes.
  for (const view_ptr& d : view_list(views_.top_views())) {
    d->element().set_auto_expand(on);
    view_list kids;
    d->child_views(kids);
    for (const view_ptr& k : kids) k->element().set_auto_expand(on);
  }
}

void multi_boxes::apply_auto_tab() {
  const bool on = frame::scenter::instance().auto_tab();
  for (const view_ptr& d : view_list(views_.top_views())) {
    view_list kids;
    d->child_views(kids);
    for (const view_ptr& k : kids) k->element().set_auto_tab(on);
  }
}

}  // namespace desk
