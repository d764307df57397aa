#pragma once
// monitor_views: the desktop views, one per monitor, and how they follow the monitors. A desktop view is made for
// a monitor when it has none; after a display change (3052) the views are paired with the monitors again
// (relayout.h decides): a view follows its monitor's new name, a new monitor gets a view, a view left without a
// monitor gives its boxes to the primary monitor's view and goes, every view takes its monitor's work area and
// scale (its boxes scale with it), the places remembered for the new set of monitors come back (mirror_keeper),
// and no box is left where its title strip cannot be reached.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desk/box_view.h"

namespace frame {
class multi_screen;
}

namespace desk {

class view_registry;
class mirror_keeper;

class monitor_views {
 public:
  // `screens` answers the monitors; `before_items_move` is called before items move between views (whatever
  // waits to come into the boxes comes first).
  monitor_views(view_registry& views, mirror_keeper& mirrors, std::function<frame::multi_screen&()> screens,
                std::function<void()> before_items_move);

  // The desktop view of a monitor (by its device name), made when the monitor exists and has none; null
  // otherwise.
  view_ptr for_monitor(const std::wstring& name);
  view_ptr primary();
  bool is_primary(const view_ptr& view);
  // A desktop view for every monitor.
  void create_for_all();

  // The relayout of a display change. `restore_places`: the places remembered for the new set come back (not
  // when a layout brings its own); `keep_places` (taken and cleared once the monitors are known): the loaded views
  // keep theirs this once. False when nothing changed (no monitor at all: the views stay until one comes back).
  bool follow_displays(bool restore_places, bool& keep_places);
  // A desktop view takes its monitor's primary flag, scale and work area; its boxes scale with it (3052 with
  // the two ratios).
  void fit(const view_ptr& view);
  // The boxes and items of the view that was primary go to the new primary monitor's view.
  void follow_primary();
  // The views left without a monitor give their boxes to the primary monitor's view and go; one that has no
  // other view to go into stays.
  void merge_orphans(const view_list& orphans);
  void keep_boxes_visible();
  void move_boxes(const view_ptr& from, const view_ptr& to);
  void move_items(const view_ptr& from, const view_ptr& to);
  // The element ids a dragged box snaps to: the desktop views and the boxes on them.
  void snap_targets(std::vector<int>* views, std::vector<int>* boxes) const;

 private:
  view_registry& views_;
  mirror_keeper& mirrors_;
  std::function<frame::multi_screen&()> screens_;
  std::function<void()> before_items_move_;
};

}  // namespace desk
