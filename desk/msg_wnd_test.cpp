#include "desk/msg_wnd.h"
#include "testing/test_window.h"

#include <gtest/gtest.h>

#include "frame/configure.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "testing/pump.h"
#include "win/timers.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A stand-in for the desktop window that records what it is sent.
std::vector<UINT> g_received;
LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg >= WM_USER) g_received.push_back(msg);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
HWND recording_window() { return test_support::make_plain_window(L"test_recording_desk", recording_proc); }

// Not "_cls_msg_": a running test must not look like a running program to other tests.
std::wstring test_class() { return L"test_cls_msg_" + std::to_wstring(GetCurrentProcessId()); }

TEST(MsgWnd, AHiddenTopLevelWindowThatRecordsItselfInTheModule) {
  EXPECT_STREQ(desk::k_msg_wnd_class, L"_cls_msg_");
  frame::module& m = frame::app_module();
  ASSERT_TRUE(desk::msg_wnd::create_instance(test_class()));
  HWND hwnd = m.msg_hwnd();
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(FindWindowW(test_class().c_str(), nullptr), hwnd);  // a top-level window the next copy finds
  wchar_t title[16] = L"x";
  GetWindowTextW(hwnd, title, 16);
  EXPECT_STREQ(title, L"");
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_VISIBLE);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
  EXPECT_EQ(GetAncestor(hwnd, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);

  DestroyWindow(hwnd);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(m.msg_hwnd(), nullptr);
}

TEST(MsgWnd, SessionEndAsksTheDesktopWindowToSaveAndSavesTheCategoryRules) {
  frame::module& m = frame::app_module();
  HWND desk = recording_window();
  ASSERT_NE(desk, nullptr);
  m.set_desk_hwnd(desk);
  ASSERT_TRUE(desk::msg_wnd::create_instance(test_class()));
  // A rule the settings window added and keeps until it closes.
  auto rules = frame::scenter::instance().category();
  rules->reset_defaults();
  const int id = rules->add_rule(0, 0, L"", L"Kept at log-off", L".log", L"*", 1);
  ASSERT_NE(id, 0);
  SendMessageW(m.msg_hwnd(), WM_ENDSESSION, TRUE, 0);
  SendMessageW(m.msg_hwnd(), WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(g_received, (std::vector<UINT>{desk::k_msg_save_now, desk::k_msg_save_now}));
  frame::scategory stored;
  stored.load();
  ASSERT_EQ(stored.rules().size(), 7u);
  EXPECT_EQ(stored.rules().back().title, L"Kept at log-off");

  // A re-created taskbar while the desktop window lives changes nothing.
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  SendMessageW(m.msg_hwnd(), taskbar_created, 0, 0);
  EXPECT_TRUE(IsWindow(m.msg_hwnd()));

  DestroyWindow(m.msg_hwnd());
  DestroyWindow(desk);
  m.set_desk_hwnd(nullptr);
}

// Another program's WM_TIMER (posted, sent or sent as a notice) starts no update check: not with automatic updates
// off, when the check's timer was never set, and not before the check is due when they are on. The check's own tick
// starts it once.
TEST(MsgWnd, AForgedTimerTickStartsNoUpdateCheck) {
  frame::module& m = frame::app_module();
  int checks = 0;
  desk::msg_wnd_hooks hooks;
  hooks.start_update_check = [&checks] { ++checks; };
  auto forge = [](HWND hwnd) {
    std::atomic<bool> done{false};
    std::thread other([&] {
      for (WPARAM id : {WPARAM{desk::msg_wnd::kUpdateTimer}, WPARAM{desk::msg_wnd::kDisplayTimer}}) {
        PostMessageW(hwnd, WM_TIMER, id, 0);
        SendMessageW(hwnd, WM_TIMER, id, 0);
        SendNotifyMessageW(hwnd, WM_TIMER, id, 0);
      }
      done = true;
    });
    EXPECT_TRUE(test_support::pump_until([&] { return done.load(); }));
    other.join();
    test_support::pump_pending();
  };
  const frame::configure& config = frame::configure::instance();
  for (bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "automatic updates on" : "automatic updates off");
    config.set_auto_update(automatic);
    ASSERT_TRUE(desk::msg_wnd::create_instance(test_class(), hooks));
    HWND hwnd = m.msg_hwnd();
    forge(hwnd);
    EXPECT_EQ(checks, 0);
    if (automatic) {
      ASSERT_TRUE(win::make_timer_due(hwnd, desk::msg_wnd::kUpdateTimer));
      SendMessageW(hwnd, WM_TIMER, desk::msg_wnd::kUpdateTimer, 0);
      EXPECT_EQ(checks, 1);
      forge(hwnd);  // the check's timer fires once
      EXPECT_EQ(checks, 1);
    }
    DestroyWindow(hwnd);
  }
  config.set_auto_update(true);
}

}  // namespace
