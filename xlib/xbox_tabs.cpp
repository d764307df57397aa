// Tab pages of a box: attaching, detaching, selecting and reordering the boxes it shows as pages, and the keys,
// wheel and drags that switch them. The tab bar itself is xtab.
#include "xlib/xbox.h"
#include "xlib/xregistry.h"

bool xbox::attach_tab(const std::shared_ptr<xwnd>& page, int index) {
  if (!page || page.get() == this) return false;
  const int id = page->get_id();
  page->set_parent(get_id());
  if (index >= 0 && index < child_count()) move_child(id, index);
  page->set_style(page->get_style() & ~WS_CAPTION);
  page->update_margins();
  if (auto box = std::dynamic_pointer_cast<xbox>(page)) box->sync_parts();
  page->set_locked(true);
  page->set_anchor(XANCHOR_FILL);
  page->set_background_color(4, 0);
  page->set_expanded(true, true);
  tab_.add(id, page->get_name(), page->get_name(), index);
  const RECT c = get_client_size();
  page->set_pos(RECT{0, 0, c.right, c.bottom}, 0);
  const int n = tab_.count();
  if (n == 1 || n == 2) {
    if (scrolls()) {
      // Pages scroll, the box around them does not; they take the room the bar had.
      set_style(get_style() & ~(WS_VSCROLL | WS_HSCROLL));
      update_margins();
      sync_parts();
      bool unused = true;
      on_layout(XM_LAYOUT, 0, 0, unused);
    }
    if (tab_.get_auto_hide()) show_tab_bar(n == 2);
  }
  return true;
}

bool xbox::detach_tab(const std::shared_ptr<xwnd>& page) {
  if (!page) return false;
  tab_.remove(page->get_id());
  if (tab_.count() == 1 && tab_.get_auto_hide()) show_tab_bar(false);
  if (tab_.count() == 0) set_current_tab(0);
  return true;
}

bool xbox::select_tab(int page_id) { return tab_.select(page_id); }

bool xbox::step_tab(int direction) {
  const int to = tab_.current_index() + direction;
  if (tab_.current_index() < 0 || to < 0 || to >= tab_.count()) return false;
  return tab_.select(tab_.page_at(to));
}

void xbox::show_tab_bar(bool shown) {
  if (shown == is_tab_bar_shown()) return;
  tab_.set_shown(shown);
  set_tab_shown(shown);
  update_margins();
  sync_parts();
  update_scroll_bar();
  bool unused = true;
  on_layout(XM_LAYOUT, 0, 0, unused);
  invalidate(nullptr, XPART_BOTH);
}

void xbox::set_tab_bar_autohide(bool on) {
  tab_.set_auto_hide(on);
  show_tab_bar(!on || tab_.count() >= 2);
}

void xbox::refresh_tab_font() {
  tab_.set_font(get_tab_font());
  tab_.refresh_font();
}

int xbox::tab_hit_test(POINT client) const { return tab_.index_at(to_outer(client)); }

int xbox::drop_hit_test(POINT client) const {
  if (is_box_locked()) return -1;
  const POINT outer = to_outer(client);
  const int i = tab_.insertion_at(outer);
  if (i >= 0) return i;
  const RECT strip = get_parts().title;
  return has_caption() && ::PtInRect(&strip, outer) ? -2 : -1;
}

int xbox::show_drop_feedback(POINT client) {
  const int index = drop_hit_test(client);
  if (index >= 0) {
    tab_.insertion_index(to_outer(client));
  } else {
    tab_.clear_insertion();
  }
  title_.set_join_mark(index == -2);
  return index;
}

void xbox::clear_drop_feedback() {
  tab_.clear_insertion();
  title_.set_join_mark(false);
}

void xbox::move_current_tab(int direction) {
  const int page = tab_.current_page();
  const int to = tab_.current_index() + direction;
  if (page == 0 || to < 0 || to >= tab_.count()) return;
  if (tab_.move(page, to)) move_child(page, to);
  invalidate(nullptr, XPART_FRAME);
}

// ---- Messages ----

LRESULT xbox::on_select_tab(UINT, WPARAM wparam, LPARAM, bool&) {
  if (child_count() == 0) return 0;
  const int page = static_cast<int>(wparam);
  std::vector<int> children = this->children();
  for (int id : children) {
    if (id != get_id()) x_show_window(id, id == page ? 1 : 0);
  }
  set_current_tab(page);
  tab_.mark_current(page);
  return 0;
}

LRESULT xbox::on_key_down(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  const bool arrow = wparam == VK_LEFT || wparam == VK_UP || wparam == VK_RIGHT || wparam == VK_DOWN;
  if (arrow && is_tab_bar_shown()) {
    const int direction = wparam == VK_LEFT || wparam == VK_UP ? -1 : 1;
    if (::GetKeyState(VK_CONTROL) & 0x8000) {
      move_current_tab(direction);
    } else {
      step_tab(direction);
    }
    return 0;
  }
  if (get_current_tab() != 0) x_send_message(get_current_tab(), msg, wparam, lparam);
  handled = false;
  return 0;
}

bool xbox::renaming() {
  return static_cast<HRESULT>(send_message(XM_HOLD, 1, 0)) == E_ABORT;
}

LRESULT xbox::on_mouse_wheel(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
  if (tab_.contains(to_outer(x_unpack_point(lparam)))) {
    if (!renaming()) step_tab(delta > 0 ? -1 : 1);
  } else if (scroll_.is_shown()) {
    smooth_scroll(delta);
  }
  return 0;
}

LRESULT xbox::on_drag_over(UINT, WPARAM, LPARAM lparam, bool& handled) {
  POINT p = x_unpack_point(lparam);  // screen coordinates
  if (screen_to_client(p)) {
    const int i = tab_.index_at(to_outer(p));
    if (i >= 0 && !renaming()) tab_.select(tab_.page_at(i));
  }
  handled = false;  // the box view decides about the drop itself
  return 0;
}

LRESULT xbox::on_set_tab_text(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  if (!lparam) return 0;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(lparam);
  // The tab's editor names its page; a page that left the box meanwhile is renamed nowhere.
  const int page = wparam != 0 ? static_cast<int>(wparam) : get_current_tab();
  if (page == 0 || tab_.index_of(page) < 0) return 0;
  tab_.set_text(page, text);
  // The page stores its new name; 2096 as the origin keeps it from echoing the name back to the tab.
  x_send_message(page, XM_SET_TEXT, XM_TAB_TEXT, lparam);
  return 0;
}

LRESULT xbox::on_set_current_tab_text(UINT, WPARAM, LPARAM lparam, bool&) {
  if (lparam) tab_.set_current_text(reinterpret_cast<const wchar_t*>(lparam));
  return 0;
}

// Nobody took the page out of the box: it goes back to its place.
LRESULT xbox::on_tab_drag_end(UINT, WPARAM, LPARAM, bool&) {
  bool unused = true;
  on_layout(XM_LAYOUT, 0, 0, unused);
  return 0;
}
