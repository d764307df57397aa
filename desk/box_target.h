#pragma once
// Which box receives a new desktop file, free of windows: the boxes are tried in ascending box id; a directory
// box that maps the file's folder takes it (its first tab that awaits a drop, else its leader tab); else a box
// whose folder is the file's and that awaits a drop; else the desktop view of the primary monitor. And whether
// the category rules then place the item instead.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace desk {

// One registered view as the choice sees it.
struct target_facts {
  std::uint32_t box_id = 0;
  int category_type = 0;
  std::wstring tag;
  std::wstring directory;
  bool awaits_drop = false;
  std::vector<std::uint32_t> children;  // box ids of the child views, in child order
};

struct target_choice {
  std::uint32_t box_id = 0;        // 0: none found among the boxes (use the primary monitor's desktop view)
  bool in_directory_box = false;   // chosen inside a directory box
};

// `views` by box id (ascending); `folder` is the file's folder.
target_choice choose_target(const std::map<std::uint32_t, target_facts>& views, const std::wstring& folder);

// Whether the category rules place the new item: never with real-time arranging off; inside a directory box
// only with the directory-box switch on.
bool place_by_rules(bool realtime_arrange, bool mapbox_arrange, bool in_directory_box);

}  // namespace desk
