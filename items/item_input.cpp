/*
 * Turns mouse, keyboard and timer events into selection, clicks, drags, a selection band and
 * renames on a grid of items. The grid holds the slots, the current and the hot item and answers
 * hit tests; drawing, capture, timers and opening go out through the host. A press only records
 * its point and keys and sets the current item or starts a band; the move or the release that
 * follows decides between drag, band and click. The selection is keyed by slot, so rekey() has to
 * run after items change slots, and forget() when an item goes away.
 */
#include "items/item_input.h"

#include <algorithm>
#include <cstdlib>

#include "items/file_name_text.h"

namespace {

// The corners may come in either order, as a band can be pulled up or to the left: (50, 40) and
// (10, 90) give {10, 40, 50, 90}.
RECT normalised(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// --- Selection ---

bool grid_input::is_selected(const item_ptr& item) const {
  // The slot finds the entry and the pointer confirms it, so another item that has since come to
  // the same slot does not pass for selected. An item whose slot changed is not found under its
  // new one until rekey() has run.
  if (!item) return false;
  auto it = selection_.find(item->slot());
  return it != selection_.end() && it->second == item;
}

// A null item clears the whole selection, either with select false or with select and exclusive
// both true; neither way calls selection_changed(). exclusive has no effect when deselecting.
// Selecting or deselecting anything but the current item also drops the current one, so callers
// that still need it take a copy first.
void grid_input::select_item(item_ptr item, bool select, bool exclusive) {
  if (item != grid_.current()) {
    redraw(grid_.current());
    grid_.set_current(nullptr);
  }
  if (select) {
    if (exclusive) {
      // Swapped out before the redraw, so that selection_ is already empty when the host is told
      // to repaint the old items.
      slot_map old;
      old.swap(selection_);
      redraw(old);
    }
    if (item) {
      selection_[item->slot()] = item;
      redraw(item);
      host_.selection_changed(item, true);
    }
    return;
  }
  if (!item) {
    slot_map old;
    old.swap(selection_);
    redraw(old);
    return;
  }
  auto it = selection_.find(item->slot());
  if (it != selection_.end() && it->second == item) selection_.erase(it);
  redraw(item);
  host_.selection_changed(item, false);
}

// Up to 64 items are repainted one at a time; from 65 on the whole view is invalidated once
// instead.
void grid_input::redraw(const slot_map& items) {
  constexpr std::size_t kOneByOne = 64;
  if (items.size() > kOneByOne) {
    host_.invalidate_all();
    return;
  }
  for (const auto& e : items) redraw(e.second);
}

// Adds to what is selected and notifies the host per item, but requests no repaint itself. The
// current item survives only if the list names no other item.
void grid_input::add_to_selection(const std::vector<item_ptr>& items) {
  for (const item_ptr& item : items) {
    if (!item) continue;
    if (item != grid_.current()) grid_.set_current(nullptr);
    selection_[item->slot()] = item;
    host_.selection_changed(item, true);
  }
}

// Restores the rule that each key equals its item's slot. The maps are built anew because changing
// keys in place could overwrite a neighbour: with a at 3 and b at 4, an insertion at 3 moves them
// to 4 and 5, and a would land on b's old key. Null entries are dropped on the way.
void grid_input::rekey() {
  auto rebuild = [](slot_map& m) {
    // Most calls follow an insertion that moved nobody: nothing to rebuild then.
    bool keyed = true;
    for (auto& e : m) keyed = keyed && e.second && e.second->slot() == e.first;
    if (keyed) return;
    slot_map out;
    for (auto& e : m)
      if (e.second) out[e.second->slot()] = e.second;
    m.swap(out);
  };
  rebuild(selection_);
  rebuild(band_items_);
  rebuild(saved_selection_);
}

// Compares pointers over the whole maps rather than looking up the slot, since the item's slot may
// no longer match the key it was stored under. Afterwards neither the maps, the single item
// references here nor the grid's current and hot item refer to it.
void grid_input::forget(const item_ptr& item) {
  if (!item) return;
  for (slot_map* m : {&selection_, &band_items_, &saved_selection_}) {
    for (auto it = m->begin(); it != m->end();) {
      if (it->second == item) {
        it = m->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (item_ptr* p : {&right_pressed_, &rename_item_, &drag_item_, &insert_mark_, &drop_highlight_, &last_clicked_})
    if (*p == item) p->reset();
  if (grid_.current() == item) grid_.set_current(nullptr);
  if (grid_.hot() == item) grid_.set_hot(nullptr);
}

// Hands over what request_rename() put aside and leaves it empty, so a second call returns
// nothing.
slot_map grid_input::take_saved_selection() {
  slot_map out;
  out.swap(saved_selection_);
  return out;
}

// --- Mouse ---

bool grid_input::in_client(POINT pt) const {
  SIZE s = grid_.frame().client_size;
  return pt.x >= 0 && pt.y >= 0 && pt.x < s.cx && pt.y < s.cy;
}

void grid_input::on_lbutton_down(WPARAM keys, POINT pt) {
  if (!in_client(pt)) return;
  left_press_ = pt;
  // Kept for the release: click() and the band work with the keys held at the press, not those
  // held later.
  press_keys_ = (keys & (MK_SHIFT | MK_CONTROL)) ? keys : 0;
  item_ptr hit = grid_.hit_test(pt);
  grid_.set_hot(hit);
  // With Shift the current item stays, because click() uses it as the other end of the range.
  if (!(keys & MK_SHIFT)) {
    redraw(grid_.current());
    grid_.set_current(hit);
  }
  redraw(hit);
  // There is a current item, so the release will be a click or the move a drag. Otherwise the
  // press was on empty space, or with Shift and no current item, and a band starts; Shift or Ctrl
  // then keeps the existing selection.
  if (grid_.current()) {
    host_.capture_mouse();
    return;
  }
  if (!(keys & (MK_SHIFT | MK_CONTROL))) select_item(nullptr, false, false);
  begin_band(pt);
}

void grid_input::on_lbutton_up(POINT pt) {
  if (band_active_) {
    end_band();
  } else {
    click(press_keys_, pt);
  }
  // Read after end_band() or click() and before the release below, as single-click mode opens the
  // current item only if the capture was still held here.
  bool captured = host_.has_mouse_capture();
  if (captured) host_.release_mouse();
  left_press_ = {0, 0};
  press_keys_ = 0;
  if (grid_.single_click()) {
    if (grid_.current() && captured) host_.open_item(grid_.current());
  } else {
    host_.item_clicked(grid_.current());
  }
}

void grid_input::click(WPARAM keys, POINT pt) {
  item_ptr current = grid_.current();
  if (!current) return;
  DWORD t = host_.tick_count();
  item_ptr hit = grid_.hit_test(pt);
  if (!hit) {
    // Released over empty space: the item that was pressed becomes the only one selected.
    select_item(current, true, true);
  } else if (keys & MK_CONTROL) {
    select_item(current, !is_selected(current), false);
  } else if (keys & MK_SHIFT) {
    // Both slots are read before the selection is cleared, which also drops the current item. The
    // range runs by slot number whichever end comes first: from 5 to 2 selects the items in 2, 3,
    // 4 and 5 and passes over empty slots.
    int a = current->slot(), b = hit->slot();
    select_item(nullptr, true, true);
    slot_map all = grid_.items();
    for (auto it = all.lower_bound(std::min(a, b)); it != all.end() && it->first <= std::max(a, b); ++it)
      if (it->second) select_item(it->second, true, false);
  } else {
    RECT label;
    // A click on the title of the item that is already the only one selected may ask for a rename.
    // It must come later than half the double-click time after the last click: with 500 ms, a
    // click 200 ms later just selects again, one after 800 ms arms the rename timer.
    bool second_click = grid_.label_rect(hit, label) && ::PtInRect(&label, pt) && selection_.size() == 1 &&
                        selection_.begin()->second == current && last_click_time_ < t;
    if (second_click && t - last_click_time_ > host_.double_click_time() / 2 && last_clicked_ == current) {
      request_rename(current, true);
    } else {
      select_item(hit, true, true);
    }
  }
  last_clicked_ = grid_.current();
  last_click_time_ = t;
}

void grid_input::on_lbutton_dblclk(POINT pt) {
  // The clicks before may have armed a rename, which must not start on an item that is being
  // opened.
  host_.stop_timer(kRenameTimer);
  item_ptr hit = grid_.hit_test(pt);
  redraw(hit);
  if (!grid_.single_click()) {
    // In single-click mode the release has already dealt with opening an item, so there only a
    // double click on empty space is passed on, as null.
    host_.open_item(hit);
  } else if (!hit) {
    host_.open_item(nullptr);
  }
}

void grid_input::on_mouse_move(POINT pt) {
  item_ptr r = grid_.hot();
  item_ptr h = grid_.hit_test(pt);
  if (!dragging_) host_.show_tooltip_of(h);
  if (band_active_) {
    track_band(pt);
    return;
  }
  // A point at {0, 0} stands for no press, which is how the handlers reset it. The distance has to
  // exceed the threshold on one axis: with a threshold of 4, moving 4 pixels is still a click and
  // 5 a drag.
  auto beyond = [&](POINT press) {
    return press.x > 0 && press.y > 0 &&
           (std::abs(press.x - pt.x) > drag_threshold_ || std::abs(press.y - pt.y) > drag_threshold_);
  };
  if (r && host_.has_mouse_capture() && !dragging_ && beyond(left_press_)) {
    // start_drag() comes first because it works on the hot item and the press point; clearing the
    // point afterwards keeps the same press from starting a second drag.
    start_drag(left_press_);
    redraw(grid_.current());
    grid_.set_current(nullptr);
    left_press_ = {0, 0};
    return;
  }
  if (right_pressed_ && host_.has_mouse_capture() && !dragging_ && beyond(right_press_)) {
    start_drag(right_press_);
    redraw(right_pressed_);
    right_pressed_.reset();
    right_press_ = {0, 0};
    return;
  }
  if (r && r != h) {
    if (grid_.single_click()) r->dirty = true;
    redraw(r);
  }
  // While the mouse is captured the hot item stays the one that was pressed, so a drag takes that
  // item even if the pointer has already left it.
  if (!host_.has_mouse_capture()) grid_.set_hot(h);
  if (h == r) return;
  if (h) {
    if (grid_.single_click()) {
      // In single-click mode pointing at an item selects it; one already selected is left alone,
      // so that a selection of several survives the pointer passing over it.
      if (!is_selected(h)) select_item(h, true, true);
      h->dirty = true;
      host_.set_hand_cursor(true);
    }
    redraw(h);
  } else {
    host_.set_hand_cursor(false);
    if (grid_.single_click() && !host_.has_focus()) selection_.clear();
  }
}

void grid_input::on_rbutton_down(POINT pt) {
  if (!in_client(pt)) return;
  right_press_ = pt;
  right_pressed_ = grid_.hit_test(pt);
  if (right_pressed_) {
    host_.capture_mouse();
  } else {
    begin_band(pt);
  }
}

void grid_input::on_rbutton_up(POINT) {
  if (band_active_) end_band();
  if (host_.has_mouse_capture()) host_.release_mouse();
  right_press_ = {0, 0};
  right_pressed_.reset();
}

// end_band() clears band_active_ before it releases the mouse, so a notice caused by that release
// finds no band to end.
void grid_input::on_capture_changed(bool to_other_window) {
  if (to_other_window && band_active_) end_band();
}

void grid_input::on_mouse_leave() {
  item_ptr hot = grid_.hot();
  if (!hot) return;
  if (grid_.single_click()) hot->dirty = true;
  redraw(hot);
  grid_.set_hot(nullptr);
}

void grid_input::on_kill_focus() {
  select_item(nullptr, false, false);
  redraw(grid_.current());
  grid_.set_current(nullptr);
}

void grid_input::start_drag(POINT pt) {
  // Set for as long as begin_drag() runs, so that a mouse move handled meanwhile neither starts
  // another drag nor shows a tooltip.
  dragging_ = true;
  item_ptr hot = grid_.hot();
  // Dragging an unselected item selects it alone; dragging a selected one keeps the whole
  // selection.
  if (hot && !is_selected(hot)) select_item(hot, true, true);
  drag_item_ = hot;
  host_.begin_drag(pt);
  dragging_ = false;
  drag_item_.reset();
}

// --- Band ---

RECT grid_input::band_client(POINT end) const {
  POINT s = grid_.frame().scroll;
  POINT a{band_start_.x - s.x, band_start_.y - s.y}, b{end.x - s.x, end.y - s.y};
  return normalised(a, b);
}

void grid_input::begin_band(POINT pt) {
  POINT s = grid_.frame().scroll;
  // The band is kept in content coordinates, client point plus scroll, so its start stays with the
  // items when the view scrolls. A press at y = 20 with a scroll of 30 is kept as 50; once the
  // scroll is 60, band_client() puts it at -10, above the client area.
  band_start_ = band_end_ = {pt.x + s.x, pt.y + s.y};
  band_active_ = true;
  band_items_.clear();
  host_.capture_mouse();
}

void grid_input::track_band(POINT pt) {
  POINT s = grid_.frame().scroll;
  POINT end{pt.x + s.x, pt.y + s.y};
  // Both outlines are converted with the present scroll, and their union covers the old outline to
  // erase as well as the new one to draw.
  RECT old_rc = band_client(band_end_), new_rc = band_client(end), both;
  ::UnionRect(&both, &old_rc, &new_rc);
  // Inclusive edges: the outline is drawn on the last row and column too.
  both.right += 1;
  both.bottom += 1;
  RECT client{0, 0, grid_.frame().client_size.cx, grid_.frame().client_size.cy}, dirty;
  if (::IntersectRect(&dirty, &both, &client)) host_.invalidate_rect(dirty);
  band_end_ = end;
  if (end.x != band_start_.x || end.y != band_start_.y) update_band_selection(new_rc);
  host_.auto_scroll(true);
}

// Compares the items under the band with those of the previous step and changes only the
// difference, so notifications are not repeated for items that stay inside. With Ctrl an item is
// flipped rather than set, which means one selected before the band is deselected when the band
// reaches it.
void grid_input::update_band_selection(const RECT& rc) {
  slot_map now;
  grid_.items_in_rect(rc, now);
  bool toggle = (press_keys_ & MK_CONTROL) != 0;
  auto without = [](const slot_map& a, const slot_map& b) {
    slot_map out;
    for (auto& e : a)
      if (!b.count(e.first)) out.insert(e);
    return out;
  };
  if (now.size() >= band_items_.size()) {
    slot_map entering = band_items_.empty() ? now : without(now, band_items_);
    for (auto& e : entering) {
      if (!e.second) continue;
      select_item(e.second, toggle ? !is_selected(e.second) : true, false);
    }
  } else {
    slot_map leaving = now.empty() ? band_items_ : without(band_items_, now);
    for (auto& e : leaving) {
      if (!e.second) continue;
      select_item(e.second, toggle ? !is_selected(e.second) : false, false);
    }
  }
  band_items_.swap(now);
}

// Only the band's own record is cleared; what it selected stays selected.
void grid_input::end_band() {
  band_active_ = false;
  band_items_.clear();
  host_.invalidate_all();
  host_.release_mouse();
}

// True means a band is active. The rectangle is cut to the client area and comes out empty if the
// band lies wholly outside it.
bool grid_input::band_rect(RECT& rc) const {
  if (!band_active_) return false;
  RECT client{0, 0, grid_.frame().client_size.cx, grid_.frame().client_size.cy};
  RECT band = band_client(band_end_);
  rc = band;
  ::IntersectRect(&rc, &band, &client);
  return true;
}

// --- Keyboard ---

bool grid_input::on_key_down(UINT vk, bool ctrl) {
  if (host_.has_mouse_capture() || !host_.is_shown()) return false;
  switch (vk) {
    case VK_RETURN: {
      if (selection_.empty()) return false;
      // A copy, because opening an item may change the selection during the loop.
      slot_map copy = selection_;
      for (auto& e : copy) host_.open_item(e.second);
      return true;
    }
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      return !ctrl && navigate(vk);
    case 'A': {
      if (!ctrl || host_.has_tab_page()) return false;
      slot_map copy = grid_.items();
      for (auto& e : copy)
        if (e.second) select_item(e.second, true, false);
      return true;
    }
    case VK_APPS: {
      if (selection_.empty()) return false;
      RECT rc;
      if (!grid_.item_rect(selection_.begin()->second, rc)) return false;
      host_.context_menu_at({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
      return true;
    }
    case VK_F2: {
      if (selection_.empty()) return false;
      item_ptr target = grid_.current() ? grid_.current() : selection_.begin()->second;
      request_rename(target, false);
      return true;
    }
    default:
      return false;
  }
}

bool grid_input::navigate(UINT vk) {
  const slot_map& items = grid_.items();
  if (items.empty()) return false;
  item_ptr target;
  if (vk == VK_HOME) {
    target = items.begin()->second;
  } else if (vk == VK_END) {
    target = items.rbegin()->second;
  } else {
    // Arrows start from the lowest selected slot, or from 0 with no selection. In a horizontal
    // grid of 3 columns, slot 4 leads up to 1 and down to 7; in a vertical one of 2 rows, left to
    // 2 and right to 6. Left and right in a horizontal grid run on across row ends, from 2 to 3.
    // An empty or negative slot leaves the selection as it is.
    int a = selection_.empty() ? 0 : selection_.begin()->first;
    int cols = grid_.columns(), rows = grid_.rows(), slot = 0;
    if (grid_.is_horizontal()) {
      slot = vk == VK_LEFT ? a - 1 : vk == VK_RIGHT ? a + 1 : vk == VK_UP ? a - cols : a + cols;
    } else if (grid_.is_vertical()) {
      slot = vk == VK_LEFT ? a - rows : vk == VK_RIGHT ? a + rows : vk == VK_UP ? a - 1 : a + 1;
    }
    target = slot >= 0 ? grid_.item_at(slot) : nullptr;
  }
  if (!target) return false;
  select_item(target, true, true);
  host_.ensure_visible(target);
  host_.keyboard_moved(target, true);
  return true;
}

// --- Rename ---

void grid_input::request_rename(item_ptr item, bool arm) {
  DWORD t = host_.tick_count();
  host_.stop_timer(kRenameTimer);
  UINT dct = host_.double_click_time();
  if (arm) host_.start_timer(kRenameTimer, dct + 200);
  DWORD previous = last_rename_time_;
  last_rename_time_ = t;
  if (t - previous <= dct) return;
  if (arm || !item) return;
  host_.close_open_rename();  // its text still goes to the item it was opened for
  host_.ensure_visible(item);
  // Saved before the next line empties the selection; take_saved_selection() gives it back.
  // rename_item_ is set only after the previous rename was closed, as on_rename_done() reads and
  // resets it.
  saved_selection_ = selection_;
  select_item(nullptr, true, true);
  rename_item_ = item;
  host_.begin_rename(item);
}

bool grid_input::on_timer(UINT timer) {
  if (timer == kRenameTimer) {
    host_.stop_timer(kRenameTimer);
    if (grid_.current()) request_rename(grid_.current(), false);
    return true;
  }
  if (timer == kEdgeScrollTimer) {
    host_.auto_scroll(false);
    return true;
  }
  return false;
}

void grid_input::on_rename_done(const std::wstring& text) {
  if (!rename_item_) return;
  item_ptr item = rename_item_;
  // Reset before the host is called, so a second notice for the same rename is ignored. With a
  // text that is not valid the rename is simply over and the item is repainted under its old name.
  rename_item_.reset();
  if (is_valid_file_name_text(text)) host_.end_rename(item, text);
  redraw(item);
}

// --- Painting ---

int grid_input::item_state(const item_ptr& item) const {
  if (!item) return 0;
  bool hot = item == grid_.hot() || item == drop_highlight_;
  if (is_selected(item)) return hot ? 3 : 2;
  if (item == grid_.hot() && item == grid_.current()) return 3;
  return hot ? 1 : 0;
}

// The item shown with its whole title goes last, since that title can reach into the cell below
// and would be painted over by the neighbour there. It is added only if it is among the visible
// ones.
std::vector<item_ptr> grid_input::paint_order(const slot_map& visible) const {
  item_ptr top = grid_.single_click() ? grid_.hot() : grid_.current();
  std::vector<item_ptr> out;
  bool seen_top = false;
  for (auto& e : visible) {
    if (!e.second) continue;
    if (e.second == top) {
      seen_top = true;
      continue;
    }
    out.push_back(e.second);
  }
  if (seen_top) out.push_back(top);
  return out;
}

// Repaints the old item as well as the new one, or the mark would stay visible where it was; the
// drop highlight below works the same way.
void grid_input::set_insert_mark_item(const item_ptr& item) {
  redraw(insert_mark_);
  insert_mark_ = item;
  redraw(insert_mark_);
}

void grid_input::set_drop_highlight_item(const item_ptr& item) {
  redraw(drop_highlight_);
  drop_highlight_ = item;
  redraw(drop_highlight_);
}
