#pragma once
// The geometry of an item grid, free of windows: a map of numbered slots to entries, where each slot lies for
// a cell size, gaps, an arrangement and a client area, which entry a point hits, which entries or cells a
// rectangle touches, the cells under child boxes, free slots, insertion with shifting, compaction and the
// scrollable content size.
//
// Arrangements: 1 horizontal (rows from left to right, rows from top to bottom), 2 vertical (columns from top
// to bottom), 3 and 4 the same auto-arranged (consecutive slots, scrolling vertically / horizontally); 0 none.
// All coordinates are pixels of the view's client area; content coordinates add the scroll offset.
#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "items/ui_item.h"

using slot_map = std::map<int, item_ptr>;

// What the grid needs to know of the element that shows it.
struct grid_frame {
  RECT client_rect{0, 0, 0, 0};  // the area the cells lie in (client area less padding), client coordinates
  SIZE client_size{0, 0};        // the whole client area
  POINT scroll{0, 0};            // scroll offset
  bool vscroll = false;          // the view scrolls vertically (WS_VSCROLL)
  bool hscroll = false;          // the view scrolls horizontally (WS_HSCROLL)
};

class item_grid {
 public:
  // --- Settings (plain stores) ---
  // Measures an entry's title (text_width, text_height, two_line_height) when the grid first needs it: entries
  // come in by the thousand, and only those the grid places on the screen or hits are asked for.
  void set_title_measure(std::function<void(const item_ptr&)> measure) { measure_ = std::move(measure); }
  void set_cell_size(SIZE size) { cell_ = size; }
  SIZE cell_size() const { return cell_; }
  void set_icon_size(SIZE size) { icon_ = size; }
  SIZE icon_size() const { return icon_; }
  void set_gaps(int horizontal, int vertical) { gaps_ = {horizontal, vertical}; }
  SIZE gaps() const { return gaps_; }
  void set_arrange_type(unsigned type) { arrange_ = type; }
  unsigned arrange_type() const { return arrange_; }
  bool is_horizontal() const { return arrange_ == 1 || arrange_ == 3; }
  bool is_vertical() const { return arrange_ == 2 || arrange_ == 4; }
  bool is_auto_arranged() const { return arrange_ == 3 || arrange_ == 4; }
  void set_list_view(bool on) { list_ = on; }
  bool list_view() const { return list_; }
  void set_only_icon(bool on) { only_icon_ = on; }
  bool only_icon() const { return only_icon_; }
  void set_single_click(bool on) { single_click_ = on; }
  bool single_click() const { return single_click_; }
  void set_fit_to_title(bool on) { fit_ = on; }
  bool fit_to_title() const { return fit_; }
  void set_frame(const grid_frame& frame) { frame_ = frame; }
  const grid_frame& frame() const { return frame_; }

  // The current item (drawn last, with its whole title) and the hot item (the same role in single-click mode).
  void set_current(item_ptr item) { current_ = std::move(item); }
  const item_ptr& current() const { return current_; }
  void set_hot(item_ptr item) { hot_ = std::move(item); }
  const item_ptr& hot() const { return hot_; }

  // --- Entries ---
  const slot_map& items() const { return items_; }
  void set_items(const slot_map& items) {
    items_ = items;
    dense_ = 0;
  }
  bool empty() const { return items_.empty(); }
  int count() const { return static_cast<int>(items_.size()); }
  item_ptr item_at(int slot) const;

  // --- Geometry ---
  int columns() const;
  int rows() const;
  int capacity() const { return columns() * rows(); }
  // The entry's rectangle in client coordinates; false for an empty entry.
  bool item_rect(const item_ptr& item, RECT& rc) const;
  // The rectangle of the entry's title (where the rename editor goes).
  bool label_rect(const item_ptr& item, RECT& rc) const;
  // The entry under a client point, or empty; `slot` gets the slot computed from the point (-1 when the
  // arrangement has none).
  item_ptr hit_test(POINT pt, int* slot = nullptr) const;
  // The entries whose rectangles meet `rc`, or with `cells` every slot whose cell `rc` touches (with empty
  // entries). An empty rectangle or a cell size of 0 leaves `out` as it was.
  void items_in_rect(const RECT& rc, slot_map& out, bool cells = false) const;
  // The cells under the given rectangles (client coordinates; child boxes lying on the view), for the
  // hand-placed arrangements; empty for 3 and 4.
  std::set<int> covered_slots(const std::vector<RECT>& child_rects) const;

  // --- Placement ---
  // Free slot search from `p` over the ordered set `taken`: a gap is always free; past the last member only a
  // slot below the capacity is. False when none.
  static bool find_free(int p, const std::set<int>& taken, int capacity, int& slot);
  // The slot a new entry takes when it names none (see the .cpp).
  int free_slot(int hint, const std::set<int>& covered = {}) const;
  // Puts the entry at `slot`, shifting a run of occupied slots on by one; a negative slot, or one past the
  // capacity while the grid has room, becomes a free slot. Every entry that was in the grid stays in it.
  // False for an empty entry.
  bool insert_item(const item_ptr& item, int slot, const std::set<int>& covered = {});
  // Takes the entry out of its slot; false when the slot holds another entry or nothing.
  bool remove_item(const item_ptr& item);
  // Consecutive slots in the old slot order; hand-placed grids skip the covered cells while there are enough
  // free cells for the entries still to come. Every entry ends with a slot of its own.
  void renumber_slots(const std::set<int>& covered = {});

  // --- Scrolling ---
  // The scrollable content size: auto-arranged grids grow by whole rows (3) or columns (4); no entries give a
  // size of 0 in that direction; other arrangements have (0, 0).
  SIZE content_size() const;
  // The scroll offset that shows the entry at the leading edge when it is not wholly visible; the offset as it
  // is when the view has no scroll bar along its arrangement (vscroll for 1 and 3, hscroll for 2 and 4).
  POINT scroll_to_show(const item_ptr& item) const;

 private:
  RECT cell_rect_of_slot(int slot) const;
  // The first slot at or after `p` held neither by an entry nor by a covered cell; `past_end` tells that the
  // search walked past the last of them (as find_free over their union).
  int first_untaken(int p, const std::set<int>& covered, bool& past_end) const;
  // The length of the run of occupied slots from 0, found once and kept while entries are only added.
  int dense_prefix() const;

  SIZE cell_{0, 0};
  std::function<void(const item_ptr&)> measure_;
  SIZE icon_{0, 0};
  SIZE gaps_{0, 0};
  unsigned arrange_ = 0;
  bool list_ = false;
  bool only_icon_ = false;
  bool single_click_ = false;
  bool fit_ = true;
  grid_frame frame_;
  slot_map items_;
  // Every slot below it holds an entry (a lower bound: dense_prefix() extends it).
  mutable int dense_ = 0;
  item_ptr current_;
  item_ptr hot_;
};
