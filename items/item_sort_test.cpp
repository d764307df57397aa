/*
 * Tests the sort, time grouping and view-size rules with fixed inputs, so the results don't depend
 * on the machine's zone or date. The grouping tests share one path: at() turns a zone's wall time
 * into seconds, fixed_zone_clock() supplies a frozen "now", make_time_groups() builds the groups
 * from that clock, and time_group_of() or group_by_time() places items in them. The command tests
 * call the functions directly and compare both the return values and the output parameters.
 */
#include "items/item_sort.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A zone at a fixed offset from UTC, and a clock standing still.
local_clock fixed_zone_clock(int offset_hours, std::time_t now) {
  local_clock c;
  std::time_t offset = offset_hours * 3600;
  c.now = [now] { return now; };
  // Adding the offset before a UTC breakdown gives the zone's wall clock: at +2, time 0 reads
  // 02:00 on 1 January 1970.
  c.to_local = [offset](std::time_t t, std::tm& out) {
    std::time_t shifted = t + offset;
    return _gmtime64_s(&out, &shifted) == 0;
  };
  // The inverse of to_local. _mkgmtime64 also normalises the caller's tm in place, so a day of 0
  // becomes the last day of the month before.
  c.from_local = [offset](std::tm& tm) { return static_cast<std::time_t>(_mkgmtime64(&tm)) - offset; };
  return c;
}

// Calendar seconds of a local time in a zone at `offset_hours`.
std::time_t at(int offset_hours, int y, int mo, int d, int h, int mi) {
  // Zeroed so that the seconds are 0. In tm, years count from 1900 and months from 0; 10:00 at +2
  // comes out as 08:00 UTC.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return static_cast<std::time_t>(_mkgmtime64(&tm)) - offset_hours * 3600;
}

TEST(ItemSortDirection, MenuChoiceOfTheCurrentSortFlips) {
  // upper and current are the state before the call; direction and sort are what the menu sends,
  // the sort as an offset from kCmdSortBase.
  struct row {
    bool upper;
    int current;
    int direction, sort;
    bool expected;
  } cases[] = {
      {true, kSortName, 0, kCmdSortBase + kSortName, false},   // the name sort chosen twice flips
      {false, kSortName, 0, kCmdSortBase + kSortName, true},
      {false, kSortName, 0, kCmdSortBase + kSortSize, false},  // another sort keeps the direction
      {false, kSortTime, kCmdSortAscending, kCmdSortBase + kSortTime, true},
      {true, kSortTime, kCmdSortDescending, kCmdSortBase + kSortTime, false},
      {true, kSortName, kCmdSortReapply, kCmdSortBase + kSortName, true},  // re-applying never flips
      {false, kSortName, kCmdSortReapply, kCmdSortBase + kSortName, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, next_sort_upper(c.upper, c.current, c.direction, c.sort)) << c.direction << " " << c.sort;
}

// An item that carries its own time, for the time_of callback to read.
struct dated : ui_item {
  std::time_t when = 0;
};

TEST(ItemSortGroups, WednesdayMorningGroups) {
  const int zone = 2;
  std::time_t now = at(zone, 2024, 5, 15, 10, 0);  // a Wednesday, 10:00 local
  local_clock clock = fixed_zone_clock(zone, now);
  // Two rows lie in the future yet land at opposite ends: tomorrow counts as today, while the year
  // 3000 date goes to the oldest group.
  struct row {
    std::time_t t;
    const wchar_t* group;
  } cases[] = {
      {at(zone, 2024, 5, 15, 9, 0), L"STRID_DESK_TODAY"},
      {at(zone, 2024, 5, 15, 0, 0), L"STRID_DESK_TODAY"},
      {at(zone, 2024, 5, 14, 23, 59), L"STRID_DESK_YESTERDAY"},
      {at(zone, 2024, 5, 9, 12, 0), L"STRID_DESK_THIS_WEEK"},  // six days before, noon
      {at(zone, 2024, 5, 7, 12, 0), L"STRID_DESK_THIS_WEEK_BEFORE"},
      {at(zone, 2024, 5, 16, 9, 0), L"STRID_DESK_TODAY"},      // the future counts as today
      {at(zone, 1970, 1, 1, 11, 0), L"STRID_DESK_THIS_WEEK_BEFORE"},  // in no group: the oldest one
      {at(zone, 3000, 12, 31, 0, 0), L"STRID_DESK_THIS_WEEK_BEFORE"},  // a missing file's date
  };
  // The direction reverses the order of the groups but must not change which label a time gets.
  for (bool ascending : {false, true}) {
    std::vector<time_group> groups = make_time_groups(clock, ascending);
    // An assertion, so that a wrong count stops the test before groups[0] is read.
    ASSERT_EQ(4u, groups.size());
    EXPECT_EQ(ascending ? L"STRID_DESK_THIS_WEEK_BEFORE" : L"STRID_DESK_TODAY", groups[0].label_key);
    for (const auto& c : cases) EXPECT_EQ(c.group, groups[time_group_of(groups, c.t)].label_key) << c.t;
  }
}

TEST(ItemSortGroups, LocalMidnightIsTheZonesNotUtcs) {
  // 00:30 local at UTC+3 is 21:30 UTC of the day before: an item at 23:50 local yesterday is yesterday's.
  const int zone = 3;
  local_clock clock = fixed_zone_clock(zone, at(zone, 2024, 3, 1, 0, 30));
  std::vector<time_group> groups = make_time_groups(clock, false);
  // 23:50 and 00:10 local are 20:50 and 21:10 UTC on the same UTC day, 29 February, so only the
  // local midnight can separate them.
  EXPECT_EQ(L"STRID_DESK_YESTERDAY", groups[time_group_of(groups, at(zone, 2024, 2, 29, 23, 50))].label_key);
  EXPECT_EQ(L"STRID_DESK_TODAY", groups[time_group_of(groups, at(zone, 2024, 3, 1, 0, 10))].label_key);
}

TEST(ItemSortGroups, CaptionsLeadNonEmptyGroupsOnly) {
  const int zone = 0;
  local_clock clock = fixed_zone_clock(zone, at(zone, 2024, 5, 15, 10, 0));
  auto item = [](std::time_t t) {
    auto d = std::make_shared<dated>();
    d->when = t;
    return d;
  };
  // b is two weeks older and stands between a and c, so grouping has to bring c forward past it.
  auto a = item(at(zone, 2024, 5, 15, 8, 0)), b = item(at(zone, 2024, 5, 1, 8, 0)), c = item(at(zone, 2024, 5, 15, 9, 0));
  std::vector<item_ptr> ordered = {a, b, c};
  // The cast holds only for dated items. Captions are plain ui_item objects and must not be passed
  // to this callback.
  auto time_of = [](const item_ptr& p) { return static_cast<dated*>(p.get())->when; };
  std::vector<std::wstring> made;
  auto caption = [&](const std::wstring& key) {
    made.push_back(key);
    auto cap = std::make_shared<ui_item>();
    cap->title = key;
    return cap;
  };
  std::vector<item_ptr> out = group_by_time(ordered, make_time_groups(clock, false), time_of, caption);
  // Two captions and three items.
  ASSERT_EQ(5u, out.size());
  EXPECT_EQ(L"STRID_DESK_TODAY", out[0]->title);
  EXPECT_EQ(a, out[1]);
  EXPECT_EQ(c, out[2]);  // order inside a group kept
  EXPECT_EQ(L"STRID_DESK_THIS_WEEK_BEFORE", out[3]->title);
  EXPECT_EQ(b, out[4]);
  EXPECT_EQ(2u, made.size()) << "no caption for a group without items";

  // This run appends to `made` again, so the count of captions has to be checked before it.
  out = group_by_time(ordered, make_time_groups(clock, true), time_of, caption);
  EXPECT_EQ(L"STRID_DESK_THIS_WEEK_BEFORE", out[0]->title);
  EXPECT_EQ(b, out[1]);
}

TEST(ItemSortGroups, FileTimes) {
  FILETIME ft{};
  ULARGE_INTEGER v;
  // FILETIME counts units of 100 ns, 10,000,000 to a second. The first term must convert to 0, and
  // the second adds one day, 86400 seconds.
  v.QuadPart = 116444736000000000ULL + 10000000ULL * 86400;
  ft.dwLowDateTime = v.LowPart;
  ft.dwHighDateTime = v.HighPart;
  EXPECT_EQ(86400, file_time_to_time(ft));
}

TEST(ItemViewCommands, SizesAndIndexes) {
  // `before` is the remembered size, which matters for kCmdViewBack. {64, 0} gives 48: a size with
  // a zero side counts as nothing remembered.
  struct row {
    int command;
    SIZE before;
    int size, index;
  } cases[] = {
      {kCmdViewList, {0, 0}, 16, 0},   {kCmdViewSmall, {0, 0}, 32, 1}, {kCmdViewMedium, {0, 0}, 48, 2},
      {kCmdViewLarge, {0, 0}, 96, 3},  {kCmdViewBack, {0, 0}, 48, 2},  // nothing remembered: 48 x 48
      {kCmdViewBack, {32, 32}, 32, 1}, {kCmdViewBack, {128, 128}, 128, 3}, {kCmdViewBack, {64, 0}, 48, 2},
  };
  for (const auto& c : cases) {
    SIZE size{};
    int index = -1;
    view_command_size(c.command, c.before, size, index);
    EXPECT_EQ(c.size, size.cx) << c.command;
    EXPECT_EQ(c.size, size.cy) << c.command;
    EXPECT_EQ(c.index, index) << c.command;
  }
  // List view gives index 0 whatever the icon size: 96 would otherwise be 3.
  EXPECT_EQ(0, view_mode_index(true, 96));
  EXPECT_EQ(1, view_mode_index(false, 32));
  EXPECT_EQ(2, view_mode_index(false, 48));
  EXPECT_EQ(3, view_mode_index(false, 96));
}

TEST(ItemViewCommands, AutoArrange) {
  // Starts as true so that the first call has to clear it. Types 2 and 4 swap, 1 and 3 come back
  // unchanged, and the step from 4 to 2 sets the flag.
  bool reset = true;
  EXPECT_EQ(4u, toggle_auto_arrange(2, reset));
  EXPECT_FALSE(reset);
  EXPECT_EQ(2u, toggle_auto_arrange(4, reset));
  EXPECT_TRUE(reset);
  EXPECT_EQ(1u, toggle_auto_arrange(1, reset));
  EXPECT_EQ(3u, toggle_auto_arrange(3, reset));
  EXPECT_FALSE(reset);
}

}  // namespace
