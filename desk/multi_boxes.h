#pragma once
// multi_boxes: joining boxes into multi boxes (a box or tab dropped on another box's tab bar or title strip),
// moving a dropped box onto the desktop view under the drop (another monitor), taking tabs out of a multi box
// again, and the two hover settings of tab boxes (auto_expand, auto_tab) applied to every box at once.
//
// A single box is a category, directory or navigation box; a multi box holds single boxes as tabs. No multi box
// is left with one tab: detaching the second-last tab detaches the last one too, and an empty multi box is
// removed (WM_COMMAND 10030 to the container). The organising multi box (box id 1000) always survives a join
// of two multi boxes.
#include <windows.h>

#include <cstdint>
#include <functional>

#include "desk/box_view.h"

namespace desk {

class view_registry;

class multi_boxes {
 public:
  explicit multi_boxes(view_registry& views) : views_(views) {}

  // A box (element `dragged`) was dropped on the view `target` at tab index `index` (-1: not on a tab bar;
  // -2 or past the last tab: on the title strip, joining at the end). The box moves into the desktop view
  // under the drop, its title strip kept on that monitor, then joins the target unless the index is -1. Dropped
  // over no view (the container, a gap), it goes back into the desktop view under its title strip.
  void move_box(int dragged, int target, int index);
  // Joins `source` into `target` at a tab index (-1 the end); false when nothing was joined (a missing view,
  // a desktop view, or a target that is the source or lies inside it).
  bool merge_boxes(const view_ptr& source, const view_ptr& target, int index);
  // A multi box: separates all its tabs. A tab of a multi box: it becomes a free box again. Anything else:
  // nothing. False for a missing view.
  bool detach_box(const view_ptr& view);
  // Makes a multi box at a single box's place (named after it) with the box as its first tab; null when the
  // box has no parent view. `init` prepares the new multi box's record.
  view_ptr wrap_in_multi_box(const view_ptr& box, const std::function<void(category_data&)>& init = nullptr);
  // The general settings auto_expand and auto_tab, read once, set on every box of every monitor.
  void apply_auto_expand();
  void apply_auto_tab();

  // The desktop view under a box's title strip (its middle), else the primary monitor's.
  view_ptr desktop_view_under(const view_ptr& box);

  static bool is_single(const view_ptr& view);
  static bool is_multi(const view_ptr& view);

 private:
  view_registry& views_;
};

}  // namespace desk
