// The message window turns system notifications and hot keys into private messages for the desktop window.
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/desk/desk_test_support.h"
#include "testing/desk/program_test_support.h"
#include "desk/msg_wnd.h"
#include "desk/private_messages.h"
#include "frame/configure.h"
#include "frame/hotkey_code.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "testing/hotkey_holder.h"
#include "testing/test_window.h"
#include "win/registry.h"
#include "win/own_messages.h"

namespace {

struct received {
  UINT msg;
  WPARAM w;
  LPARAM l;
  bool operator==(const received& o) const { return msg == o.msg && w == o.w && l == o.l; }
};
std::vector<received> g_got;

LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg >= desk::kFirstPrivateMessage && msg <= desk::kLastPrivateMessage) {
    g_got.push_back({msg, w, msg == desk::kMsgSettingChange ? 0 : l});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

class MsgWndEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    desk_ = test_support::make_plain_window(L"desk_test_recording", recording_proc);
    frame::app_module().set_desk_hwnd(desk_);
    g_got.clear();
  }
  void TearDown() override {
    if (msg_) DestroyWindow(msg_);
    DestroyWindow(desk_);
    frame::app_module().set_desk_hwnd(nullptr);
  }
  void start(desk::msg_wnd_hooks hooks = {}) {
    ASSERT_TRUE(desk::msg_wnd::create_instance(L"test_msg_" + std::to_wstring(GetCurrentProcessId()), hooks));
    msg_ = frame::app_module().msg_hwnd();
    ASSERT_NE(msg_, nullptr);
  }
  std::vector<received> drain() {
    test_support::pump_pending();  // the window posts what it passes on before the send returns
    std::vector<received> out = g_got;
    g_got.clear();
    return out;
  }
  HWND desk_ = nullptr;
  HWND msg_ = nullptr;
};

TEST_F(MsgWndEvents, SystemNotificationsBecomePrivateMessages) {
  start();
  struct row {
    UINT msg;
    WPARAM w;
    const wchar_t* section;
    std::vector<received> expect;
  } rows[] = {
      {WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, nullptr, {{3024, SPI_SETDESKWALLPAPER, 0}}},
      {WM_SETTINGCHANGE, SPI_SETCLIENTAREAANIMATION, nullptr, {{3024, SPI_SETCLIENTAREAANIMATION, 0}}},
      {WM_SETTINGCHANGE, SPI_SETWORKAREA, nullptr, {{3052, 0, 0}}},
      {WM_SETTINGCHANGE, SPI_ICONVERTICALSPACING, nullptr, {{3052, 0, 0}}},
      {WM_SETTINGCHANGE, 0, L"ShellState", {{3080, 0, 0}}},
      {WM_SETTINGCHANGE, 0, L"VisualEffects", {{3080, 0, 0}}},
      {WM_SETTINGCHANGE, 0, L"shellstate", {}},  // compared exactly
      {WM_SETTINGCHANGE, 0, L"ImmersiveColorSet", {{3081, 0, 0}}},
      {WM_SETTINGCHANGE, 0, L"Environment", {}},
      {WM_DISPLAYCHANGE, 32, nullptr, {{3052, 0, 0}}},
      {WM_ENDSESSION, TRUE, nullptr, {{3035, 0, 0}}},
      {WM_ENDSESSION, FALSE, nullptr, {{3035, 0, 0}}},
  };
  for (const auto& r : rows) {
    SendMessageW(msg_, r.msg, r.w, reinterpret_cast<LPARAM>(r.section));
    EXPECT_EQ(drain(), r.expect) << r.msg << " " << r.w << " " << (r.section ? "section" : "");
  }
}

TEST_F(MsgWndEvents, VolumesThatComeAndGoButNotMediaChanges) {
  start();
  DEV_BROADCAST_VOLUME v{};
  v.dbcv_size = sizeof(v);
  v.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  v.dbcv_unitmask = 1u << 4;  // E:
  SendMessageW(msg_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&v));
  SendMessageW(msg_, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&v));
  v.dbcv_flags = DBTF_MEDIA;
  SendMessageW(msg_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&v));
  SendMessageW(msg_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  std::vector<received> expect = {{3092, DBT_DEVICEARRIVAL, 16}, {3092, DBT_DEVICEREMOVECOMPLETE, 16}};
  EXPECT_EQ(drain(), expect);
}

TEST_F(MsgWndEvents, HotKeysAndTheQuickBoxKeyKeptWhileTheQuickBoxIsOff) {
  const frame::configure& config = frame::configure::instance();
  config.set_show_quick(false);
  const int ctrl_alt_q = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | 'Q';
  config.set_quick_hotkey(ctrl_alt_q);
  start();
  // The start registered the configured keys; the quick box key is not in force while the quick box is off,
  // but it stays stored.
  EXPECT_EQ(config.quick_hotkey(), ctrl_alt_q);
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, -1), 0);
  EXPECT_EQ(config.quick_hotkey(), ctrl_alt_q);

  EXPECT_EQ(desk::msg_wnd::modifiers_of(static_cast<WORD>(ctrl_alt_q)), UINT(MOD_CONTROL | MOD_ALT));
  EXPECT_EQ(desk::msg_wnd::modifiers_of(static_cast<WORD>((HOTKEYF_SHIFT | HOTKEYF_EXT) << 8 | 'A')),
            UINT(MOD_SHIFT));
  // An explicit code is registered and stored.
  const int ctrl_shift_f9 = (HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8 | VK_F9;
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, ctrl_shift_f9), 0);
  EXPECT_EQ(config.peek_hotkey(), ctrl_shift_f9);
  // Taken by another thread: refused; the previous key stays stored and in force.
  const int ctrl_shift_f10 = (HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8 | VK_F10;
  const int ctrl_shift_f11 = (HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8 | VK_F11;
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyOrganize, ctrl_shift_f11), 0);
  {
    test_support::hotkey_holder other(MOD_CONTROL | MOD_SHIFT, VK_F10);
    ASSERT_TRUE(other.holds());
    EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyOrganize, ctrl_shift_f10), E_FAIL);
    EXPECT_EQ(config.organize_hotkey(), ctrl_shift_f11);
    EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_SHIFT, VK_F11));
  }
  // A free one is stored and registered, and the old one is released.
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyOrganize, ctrl_shift_f10), 0);
  EXPECT_EQ(config.organize_hotkey(), ctrl_shift_f10);
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_SHIFT, VK_F10));
  EXPECT_FALSE(test_support::hotkey_taken(MOD_CONTROL | MOD_SHIFT, VK_F11));
  // 0 switches a key off.
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, 0), 0);
  EXPECT_EQ(config.peek_hotkey(), 0);

  // WM_HOTKEY acts for a key in force whose combination it names (modifiers low, key high), when the system's
  // keyboard says that key was pressed: pressed through the system's input, it acts. Anybody can post the message,
  // naming a key in force or any other (the keys are in the settings): a post is no press and does nothing.
  const LPARAM ctrl_shift = MOD_CONTROL | MOD_SHIFT;
  ASSERT_TRUE(program_test::press_hotkey({VK_CONTROL, VK_SHIFT}, VK_F10));
  EXPECT_TRUE(test_support::pump_until([] { return !g_got.empty(); }));
  EXPECT_EQ(drain(), (std::vector<received>{{3086, 0, 0}}));
  struct forged {
    int id;
    LPARAM lparam;
    const char* what;
  } posts[] = {
      {desk::kHotkeyOrganize, MAKELPARAM(ctrl_shift, VK_F10), "the key in force, not pressed"},
      {desk::kHotkeyOrganize, 0, "no key"},
      {desk::kHotkeyOrganize, MAKELPARAM(ctrl_shift, VK_F11), "the key it held before"},
      {desk::kHotkeyOrganize, MAKELPARAM(MOD_CONTROL, VK_F10), "another combination"},
      {desk::kHotkeyPeek, MAKELPARAM(ctrl_shift, VK_F9), "a key switched off"},
      {desk::kHotkeyQuick, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'Q'), "not in force while the quick box is off"},
      {desk::kHotkeyDoubleAlt, MAKELPARAM(MOD_ALT, 0), "not registered"},
  };
  for (const forged& p : posts) {
    ASSERT_TRUE(PostMessageW(msg_, WM_HOTKEY, p.id, p.lparam));
    EXPECT_TRUE(drain().empty()) << p.what;
  }
  config.set_show_quick(true);
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, -1), 0);
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, ctrl_shift_f9), 0);
  ASSERT_TRUE(program_test::press_hotkey({VK_CONTROL, VK_MENU}, 'Q'));
  EXPECT_TRUE(test_support::pump_until([] { return !g_got.empty(); }));
  EXPECT_EQ(drain(), (std::vector<received>{{3057, 1, 0}}));
  ASSERT_TRUE(program_test::press_hotkey({VK_CONTROL, VK_SHIFT}, VK_F9));
  EXPECT_TRUE(test_support::pump_until([] { return !g_got.empty(); }));
  EXPECT_EQ(drain(), (std::vector<received>{{3077, 0, 0}}));
  config.set_show_quick(false);
}

// Switching the quick box off and on, as the settings page does (3061 with -1 both times), keeps its key; a key the
// user clears is stored as 0.
TEST_F(MsgWndEvents, TheQuickBoxKeySurvivesSwitchingTheQuickBoxOffAndOn) {
  const frame::configure& config = frame::configure::instance();
  const int ctrl_alt_f7 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F7;
  config.set_quick_hotkey(ctrl_alt_f7);
  config.set_show_quick(true);
  start();
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F7));
  config.set_show_quick(false);
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, -1), 0);
  EXPECT_FALSE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F7));
  EXPECT_EQ(config.quick_hotkey(), ctrl_alt_f7);
  config.set_show_quick(true);
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, -1), 0);
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F7));
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, 0), 0);
  EXPECT_EQ(config.quick_hotkey(), 0);
  EXPECT_FALSE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F7));
  config.set_show_quick(false);
}

// A quick box key set while the quick box is off is tried at once and released again: one another program holds is
// refused then, not only when the quick box is switched on; switched on, a held stored key answers E_FAIL.
TEST_F(MsgWndEvents, AQuickBoxKeySetWhileTheQuickBoxIsOffIsTriedAndReleased) {
  const frame::configure& config = frame::configure::instance();
  config.set_show_quick(false);
  const int ctrl_alt_f7 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F7;
  const int ctrl_alt_f8 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F8;
  config.set_quick_hotkey(ctrl_alt_f7);
  start();
  {
    test_support::hotkey_holder other(MOD_CONTROL | MOD_ALT, VK_F8);
    ASSERT_TRUE(other.holds());
    EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, ctrl_alt_f8), E_FAIL);
    EXPECT_EQ(config.quick_hotkey(), ctrl_alt_f7);
  }
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, ctrl_alt_f8), 0);
  EXPECT_EQ(config.quick_hotkey(), ctrl_alt_f8);
  EXPECT_FALSE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F8));  // released: the quick box is off
  {
    // Switched on while another program holds the stored key: the refusal reaches the page.
    test_support::hotkey_holder other(MOD_CONTROL | MOD_ALT, VK_F8);
    ASSERT_TRUE(other.holds());
    config.set_show_quick(true);
    EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, -1), E_FAIL);
  }
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, -1), 0);
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F8));
  config.set_show_quick(false);
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, -1), 0);
  EXPECT_FALSE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F8));
}

// Keys every program needs (alone or with Shift, other than F1-F24) are never taken: a stored one is given up at
// start and told once; one handed over is refused.
TEST_F(MsgWndEvents, AStoredKeyEveryProgramNeedsIsGivenUpAtStartAndToldOnce) {
  const frame::configure& config = frame::configure::instance();
  const int ctrl_alt_f5 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F5;
  config.set_peek_hotkey(VK_DELETE);
  config.set_organize_hotkey(HOTKEYF_SHIFT << 8 | VK_ESCAPE);
  config.set_quick_hotkey(ctrl_alt_f5);
  config.set_show_quick(true);
  std::vector<std::wstring> told;
  desk::msg_wnd_hooks hooks;
  hooks.tell = [&](const wchar_t* id) { told.push_back(id); };
  start(hooks);
  EXPECT_FALSE(test_support::hotkey_taken(0, VK_DELETE));
  EXPECT_FALSE(test_support::hotkey_taken(MOD_SHIFT, VK_ESCAPE));
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F5));
  EXPECT_EQ(config.peek_hotkey(), 0);
  EXPECT_EQ(config.organize_hotkey(), 0);
  EXPECT_EQ(config.quick_hotkey(), ctrl_alt_f5);
  EXPECT_EQ(told, std::vector<std::wstring>{desk::kHotkeyDroppedText});
  // Handed over by the program's own edit: refused, the stored key stays.
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, VK_LEFT), frame::kHotkeyNotAllowed);
  EXPECT_EQ(config.quick_hotkey(), ctrl_alt_f5);
  EXPECT_FALSE(test_support::hotkey_taken(0, VK_LEFT));
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F5));
  config.set_quick_hotkey(0);
  config.set_show_quick(false);
}

// The keys every program uses for itself (Ctrl+C, Ctrl+V, ..., Alt+F4, Alt+Tab) likewise: a stored one is given up
// at start and told, one handed over is refused as such.
TEST_F(MsgWndEvents, AStoredKeyEveryProgramUsesIsGivenUpAtStartAndOneHandedOverIsRefused) {
  const frame::configure& config = frame::configure::instance();
  config.set_organize_hotkey(HOTKEYF_CONTROL << 8 | 'V');
  std::vector<std::wstring> told;
  desk::msg_wnd_hooks hooks;
  hooks.tell = [&](const wchar_t* id) { told.push_back(id); };
  start(hooks);
  EXPECT_FALSE(test_support::hotkey_taken(MOD_CONTROL, 'V'));
  EXPECT_EQ(config.organize_hotkey(), 0);
  EXPECT_EQ(told, std::vector<std::wstring>{desk::kHotkeyDroppedText});
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, HOTKEYF_ALT << 8 | VK_TAB),
            frame::kHotkeyCommonKey);
  EXPECT_EQ(config.peek_hotkey(), 0);
  EXPECT_FALSE(test_support::hotkey_taken(MOD_ALT, VK_TAB));
}

// A 3061 that is not the program's own marked send (a post of any program, a send from another thread) stores no
// key and erases none; it may only have the stored key registered again.
TEST_F(MsgWndEvents, OnlyTheProgramsOwnSendSetsAHotKey) {
  const frame::configure& config = frame::configure::instance();
  const int ctrl_alt_f6 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F6;
  const int ctrl_alt_f4 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F4;
  config.set_peek_hotkey(ctrl_alt_f6);
  start();
  ASSERT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F6));
  for (LPARAM code : {LPARAM{VK_DELETE}, LPARAM{ctrl_alt_f4}, LPARAM{0}}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(PostMessageW(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, code));
    test_support::pump_pending();
    // Sent from another thread: this thread answers while it pumps.
    std::atomic<LRESULT> from_thread{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
      from_thread = SendMessageW(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, code);
      done = true;
    });
    EXPECT_TRUE(desk_test::pump_until([&] { return done.load(); }));
    other.join();
    EXPECT_EQ(from_thread.load(), 0) << "another thread's key reached the window (refused there it is answered 0)";
    EXPECT_EQ(config.peek_hotkey(), ctrl_alt_f6);
    EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F6));
    EXPECT_FALSE(test_support::hotkey_taken(0, VK_DELETE));
    EXPECT_FALSE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F4));
  }
  // The stored key again, posted: registered as it was.
  ASSERT_TRUE(PostMessageW(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, -1));
  test_support::pump_pending();
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F6));
  // The program's own send still sets one.
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyPeek, ctrl_alt_f4), 0);
  EXPECT_EQ(config.peek_hotkey(), ctrl_alt_f4);
  config.set_peek_hotkey(0);
}

// A stored key whose registration at start was refused is not in force; asked, the window says why: another
// program holds it, or the program's own other hot key does (named).
TEST_F(MsgWndEvents, AStoredKeyRefusedAtStartSaysWhyWhenAsked) {
  const frame::configure& config = frame::configure::instance();
  const int ctrl_alt_f8 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F8;
  const int ctrl_alt_f9 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F9;
  config.set_organize_hotkey(ctrl_alt_f8);
  config.set_peek_hotkey(ctrl_alt_f9);
  config.set_quick_hotkey(ctrl_alt_f9);
  config.set_show_quick(true);
  test_support::hotkey_holder other(MOD_CONTROL | MOD_ALT, VK_F8);
  ASSERT_TRUE(other.holds());
  start();
  auto why = [&](int id) { return SendMessageW(msg_, desk::kMsgHotkey, id, frame::kHotkeyAskState); };
  EXPECT_EQ(why(desk::kHotkeyPeek), 0);
  EXPECT_EQ(why(desk::kHotkeyOrganize), E_FAIL);
  EXPECT_EQ(why(desk::kHotkeyQuick), frame::hotkey_held_by_own(desk::kHotkeyPeek));
  // Asking changes nothing.
  EXPECT_EQ(config.quick_hotkey(), ctrl_alt_f9);
  EXPECT_EQ(config.organize_hotkey(), ctrl_alt_f8);
  // A new key taken puts the key in force: nothing more to say.
  const int ctrl_alt_f10 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F10;
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, ctrl_alt_f9),
            frame::hotkey_held_by_own(desk::kHotkeyPeek));
  EXPECT_EQ(win::send_own(msg_, desk::kMsgHotkey, desk::kHotkeyQuick, ctrl_alt_f10), 0);
  EXPECT_EQ(why(desk::kHotkeyQuick), 0);
  config.set_quick_hotkey(0);
  config.set_peek_hotkey(0);
  config.set_organize_hotkey(0);
  config.set_show_quick(false);
}

// The double-Alt key answers whether it could be had: the quick box page tells a refusal.
TEST_F(MsgWndEvents, ADoubleAltKeyAnotherProgramHoldsIsAnsweredAsRefused) {
  frame::configure::instance().set_show_quick(true);
  frame::scenter::instance().topbox()->set_alt2(true);
  start();
  win::send_own(msg_, desk::kMsgDoubleAlt, 0, 0);
  {
    test_support::hotkey_holder other(MOD_ALT, 0);
    ASSERT_TRUE(other.holds());
    EXPECT_EQ(win::send_own(msg_, desk::kMsgDoubleAlt, 1, 0), E_FAIL);
  }
  EXPECT_EQ(win::send_own(msg_, desk::kMsgDoubleAlt, 1, 0), 0);
  // Anybody else's, sent or posted, neither drops nor takes the key.
  EXPECT_EQ(SendMessageW(msg_, desk::kMsgDoubleAlt, 0, 0), E_ACCESSDENIED);
  ASSERT_TRUE(PostMessageW(msg_, desk::kMsgDoubleAlt, 0, 0));
  test_support::pump_pending();
  EXPECT_TRUE(test_support::hotkey_taken(MOD_ALT, 0));
  win::send_own(msg_, desk::kMsgDoubleAlt, 0, 0);
  frame::configure::instance().set_show_quick(false);
}

// Alt alone is a hot key with no key of its own, which Wine never reports: the test presses Alt through the
// system's input (so the keyboard agrees it was pressed) and hands the window the message the system would post.
TEST_F(MsgWndEvents, DoubleAltPairsWithin600Ms) {
  frame::configure::instance().set_show_quick(true);
  frame::scenter::instance().topbox()->set_alt2(true);
  start();
  const LPARAM alt = MAKELPARAM(MOD_ALT, 0);
  auto press_alt = [&] {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = VK_MENU;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
    SendMessageW(msg_, WM_HOTKEY, desk::kHotkeyDoubleAlt, alt);
  };
  desk::set_last_alt_tick(0);
  press_alt();
  desk::set_last_alt_tick(desk::last_alt_tick() - 30);  // as if it was pressed 30 ms ago
  press_alt();  // the pair
  press_alt();  // a third press starts a new pair
  std::vector<received> expect = {{3057, 1, 0}};
  EXPECT_EQ(drain(), expect);
  // A press long after the last one does nothing, and neither does a message without a press.
  desk::set_last_alt_tick(GetTickCount64() - 5000);
  press_alt();
  desk::set_last_alt_tick(desk::last_alt_tick() - 30);
  SendMessageW(msg_, WM_HOTKEY, desk::kHotkeyDoubleAlt, alt);
  EXPECT_TRUE(drain().empty());
  frame::configure::instance().set_show_quick(false);
}

class fake_registry : public desk::Iregistry_watch {
 public:
  int add_key(HKEY, const wchar_t* sub) override {
    keys.push_back(sub);
    return static_cast<int>(keys.size()) - 1;
  }
  void start(std::function<void(int)> fn) override { changed = std::move(fn); }
  void stop() override { stopped = true; }
  std::vector<std::wstring> keys;
  std::function<void(int)> changed;
  bool stopped = false;
};

TEST_F(MsgWndEvents, WallpaperKeysAndTheForegroundHook) {
  auto reg = std::make_shared<fake_registry>();
  desk::msg_wnd_hooks hooks;
  hooks.registry = reg;
  start(hooks);
  ASSERT_EQ(reg->keys.size(), 2u);
  EXPECT_EQ(reg->keys[0], L"Control Panel\\Desktop");
  EXPECT_EQ(reg->keys[1], L"Control Panel\\Personalization\\Desktop Slideshow");
  ASSERT_TRUE(reg->changed);
  reg->changed(1);
  reg->changed(7);
  std::vector<received> expect = {{3024, SPI_SETDESKWALLPAPER, 0}};
  EXPECT_EQ(drain(), expect);

  // Foreground changes never arrive under Wine: the hook is called directly. It keeps the desktop window at the
  // top of its siblings (a top-level test window here) without activating it.
  HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  desk::msg_wnd::foreground_event_hook(nullptr, EVENT_SYSTEM_FOREGROUND, other, 0, 0, 0, 0);
  HWND above = GetWindow(desk_, GW_HWNDPREV);
  bool desk_above_other = true;
  for (HWND h = above; h; h = GetWindow(h, GW_HWNDPREV)) {
    if (h == other) desk_above_other = false;
  }
  EXPECT_TRUE(desk_above_other);
  DestroyWindow(other);
  DestroyWindow(msg_);
  msg_ = nullptr;
  EXPECT_TRUE(reg->stopped);
}

TEST_F(MsgWndEvents, TheProgramsRegistryWatchReportsTheDesktopKey) {
  // The keys exist in this process's own HKEY_CURRENT_USER; a missing key is not watched.
  win::reg_key desktop, slideshow;
  ASSERT_TRUE(desktop.create(HKEY_CURRENT_USER, L"Control Panel\\Desktop"));
  ASSERT_TRUE(slideshow.create(HKEY_CURRENT_USER, L"Control Panel\\Personalization\\Desktop Slideshow"));
  start(desk::program_msg_wnd_hooks());
  const std::vector<received> expect{{3024, SPI_SETDESKWALLPAPER, 0}};
  for (win::reg_key* key : {&desktop, &slideshow}) {
    ASSERT_TRUE(key->set_string(L"Wallpaper", L"C:\\pictures\\sea.bmp"));
    ASSERT_TRUE(desk_test::pump_until([] { return !g_got.empty(); }));
    EXPECT_EQ(drain(), expect);
  }
  // Sub-keys of the desktop key are not its values.
  win::reg_key below;
  ASSERT_TRUE(below.create(HKEY_CURRENT_USER, L"Control Panel\\Desktop\\WindowMetrics"));
  ASSERT_TRUE(below.set_dword(L"IconSpacing", 1));
  ASSERT_TRUE(desktop.set_dword(L"Marker", 1));
  ASSERT_TRUE(desk_test::pump_until([] { return !g_got.empty(); }));
  EXPECT_EQ(drain(), expect);
}

}  // namespace
