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
#include <cctype>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/desk/program_test_support.h"
#include "testing/hotkey_holder.h"
#include "tools/standin_shell/standin_client.h"
#include "frame/app_paths.h"
#include "frame/json_doc.h"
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

// The program's update window, when one shows.
bool update_window_shows(DWORD pid) {
  for (HWND h = FindWindowExW(nullptr, nullptr, L"_cls_update_", nullptr); h;
       h = FindWindowExW(nullptr, h, L"_cls_update_", nullptr)) {
    if (owner(h) == pid) return true;
  }
  return false;
}

// Another program sends or posts every message of a table to the windows of the running program: what only the
// system sends (a window's destruction), close requests (to the hidden worker windows and the tooltips), the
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
  test_support::http_test_server server;
  ASSERT_TRUE(server.start()) << std::string(server.error().begin(), server.error().end());
  const std::wstring loopback = L"localhost:" + std::to_wstring(server.port("https"));
  ASSERT_TRUE(SetEnvironmentVariableW(frame::k_loopback_server_variable, loopback.c_str()));
  struct loopback_reset {
    ~loopback_reset() { SetEnvironmentVariableW(frame::k_loopback_server_variable, nullptr); }
  } loopback_reset;
  CreateDirectoryW((server.www_dir() + L"\\tessarine-desktop").c_str(), nullptr);
  ASSERT_TRUE(test_support::write_file(server.www_dir() + L"\\tessarine-desktop\\release2.json",
                                       R"({"x64":{"download":"https://localhost/setup.exe","ver":"99.0.0.0","sha256":")" +
                                           std::string(64, 'a') + R"(","size":10}})"));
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
  const row table[] = {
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
      // The update check's timer and the display check's, neither of them set.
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

}  // namespace
