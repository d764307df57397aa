/*
 * Turns menu commands, times and ordered lists into plain results; clock and time zone come in
 * through local_clock, so a caller can set the day. Grouping takes two steps: make_time_groups
 * lays out ranges from local midnight, then group_by_time files each entry under the range
 * time_group_of picks. The ranges stay tied to the day they were made for.
 */
#include "items/item_sort.h"

#include <algorithm>

bool next_sort_upper(bool upper, int current_sort_type, int direction_cmd, int sort_cmd) {
  if (direction_cmd == kCmdSortAscending) return true;
  if (direction_cmd == kCmdSortDescending) return false;
  // Choosing the current sort again flips it: with type 2 in force, command 10010 turns ascending
  // into descending. Another sort type keeps the direction.
  if (direction_cmd == 0 && sort_cmd == kCmdSortBase + current_sort_type) return !upper;
  return upper;
}

local_clock system_local_clock() {
  local_clock c;
  c.now = [] { return std::time(nullptr); };
  c.to_local = [](std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; };
  c.from_local = [](std::tm& tm) { return std::mktime(&tm); };
  return c;
}

namespace {

std::time_t local_time_of(const local_clock& clock, int year, int month, int day, int hour) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so January 1970 is 70 and 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;  // left to the conversion
  return clock.from_local(tm);
}

}  // namespace

std::vector<time_group> make_time_groups(const local_clock& clock, bool ascending) {
  std::time_t end = local_time_of(clock, 3000, 12, 31, 0);
  std::time_t before = local_time_of(clock, 1970, 1, 1, 12);
  std::tm now{};
  clock.to_local(clock.now(), now);
  std::time_t today = local_time_of(clock, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, 0);
  // Each range ends where the next newer one begins, and the end is exclusive, so midnight today
  // counts as today and not as yesterday.
  std::vector<time_group> groups = {
      {today, end, L"STRID_DESK_TODAY"},
      {today - 86400, today, L"STRID_DESK_YESTERDAY"},
      {today - 604800, today - 86400, L"STRID_DESK_THIS_WEEK"},
      {before, today - 604800, L"STRID_DESK_THIS_WEEK_BEFORE"},
  };
  if (ascending) std::reverse(groups.begin(), groups.end());
  return groups;
}

size_t time_group_of(const std::vector<time_group>& groups, std::time_t t) {
  // The oldest group is found by its begin, not its position, so both orders of the list work. An
  // empty list gives 0, which is no valid index.
  size_t oldest = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (t >= groups[i].begin && t < groups[i].end) return i;
    if (groups[i].begin < groups[oldest].begin) oldest = i;
  }
  return oldest;
}

std::time_t file_time_to_time(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  constexpr unsigned long long kEpoch = 116444736000000000ULL;  // 1970-01-01 in 100-ns steps since 1601
  // The values are unsigned, so earlier times are subtracted the other way round and negated:
  // 25000000 steps before 1970 give -2.
  if (v.QuadPart < kEpoch) return -static_cast<std::time_t>((kEpoch - v.QuadPart) / 10000000ULL);
  return static_cast<std::time_t>((v.QuadPart - kEpoch) / 10000000ULL);
}

std::vector<item_ptr> group_by_time(const std::vector<item_ptr>& ordered, const std::vector<time_group>& groups,
                                    const std::function<std::time_t(const item_ptr&)>& time_of,
                                    const std::function<item_ptr(const std::wstring&)>& make_caption) {
  std::vector<std::vector<item_ptr>> members(groups.size());
  for (const auto& item : ordered) {
    // Null entries are dropped; without groups there is no slot to file into, so the result is
    // empty.
    if (!item || groups.empty()) continue;
    members[time_group_of(groups, time_of(item))].push_back(item);
  }
  std::vector<item_ptr> out;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (members[i].empty()) continue;
    // A null caption only leaves out the heading; the group's entries still follow.
    if (item_ptr caption = make_caption(groups[i].label_key)) out.push_back(caption);
    out.insert(out.end(), members[i].begin(), members[i].end());
  }
  return out;
}

int view_mode_index(bool list_view, int icon_width) {
  if (list_view) return 0;
  if (icon_width < 48) return 1;
  if (icon_width < 96) return 2;
  return 3;
}

void view_command_size(int command, SIZE before, SIZE& size, int& index) {
  static const int kSizes[] = {16, 32, 48, 96, 128, 256};
  if (command == kCmdViewBack) {
    size = (before.cx < 1 || before.cy < 1) ? SIZE{48, 48} : before;
    // Uses the same limits as view_mode_index, so a remembered width of 64 gives index 2.
    index = size.cx >= 96 ? 3 : size.cx >= 48 ? 2 : 1;
    return;
  }
  // The clamp keeps the index within the four view modes: 10002 gives index 2 and 48 x 48.
  int i = std::clamp(command - kCmdViewList, 0, 3);
  size = {kSizes[i], kSizes[i]};
  index = i;
}

unsigned toggle_auto_arrange(unsigned arrange, bool& sort_reset) {
  sort_reset = false;
  if (arrange == 2) return 4;
  if (arrange == 4) {
    sort_reset = true;
    return 2;
  }
  return arrange;
}
