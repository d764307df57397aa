/*
 * Picks a box for a new file from plain facts gathered beforehand, so the choice needs no live
 * views.
 */
#include "desk/box_target.h"

#include "desk/relayout.h"
#include "items/category_data.h"

namespace desk {

namespace {

constexpr wchar_t kLeaderTag[] = L"__catg_leader_";

}  // namespace

// The first match ends the search: if plain box 3 has the folder and awaits a drop, it wins over
// directory box 7.
target_choice choose_target(const std::map<std::uint32_t, target_facts>& views, const std::wstring& folder) {
  target_choice out;
  for (const auto& [id, o] : views) {
    if (o.category_type == category_data::type_folder && same_name(o.tag, folder)) {
      out.in_directory_box = true;
      std::uint32_t leader = 0;
      for (std::uint32_t child_id : o.children) {
        auto c = views.find(child_id);
        if (c == views.end()) continue;
        if (c->second.awaits_drop) {
          out.box_id = child_id;
          return out;
        }
        // Only the first leader is remembered, and the loop goes on because a later tab awaiting a
        // drop still wins.
        if (leader == 0 && same_name(c->second.tag, kLeaderTag)) leader = child_id;
      }
      out.box_id = leader;  // 0 without a leader tab: the desktop view takes it
      return out;
    }
    if (!o.directory.empty() && same_name(o.directory, folder) && o.awaits_drop) {
      out.box_id = id;
      return out;
    }
  }
  return out;
}

bool place_by_rules(bool realtime_arrange, bool mapbox_arrange, bool in_directory_box) {
  if (!realtime_arrange) return false;
  return in_directory_box ? mapbox_arrange : true;
}

}  // namespace desk
