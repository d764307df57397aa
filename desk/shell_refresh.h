#pragma once
// shell_refresh: brings boxes in line with the shell's view settings and with the disk. Hidden items are shown
// exactly when the shell shows hidden files, hidden system items when it shows both hidden and protected files
// (the item's own rule, app_data::is_shown, which arriving files follow too); a hidden item stays in its box's record (and so in the cache) while it is not shown. Items whose files are
// gone, or that no longer belong to their box's folder, leave. Single-click mode and title underlining are read
// from the shell again. Runs for every box when the shell state changed, for one box (and its tabs) on its
// refresh command or F5.
#include <cstdint>

#include <functional>

#include "desk/box_maps.h"

namespace desk {

class desk_container;

// Refreshes a view and its tabs (tabs first): cached pictures dropped, items `keeps` rejects taken out of the view
// and the maps, hidden items shown or hidden by the shell's rule, sorted again, click mode, underlining and fonts
// read again, repainted.
using keeps_item = std::function<bool(const view_ptr& view, const std::shared_ptr<app_data>& item)>;
void refresh_view_tree(const view_ptr& view, box_maps& maps, const keeps_item& keeps);

class shell_refresh {
 public:
  explicit shell_refresh(desk_container& owner) : owner_(owner) {}

  // The view of a box id with its tabs; an id that names no view refreshes every desktop view.
  void refresh(std::uint32_t box_id);

 private:
  void refresh_view(const view_ptr& view);

  desk_container& owner_;
};

}  // namespace desk
