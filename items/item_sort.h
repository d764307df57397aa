#pragma once
// The rules of a box's sorting and view commands, free of windows: the direction a sort command leaves,
// the four time groups of "group by time" with an injectable clock and time zone, the grouping of an ordered
// list of entries under captions, the icon sizes of the view commands and the auto-arrange switch.
#include <windows.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "items/ui_item.h"

// Commands of the view and sort menus.
enum : int {
  kCmdViewList = 10000,
  kCmdViewSmall = 10001,
  kCmdViewMedium = 10002,
  kCmdViewLarge = 10003,
  kCmdViewBack = 10004,    // back from list view to the remembered icon size
  kCmdHorizontal = 10005,
  kCmdVertical = 10006,
  kCmdAutoArrange = 10007,
  kCmdShowDesktopIcons = 10008,
  kCmdSortBase = 10008,    // + sort type 1..5
  kCmdSortAscending = 10014,
  kCmdSortDescending = 10015,
  kCmdSortReapply = 10016,
};

// Sort types of a box.
enum : int { kSortHand = 0, kSortName = 1, kSortSize = 2, kSortType = 3, kSortTime = 4, kSortGroupByTime = 5 };

// The sort direction (true = ascending) after a sort command: 10014 ascending, 10015 descending, 10016 keeps
// it, and a menu choice (0) of the box's current sort again flips it.
bool next_sort_upper(bool upper, int current_sort_type, int direction_cmd, int sort_cmd);

// --- Group by time ---

// Local time as the groups need it. The default uses the process's clock and time zone.
struct local_clock {
  std::function<std::time_t()> now;
  std::function<bool(std::time_t, std::tm&)> to_local;  // calendar seconds -> local broken-down time
  std::function<std::time_t(std::tm&)> from_local;      // local broken-down time -> calendar seconds
};
local_clock system_local_clock();

struct time_group {
  std::time_t begin = 0;  // inclusive
  std::time_t end = 0;    // exclusive
  std::wstring label_key;
};

// Today, yesterday, this week, before; oldest first when ascending.
std::vector<time_group> make_time_groups(const local_clock& clock, bool ascending);
// The group holding `t`; a time in none of them (before 1970-01-01 12:00 or from 3000-12-31 on, where
// missing files are dated) goes with the oldest group.
size_t time_group_of(const std::vector<time_group>& groups, std::time_t t);
// Calendar seconds of a file time.
std::time_t file_time_to_time(const FILETIME& ft);

// The entries in group order, each group led by a caption made by `make_caption` (label key) when its first
// entry joins; entries keep their order inside a group. `time_of` gives an entry's time.
std::vector<item_ptr> group_by_time(const std::vector<item_ptr>& ordered, const std::vector<time_group>& groups,
                                    const std::function<std::time_t(const item_ptr&)>& time_of,
                                    const std::function<item_ptr(const std::wstring&)>& make_caption);

// --- View commands ---

// View mode index: 0 list view, else 1 below 48, 2 below 96, 3 from 96 on.
int view_mode_index(bool list_view, int icon_width);
// The icon size and view mode index a view command (10000-10004) gives; `before` is the size remembered for
// the return from list view (48 x 48 when either side is below 1).
void view_command_size(int command, SIZE before, SIZE& size, int& index);
// Auto arrange (10007): 2 becomes 4, 4 becomes 2 (and sorting ends: `sort_reset`), others stay.
unsigned toggle_auto_arrange(unsigned arrange, bool& sort_reset);
