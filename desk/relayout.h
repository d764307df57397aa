#pragma once
// The decisions of the relayout that follows a display change, free of windows: which desktop view keeps its
// monitor, which takes the name of a renumbered monitor, which are left without a monitor (orphans), which
// monitors need a new view; which view's boxes follow a change of the primary monitor; and whether a box has
// to be pulled back onto its monitor.
#include <windows.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace desk {

// Device names compared without regard to case (the order is the lower-cased text's).
struct name_less {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using name_set = std::set<std::wstring, name_less>;
bool same_name(const std::wstring& a, const std::wstring& b);

// A desktop view as the pairing sees it.
struct view_facts {
  std::wstring tag;     // its monitor's device name
  RECT rect{};          // its rectangle (compared with the monitors' work areas)
  bool primary = false;  // the primary flag of its category record
  std::wstring name;    // its element name
};

struct pairing {
  // view index -> new device name (the monitor was renumbered: same work area, new name).
  std::vector<std::pair<size_t, std::wstring>> renames;
  name_set orphans;    // tags of views without a monitor
  // The views without a monitor themselves (indices, in the order of their tags): two views may share a tag,
  // and only the one that did not keep the monitor is an orphan.
  std::vector<size_t> orphan_views;
  name_set new_names;  // monitors without a view
};

// Pairs the views (in list order) with the monitors (device name -> work area, in name order).
pairing pair_views_with_monitors(const std::vector<view_facts>& views, const std::map<std::wstring, RECT>& monitors);

// follow_primary_monitor: the view whose primary flag is set (A) and the view named after the primary monitor
// (B); the last match counts for both. Indices when both exist and differ.
std::optional<std::pair<size_t, size_t>> primary_move(const std::vector<view_facts>& views,
                                                      const std::wstring& primary_name);

// keep_boxes_visible for one box: `view` and `box` are window rectangles, `title` the box's title strip,
// (min_cx, min_cy) its minimum size. Returns true when the box has to be set again; `box` is grown to the
// minimum size where it was smaller than the minimum less one.
bool box_needs_pull_back(const RECT& view, RECT& box, const RECT& title, int min_cx, int min_cy);

}  // namespace desk
