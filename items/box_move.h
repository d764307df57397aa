#pragma once
// A box dragged by its title strip, or a page of a multi box dragged out by its tab. While it moves the box (or
// page) is lifted out of its desktop view into the container so that it can cross monitors and boxes; the step
// over a gap between monitors (only the container under the cursor) is refused, and a box crossing onto a view
// of another scale takes that scale. At the release the container is told where it landed (message 3056: the
// element under the cursor and the moved box, the tab position hit there), except for a page that goes back into
// its own box, which is re-attached here.
//
// Each box holds one `box_mover`. The element under the cursor is asked from the host; tests inject it.
#include <windows.h>

#include <functional>

#include "frame/private_messages.h"

class folder_view;
class xwnd;

// The wParam of frame::kMsgMoveBox (3056, posted to the container when a moved box or page is released): the
// element under the cursor in the high word, the moved box in the low word. Ids run to 0xFFFE, so the value is built unsigned and the high word is read without sign extension.
WPARAM pack_box_move(int under_id, int moved_id);
void unpack_box_move(WPARAM wparam, int& under_id, int& moved_id);

// Where a page dropped back onto its own box is attached again: one less than the drop index when it came from
// before it, the drop index otherwise, and its old index when the drop index is negative (no tab hit, the title
// strip, a locked box).
int tab_return_index(int old_index, int drop_index);

// Tests: the element under a screen point (null: the host's own hit test).
void set_element_finder(std::function<int(POINT screen)> finder);

class box_mover {
 public:
  explicit box_mover(folder_view& box) : box_(box) {}
  box_mover(const box_mover&) = delete;
  box_mover& operator=(const box_mover&) = delete;

  // 2075 before each move step of the box (client point): 0, or XM_VETO to refuse the step.
  LRESULT moving(POINT client);
  // 2076 at the end of the box's move.
  void move_end(POINT client);
  // 2090 for each move step of a page dragged out of this box by its tab (point in this box's client area).
  LRESULT tab_drag_move(int page_id, POINT client);
  // 2091 at the end of that drag.
  void tab_drag_end(int page_id, POINT client);

  int box_under_drag() const { return static_cast<int>(under_drag_); }

 private:
  // The element under a point of this box's client area, with `moving` left out of the hit test.
  int element_under(xwnd& moving, POINT client) const;
  void track(int under);
  void end_tracking();
  // A point of this box's client area in another box's client coordinates.
  bool to_client_of(const xwnd& box, POINT client, POINT& out) const;
  // The drop index of a box at a point of this box's client area (-1 without a box).
  int drop_index_at(const folder_view* box, POINT client) const;
  // The drop marks of a box (its tab bar's insertion mark, its title strip's join mark) at a point of this
  // box's client area; cleared from the box under the drag when the drag leaves it or ends.
  void show_feedback(folder_view& box, POINT client) const;
  void clear_feedback() const;
  // Sends the moving box or page the scale of the box under the cursor when it differs.
  void adopt_scale(xwnd& moving, const folder_view& under) const;
  void lift_page(folder_view& page);

  folder_view& box_;
  unsigned under_drag_ = 0;
};
