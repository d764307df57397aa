// Messages that other programs post or send to the real tessarine.exe: system messages that carry an address
// (which only the system sends, and only sends), a scale of no monitor, a command naming another program's
// window that hangs, a window's destruction, close requests and the desktop window library's own messages. The
// program reads no posted address, takes no impossible scale, stays responsive, keeps every window, and ends
// normally on a close request to its message window.
#include <winsock2.h>  // before windows.h, for the test server
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/desk/program_cache.h"
#include "testing/desk/program_test_support.h"
#include "testing/outside_sweep.h"
#include "testing/hotkey_holder.h"
#include "tools/standin_shell/standin_client.h"
#include "frame/app_paths.h"
#include "frame/json_doc.h"
#include "desk/msg_wnd.h"
#include "desk/quick_box_logic.h"
#include "frame/private_messages.h"
#include "testing/http_test_server.h"
#include "testing/test_support.h"
#include "win/registry.h"
#include "win/strings.h"

namespace {

using program_test::owner;
using program_test::program;

// A DWORD value of the prefix's real user key, set for one test and removed afterwards.
class real_user_dword {
 public:
  real_user_dword(const std::wstring& key, const wchar_t* name, DWORD value)
      : key_(program_test::real_user_key(key)), name_(name) {
    win::reg_key k;
    set_ = !key_.empty() && k.create(HKEY_USERS, key_) && k.set_dword(name_, value);
  }
  ~real_user_dword() {
    win::reg_key k;
    if (k.open(HKEY_USERS, key_)) k.delete_value(name_);
  }
  bool set() const { return set_; }

 private:
  std::wstring key_;
  const wchar_t* name_;
  bool set_ = false;
};

bool answers(HWND h, DWORD ms = 10000) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &result) != 0;
}

// Whether the thread of `h` stops taking its queued messages for good (the system calls a window hung after five
// seconds without): watched for ten seconds.
bool becomes_hung(HWND h) {
  const ULONGLONG end = GetTickCount64() + 10000;
  while (GetTickCount64() < end) {
    if (IsHungAppWindow(h)) return true;
    Sleep(250);
  }
  return false;
}

// A window of this process whose thread stops taking messages until it is let go.
class hung_window {
 public:
  hung_window() {
    thread_ = std::thread([this] {
      hwnd_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      SetEvent(made_);
      WaitForSingleObject(go_, INFINITE);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      DestroyWindow(hwnd_);
    });
    WaitForSingleObject(made_, INFINITE);
  }
  ~hung_window() {
    SetEvent(go_);
    thread_.join();
    CloseHandle(made_);
    CloseHandle(go_);
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HANDLE made_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

TEST(Program, SystemMessagesFromOtherProgramsNeitherCrashNorHangIt) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  real_user_dword quick(L"Software\\Tessarine\\config", L"showQuick", 1);
  ASSERT_TRUE(quick.set());

  program p;
  ASSERT_TRUE(p.start(L"-tlimited -fboot"));
  HWND desk = program_test::wait_for_desk_window(shell, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);
  HWND quick_box = nullptr;
  ASSERT_TRUE(test_support::wait_until([&] {
    quick_box = FindWindowW(L"_cls_desk_", L"_name_smart_");
    RECT r{};
    return quick_box != nullptr && GetWindowRect(quick_box, &r) && !IsRectEmpty(&r);  // made and given its size
  }));
  HWND msg_window = nullptr;
  for (HWND h = FindWindowW(L"_cls_msg_", nullptr); h; h = FindWindowExW(nullptr, h, L"_cls_msg_", nullptr)) {
    if (owner(h) == p.id()) msg_window = h;
  }
  ASSERT_NE(msg_window, nullptr);
  RECT desk_before{}, quick_before{};
  GetWindowRect(desk, &desk_before);
  GetWindowRect(quick_box, &quick_before);

  // Addresses of nothing, posted: the system only ever sends these messages. (The system may refuse to post some
  // of them at all.)
  const LPARAM nowhere = 0x10;
  for (HWND w : {desk, quick_box, msg_window}) {
    for (UINT m : {UINT{WM_NOTIFY}, UINT{WM_DRAWITEM}, UINT{WM_MEASUREITEM}, UINT{WM_GETMINMAXINFO},
                   UINT{WM_WINDOWPOSCHANGING}}) {
      PostMessageW(w, m, 1, nowhere);
    }
    PostMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), nowhere);
  }
  PostMessageW(msg_window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, nowhere);
  ASSERT_TRUE(answers(desk));
  ASSERT_TRUE(answers(quick_box));
  ASSERT_TRUE(answers(msg_window));
  EXPECT_TRUE(p.running());

  // A scale no monitor has, sent: taken by no window.
  for (HWND w : {desk, quick_box}) {
    for (WPARAM dpi : {WPARAM{0}, WPARAM{MAKEWPARAM(60000, 60000)}}) {
      DWORD_PTR result = 0;
      EXPECT_TRUE(SendMessageTimeoutW(w, WM_DPICHANGED, dpi, 0, SMTO_ABORTIFHUNG, 10000, &result));
    }
  }
  RECT desk_after{}, quick_after{};
  GetWindowRect(desk, &desk_after);
  GetWindowRect(quick_box, &quick_after);
  EXPECT_TRUE(EqualRect(&desk_before, &desk_after));
  // The quick box may still dock or slide where it shows; a scale taken would change its size.
  EXPECT_EQ(quick_after.right - quick_after.left, quick_before.right - quick_before.left);
  EXPECT_EQ(quick_after.bottom - quick_after.top, quick_before.bottom - quick_before.top);

  // A control notice naming a window of another program that does not answer: the desktop goes on answering.
  {
    hung_window hung;
    ASSERT_NE(hung.hwnd(), nullptr);
    for (HWND w : {desk, quick_box}) {
      EXPECT_TRUE(PostMessageW(w, WM_COMMAND, MAKEWPARAM(1, EN_CHANGE), reinterpret_cast<LPARAM>(hung.hwnd())));
    }
    EXPECT_FALSE(becomes_hung(desk)) << "the desktop hangs on another program's window";
  }
  EXPECT_TRUE(p.running());
  EXPECT_TRUE(IsWindow(desk));
}

std::wstring class_of(HWND h) {
  wchar_t name[128] = {};
  GetClassNameW(h, name, 128);
  return name;
}

constexpr wchar_t kSinkClass[] = L"{E2C79F1A-AC3C-4405-A92A-570A616C72A2}";

// The program's own windows of process `pid`: its top-level windows (the message window, the quick box), the
// desktop window, and its hidden message-only windows (the web requests' queue, the workers' sinks).
std::vector<HWND> program_windows(DWORD pid, HWND desk) {
  std::vector<HWND> found{desk};
  auto ours = [pid](HWND h) {
    wchar_t name[128] = {};
    GetClassNameW(h, name, 128);
    const std::wstring c = name;
    return owner(h) == pid && (c == L"_cls_msg_" || c == L"_cls_desk_" || c.rfind(L"EasyMsg-", 0) == 0 ||
                               c.rfind(kSinkClass, 0) == 0);
  };
  for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (ours(h)) found.push_back(h);
  }
  for (HWND h = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); h;
       h = FindWindowExW(HWND_MESSAGE, h, nullptr, nullptr)) {
    if (ours(h)) found.push_back(h);
  }
  return found;
}


// The file's last write time, 0 when it is missing.
ULONGLONG written_at(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// The program's tooltips: windows of the system's tooltip class that its hosts own.
std::vector<HWND> program_tips(DWORD pid) {
  std::vector<HWND> found;
  for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (owner(h) == pid && class_of(h) == TOOLTIPS_CLASSW) found.push_back(h);
  }
  return found;
}

// A DWORD of the prefix's real user key; `missing` when it is not there.
DWORD stored_dword(const std::wstring& key, const wchar_t* name, DWORD missing) {
  win::reg_key k;
  DWORD v = missing;
  if (k.open(HKEY_USERS, program_test::real_user_key(key), KEY_READ)) k.query_dword(name, v);
  return v;
}

// The number of sub-keys of a key of the prefix's real user (0 without the key): one per saved layout.
DWORD sub_keys(const std::wstring& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_USERS, program_test::real_user_key(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(k);
  return count;
}

// Whether the desktop's cache holds a box of the folder (its path, as the cache writes it, anywhere in the text).
bool cache_has_box_of(const std::wstring& cache, const std::wstring& folder) {
  Json::Value doc;
  if (!frame::load_json_file(cache, doc, frame::cache_document_key())) return false;
  std::string text = Json::FastWriter().write(doc);
  std::string path = win::to_utf8(folder);
  std::string escaped;
  for (char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  auto lower = [](std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return t;
  };
  return lower(text).find(lower(escaped)) != std::string::npos;
}

// A loopback web server that offers a newer release, named to the program started while it lives: an update
// check finds the release and shows the update window.
class newer_release_server {
 public:
  newer_release_server() {
    if (!server_.start()) return;
    const std::wstring loopback = L"localhost:" + std::to_wstring(server_.port("https"));
    if (!SetEnvironmentVariableW(frame::k_loopback_server_variable, loopback.c_str())) return;
    CreateDirectoryW((server_.www_dir() + L"\\tessarine-desktop").c_str(), nullptr);
    ready_ = test_support::write_file(server_.www_dir() + L"\\tessarine-desktop\\release2.json",
                                      R"({"x64":{"download":"https://localhost/setup.exe","ver":"99.0.0.0","sha256":")" +
                                          std::string(64, 'a') + R"(","size":10}})");
  }
  ~newer_release_server() { SetEnvironmentVariableW(frame::k_loopback_server_variable, nullptr); }
  newer_release_server(const newer_release_server&) = delete;
  newer_release_server& operator=(const newer_release_server&) = delete;
  bool ready() const { return ready_; }

 private:
  test_support::http_test_server server_;
  bool ready_ = false;
};

// The program's update window, when one shows.
bool update_window_shows(DWORD pid) {
  for (HWND h = FindWindowExW(nullptr, nullptr, L"_cls_update_", nullptr); h;
       h = FindWindowExW(nullptr, h, L"_cls_update_", nullptr)) {
    if (owner(h) == pid) return true;
  }
  return false;
}

// While it lives, the shell's desktop window and the desk window are smaller than the screen: a display check (the
// message window's timer 2) would find the desktop of another size than the screen and lay the boxes out again,
// which gives the desk window the screen's size back.
class display_check_bait {
 public:
  explicit display_check_bait(HWND desk) : progman_(FindWindowW(L"Progman", nullptr)), desk_(desk) {
    GetWindowRect(progman_, &progman_was_);
    GetWindowRect(desk_, &desk_was_);
    shrink(progman_, progman_was_);
    shrink(desk_, desk_was_);
    GetWindowRect(desk_, &desk_small_);
  }
  ~display_check_bait() {
    for (auto [w, r] : {std::pair{progman_, progman_was_}, std::pair{desk_, desk_was_}}) {
      SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  display_check_bait(const display_check_bait&) = delete;
  display_check_bait& operator=(const display_check_bait&) = delete;
  bool desk_sized_again() const {
    RECT now{};
    GetWindowRect(desk_, &now);
    return now.right - now.left != desk_small_.right - desk_small_.left;
  }

 private:
  static void shrink(HWND w, const RECT& r) {
    SetWindowPos(w, nullptr, 0, 0, r.right - r.left - 100, r.bottom - r.top - 100,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND progman_;
  HWND desk_;
  RECT progman_was_{}, desk_was_{}, desk_small_{};
};

// Another program sends or posts every message of a table to the windows of the running program: what only the
// system sends (a window's creation and destruction), close requests (to the hidden worker windows and the tooltips), the
// tooltips' own messages with an address of nothing, the host's own messages (its top-level list, focus and
// capture), what changes what the user made (the double-click setting, the double-Alt key, a layout file,
// organising by the rules, a drive gone from the quick box's watches, a box's removal by its menu's commands, the
// recent files box), a hot key that was not pressed and the tick of a timer that is not set (the update check's,
// with automatic updates off). After each row every window is there, nothing the user made changed, no update
// check began (one would find a newer release and show its window), and the program still saves and answers its
// hot keys; a close request to its message window then ends it normally.
TEST(Program, OnlyItsOwnMessagesChangeItAndACloseRequestEndsIt) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  constexpr wchar_t kConfig[] = L"Software\\Tessarine\\config";
  real_user_dword quick(kConfig, L"showQuick", 1);
  // Ctrl+Alt+F9 for the peek, Ctrl+Alt+Q for the quick box, no organise key; double clicks hide the boxes.
  real_user_dword peek(kConfig, L"peekHotkey", 0x0678);
  real_user_dword quick_key(kConfig, L"quickHotkey", 0x0651);
  real_user_dword organize(kConfig, L"organizeHotkey", 0);
  real_user_dword dclick(kConfig, L"dclick", 1);
  real_user_dword no_update(kConfig, L"autoUpdate", 0);
  ASSERT_TRUE(quick.set() && peek.set() && quick_key.set() && organize.set() && dclick.set() && no_update.set());
  // A check that began would find a newer release and show the update window.
  newer_release_server server;
  ASSERT_TRUE(server.ready());
  // The Recent folder exists: a recent files box would show it.
  wchar_t recent[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_RECENT | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, recent)));
  // The Alt of the quick box's key pressed twice would toggle it once more (double Alt); shown, it stays when
  // another window takes the focus.
  constexpr wchar_t kTopbox[] = L"Software\\Tessarine\\setting\\topbox";
  real_user_dword alt2(kTopbox, L"alt2", 0);
  real_user_dword autohide_focus(kTopbox, L"autohideFocus", 0);
  ASSERT_TRUE(alt2.set() && autohide_focus.set());
  constexpr wchar_t kLayouts[] = L"Software\\Tessarine\\setting\\layout";
  wchar_t cache[MAX_PATH] = {};
  ASSERT_GT(ExpandEnvironmentStringsW(L"%APPDATA%\\Tessarine\\cache\\desk.cache", cache, MAX_PATH), 0u);

  program p;
  ASSERT_TRUE(p.start(L"-tlimited -fboot"));
  HWND desk = program_test::wait_for_desk_window(shell, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);
  HWND msg_window = nullptr;
  HWND quick_box = nullptr;
  ASSERT_TRUE(test_support::wait_until([&] {
    msg_window = FindWindowW(L"_cls_msg_", nullptr);
    quick_box = FindWindowW(L"_cls_desk_", L"_name_smart_");
    bool queue = false;  // the web requests' queue (the usage hits go through it)
    for (HWND h : program_windows(p.id(), desk)) queue = queue || class_of(h).rfind(L"EasyMsg-", 0) == 0;
    return msg_window && owner(msg_window) == p.id() && quick_box && queue &&
           test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F9) &&
           test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, 'Q') && !program_tips(p.id()).empty();
  }));
  const std::vector<HWND> windows = program_windows(p.id(), desk);
  const std::vector<HWND> tips = program_tips(p.id());
  // The workers' sinks come and go with their jobs; the others live as long as the program.
  std::vector<std::pair<HWND, std::wstring>> lasting;
  for (HWND w : windows) {
    if (class_of(w).rfind(kSinkClass, 0) != 0) lasting.emplace_back(w, class_of(w));
  }
  const DWORD layouts = sub_keys(kLayouts);

  enum class to { every, hidden, desk, quick, desk_and_quick, msg, tips };
  struct row {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    to target;
  };
  const LPARAM drive_c = 1 << 2;
  // A creation's record (the system copies it across for the window; a window that took the message would make
  // its parts anew over the live ones).
  static CREATESTRUCTW creation{};
  const LPARAM created = reinterpret_cast<LPARAM>(&creation);
  const row table[] = {
      {WM_NCCREATE, 0, created, to::every},
      {WM_CREATE, 0, created, to::every},
      {WM_DESTROY, 0, 0, to::every},
      {WM_NCDESTROY, 0, 0, to::every},
      {WM_CLOSE, 0, 0, to::hidden},
      {WM_CLOSE, 0, 0, to::tips},
      {WM_DESTROY, 0, 0, to::tips},
      {WM_NCDESTROY, 0, 0, to::tips},
      {2049, 0, 5, to::every},
      {2049, 0, 5, to::every},
      {2050, 0, 1, to::every},
      {2050, 0, 2, to::every},
      {2050, 0, 3, to::every},
      {2051, 0, 4, to::every},
      {2052, 1, 4, to::every},
      {frame::kMsgDoubleClickSwitch, 1, 0, to::desk_and_quick},
      {frame::kMsgDoubleAlt, 0, 0, to::msg},
      {frame::kMsgSaveLayout, 1, 1, to::desk},
      {frame::kMsgSaveLayout, 1, 0, to::desk},
      {frame::kMsgOrganizeAll, 0, 0, to::desk},
      {frame::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, drive_c, to::desk_and_quick},
      {WM_HOTKEY, 1003, 0, to::msg},
      {WM_HOTKEY, 1002, 0, to::msg},
      // A box's removals, for the first box ids the program hands out, and the recent files box (at points near
      // the corner).
      {WM_COMMAND, 10028, 0, to::desk_and_quick},
      {WM_COMMAND, 10029, 0, to::desk_and_quick},
      {WM_COMMAND, 10030, 0, to::desk_and_quick},
      {WM_COMMAND, 10024, 0, to::desk_and_quick},
      // The update check's timer and the display check's, neither of them set (a display check would show:
      // display_check_bait).
      {WM_TIMER, 1, 0, to::msg},
      {WM_TIMER, 2, 0, to::msg},
      // A tooltip's messages that read or write where lParam points: here, nowhere.
      {TTM_ADDTOOLW, 0, 0x10, to::tips},
      {TTM_GETTOOLINFOW, 0, 0x10, to::tips},
      {TTM_GETTEXTW, 80, 0x10, to::tips},
      {TTM_RELAYEVENT, 0, 0x10, to::tips},
  };
  auto targets = [&](to t) {
    std::vector<HWND> out;
    switch (t) {
      case to::tips: return tips;
      case to::desk: return std::vector<HWND>{desk};
      case to::quick: return std::vector<HWND>{quick_box};
      case to::desk_and_quick: return std::vector<HWND>{desk, quick_box};
      case to::msg: return std::vector<HWND>{msg_window};
      case to::hidden:
        for (HWND w : windows) {
          if (w != desk && w != quick_box && w != msg_window) out.push_back(w);
        }
        return out;
      default: return windows;
    }
  };
  enum class by { post, send, notice };
  auto deliver = [](by how, HWND w, UINT m, WPARAM wp, LPARAM lp) {
    DWORD_PTR result = 0;
    switch (how) {
      case by::post: PostMessageW(w, m, wp, lp); break;
      case by::send: SendMessageTimeoutW(w, m, wp, lp, SMTO_ABORTIFHUNG, 10000, &result); break;
      case by::notice: SendNotifyMessageW(w, m, wp, lp); break;
    }
  };
  const char* const how_named[] = {"posted", "sent", "sent as a notice"};

  // Whether other windows cover the shown quick box, as the program judges it (the visible windows above it).
  auto covered = [&] {
    std::vector<RECT> above;
    for (HWND w = GetWindow(quick_box, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
      RECT r{};
      if (IsWindowVisible(w) && !(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TRANSPARENT) && GetWindowRect(w, &r))
        above.push_back(r);
    }
    RECT box{};
    GetWindowRect(quick_box, &box);
    return desk::quick_box::is_covered(box, 100, above);
  };
  // The quick box's hot key, pressed: the quick box shows or hides; shown but covered (on a busy machine the stand-in
  // shell's desktop window was seen above it), it comes to the front instead.
  auto answers_hot_key = [&] {
    const bool shown = IsWindowVisible(quick_box) != FALSE;
    const bool under_others = shown && covered();
    if (!program_test::press_hotkey({VK_CONTROL, VK_MENU}, 'Q')) return false;
    return test_support::wait_until([&] {
      const bool visible = IsWindowVisible(quick_box) != FALSE;
      return visible != shown || (under_others && visible && !covered());
    });
  };

  for (const row& r : table) {
    for (by how : {by::post, by::send, by::notice}) {
      SCOPED_TRACE(testing::Message() << "message " << r.msg << " (" << r.wparam << ", " << r.lparam << ") "
                                      << how_named[static_cast<int>(how)]);
      std::optional<display_check_bait> bait;
      if (r.msg == WM_TIMER && r.wparam == desk::msg_wnd::kDisplayTimer) bait.emplace(desk);
      for (HWND w : targets(r.target)) {
        if (r.msg == WM_COMMAND) {
          for (LPARAM box = 1; box <= 40; ++box) deliver(how, w, r.msg, r.wparam, box);
        } else {
          deliver(how, w, r.msg, r.wparam, r.lparam);
        }
      }
      // The queues are taken in order: a send after the posts returns once they were handled.
      ASSERT_TRUE(answers(msg_window));
      ASSERT_TRUE(answers(desk));
      ASSERT_TRUE(answers(quick_box));
      ASSERT_TRUE(p.running());
      if (bait) {
        EXPECT_FALSE(bait->desk_sized_again()) << "a forged display check laid the desktop out again";
        bait.reset();
      }
      for (const auto& [w, name] : lasting) {
        ASSERT_TRUE(IsWindow(w)) << "the window of class " << win::to_utf8(name) << " went";
      }
      for (HWND tip : tips) EXPECT_TRUE(IsWindow(tip)) << "a tooltip went";
      EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F9)) << "the peek's hot key was let go";
      EXPECT_EQ(stored_dword(kConfig, L"dclick", 99), 1u) << "the double-click setting changed";
      EXPECT_EQ(sub_keys(kLayouts), layouts) << "a layout was saved";
      EXPECT_FALSE(update_window_shows(p.id())) << "an update check began";
      GUITHREADINFO gui{};
      gui.cbSize = sizeof(gui);
      ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(desk, nullptr), &gui));
      EXPECT_EQ(gui.hwndCapture, nullptr) << "a capture took the mouse";
      // It still saves (log-off, 3035, may come from anybody) and answers its hot keys.
      const ULONGLONG before = written_at(cache);
      deliver(how, desk, frame::kMsgSessionEnd, 0, 0);
      EXPECT_TRUE(test_support::wait_until([&] { return written_at(cache) > before; })) << "no save";
      EXPECT_FALSE(cache_has_box_of(cache, recent)) << "a recent files box was added";
      EXPECT_TRUE(answers_hot_key()) << "the quick box's hot key did nothing";
      if (HasFatalFailure() || HasFailure()) return;
    }
  }

  // A close request to the message window (as a polite end from the task list) ends the program normally: the
  // desktop's cache is written on the way out.
  const ULONGLONG before = written_at(cache);
  ASSERT_TRUE(PostMessageW(msg_window, WM_CLOSE, 0, 0));
  EXPECT_EQ(p.wait(), 0u);
  EXPECT_GT(written_at(cache), before) << "no save at the close request";
}

// A start with a stored key that every program needs (Delete alone) does not take it from them: the key is given
// up and the user told; and another program cannot set a hot key by posting the message window its message.
TEST(Program, AStoredKeyEveryProgramNeedsIsGivenUpAndAPostedKeyIsNotTaken) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  constexpr wchar_t kConfig[] = L"Software\\Tessarine\\config";
  real_user_dword peek(kConfig, L"peekHotkey", VK_DELETE);
  real_user_dword organize(kConfig, L"organizeHotkey", 0);
  ASSERT_TRUE(peek.set() && organize.set());

  program p;
  ASSERT_TRUE(p.start(L"-tlimited"));
  HWND desk = program_test::wait_for_desk_window(shell, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);
  HWND msg_window = nullptr;
  for (HWND h = FindWindowW(L"_cls_msg_", nullptr); h; h = FindWindowExW(nullptr, h, L"_cls_msg_", nullptr)) {
    if (owner(h) == p.id()) msg_window = h;
  }
  ASSERT_NE(msg_window, nullptr);
  HWND told = nullptr;
  EXPECT_TRUE(test_support::wait_until([&] {
    for (HWND h = FindWindowW(L"_cls_msgbox_", nullptr); h; h = FindWindowExW(nullptr, h, L"_cls_msgbox_", nullptr))
      if (owner(h) == p.id() && GetWindowTextLengthW(h) > 0) told = h;
    return told != nullptr;
  })) << "the user was not told";
  EXPECT_FALSE(test_support::hotkey_taken(0, VK_DELETE));
  auto stored = [&](const wchar_t* name) {
    win::reg_key k;
    DWORD v = 99;
    if (k.open(HKEY_USERS, program_test::real_user_key(kConfig), KEY_READ)) k.query_dword(name, v);
    return v;
  };
  EXPECT_EQ(stored(L"peekHotkey"), 0u);

  // Posted by another program: no key is stored. Its posts come before the close request posted after them, so they
  // were handled when the program has ended.
  const LPARAM ctrl_alt_f3 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F3;
  ASSERT_TRUE(PostMessageW(msg_window, frame::kMsgHotkey, 1003, ctrl_alt_f3));
  ASSERT_TRUE(PostMessageW(msg_window, frame::kMsgHotkey, 1002, VK_DELETE));
  if (told) PostMessageW(told, WM_CLOSE, 0, 0);
  PostMessageW(desk, WM_CLOSE, 0, 0);
  EXPECT_NE(p.wait(), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(stored(L"organizeHotkey"), 0u);
  EXPECT_EQ(stored(L"peekHotkey"), 0u);
}

// ---- Each window of the program and its table ----

// What another program sends or posts to a window of the running program: for each window class, every message
// of its table (as another program can give it; what it checks shows in what follows), then every message outside
// its table (test_support::sweep_messages), sent and posted. After each class the program still runs and answers,
// every window of it is there, and nothing the user made changed: the settings, the layouts, the boxes and their
// items. The figures of each sweep are printed.
class ProgramTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.start()) << shell_.error();
    desktop_ = folder_of(CSIDL_DESKTOPDIRECTORY);
    cache_dir_ = folder_of(CSIDL_APPDATA) + L"\\Tessarine\\cache";
    SHCreateDirectoryExW(nullptr, cache_dir_.c_str(), nullptr);
    for (const wchar_t* name : {L"desk.cache", L"mirror.cache"}) {
      const std::wstring p = cache_dir_ + L"\\" + name;
      if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) {
        MoveFileExW(p.c_str(), (p + L".table-kept").c_str(), MOVEFILE_REPLACE_EXISTING);
        kept_.push_back(p);
      }
    }
  }
  void TearDown() override {
    program_test::end_leftover_copies();
    for (const std::wstring& p : made_) DeleteFileW(p.c_str());
    for (const wchar_t* name : {L"desk.cache", L"mirror.cache"}) DeleteFileW((cache_dir_ + L"\\" + name).c_str());
    for (const std::wstring& p : kept_) MoveFileExW((p + L".table-kept").c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  static std::wstring folder_of(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
  }
  std::wstring desktop_file(const std::wstring& name) {
    const std::wstring p = desktop_ + L"\\table" + std::to_wstring(GetCurrentProcessId()) + L" " + name;
    made_.push_back(p);
    return p;
  }
  std::wstring cache() const { return cache_dir_ + L"\\desk.cache"; }

  standin::shell_process shell_;
  std::wstring desktop_, cache_dir_;
  std::vector<std::wstring> kept_, made_;
};

// The first window of class `cls` (and title, when given) of process `pid`, among the top-level or the message-only
// windows, or the child windows of `parent`.
HWND window_of(DWORD pid, const wchar_t* cls, const wchar_t* title = nullptr, HWND parent = nullptr) {
  for (HWND h = FindWindowExW(parent, nullptr, cls, title); h; h = FindWindowExW(parent, h, cls, title)) {
    if (owner(h) == pid) return h;
  }
  if (!parent) {
    for (HWND h = FindWindowExW(HWND_MESSAGE, nullptr, cls, title); h; h = FindWindowExW(HWND_MESSAGE, h, cls, title)) {
      if (owner(h) == pid) return h;
    }
  }
  return nullptr;
}

// The first message-only window of process `pid` whose class begins with `prefix`.
HWND message_window_of(DWORD pid, const std::wstring& prefix) {
  for (HWND h = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); h; h = FindWindowExW(HWND_MESSAGE, h, nullptr, nullptr)) {
    if (owner(h) == pid && class_of(h).rfind(prefix, 0) == 0) return h;
  }
  return nullptr;
}

// Where the boxes and their items are: box id -> (kind, name, rectangle), item path -> box id.
std::string desk_digest(const program_test::cache_snapshot& s) {
  std::string out;
  for (const auto& [id, b] : s.boxes) {
    out += std::to_string(id) + ":" + std::to_string(b.type) + ":" + win::to_utf8(b.name) + ":" +
           std::to_string(b.rect.left) + "," + std::to_string(b.rect.top) + "," + std::to_string(b.rect.right) + "," +
           std::to_string(b.rect.bottom) + " ";
  }
  for (const auto& [path, at] : s.items) out += win::to_utf8(path) + "@" + std::to_string(at.first) + " ";
  return out;
}

TEST_F(ProgramTable, EachWindowTakesFromOtherProgramsOnlyItsTable) {
  program_test::leftover_guard guard;
  constexpr wchar_t kConfig[] = L"Software\\Tessarine\\config";
  real_user_dword quick(kConfig, L"showQuick", 1);
  // Ctrl+Alt+F9 for the peek, Ctrl+Alt+Q for the quick box, Ctrl+Alt+O to organise; double clicks hide the boxes;
  // the update check comes 10 s after the start and finds a newer release (its window is one of the classes).
  real_user_dword peek(kConfig, L"peekHotkey", 0x0678);
  real_user_dword quick_key(kConfig, L"quickHotkey", 0x0651);
  const WORD ctrl_alt_o = MAKEWORD('O', HOTKEYF_CONTROL | HOTKEYF_ALT);
  real_user_dword organize(kConfig, L"organizeHotkey", ctrl_alt_o);
  real_user_dword dclick(kConfig, L"dclick", 1);
  real_user_dword dclick_tip(kConfig, L"dclicktip", 1);
  real_user_dword update(kConfig, L"autoUpdate", 1);
  constexpr wchar_t kTopbox[] = L"Software\\Tessarine\\setting\\topbox";
  real_user_dword alt2(kTopbox, L"alt2", 0);
  real_user_dword autohide_focus(kTopbox, L"autohideFocus", 0);
  ASSERT_TRUE(quick.set() && peek.set() && quick_key.set() && organize.set() && dclick.set() && dclick_tip.set() &&
              update.set() && alt2.set() && autohide_focus.set());
  newer_release_server server;
  ASSERT_TRUE(server.ready());
  // A box from an earlier run holding a note (its name is renamed in the program's editor).
  const std::wstring note = desktop_file(L"note.txt");
  ASSERT_TRUE(test_support::write_file(note, "x"));
  const RECT box_rect{200, 150, 470, 470};
  const std::uint32_t box_id = program_test::write_desk_cache_with_box(cache(), desktop_, L"Docs", box_rect, {note});
  ASSERT_NE(box_id, 0u);
  MONITORINFO mi{sizeof(mi)};
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  // A point of the primary monitor's desktop view in the desktop window's client coordinates.
  auto on_view = [&](int x, int y) {
    return MAKELPARAM(mi.rcWork.left - mi.rcMonitor.left + x, mi.rcWork.top - mi.rcMonitor.top + y);
  };

  program p;
  ASSERT_TRUE(p.start(L"-tlimited"));
  HWND desk = program_test::wait_for_desk_window(shell_, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);
  const DWORD pid = p.id();
  HWND msg_window = nullptr, quick_box = nullptr, queue = nullptr;
  ASSERT_TRUE(test_support::wait_until([&] {
    msg_window = window_of(pid, L"_cls_msg_");
    quick_box = window_of(pid, L"_cls_desk_", L"_name_smart_");
    queue = message_window_of(pid, L"EasyMsg-");
    return msg_window && quick_box && queue && test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, 'O') &&
           !program_tips(pid).empty();
  }));
  const std::wstring lower_note = [&] {
    std::wstring s = note;
    for (auto& ch : s) ch = static_cast<wchar_t>(towlower(ch));
    return s;
  }();
  // Saved at once (3035, which anybody may ask), and read.
  auto saved_digest = [&] {
    program_test::cache_snapshot s;
    std::string digest;
    const ULONGLONG before = written_at(cache());
    DWORD_PTR result = 0;
    SendMessageTimeoutW(desk, frame::kMsgSessionEnd, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
    if (test_support::wait_until([&] { return written_at(cache()) > before; }) && program_test::read_desk_cache(cache(), s))
      digest = desk_digest(s);
    return digest;
  };
  ASSERT_TRUE(test_support::wait_until([&] {
    program_test::cache_snapshot s;
    return program_test::read_desk_cache(cache(), s) && s.items.count(lower_note) &&
           s.items.at(lower_note).first == box_id;
  }));

  // The notice window: a double click on the empty desktop hides the boxes and tells how they come back, a second
  // one shows them again.
  auto double_click = [&](LPARAM at) {
    PostMessageW(desk, WM_MOUSEMOVE, 0, at);
    PostMessageW(desk, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(desk, WM_LBUTTONUP, 0, at);
    PostMessageW(desk, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(desk, WM_LBUTTONUP, 0, at);
  };
  const LPARAM empty_desktop = on_view(60, mi.rcWork.bottom - mi.rcWork.top - 60);
  double_click(empty_desktop);
  HWND notice = nullptr;
  ASSERT_TRUE(test_support::wait_until([&] { return (notice = window_of(pid, L"_cls_xtips_")) != nullptr; }))
      << "no notice came";
  double_click(empty_desktop);
  // The settings window and the exit's question, through the desktop menu's commands.
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(desk, WM_COMMAND, frame::kCmdOpenSettings, 0, SMTO_ABORTIFHUNG, 60000, &answer);
  SendMessageTimeoutW(desk, WM_COMMAND, frame::kCmdExit, 0, SMTO_ABORTIFHUNG, 60000, &answer);
  HWND settings = nullptr, question = nullptr, update_window = nullptr;
  ASSERT_TRUE(test_support::wait_until([&] {
    settings = window_of(pid, L"_cls_setting_");
    question = window_of(pid, L"_cls_msgbox_");
    update_window = window_of(pid, L"_cls_update_");
    return settings && question && update_window && IsWindowVisible(update_window);
  })) << "settings " << settings << " question " << question << " update " << update_window;
  // The rename editor, over the note: chosen with the keyboard, F2.
  const LPARAM in_box = on_view(box_rect.left + 200, box_rect.top + 280);
  PostMessageW(desk, WM_MOUSEMOVE, 0, in_box);
  PostMessageW(desk, WM_LBUTTONDOWN, MK_LBUTTON, in_box);
  PostMessageW(desk, WM_LBUTTONUP, 0, in_box);
  PostMessageW(desk, WM_KEYDOWN, VK_HOME, 0);
  PostMessageW(desk, WM_KEYDOWN, VK_F2, 0);
  HWND editor = nullptr, edit = nullptr;
  ASSERT_TRUE(test_support::wait_until([&] {
    editor = window_of(pid, L"_cls_xedit_");
    edit = editor ? FindWindowExW(editor, nullptr, L"_cls_xedit_edit_", nullptr) : nullptr;
    return edit && IsWindowVisible(editor);
  })) << "no rename editor opened";

  const std::vector<HWND> tips = program_tips(pid);
  const auto settings_before = program_test::program_settings();
  const std::string digest_before = saved_digest();
  ASSERT_FALSE(digest_before.empty());
  const HWND sink = message_window_of(pid, kSinkClass);

  using test_support::input_row;
  auto host_row = [](UINT m, bool sent) {
    return input_row(m, sent) || (m == 2048 && !sent) || (m == WM_DPICHANGED && sent);
  };
  // The private messages another program may send or post to the desk window and the quick box.
  auto private_row = [](UINT m, bool) {
    switch (m) {
      case 3024: case 3035: case 3050: case 3052: case 3054: case 3057: case 3077: case 3079: case 3080: case 3081:
      case 3087: case 3089:
        return true;
      default:
        return false;
    }
  };
  auto ui_row = [](UINT m, bool sent) { return input_row(m, sent) || m == WM_CLOSE; };
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  enum class by { post, send };
  auto deliver = [](by how, HWND w, UINT m, WPARAM wp, LPARAM lp) {
    DWORD_PTR result = 0;
    if (how == by::post) {
      PostMessageW(w, m, wp, lp);
    } else {
      SendMessageTimeoutW(w, m, wp, lp, SMTO_ABORTIFHUNG, 10000, &result);
    }
  };
  struct row {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    std::vector<by> ways;
  };
  const std::vector<by> both{by::post, by::send}, sent{by::send}, posted{by::post};
  static CREATESTRUCTW creation{};
  struct window_class {
    const char* name;
    HWND window;
    test_support::listed_rows listed;
    std::vector<row> table;
    bool lasts;  // lives through its sweep
  };
  const LPARAM c_drive = 1 << 2;
  DEV_BROADCAST_VOLUME volume{sizeof(volume), DBT_DEVTYP_VOLUME, 0, static_cast<DWORD>(c_drive), 0};
  const std::vector<window_class> classes = {
      {"rename edit (_cls_xedit_edit_)", edit, input_row,
       {{WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), posted}}, true},
      {"rename editor (_cls_xedit_)", editor, [](UINT m, bool sent) { return input_row(m, sent) || m == WM_CLOSE; },
       {{WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), posted}}, true},
      {"desk window (_cls_desk_)", desk,
       [&](UINT m, bool sent) {
         return host_row(m, sent) || private_row(m, sent) || m == WM_CLOSE ||
                (sent && (m == WM_DRAWCLIPBOARD || m == WM_CHANGECBCHAIN));
       },
       {{WM_MOUSEMOVE, 0, empty_desktop, posted},
        {2048, 0x10, 0, posted},
        {WM_DPICHANGED, MAKEWPARAM(96, 96), 0, sent},
        {WM_DPICHANGED, 0, 0, sent},
        {WM_DRAWCLIPBOARD, 0, 0, sent},
        {WM_CHANGECBCHAIN, 0x10, 0, sent},
        {3024, SPI_SETDESKWALLPAPER, 0, both},
        {3050, 0, 0, both},
        {3052, 0, 0, both},
        {3054, 0, 0, both},
        {3057, 1, 18, both},  // "switched off" from outside: nothing
        {3079, 0, 0, both},
        {3080, 0, 0, both},
        {3081, 0, 0, both},
        {3089, 0, 0, both},
        {WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation), sent},
        {WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&creation), sent}},
       true},
      {"quick box (_cls_desk_ _name_smart_)", quick_box,
       [&](UINT m, bool sent) {
         return host_row(m, sent) || private_row(m, sent) || m == WM_CLOSE ||
                (sent && (m == WM_DRAWCLIPBOARD || m == WM_CHANGECBCHAIN));
       },
       {{WM_CLOSE, 0, 0, both},
        {3080, 0, 0, both},
        {3057, 1, 18, both},
        {WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation), sent}},
       true},
      {"message window (_cls_msg_)", msg_window,
       [&](UINT m, bool sent) { return m == WM_CLOSE || (m == WM_HOTKEY && !sent) || m == taskbar_created; },
       {{WM_HOTKEY, 1003, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'O'), posted},  // the organise key, not pressed
        {WM_HOTKEY, 1001, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'Q'), posted},
        {WM_HOTKEY, 1002, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9), posted},
        {WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ShellState"), sent},
        {WM_SETTINGCHANGE, SPI_SETWORKAREA, 0, both},
        {WM_DISPLAYCHANGE, 32, 0, both},
        {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume), sent},
        {WM_ENDSESSION, FALSE, 0, both},
        {WM_ENDSESSION, TRUE, 0, posted},
        {taskbar_created, 0, 0, both},
        {frame::kMsgHotkey, 1002, -1, both},
        {frame::kMsgHotkey, 1003, -2, both},
        {WM_TIMER, 1, 0, posted},
        {WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation), sent}},
       true},
      {"notice window (_cls_xtips_)", notice, host_row, {{WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), posted}}, true},
      {"settings window (_cls_setting_)", settings, ui_row,
       {{WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), posted}, {WM_SYSCOMMAND, SC_MINIMIZE, 0, posted},
        {WM_SYSCOMMAND, SC_RESTORE, 0, posted}, {WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation), sent}},
       true},
      {"update window (_cls_update_)", update_window, ui_row, {{WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), posted}}, true},
      {"message box (_cls_msgbox_)", question, ui_row, {{WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), posted}}, true},
      {"a host's tooltip (tooltips_class32)", tips.empty() ? nullptr : tips.front(), input_row,
       {{WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), posted}}, true},
      {"web requests' queue (EasyMsg-)", queue,
       [](UINT m, bool sent) { return !sent && (m == WM_USER + 1 || m == WM_USER + 2); },
       {{WM_USER + 1, 0, 0, posted}, {WM_USER + 2, 0, 0, posted}}, true},
      {"workers' sink", sink,
       [](UINT m, bool sent) { return !sent && (m == 2024 || m == 2027 || (m >= 10011 && m <= 10014)); },
       {{2024, 0, 0, posted}, {2027, 0, 0, posted}}, false},
  };

  // The checks after each class. The quick box's hot key, pressed: the quick box shows or hides.
  auto answers_hot_key = [&] {
    const bool shown = IsWindowVisible(quick_box) != FALSE;
    if (!program_test::press_hotkey({VK_CONTROL, VK_MENU}, 'Q')) return false;
    return test_support::wait_until([&] { return (IsWindowVisible(quick_box) != FALSE) != shown; });
  };
  for (const window_class& c : classes) {
    SCOPED_TRACE(c.name);
    if (!c.window) {
      ADD_FAILURE() << "no window of the class to try";
      continue;
    }
    for (const row& r : c.table) {
      for (by how : r.ways) deliver(how, c.window, r.msg, r.wparam, r.lparam);
    }
    const test_support::sweep_figures f = test_support::sweep(c.window, c.listed);
    std::printf("[ sweep ] %s: %zu sent (%zu of them not carried by the system), %zu posted\n", c.name, f.sent,
                f.refused_by_system, f.posted);
    ASSERT_EQ(f.stopped_at, 0u) << "the window stopped answering (or went) at message " << f.stopped_at;
    for (HWND w : {msg_window, desk, quick_box}) ASSERT_TRUE(answers(w)) << "the program does not answer";
    ASSERT_TRUE(p.running()) << "the program ended: " << p.wait(0);
    // (A worker's sink may go with its job.)
    EXPECT_TRUE(IsWindow(c.window) || !c.lasts) << "the window went";
    for (HWND w : {msg_window, desk, quick_box, queue}) EXPECT_TRUE(IsWindow(w)) << "a lasting window went";
    for (HWND tip : tips) EXPECT_TRUE(IsWindow(tip)) << "a tooltip went";
    const std::vector<std::wstring> changed =
        program_test::settings_changed(settings_before, program_test::program_settings());
    for (const std::wstring& name : changed) ADD_FAILURE() << "setting changed: " << win::to_utf8(name);
    EXPECT_EQ(saved_digest(), digest_before) << "boxes or items changed";
    EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F9)) << "the peek's hot key was let go";
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(desk, nullptr), &gui));
    EXPECT_EQ(gui.hwndCapture, nullptr) << "a capture took the mouse";
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(answers_hot_key()) << "the quick box's hot key did nothing";
  // Another program's quit, to the program's thread: the program goes on.
  PostThreadMessageW(GetWindowThreadProcessId(desk, nullptr), WM_QUIT, 5, 0);
  ASSERT_TRUE(answers(desk));
  EXPECT_TRUE(p.running()) << "another program's quit ended it";
  // The rename ends as Esc does when the editor is asked to close; the ui windows close on a close request.
  for (HWND w : {editor, settings, update_window, question}) PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test_support::wait_until([&] { return !IsWindow(settings) && !IsWindowVisible(editor); }));
  EXPECT_EQ(saved_digest(), digest_before) << "the rename's close renamed something";
  // A close request to its message window ends the program normally, with its own code.
  ASSERT_TRUE(PostMessageW(msg_window, WM_CLOSE, 0, 0));
  EXPECT_EQ(p.wait(), 0u);
}

}  // namespace
