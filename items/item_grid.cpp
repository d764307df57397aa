#include "items/item_grid.h"

#include <algorithm>

namespace {

int client_width(const grid_frame& f) { return f.client_rect.right - f.client_rect.left; }
int client_height(const grid_frame& f) { return f.client_rect.bottom - f.client_rect.top; }

// Index of the cell that an edge at `offset` (content coordinates from the cells' origin) lies in; an edge
// exactly on a boundary counts to the cell before it.
int edge_index(int offset, int step) {
  int index = offset / step;
  if (offset > 0 && offset % step == 0) --index;
  return index;
}

int ceil_div(int a, int b) { return b > 0 ? (a + b - 1) / b : 0; }

}  // namespace

item_ptr item_grid::item_at(int slot) const {
  auto it = items_.find(slot);
  return it == items_.end() ? nullptr : it->second;
}

int item_grid::columns() const {
  if (cell_.cx == 0) return 0;
  if (list_ && is_horizontal()) return 1;
  int step = static_cast<int>(gaps_.cx + cell_.cx);
  if (step <= 0) return 0;
  return std::max(0, static_cast<int>((gaps_.cx + client_width(frame_)) / step));
}

int item_grid::rows() const {
  if (cell_.cy == 0) return 0;
  int step = static_cast<int>(gaps_.cy + cell_.cy);
  if (step <= 0) return 0;
  return std::max(0, static_cast<int>((gaps_.cy + client_height(frame_)) / step));
}

RECT item_grid::cell_rect_of_slot(int slot) const {
  int row = 0, column = 0;
  if (is_horizontal()) {
    int cols = std::max(1, columns());
    row = slot / cols;
    column = slot % cols;
  } else if (is_vertical()) {
    int rws = std::max(1, rows());
    column = slot / rws;
    row = slot % rws;
  }
  RECT rc;
  rc.left = column * (gaps_.cx + cell_.cx) + frame_.client_rect.left - frame_.scroll.x;
  rc.right = rc.left + cell_.cx;
  rc.top = row * (gaps_.cy + cell_.cy) + frame_.client_rect.top - frame_.scroll.y;
  rc.bottom = rc.top + cell_.cy;
  return rc;
}

bool item_grid::item_rect(const item_ptr& item, RECT& rc) const {
  if (!item) return false;
  if (!item->measured && measure_) measure_(item);
  rc = cell_rect_of_slot(item->slot());
  if (list_) {
    int w = item->text_width + 3 * item->margin + icon_.cx;
    int cw = client_width(frame_);
    if (cw < w || !fit_) w = cw;
    if (!is_horizontal() && (cell_.cx < w || !fit_)) w = cell_.cx;
    rc.right = rc.left + w;
  } else if (!only_icon_) {
    int full = item->text_height + 2 * item->margin + icon_.cy;
    bool whole = single_click_ ? (item == hot_) : (item == current_);
    if (whole || full < cell_.cy) {
      rc.bottom = rc.top + full;
    } else {
      rc.bottom = rc.top + item->two_line_height + 2 * item->margin + icon_.cy;
    }
  }
  return true;
}

bool item_grid::label_rect(const item_ptr& item, RECT& rc) const {
  if (!item_rect(item, rc)) return false;
  if (list_) {
    rc.left += icon_.cx + 2 * item->margin;
  } else {
    rc.left += item->margin / 2;
    rc.right -= item->margin / 2;
    rc.top += icon_.cy + 2 * item->margin;
    if (only_icon_) rc.bottom = rc.top;
  }
  return true;
}

item_ptr item_grid::hit_test(POINT pt, int* slot_out) const {
  int slot = -1;
  int step_x = gaps_.cx + cell_.cx, step_y = gaps_.cy + cell_.cy;
  if ((is_horizontal() || is_vertical()) && step_x > 0 && step_y > 0) {
    int x = pt.x + frame_.scroll.x - frame_.client_rect.left;
    int y = pt.y + frame_.scroll.y - frame_.client_rect.top;
    if (is_horizontal()) {
      slot = (y / step_y) * std::max(1, columns());
      if (!list_) slot += x / step_x;
    } else {
      slot = y / step_y + (x / step_x) * std::max(1, rows());
    }
  }
  if (slot_out) *slot_out = slot;
  RECT rc;
  if (current_ && item_rect(current_, rc) && ::PtInRect(&rc, pt)) return current_;
  if (slot < 0) return nullptr;
  item_ptr item = item_at(slot);
  if (item && item_rect(item, rc) && ::PtInRect(&rc, pt)) return item;
  return nullptr;
}

void item_grid::items_in_rect(const RECT& rc, slot_map& out, bool cells) const {
  if (rc.right <= rc.left || rc.bottom <= rc.top || cell_.cx == 0 || cell_.cy == 0) return;
  int step_x = gaps_.cx + cell_.cx, step_y = gaps_.cy + cell_.cy;
  if (step_x <= 0 || step_y <= 0) return;
  out.clear();
  int ox = frame_.scroll.x - frame_.client_rect.left;
  int oy = frame_.scroll.y - frame_.client_rect.top;
  int first_col = edge_index(rc.left + ox, step_x), last_col = edge_index(rc.right + ox, step_x);
  int first_row = edge_index(rc.top + oy, step_y), last_row = edge_index(rc.bottom + oy, step_y);
  int cols = std::max(1, columns()), rws = std::max(1, rows());
  if (!frame_.vscroll) last_row = std::min(last_row, rws - 1);
  if (!frame_.hscroll) last_col = std::min(last_col, cols - 1);
  // Cells before the origin hold no slot in either direction.
  first_row = std::max(first_row, 0);
  first_col = std::max(first_col, 0);
  if (list_ && is_horizontal()) first_col = last_col = 0;

  auto visit = [&](int slot) {
    if (cells) {
      out[slot] = nullptr;
      return;
    }
    item_ptr item = item_at(slot);
    RECT ir, meet;
    if (item && item_rect(item, ir) && ::IntersectRect(&meet, &ir, &rc)) out[slot] = item;
  };
  if (is_vertical()) {
    for (int c = first_col; c <= last_col; ++c)
      for (int r = first_row; r <= last_row; ++r) visit(c * rws + r);
  } else {
    for (int r = first_row; r <= last_row; ++r)
      for (int c = first_col; c <= last_col; ++c) visit(r * cols + c);
  }
}

std::set<int> item_grid::covered_slots(const std::vector<RECT>& child_rects) const {
  std::set<int> out;
  if (is_auto_arranged()) return out;
  RECT client{0, 0, frame_.client_size.cx, frame_.client_size.cy};
  for (const RECT& child : child_rects) {
    RECT part;
    if (!::IntersectRect(&part, &child, &client)) continue;
    slot_map cells;
    items_in_rect(part, cells, true);
    for (const auto& entry : cells) out.insert(entry.first);
  }
  return out;
}

bool item_grid::find_free(int p, const std::set<int>& taken, int capacity, int& slot) {
  if (!taken.count(p)) {
    slot = p;
    return true;
  }
  auto it = taken.find(p);
  while (it != taken.end() && *it == p) {
    ++it;
    ++p;
  }
  if (it == taken.end() && p >= capacity) return false;  // walked past the last member
  slot = p;
  return true;
}

int item_grid::dense_prefix() const {
  while (items_.count(dense_)) ++dense_;
  return dense_;
}

int item_grid::first_untaken(int p, const std::set<int>& covered, bool& past_end) const {
  past_end = false;
  auto taken = [&](int s) { return items_.count(s) != 0 || covered.count(s) != 0; };
  if (!taken(p)) return p;
  // Slots below the dense prefix are all held: the walk goes on from its end at once.
  p = std::max(p, dense_prefix());
  while (taken(p)) ++p;
  past_end = (items_.empty() || items_.rbegin()->first < p) && (covered.empty() || *covered.rbegin() < p);
  return p;
}

// 1. Auto-arranged: the end. 2. Otherwise, over the entries and the covered cells: from the hint, then from
// 0; then over the entries alone from 0 (a cell under a box is better than none); else the end.
// (The same search as find_free over the sets, without copying the slot numbers for every new entry.)
int item_grid::free_slot(int hint, const std::set<int>& covered) const {
  if (is_auto_arranged()) return count();
  int cap = capacity();
  bool past_end = false;
  int slot = first_untaken(std::max(hint, 0), covered, past_end);
  if (!past_end || slot < cap) return slot;
  slot = first_untaken(0, covered, past_end);
  if (!past_end || slot < cap) return slot;
  slot = first_untaken(0, {}, past_end);
  if (!past_end || slot < cap) return slot;
  return count();
}

// The run of occupied slots is shifted from the front: the new entry takes its slot first, then the entry it
// displaced looks for its place. So a free slot found for a displaced entry can never be the slot the new
// entry is about to take (which would overwrite and lose the displaced entry).
bool item_grid::insert_item(const item_ptr& item, int slot, const std::set<int>& covered) {
  if (!item) return false;
  // An entry is in one slot only.
  auto own = items_.find(item->slot());
  if (own != items_.end() && own->second == item) {
    dense_ = std::min(dense_, own->first);
    items_.erase(own);
  }

  item_ptr moving = item;
  int s = slot;
  while (moving) {
    if (!is_auto_arranged()) {
      int cap = capacity();
      if (s >= cap && count() < cap) s = free_slot(0, covered);
    }
    if (s < 0) s = free_slot(0, covered);
    auto it = items_.find(s);
    item_ptr displaced;
    if (it == items_.end()) {
      items_.emplace(s, moving);
    } else {
      displaced = it->second;
      it->second = moving;
    }
    moving->set_slot(s);
    moving = displaced;
    ++s;
  }
  return true;
}

bool item_grid::remove_item(const item_ptr& item) {
  if (!item) return false;
  auto it = items_.find(item->slot());
  if (it == items_.end() || (it->second && it->second != item)) return false;
  dense_ = std::min(dense_, it->first);
  items_.erase(it);
  if (current_ == item) current_.reset();
  if (hot_ == item) hot_.reset();
  return true;
}

void item_grid::renumber_slots(const std::set<int>& covered) {
  std::vector<item_ptr> order;
  for (const auto& entry : items_)
    if (entry.second) order.push_back(entry.second);
  slot_map renumbered;
  if (is_auto_arranged() || covered.empty()) {
    int n = 0;
    for (auto& item : order) {
      item->set_slot(n);
      renumbered.emplace(n++, item);
    }
    items_.swap(renumbered);
    dense_ = 0;
    return;
  }
  // free_from[i]: free (uncovered) cells in [i, capacity).
  int cap = capacity();
  std::vector<int> free_from(static_cast<size_t>(std::max(cap, 0)) + 1, 0);
  for (int i = cap - 1; i >= 0; --i) free_from[i] = free_from[i + 1] + (covered.count(i) ? 0 : 1);
  auto free_ahead = [&](int from) { return from >= cap ? 0 : free_from[std::max(from, 0)]; };

  int c = 0;
  int remaining = static_cast<int>(order.size());
  for (auto& item : order) {
    // Skip a covered cell only while the free cells ahead still hold every entry to come.
    while (covered.count(c) && free_ahead(c + 1) >= remaining) ++c;
    item->set_slot(c);
    renumbered.emplace(c++, item);
    --remaining;
  }
  items_.swap(renumbered);
  dense_ = 0;
}

SIZE item_grid::content_size() const {
  int n = count();
  if (arrange_ == 3) {
    int lines = ceil_div(n, std::max(1, columns()));
    int h = lines > 0 ? (cell_.cy + gaps_.cy) * lines - gaps_.cy : 0;
    return {client_width(frame_), std::max(h, 0)};
  }
  if (arrange_ == 4) {
    int lines = ceil_div(n, std::max(1, rows()));
    int w = lines > 0 ? (cell_.cx + gaps_.cx) * lines - gaps_.cx : 0;
    return {std::max(w, 0), client_height(frame_)};
  }
  return {0, 0};
}

POINT item_grid::scroll_to_show(const item_ptr& item) const {
  POINT scroll = frame_.scroll;
  RECT rc;
  if (!item_rect(item, rc)) return scroll;
  const RECT& client = frame_.client_rect;
  // Only a view with a scroll bar along its arrangement scrolls. One without (a desktop view) has no way back:
  // an offset there would move every entry off its cell, out of the user's reach.
  if (is_horizontal() && frame_.vscroll) {
    if (rc.bottom > client.bottom || rc.top < client.top) scroll.y += rc.top - client.top;
  } else if (is_vertical() && frame_.hscroll) {
    if (rc.right > client.right || rc.left < client.left) scroll.x += rc.left - client.left;
  }
  return scroll;
}
