// The real tessarine.exe on the stand-in desktop: the desk window's settings command opens the settings window at a
// point, one change on each page is in the registry at once, a rule's switch kept back by the category page is stored
// when the window closes and when the program ends with the window open, and after a restart the pages show what
// was stored.
//
// The window lives in the program's process, so the test works it by the mouse and the keyboard messages it takes
// from another program: posted, as the system queues a user's input (a sent one is refused); where its controls lie
// comes from the same skin opened in this process (same archive, same size, same scale).
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "frame/private_messages.h"
#include "testing/desk/program_test_support.h"
#include "testing/outside_sweep.h"
#include "testing/settings/settings_test_support.h"
#include "testing/test_support.h"
#include "tools/standin_shell/standin_client.h"
#include "win/registry.h"
#include "win/strings.h"

namespace {

using program_test::owner;
using program_test::program;
using program_test::real_user_key;

constexpr wchar_t kSettings[] = L"Software\\Tessarine\\setting\\";
constexpr wchar_t kConfig[] = L"Software\\Tessarine\\config";
constexpr wchar_t kServer[] = L"proxy.test:8080";

// One switch per page: the page, the check box, and where its value lives.
struct page_switch {
  const wchar_t* page;
  const wchar_t* control;
  std::wstring key;
  const wchar_t* value;
};

const std::vector<page_switch>& switches() {
  static const std::vector<page_switch> all = {
      {L"general", L"cb_auto_tab", std::wstring(kSettings) + L"general", L"auto_tab"},
      {L"category", L"cb_auto_arrange", std::wstring(kSettings) + L"general", L"auto_arrange"},
      {L"layout", L"cb_layout", std::wstring(kSettings) + L"layout", L"autoBackup"},
      {L"about", L"cb_auto_update", kConfig, L"autoUpdate"},
  };
  return all;
}

// A DWORD of the real user's registry; `fallback` when it is not there.
DWORD read_dword(const std::wstring& key, const wchar_t* name, DWORD fallback) {
  win::reg_key k;
  DWORD v = fallback;
  if (!k.open(HKEY_USERS, real_user_key(key), KEY_READ) || !k.query_dword(name, v)) return fallback;
  return v;
}

std::wstring read_string(const std::wstring& key, const wchar_t* name) {
  win::reg_key k;
  std::wstring v;
  if (k.open(HKEY_USERS, real_user_key(key), KEY_READ)) k.query_string(name, v);
  return v;
}

// The settings window of process `pid`, once it is there.
HWND wait_for_setting_wnd(DWORD pid, DWORD ms) {
  HWND found = nullptr;
  test_support::pump_until(
      [&] {
        for (HWND w = FindWindowExW(nullptr, nullptr, settings::k_setting_wnd_class, nullptr); w;
             w = FindWindowExW(nullptr, w, settings::k_setting_wnd_class, nullptr))
          if (owner(w) == pid && IsWindowVisible(w)) found = w;
        return found != nullptr;
      },
      ms);
  return found;
}

// The client points of the controls, taken from the same window opened in this process.
class SettingsProgram : public settings_test::settings_window_test {
 protected:
  void SetUp() override {
    settings_window_test::SetUp();
    ASSERT_NE(open(), nullptr);
    auto remember = [&](const std::wstring& name) {
      ui::Control* c = driver_.find(name);
      ASSERT_NE(c, nullptr) << std::string(name.begin(), name.end());
      const RECT& r = c->GetPos();
      points_[name] = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    for (const wchar_t* page : {L"general", L"category", L"layout", L"proxy", L"about"}) {
      driver_.show_page(page);
      remember(std::wstring(L"nav_") + page);
      for (const page_switch& s : switches())
        if (std::wstring(s.page) == page) remember(s.control);
    }
    remember(L"re_proxy_server");
    driver_.show_page(L"advanced");
    remember(L"nav_advanced");
    remember(L"lb_peek_hotkey");
    remember(L"lb_organize_hotkey");
    driver_.show_page(L"boxtheme");
    remember(L"nav_boxtheme");
    remember(L"re_boxcolor");
    remember(L"btn_boxcolor");
    remember(L"cb_tab_pos");
    driver_.show_page(L"category");
    remember(L"cb_open");  // the first rule's switch
    ::DestroyWindow(driver_.hwnd());
    test_support::pump_pending();
  }

  // Opens the program's settings window through its desk window's menu command, at a screen point; the command
  // is done when the send returns.
  static HWND open_in_program(HWND desk, DWORD pid) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(desk, WM_COMMAND, frame::kCmdOpenSettings, MAKELPARAM(300, 200), SMTO_NORMAL, 60000, &answer);
    return wait_for_setting_wnd(pid, test_support::kWaitLimitMs);
  }
  // Starts the program on the stand-in desktop and opens its settings window; null (with a failure) when either does
  // not come.
  static HWND start_with_settings(program& p, const standin::shell_process& shell, HWND& desk) {
    if (!p.start(L"-tlimited")) {
      ADD_FAILURE() << "the program did not start";
      return nullptr;
    }
    desk = program_test::wait_for_desk_window(shell, 60000);
    if (!desk) {
      ADD_FAILURE() << "no desk window; exit code " << p.wait(0);
      return nullptr;
    }
    return open_in_program(desk, owner(desk));
  }
  static int count_setting_wnds(DWORD pid) {
    int n = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, settings::k_setting_wnd_class, nullptr); w;
         w = FindWindowExW(nullptr, w, settings::k_setting_wnd_class, nullptr))
      if (owner(w) == pid) ++n;
    return n;
  }
  void click(HWND w, const std::wstring& name) {
    const LPARAM at = points_.at(name);
    PostMessageW(w, WM_MOUSEMOVE, 0, at);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(w, WM_LBUTTONUP, 0, at);
  }
  static void key(HWND w, UINT vk) {
    PostMessageW(w, WM_KEYDOWN, vk, 0);
    PostMessageW(w, WM_KEYUP, vk, 0);
  }
  static void type(HWND w, const std::wstring& text) {
    for (wchar_t c : text) PostMessageW(w, WM_CHAR, c, 0);
  }
  // Ticks each page's switch; answers whether each was stored as `want` once the tick was taken.
  std::vector<DWORD> tick_each_page(HWND w, DWORD want) {
    std::vector<DWORD> stored;
    for (const page_switch& s : switches()) {
      click(w, std::wstring(L"nav_") + s.page);
      click(w, s.control);
      test_support::wait_until([&] { return read_dword(s.key, s.value, 99) == want; });
      stored.push_back(read_dword(s.key, s.value, 99));
    }
    return stored;
  }
  static void close(HWND w) {
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(test_support::pump_until([&] { return !IsWindow(w); }));
  }

  std::map<std::wstring, LPARAM> points_;
};

// Sets the switches to 0 and drops the proxy key in the real user's registry; puts back what was there when it goes,
// so the program's other tests start as before.
class real_values_guard {
 public:
  real_values_guard() {
    for (const page_switch& s : switches()) {
      win::reg_key k;
      DWORD v = 0;
      const bool had = k.open(HKEY_USERS, real_user_key(s.key), KEY_READ) && k.query_dword(s.value, v);
      saved_.push_back({had, v});
      win::reg_key w;
      if (w.create(HKEY_USERS, real_user_key(s.key))) w.set_dword(s.value, 0);
    }
    drop_proxy();
  }
  ~real_values_guard() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      win::reg_key k;
      if (!k.create(HKEY_USERS, real_user_key(switches()[i].key))) continue;
      if (saved_[i].first) {
        k.set_dword(switches()[i].value, saved_[i].second);
      } else {
        k.delete_value(switches()[i].value);
      }
    }
    drop_proxy();
  }
  real_values_guard(const real_values_guard&) = delete;
  real_values_guard& operator=(const real_values_guard&) = delete;

 private:
  static void drop_proxy() {
    win::reg_key k;
    if (k.open(HKEY_USERS, real_user_key(L"Software\\Tessarine\\setting"))) k.delete_tree(L"proxy");
  }
  std::vector<std::pair<bool, DWORD>> saved_;
};

TEST_F(SettingsProgram, ThePagesOfTheRunningProgramStoreAChangeEachAndShowItAfterARestart) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  real_values_guard values;
  // The rules start from the defaults (the first one, shortcuts, switched off).
  const std::wstring rules_key = real_user_key(L"Software\\Tessarine\\setting\\category");
  RegDeleteTreeW(HKEY_USERS, rules_key.c_str());
  auto first_rule_open = [] { return read_dword(std::wstring(kSettings) + L"category\\00000000", L"open", 99); };

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "after the restart");
    program p;
    HWND desk = nullptr;
    HWND w = start_with_settings(p, shell, desk);
    ASSERT_NE(w, nullptr);
    const DWORD pid = owner(desk);
    // Owned by the desk window (by the shell's window the desk window sits in, while it sits there).
    const HWND owner_wnd = GetWindow(w, GW_OWNER);
    EXPECT_TRUE(owner_wnd == desk || owner_wnd == GetAncestor(desk, GA_ROOT));

    // Each tick flips what the page showed: the first run stores 1 over the 0 the test put there, the second
    // (its boxes showing the stored 1) stores 0 again.
    const std::vector<DWORD> stored = tick_each_page(w, run == 0 ? 1u : 0u);
    for (size_t i = 0; i < stored.size(); ++i) {
      const page_switch& s = switches()[i];
      EXPECT_EQ(stored[i], run == 0 ? 1u : 0u) << std::string(s.control, s.control + wcslen(s.control));
    }
    // The proxy server: typed and committed with Enter; after the restart the field holds it, and a character
    // typed at its end lands behind it.
    click(w, L"nav_proxy");
    click(w, L"re_proxy_server");
    if (run == 0) {
      type(w, kServer);
    } else {
      key(w, VK_END);
      type(w, L"0");
    }
    key(w, VK_RETURN);
    const std::wstring server = run == 0 ? std::wstring(kServer) : std::wstring(kServer) + L"0";
    EXPECT_TRUE(test_support::wait_until(
        [&] { return read_string(std::wstring(kSettings) + L"proxy", L"server") == server; }))
        << win::to_utf8(read_string(std::wstring(kSettings) + L"proxy", L"server"));

    // The first rule's switch is kept back until the window goes.
    click(w, L"nav_category");
    click(w, L"cb_open");

    // A second settings command brings the same window forward.
    EXPECT_EQ(open_in_program(desk, pid), w);
    EXPECT_EQ(count_setting_wnds(pid), 1);
    // The first run closes the window; the second ends the program with the window open: both store the switch.
    if (run == 0) {
      close(w);
      EXPECT_EQ(first_rule_open(), 1u);
    }

    // The program ends when its desktop window closes.
    PostMessageW(desk, WM_CLOSE, 0, 0);
    HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(WaitForSingleObject(running, 60000), WAIT_OBJECT_0);
    CloseHandle(running);
    EXPECT_EQ(first_rule_open(), run == 0 ? 1u : 0u);
  }
}

// DWORD values of the real user's registry put back as they were when the guard goes.
class real_dwords_guard {
 public:
  real_dwords_guard(std::wstring key, std::vector<const wchar_t*> names) : key_(std::move(key)) {
    for (const wchar_t* name : names) {
      win::reg_key k;
      DWORD v = 0;
      const bool had = k.open(HKEY_USERS, real_user_key(key_), KEY_READ) && k.query_dword(name, v);
      saved_.push_back({name, had, v});
    }
  }
  ~real_dwords_guard() {
    win::reg_key k;
    if (!k.create(HKEY_USERS, real_user_key(key_))) return;
    for (const auto& [name, had, v] : saved_) {
      if (had) {
        k.set_dword(name, v);
      } else {
        k.delete_value(name);
      }
    }
  }
  real_dwords_guard(const real_dwords_guard&) = delete;
  real_dwords_guard& operator=(const real_dwords_guard&) = delete;

 private:
  std::wstring key_;
  std::vector<std::tuple<const wchar_t*, bool, DWORD>> saved_;
};

// The peek key set in the running program's advanced page works at once; a colour typed for all boxes on the box
// look page is stored as the default.
TEST_F(SettingsProgram, APeekKeySetInThePageWorksAtOnceAndABoxColourIsStored) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  real_dwords_guard config(kConfig, {L"peekHotkey"});
  real_dwords_guard theme(std::wstring(kSettings) + L"theme", {L"box_color", L"box_alpha"});
  {
    win::reg_key k;
    if (k.create(HKEY_USERS, real_user_key(kConfig))) k.set_dword(L"peekHotkey", 0);
  }
  program p;
  HWND desk = nullptr;
  HWND w = start_with_settings(p, shell, desk);
  ASSERT_NE(w, nullptr);
  const DWORD pid = owner(desk);

  // A colour for all boxes, typed: stored as the default at once.
  // Posted, as a user's input arrives: a page built while the program handles a message sent from another process
  // would see the desk's answer refused (the desk honours addresses only from its own thread's sends).
  auto post_click = [&](const std::wstring& name) {
    const LPARAM at = points_.at(name);
    PostMessageW(w, WM_MOUSEMOVE, 0, at);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(w, WM_LBUTTONUP, 0, at);
  };
  post_click(L"nav_boxtheme");
  post_click(L"re_boxcolor");
  for (wchar_t c : std::wstring(L"\x01\x08#00FF00")) PostMessageW(w, WM_CHAR, c, 0);
  PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(w, WM_KEYUP, VK_RETURN, 0);
  EXPECT_TRUE(test_support::wait_until([] {
    return (read_dword(std::wstring(kSettings) + L"theme", L"box_color", 0) & 0xFFFFFF) == 0x00FF00u;
  })) << "the box colour was not stored";

  // A press on the label opens the edit in the program; the keys pressed go in (as the system queues them), and the
  // edit ends as the focus leaves it for the next label's edit.
  click(w, L"nav_advanced");
  click(w, L"lb_peek_hotkey");
  HWND edit = nullptr;
  ASSERT_TRUE(test_support::pump_until([&] {
    edit = FindWindowW(L"_cls_tessarine_hotkey_", nullptr);
    return edit && owner(edit) == pid;
  }));
  const WORD ctrl_alt_f12 = MAKEWORD(VK_F12, HOTKEYF_CONTROL | HOTKEYF_ALT);
  PostMessageW(edit, WM_KEYDOWN, VK_CONTROL, 0);
  PostMessageW(edit, WM_SYSKEYDOWN, VK_MENU, 0);
  PostMessageW(edit, WM_SYSKEYDOWN, VK_F12, 0);
  click(w, L"lb_organize_hotkey");
  EXPECT_TRUE(test_support::pump_until([&] { return !IsWindow(edit); }));
  EXPECT_TRUE(test_support::wait_until([&] { return read_dword(kConfig, L"peekHotkey", 0) == ctrl_alt_f12; }))
      << std::hex << read_dword(kConfig, L"peekHotkey", 0);

  // The key itself: the desk window lifts out of the shell's desktop (peek).
  const HWND parent = GetAncestor(desk, GA_PARENT);
  ASSERT_NE(parent, GetDesktopWindow());
  ASSERT_TRUE(program_test::press_hotkey({VK_CONTROL, VK_MENU}, VK_F12));
  EXPECT_TRUE(test_support::pump_until([&] { return GetAncestor(desk, GA_PARENT) != parent; }))
      << "the peek key did not lift the desk window";

  PostMessageW(desk, WM_CLOSE, 0, 0);
  HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(WaitForSingleObject(running, 60000), WAIT_OBJECT_0);
  CloseHandle(running);
}

// The settings window's own windows in the running program and their tables (the desk side's windows are tried in
// desk/program_messages_test.cpp): the hot key edit, the colour window and a combo's drop list, each given every
// message of its table and swept with every message outside it, sent and posted. After each the program runs and
// answers, the window is still there, and no setting changed.
TEST_F(SettingsProgram, ItsWindowsTakeFromOtherProgramsOnlyTheirTables) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  // A peek key stored: the hot key edit, left without a key pressed, hands it on as it was.
  real_dwords_guard config(kConfig, {L"peekHotkey"});
  {
    win::reg_key k;
    ASSERT_TRUE(k.create(HKEY_USERS, real_user_key(kConfig)) && k.set_dword(L"peekHotkey", 0x0678));
  }
  program p;
  HWND desk = nullptr;
  HWND w = start_with_settings(p, shell, desk);
  ASSERT_NE(w, nullptr);
  const DWORD pid = owner(desk);
  auto window_of = [pid](const wchar_t* cls) {
    HWND found = nullptr;
    test_support::wait_until([&] {
      for (HWND h = FindWindowExW(nullptr, nullptr, cls, nullptr); h; h = FindWindowExW(nullptr, h, cls, nullptr))
        if (owner(h) == pid && IsWindowVisible(h)) found = h;
      return found != nullptr;
    });
    return found;
  };
  auto answers = [](HWND h) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result) != 0;
  };
  using test_support::input_row;
  struct window_class {
    const char* name;
    std::function<HWND()> open;
    test_support::listed_rows listed;
    bool esc_closes;  // else it ends when the next one opens (the hot key edit: on its focus loss)
  };
  const window_class classes[] = {
      {"hot key edit (_cls_tessarine_hotkey_)",
       [&] {
         click(w, L"nav_advanced");
         click(w, L"lb_peek_hotkey");
         return window_of(L"_cls_tessarine_hotkey_");
       },
       input_row, false},
      {"colour window (_name_color_)",
       [&] {
         click(w, L"nav_boxtheme");
         click(w, L"btn_boxcolor");
         return window_of(L"_name_color_");
       },
       [](UINT m, bool sent) { return input_row(m, sent) || m == WM_CLOSE; }, true},
      {"combo's drop list (_cls_combo_drop_)",
       [&] {
         click(w, L"nav_boxtheme");
         click(w, L"cb_tab_pos");
         return window_of(L"_cls_combo_drop_");
       },
       [](UINT m, bool sent) { return input_row(m, sent) || m == WM_CLOSE; }, true},
  };
  const auto settings_before = program_test::program_settings();
  for (const window_class& c : classes) {
    SCOPED_TRACE(c.name);
    const HWND window = c.open();
    ASSERT_NE(window, nullptr) << "it did not open";
    PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));  // its table: the user's input
    const test_support::sweep_figures f = test_support::sweep(window, c.listed);
    std::printf("[ sweep ] %s: %zu sent (%zu of them not carried by the system), %zu posted\n", c.name, f.sent,
                f.refused_by_system, f.posted);
    ASSERT_EQ(f.stopped_at, 0u) << "the window stopped answering (or went) at message " << f.stopped_at;
    ASSERT_TRUE(answers(w) && answers(desk) && answers(window)) << "the program does not answer";
    ASSERT_TRUE(p.running()) << "the program ended: " << p.wait(0);
    EXPECT_TRUE(IsWindow(window) && IsWindowVisible(window)) << "the window went";
    for (const std::wstring& name : program_test::settings_changed(settings_before, program_test::program_settings()))
      ADD_FAILURE() << "setting changed: " << win::to_utf8(name);
    if (c.esc_closes) {
      PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
    }
  }
  PostMessageW(desk, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.wait(), 0u);
}

}  // namespace
