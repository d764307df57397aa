// The quick box page on the real settings window, with stand-in desk and message windows.
#include "settings/topbox_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame/configure.h"
#include "frame/registry.h"
#include "testing/settings/settings_test_support.h"
#include "xlib/xutil.h"

namespace settings {
namespace {

using settings_test::desk_message;

class TopboxPage : public settings_test::settings_window_test {
 protected:
  void show() {
    ASSERT_NE(open(), nullptr);
    take();  // what the general page asked when the window opened
    driver_.show_page(L"topbox");
    driver_.pump();
  }
  // Everything the two windows received since the last call, in arrival order per window.
  struct heard {
    std::vector<desk_message> msg, desk;
  };
  heard take() {
    driver_.pump();
    heard h{msg_.messages, desk_.messages};
    msg_.messages.clear();
    desk_.messages.clear();
    return h;
  }
  static std::vector<std::tuple<UINT, WPARAM, LPARAM>> plain(const std::vector<desk_message>& list) {
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> out;
    for (const auto& m : list) out.emplace_back(m.msg, m.wparam, m.lparam);
    return out;
  }
  std::shared_ptr<frame::stopbox> topbox() { return frame::scenter::instance().topbox(); }
};

TEST_F(TopboxPage, TheInitialStateComesFromTheRegistry) {
  const frame::configure& config = frame::configure::instance();
  config.set_show_quick(true);
  config.set_quick_hotkey(MAKEWORD(VK_F6, HOTKEYF_CONTROL));
  frame::stopbox stored;
  stored.set_alt2(false);
  stored.set_topmost(true);
  stored.set_autohide(false);
  stored.set_autohide_focus(false);
  stored.set_auto_tab(true);
  show();
  EXPECT_TRUE(driver_.ticked(L"cb_open_quick"));
  EXPECT_FALSE(driver_.ticked(L"cb_alt"));
  EXPECT_TRUE(driver_.ticked(L"cb_topmost"));
  EXPECT_FALSE(driver_.ticked(L"cb_autohide"));
  EXPECT_FALSE(driver_.ticked(L"cb_focus"));
  EXPECT_TRUE(driver_.ticked(L"cb_auto_tab_smart"));
  EXPECT_EQ(driver_.find(L"lb_tbox_hotkey")->GetText(), hotkey_text(HOTKEYF_CONTROL, VK_F6));
  // Binding told nobody anything.
  const heard h = take();
  EXPECT_TRUE(h.msg.empty());
  EXPECT_TRUE(h.desk.empty());
}

TEST_F(TopboxPage, EachSwitchStoresAndTellsTheWindowsInOrder) {
  const WORD key = MAKEWORD(VK_F6, HOTKEYF_CONTROL);
  frame::configure::instance().set_quick_hotkey(key);
  show();
  using msgs = std::vector<std::tuple<UINT, WPARAM, LPARAM>>;
  const struct Case {
    const wchar_t* control;
    std::function<bool()> stored;
    msgs to_msg_on, to_msg_off;
    msgs to_desk_on, to_desk_off;
  } cases[] = {
      {L"cb_open_quick", [] { return frame::configure::instance().show_quick(); },
       // Switched on, the double-Alt key and the key are asked for at once (sends), before the posts arrive.
       {{3059, 1, 0}, {3061, 1001, -1}}, {{3059, 0, 0}, {3061, 1001, -1}},
       {{3057, 5, 0}}, {{3057, 0, 18}}},
      {L"cb_alt", [this] { return topbox()->alt2(); }, {{3059, 1, 0}}, {{3059, 0, 0}}, {}, {}},
      {L"cb_topmost", [this] { return topbox()->topmost(); }, {}, {}, {}, {}},
      {L"cb_autohide", [this] { return topbox()->autohide(); }, {}, {}, {}, {}},
      {L"cb_focus", [this] { return topbox()->autohide_focus(); }, {}, {}, {}, {}},
      {L"cb_auto_tab_smart", [this] { return topbox()->auto_tab(); }, {}, {}, {{3054, 3057, 0}}, {{3054, 3057, 0}}},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(c.control, c.control + wcslen(c.control)) + " round " + std::to_string(round));
      take();
      const bool was = driver_.ticked(c.control);
      driver_.click(c.control);
      const bool now = driver_.ticked(c.control);
      ASSERT_NE(now, was);
      EXPECT_EQ(c.stored(), now);
      const heard h = take();
      EXPECT_EQ(plain(h.msg), now ? c.to_msg_on : c.to_msg_off);
      EXPECT_EQ(plain(h.desk), now ? c.to_desk_on : c.to_desk_off);
    }
  }
  // Off and on again: the quick box key is still stored, and the label still shows it.
  EXPECT_EQ(frame::configure::instance().quick_hotkey(), key);
  EXPECT_EQ(driver_.find(L"lb_tbox_hotkey")->GetText(), hotkey_text(HOTKEYF_CONTROL, VK_F6));
  // The quick box's own auto_tab lives in its key, not the general one.
  DWORD general = 7;
  EXPECT_FALSE(frame::reg_read_dword(HKEY_CURRENT_USER, L"Software\\Tessarine\\setting\\general", L"auto_tab", general) &&
               general != 0);
}

// Switching the quick box on asks the message window for its key at once; a key that cannot be had is told, with
// the reason the message window gave.
TEST_F(TopboxPage, SwitchingOnTellsWhyTheQuickBoxKeyIsNotInForce) {
  frame::configure::instance().set_quick_hotkey(MAKEWORD(VK_F6, HOTKEYF_CONTROL));
  show();
  const struct Case {
    const char* what;
    LRESULT answer;
    bool msg_window;
    const wchar_t* tip;  // null: none
  } cases[] = {
      {"the key is registered", 0, true, nullptr},
      {"another program holds it", E_FAIL, true, L"STRID_DESK_HOTKEY_TAKEN"},
      {"the system refused it otherwise", HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), true,
       L"STRID_DESK_HOTKEY_FAILED"},
      {"no message window", 0, false, L"STRID_DESK_HOTKEY_NO_WINDOW"},
  };
  ui::Control* tip = driver_.find(L"lb_topbox_tips");
  ASSERT_NE(tip, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (driver_.ticked(L"cb_open_quick")) driver_.click(L"cb_open_quick");
    take();
    tip->SetVisible(false);
    tip->SetText(L"");
    msg_.hotkey_answer = c.answer;
    if (!c.msg_window) frame::app_module().set_msg_hwnd(nullptr);
    driver_.click(L"cb_open_quick");
    frame::app_module().set_msg_hwnd(msg_.hwnd());
    EXPECT_TRUE(driver_.ticked(L"cb_open_quick"));
    EXPECT_TRUE(frame::configure::instance().show_quick());
    if (c.tip) {
      EXPECT_TRUE(tip->IsVisible());
      EXPECT_EQ(tip->GetText(), frame::lang_string(c.tip));
    } else {
      EXPECT_FALSE(tip->IsVisible());
    }
  }
  msg_.hotkey_answer = 0;
}

// The double-Alt key is asked for when it is switched on (and when the quick box is): one that cannot be had is told.
TEST_F(TopboxPage, ADoubleAltKeyThatCannotBeHadIsTold) {
  frame::configure::instance().set_show_quick(true);
  frame::configure::instance().set_quick_hotkey(0);
  show();
  ui::Control* tip = driver_.find(L"lb_topbox_tips");
  ASSERT_NE(tip, nullptr);
  const struct Case {
    LRESULT answer;
    const wchar_t* tip;
  } cases[] = {
      {E_FAIL, L"STRID_DESK_DOUBLE_ALT_TAKEN"},
      {HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), L"STRID_DESK_DOUBLE_ALT_FAILED"},
      {0, nullptr},
  };
  for (const wchar_t* control : {L"cb_alt", L"cb_open_quick"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(control, control + wcslen(control)) + " " + std::to_string(c.answer));
      msg_.double_alt_answer = c.answer;
      if (driver_.ticked(control)) driver_.click(control);
      tip->SetVisible(false);
      tip->SetText(L"");
      driver_.click(control);
      ASSERT_TRUE(driver_.ticked(control));
      EXPECT_EQ(tip->IsVisible(), c.tip != nullptr);
      if (c.tip) EXPECT_EQ(tip->GetText(), frame::lang_string(c.tip));
      if (c.answer == E_FAIL && wcscmp(control, L"cb_alt") == 0) shot_if_asked(L"settings_double_alt_refused.png");
    }
  }
  msg_.double_alt_answer = 0;
}

// The quick box's auto_tab is stored before the desk window hears of it.
TEST_F(TopboxPage, TheDeskHearsOfAutoTabAfterItIsStored) {
  show();
  bool stored_when_told = false;
  desk_.on_message = [&](UINT msg) {
    if (msg == frame::kMsgAutoTab) stored_when_told = frame::scenter::instance().topbox()->auto_tab();
  };
  driver_.click(L"cb_auto_tab_smart");
  EXPECT_TRUE(stored_when_told);
  desk_.on_message = nullptr;
}

}  // namespace
}  // namespace settings
