#pragma once
// shell_refresh: brings boxes in line with the shell's view settings and with the disk. Hidden items are shown
// exactly when the shell shows hidden files, hidden system items exactly when it shows protected system files;
// a hidden item stays in its box's record (and so in the cache) while it is not shown. Items whose files are
// gone, or that no longer belong to their box's folder, leave. Single-click mode and title underlining are read
// from the shell again. Runs for every box when the shell state changed, for one box (and its tabs) on its
// refresh command or F5.
#include <cstdint>

#include "desk/box_view.h"

namespace desk {

class desk_container;

class shell_refresh {
 public:
  explicit shell_refresh(desk_container& owner) : owner_(owner) {}

  // The view of a box id with its tabs; an id that names no view refreshes every desktop view.
  void refresh(std::uint32_t box_id);

  // Whether a box shows an item that has the hidden attribute, by the shell's two switches.
  static bool shows_hidden_item(bool system_attribute, bool shell_shows_hidden, bool shell_shows_super_hidden);

 private:
  void refresh_view(const view_ptr& view);

  desk_container& owner_;
};

}  // namespace desk
