// The hot key labels and their edit, on the real settings window with a stand-in message window.
#include "settings/hotkey_labels.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "frame/configure.h"
#include "settings/hotkey_ctrl.h"
#include "testing/focus_guard.h"
#include "testing/pump.h"
#include "testing/settings/settings_test_support.h"
#include "win/own_messages.h"
#include "xlib/xutil.h"

namespace settings {
namespace {

constexpr WORD kCtrlAltP = MAKEWORD('P', HOTKEYF_CONTROL | HOTKEYF_ALT);
constexpr WORD kCtrlShiftF8 = MAKEWORD(VK_F8, HOTKEYF_CONTROL | HOTKEYF_SHIFT);

std::wstring text_of_code(WORD code) { return hotkey_text(HIBYTE(code), LOBYTE(code)); }

class HotkeyLabels : public settings_test::settings_window_test {
 protected:
  void show_advanced() {
    frame::configure::instance().set_peek_hotkey(kCtrlShiftF8);
    frame::configure::instance().set_organize_hotkey(0);
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"advanced");
  }
  // The hot key edits owned by the settings window.
  std::vector<HWND> edits() {
    std::vector<HWND> out;
    for (HWND w = ::FindWindowExW(nullptr, nullptr, L"_cls_tessarine_hotkey_", nullptr); w;
         w = ::FindWindowExW(nullptr, w, L"_cls_tessarine_hotkey_", nullptr))
      if (::GetWindow(w, GW_OWNER) == driver_.hwnd()) out.push_back(w);
    return out;
  }
  HWND press(const wchar_t* label) {
    ui::Control* c = driver_.find(label);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    const std::vector<HWND> before = edits();
    const RECT& r = c->GetPos();
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::SendMessageW(driver_.hwnd(), WM_MOUSEMOVE, 0, at);
    ::SendMessageW(driver_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(driver_.hwnd(), WM_LBUTTONUP, 0, at);
    for (HWND w : edits()) {
      if (std::find(before.begin(), before.end(), w) != before.end()) continue;
      // Other test processes' foreground changes would end the edit early.
      guards_.push_back(std::make_unique<test_support::focus_guard>(w));
      return w;
    }
    return nullptr;
  }
  RECT screen_rect_of(const wchar_t* label) {
    RECT r = driver_.find(label)->GetPos();
    ::MapWindowPoints(driver_.hwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Ends an edit as a focus change to the settings window does, and lets its close run. A tip it shows stays
  // (its two-second timer stopped): a slow close on a busy machine must not hide it before the test looks.
  void end(HWND edit) {
    ::SendMessageW(edit, WM_KILLFOCUS, reinterpret_cast<WPARAM>(driver_.hwnd()), 0);
    ::KillTimer(driver_.hwnd(), setting_wnd::kTipTimer);
    ASSERT_TRUE(test_support::pump_until([&] { return !::IsWindow(edit); }));
  }
  std::vector<std::unique_ptr<test_support::focus_guard>> guards_;
  std::wstring label_text(const wchar_t* label) { return driver_.find(label)->GetText(); }
  std::vector<settings_test::desk_message> hotkeys_sent() {
    std::vector<settings_test::desk_message> out;
    for (const auto& m : msg_.messages)
      if (m.msg == frame::kMsgHotkey) out.push_back(m);
    return out;
  }
};

TEST_F(HotkeyLabels, APressOpensTheEditExactlyOverTheLabelWithTheStoredKey) {
  show_advanced();
  EXPECT_EQ(label_text(L"lb_peek_hotkey"), text_of_code(kCtrlShiftF8));
  EXPECT_EQ(label_text(L"lb_organize_hotkey"), L"");
  for (int round = 0; round < 2; ++round) {
    HWND edit = press(L"lb_peek_hotkey");
    ASSERT_NE(edit, nullptr);
    RECT got{};
    ::GetWindowRect(edit, &got);
    const RECT want = screen_rect_of(L"lb_peek_hotkey");
    EXPECT_TRUE(::EqualRect(&got, &want)) << got.left << "," << got.top << " " << want.left << "," << want.top;
    EXPECT_EQ(LOWORD(::SendMessageW(edit, HKM_GETHOTKEY, 0, 0)), kCtrlShiftF8);
    EXPECT_EQ(::GetWindowLongPtrW(edit, GWLP_USERDATA), kHotkeyPeekId);
    end(edit);
    // The window moves; the next edit follows the label.
    RECT wr{};
    ::GetWindowRect(driver_.hwnd(), &wr);
    ::SetWindowPos(driver_.hwnd(), nullptr, wr.left + 37, wr.top + 23, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// What the edit holds when it loses the focus, what the message window answers, and what the label and the page's
// tip then show.
TEST_F(HotkeyLabels, FocusLossHandsTheKeyToTheMessageWindowAndTellsWhyOnARefusal) {
  show_advanced();
  const struct Case {
    const char* what;
    std::optional<WORD> pressed;  // none: no key pressed
    LRESULT answer;
    std::optional<WORD> sent;     // none: nothing handed to the message window
    bool relabelled;
    const wchar_t* tip;           // null: no tip
    bool msg_window = true;
  } cases[] = {
      {"a free combination", kCtrlAltP, 0, kCtrlAltP, true, nullptr},
      {"a combination in use", MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT), E_FAIL,
       MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT), false, L"STRID_DESK_HOTKEY_TAKEN"},
      {"refused by the system for another reason", MAKEWORD('R', HOTKEYF_CONTROL | HOTKEYF_ALT),
       HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), MAKEWORD('R', HOTKEYF_CONTROL | HOTKEYF_ALT), false,
       L"STRID_DESK_HOTKEY_FAILED"},
      {"no message window", MAKEWORD('S', HOTKEYF_CONTROL | HOTKEYF_ALT), 0, std::nullopt, false,
       L"STRID_DESK_HOTKEY_NO_WINDOW", false},
      {"no key pressed: the stored key again", std::nullopt, 0, kCtrlAltP, true, nullptr},
      {"a plain letter is refused", MAKEWORD('A', 0), 0, std::nullopt, false, L"STRID_DESK_HOTKEY_NEEDS_MODIFIER"},
      {"a letter with Shift is refused", MAKEWORD('A', HOTKEYF_SHIFT), 0, std::nullopt, false,
       L"STRID_DESK_HOTKEY_NEEDS_MODIFIER"},
      {"Esc alone is refused", MAKEWORD(VK_ESCAPE, 0), 0, std::nullopt, false, L"STRID_DESK_HOTKEY_NEEDS_MODIFIER"},
      {"a function key alone is allowed", MAKEWORD(VK_F9, 0), 0, MAKEWORD(VK_F9, 0), true, nullptr},
      {"a key every program uses is refused", MAKEWORD('C', HOTKEYF_CONTROL), 0, std::nullopt, false,
       L"STRID_DESK_HOTKEY_COMMON_KEY"},
      {"Alt+F4 is refused", MAKEWORD(VK_F4, HOTKEYF_ALT), 0, std::nullopt, false, L"STRID_DESK_HOTKEY_COMMON_KEY"},
      {"a combination the program's own other key holds", MAKEWORD('T', HOTKEYF_CONTROL | HOTKEYF_ALT),
       frame::hotkey_held_by_own(kHotkeyOrganizeId), MAKEWORD('T', HOTKEYF_CONTROL | HOTKEYF_ALT), false,
       L"STRID_DESK_HOTKEY_OWN_ORGANIZE"},
      {"a cleared edit clears the key", WORD{0}, 0, WORD{0}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msg_.hotkey_answer = c.answer;
    msg_.messages.clear();
    driver_.find(L"lb_advanced_tips")->SetVisible(false);
    driver_.find(L"lb_advanced_tips")->SetText(L"");
    const std::wstring before = label_text(L"lb_peek_hotkey");
    HWND edit = press(L"lb_peek_hotkey");
    ASSERT_NE(edit, nullptr);
    if (c.pressed) ::SendMessageW(edit, HKM_SETHOTKEY, *c.pressed, 0);
    if (!c.msg_window) frame::app_module().set_msg_hwnd(nullptr);
    end(edit);
    frame::app_module().set_msg_hwnd(msg_.hwnd());
    const auto sent = hotkeys_sent();
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(sent[0].wparam, static_cast<WPARAM>(kHotkeyPeekId));
      EXPECT_EQ(sent[0].lparam, *c.sent);
    }
    EXPECT_EQ(label_text(L"lb_peek_hotkey"), c.relabelled ? text_of_code(*c.sent) : before);
    EXPECT_EQ(label_text(L"lb_advanced_tips"), c.tip ? frame::lang_string(c.tip) : L"");
    // The tip is on show once the edit is gone.
    EXPECT_EQ(driver_.find(L"lb_advanced_tips")->IsVisible(), c.tip != nullptr);
  }
  EXPECT_EQ(label_text(L"lb_peek_hotkey"), L"");
}

// A stored key the message window holds not in force (refused at start) shows so on its label when the page is
// built, and the page's tip says why.
// Another program can send or post the edit a key of its choosing and a focus loss: the edit keeps what the user
// pressed (here nothing, so the stored key), and hands it on only when the focus really goes.
TEST_F(HotkeyLabels, AnotherProgramsKeyAndFocusLossAreNotStored) {
  show_advanced();
  HWND edit = press(L"lb_peek_hotkey");
  ASSERT_NE(edit, nullptr);
  msg_.messages.clear();
  ASSERT_TRUE(test_support::run_on_another_thread([edit] {
    ::SendMessageW(edit, HKM_SETHOTKEY, kCtrlAltP, 0);
    ::SendMessageW(edit, WM_KILLFOCUS, 0, 0);
    ::PostMessageW(edit, HKM_SETHOTKEY, kCtrlAltP, 0);
    ::PostMessageW(edit, WM_KILLFOCUS, 0, 0);
  }));
  test_support::pump_pending();
  EXPECT_TRUE(::IsWindow(edit)) << "another program's focus loss ended the edit";
  EXPECT_TRUE(hotkeys_sent().empty());
  EXPECT_EQ(LOWORD(::SendMessageW(edit, HKM_GETHOTKEY, 0, 0)), kCtrlShiftF8);
  end(edit);
  const auto sent = hotkeys_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].lparam, kCtrlShiftF8);
}

TEST_F(HotkeyLabels, AStoredKeyNotInForceShowsSoAndWhy) {
  const struct Case {
    LRESULT answer;
    const wchar_t* tip;
    const wchar_t* shot;
  } cases[] = {
      {E_FAIL, L"STRID_DESK_HOTKEY_TAKEN", L"settings_hotkey_not_in_force.png"},
      {frame::hotkey_held_by_own(kHotkeyQuickId), L"STRID_DESK_HOTKEY_OWN_QUICK", L"settings_hotkey_held_by_own.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    msg_.not_in_force[kHotkeyPeekId] = c.answer;
    show_advanced();
    EXPECT_EQ(label_text(L"lb_peek_hotkey"),
              text_of_code(kCtrlShiftF8) + L" (" + frame::lang_string(L"STRID_DESK_HOTKEY_NOT_IN_FORCE") + L")");
    EXPECT_EQ(label_text(L"lb_organize_hotkey"), L"");
    EXPECT_EQ(label_text(L"lb_advanced_tips"), frame::lang_string(c.tip));
    EXPECT_TRUE(driver_.find(L"lb_advanced_tips")->IsVisible());
    shot_if_asked(c.shot);
    ::DestroyWindow(driver_.hwnd());
    test_support::pump_pending();
  }
}

TEST_F(HotkeyLabels, APressOnASecondLabelCommitsTheFirstEdit) {
  show_advanced();
  HWND first = press(L"lb_peek_hotkey");
  ASSERT_NE(first, nullptr);
  ::SendMessageW(first, HKM_SETHOTKEY, kCtrlAltP, 0);
  HWND second = press(L"lb_organize_hotkey");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  // The new edit took the focus: the first one committed and closed itself.
  ASSERT_TRUE(test_support::pump_until([&] { return !::IsWindow(first); }));
  EXPECT_EQ(edits(), std::vector<HWND>{second});
  EXPECT_EQ(frame::configure::instance().peek_hotkey(), kCtrlAltP);
  EXPECT_EQ(label_text(L"lb_peek_hotkey"), text_of_code(kCtrlAltP));
  end(second);
  EXPECT_TRUE(edits().empty());
}

// Only the hot key edit's own send tells the window of a new key: another program's post or notice (a send that
// does not wait) leaves the label as it was.
TEST_F(HotkeyLabels, OnlyTheEditsOwnSendRewritesALabel) {
  show_advanced();
  HWND w = driver_.hwnd();
  const std::wstring before = label_text(L"lb_organize_hotkey");
  ASSERT_TRUE(::PostMessageW(w, frame::kMsgHotkey, kHotkeyOrganizeId, kCtrlAltP));
  std::atomic<bool> done{false};
  std::thread other([&] {
    ::SendNotifyMessageW(w, frame::kMsgHotkey, kHotkeyOrganizeId, kCtrlAltP);
    DWORD_PTR r = 0;
    ::SendMessageTimeoutW(w, frame::kMsgHotkey, kHotkeyOrganizeId, kCtrlAltP, SMTO_BLOCK, 10000, &r);
    done = true;
  });
  EXPECT_TRUE(test_support::pump_until([&] { return done.load(); }));
  other.join();
  driver_.pump();
  EXPECT_EQ(label_text(L"lb_organize_hotkey"), before);
  win::send_own(w, frame::kMsgHotkey, kHotkeyOrganizeId, kCtrlAltP);
  EXPECT_EQ(label_text(L"lb_organize_hotkey"), text_of_code(kCtrlAltP));
}

}  // namespace
}  // namespace settings
