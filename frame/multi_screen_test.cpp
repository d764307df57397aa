/*
 * Checks multi_screen against made-up monitor sets, and once against the real system. A test fills
 * a source and hands it to a multi_screen, whose constructor reads it at once; the stored picture
 * is then compared, with rectangles written as text. The source is shared, so a test that keeps
 * its pointer can change the monitors later, but the change shows only after refresh().
 */
#include "frame/multi_screen.h"

#include <gtest/gtest.h>

namespace {

using frame::monitor_info;

// A source whose answers are plain fields. The virtual screen is not worked out from the list, so
// a test must set x, y, cx and cy to match the monitors it adds.
struct made_up_monitors : frame::Imonitor_source {
  int x = 0, y = 0, cx = 0, cy = 0;
  bool remote = false;
  std::vector<monitor_info> list;

  void virtual_screen(int& ox, int& oy, int& ocx, int& ocy) const override {
    ox = x;
    oy = y;
    ocx = cx;
    ocy = cy;
  }
  std::vector<monitor_info> monitors() const override { return list; }
  bool remote_session() const override { return remote; }

  void add(const wchar_t* device, RECT rc, RECT work, bool primary, INT_PTR handle) {
    monitor_info m;
    m.info.cbSize = sizeof(m.info);
    m.info.rcMonitor = rc;
    m.info.rcWork = work;
    m.info.dwFlags = primary ? MONITORINFOF_PRIMARY : 0;
    // Copies at most CCHDEVICENAME - 1 characters into a zeroed record, so the name stays
    // terminated.
    wcsncpy(m.info.szDevice, device, CCHDEVICENAME - 1);
    // The handle is just a number to compare; it names no real monitor.
    m.handle = reinterpret_cast<HMONITOR>(handle);
    list.push_back(m);
  }
};

// Writes the edges as left, top, right, bottom, so a failed comparison prints the whole rectangle.
std::string text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::shared_ptr<made_up_monitors> one_monitor() {
  auto s = std::make_shared<made_up_monitors>();
  s->cx = 1920;
  s->cy = 1080;
  s->add(L"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, 0x11);
  return s;
}

TEST(MultiScreen, OneMonitorAtTheOrigin) {
  frame::multi_screen screens(one_monitor());
  for (bool relative : {false, true}) {
    // The stored bottom is 0 + 1080 - 1, while the right edge is the full 1920.
    EXPECT_EQ(text(screens.virtual_rect(relative)), "0,0,1920,1079");
    EXPECT_EQ(text(screens.virtual_bounds(relative)), "0,0,1920,1080");
    frame::monitor_map map;
    ASSERT_TRUE(screens.copy_monitors(map, relative));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, L"\\\\.\\display1");
    EXPECT_STREQ(map.begin()->second.info.szDevice, L"\\\\.\\display1");
  }
  EXPECT_EQ(screens.primary_name(), L"\\\\.\\display1");
  EXPECT_TRUE(screens.is_primary(L"\\\\.\\DISPLAY1"));
  EXPECT_FALSE(screens.is_primary(nullptr));
  EXPECT_EQ(screens.monitor_handle(L"\\\\.\\display1", false), reinterpret_cast<HMONITOR>(0x11));
  EXPECT_EQ(screens.monitor_handle(L"\\\\.\\display2", false), nullptr);
}

TEST(MultiScreen, NamesLookUpExactlyOrAsciiCaseFolded) {
  frame::multi_screen screens(one_monitor());
  monitor_info m;
  EXPECT_TRUE(screens.has_monitor(L"\\\\.\\DISPLAY1"));
  EXPECT_FALSE(screens.has_monitor(L""));
  // refresh() lower-cased the key and find_monitor() does not fold its argument, so this spelling
  // misses although has_monitor() accepts it.
  EXPECT_FALSE(screens.find_monitor(L"\\\\.\\DISPLAY1", m, false));
  EXPECT_EQ(m.handle, nullptr);
  EXPECT_EQ(m.info.cbSize, 0u);  // zeroed
  EXPECT_TRUE(screens.find_monitor(L"\\\\.\\display1", m, true));
  EXPECT_EQ(m.handle, reinterpret_cast<HMONITOR>(0x11));
  EXPECT_EQ(screens.name_from_rect({0, 0, 1920, 1080}), L"\\\\.\\display1");
  // All four edges must be equal; a bottom of 1079 is the virtual screen's stored form, not the
  // monitor's.
  EXPECT_EQ(screens.name_from_rect({0, 0, 1920, 1079}), L"");
}

TEST(MultiScreen, AMonitorLeftOfThePrimaryShiftsOnlyTheRelativePicture) {
  auto s = std::make_shared<made_up_monitors>();
  s->x = -1280;
  s->y = -200;
  // The width runs from -1280 to 1920, and the height from -200 to 1080.
  s->cx = 1280 + 1920;
  s->cy = 1280;
  s->add(L"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, 1);
  s->add(L"\\\\.\\DISPLAY2", {-1280, -200, 0, 824}, {-1280, -200, 0, 800}, false, 2);
  frame::multi_screen screens(s);

  EXPECT_EQ(text(screens.virtual_rect(false)), "-1280,-200,1920,1079");
  // Adding 1280 and 200 to the edges above gives right 1920 + 1280 = 3200 and bottom 1079 + 200 =
  // 1279.
  EXPECT_EQ(text(screens.virtual_rect(true)), "0,0,3200,1279");
  EXPECT_EQ(text(screens.virtual_bounds(true)), "0,0,3200,1280");
  monitor_info m;
  ASSERT_TRUE(screens.find_monitor(L"\\\\.\\display2", m, false));
  EXPECT_EQ(text(m.info.rcMonitor), "-1280,-200,0,824");
  ASSERT_TRUE(screens.find_monitor(L"\\\\.\\display2", m, true));
  EXPECT_EQ(text(m.info.rcMonitor), "0,0,1280,1024");
  // The work area moves by the same offset as the monitor: 800 + 200 = 1000.
  EXPECT_EQ(text(m.info.rcWork), "0,0,1280,1000");
  ASSERT_TRUE(screens.find_monitor(L"\\\\.\\display1", m, true));
  // The primary leaves the origin in the relative picture, because the monitor to its left now
  // starts there.
  EXPECT_EQ(text(m.info.rcMonitor), "1280,200,3200,1280");
  // name_from_rect works on screen coordinates.
  EXPECT_EQ(screens.name_from_rect({-1280, -200, 0, 824}), L"\\\\.\\display2");

  std::vector<monitor_info> list;
  ASSERT_TRUE(screens.monitor_list(list, false));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].info.szDevice, L"\\\\.\\display1");  // name order
  EXPECT_STREQ(list[1].info.szDevice, L"\\\\.\\display2");
}

TEST(MultiScreen, RemoteSessionNamesStartAgainAtEveryRefresh) {
  auto s = std::make_shared<made_up_monitors>();
  s->remote = true;
  s->cx = 3840;
  s->cy = 1080;
  // The order in the list decides the number, not the device name: DISPLAY7 comes first and
  // becomes remote0.
  s->add(L"\\\\.\\DISPLAY7", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true, 1);
  s->add(L"\\\\.\\DISPLAY3", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, false, 2);
  frame::multi_screen screens(s);
  // The first round checks the constructor's reading, the second the refresh() that ended the
  // first. Without the counter reset the second would find remote2 and remote3.
  for (int round = 0; round < 2; ++round) {
    frame::monitor_map map;
    screens.copy_monitors(map, false);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, L"remote0");
    EXPECT_EQ(std::next(map.begin())->first, L"remote1");
    EXPECT_EQ(screens.primary_name(), L"remote0");
    EXPECT_EQ(screens.refresh(), 2);
  }
}

TEST(MultiScreen, ThePrimaryNameSurvivesARefreshWithoutPrimary) {
  auto s = one_monitor();
  frame::multi_screen screens(s);
  // Changes the list that screens shares; its maps keep the old monitor until refresh().
  s->list[0].info.dwFlags = 0;
  wcscpy(s->list[0].info.szDevice, L"\\\\.\\DISPLAY2");
  screens.refresh();
  // primary_ is written only when a flagged monitor is met, so the old name stays although its
  // record is gone from the map.
  EXPECT_EQ(screens.primary_name(), L"\\\\.\\display1");
  EXPECT_FALSE(screens.has_monitor(L"\\\\.\\display1"));
  EXPECT_TRUE(screens.has_monitor(L"\\\\.\\display2"));
}

TEST(MultiScreen, TheSystemPictureHasAtLeastOneMonitor) {
  // Reads the machine's real monitors, so the expectations name no fixed size or device.
  frame::multi_screen& screens = frame::multi_screen_instance();
  EXPECT_EQ(&screens, &frame::multi_screen_instance());
  std::vector<monitor_info> list;
  screens.monitor_list(list, false);
  ASSERT_FALSE(list.empty());
  EXPECT_TRUE(screens.has_monitor(screens.primary_name()));
  // virtual_bounds() is needed here: the height of virtual_rect() is one less than
  // SM_CYVIRTUALSCREEN.
  const RECT all = screens.virtual_bounds(false);
  EXPECT_EQ(all.right - all.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(all.bottom - all.top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

}  // namespace
