// Messages that other programs post or send to the real tessarine.exe: system messages that carry an address
// (which only the system sends, and only sends), a scale of no monitor, a command naming another program's
// window that hangs, a window's destruction, close requests and the desktop window library's own messages. The
// program reads no posted address, takes no impossible scale, stays responsive, keeps every window, and ends
// normally on a close request to its message window.
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/desk/program_test_support.h"
#include "testing/hotkey_holder.h"
#include "tools/standin_shell/standin_client.h"
#include "frame/private_messages.h"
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

TEST(Program, OnlyItsOwnCloseRequestAndNoPostedTeardownOrHostMessageChangesIt) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  real_user_dword quick(L"Software\\Tessarine\\config", L"showQuick", 1);
  ASSERT_TRUE(quick.set());
  // Ctrl+Alt+F9 for the peek.
  real_user_dword peek(L"Software\\Tessarine\\config", L"peekHotkey", 0x0678);
  ASSERT_TRUE(peek.set());
  wchar_t cache[MAX_PATH] = {};
  ASSERT_GT(ExpandEnvironmentStringsW(L"%APPDATA%\\Tessarine\\cache\\desk.cache", cache, MAX_PATH), 0u);

  program p;
  ASSERT_TRUE(p.start(L"-tlimited -fboot"));
  HWND desk = program_test::wait_for_desk_window(shell, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);
  HWND msg_window = nullptr;
  ASSERT_TRUE(test_support::wait_until([&] {
    msg_window = FindWindowW(L"_cls_msg_", nullptr);
    bool queue = false;  // the web requests' queue (the usage hits go through it)
    for (HWND h : program_windows(p.id(), desk)) queue = queue || class_of(h).rfind(L"EasyMsg-", 0) == 0;
    return msg_window && owner(msg_window) == p.id() && FindWindowW(L"_cls_desk_", L"_name_smart_") && queue &&
           test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F9);
  }));
  const std::vector<HWND> windows = program_windows(p.id(), desk);
  // The workers' sinks come and go with their jobs; the others live as long as the program.
  std::vector<std::pair<HWND, std::wstring>> lasting;
  for (HWND w : windows) {
    if (class_of(w).rfind(kSinkClass, 0) != 0) lasting.emplace_back(w, class_of(w));
  }

  // Another program posts what only the system sends (a window's destruction), a close request to each hidden
  // worker window, and the host's own messages: its top-level list (the desktop's root is one of the first
  // elements), focus and capture.
  struct posted {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    bool to_hidden_only;  // not to the message window, the desktop window or the quick box
  };
  const posted table[] = {
      {WM_DESTROY, 0, 0, false}, {WM_NCDESTROY, 0, 0, false}, {WM_CLOSE, 0, 0, true},
      {2049, 0, 5, false},       {2049, 0, 5, false},         {2050, 0, 1, false},
      {2050, 0, 2, false},       {2050, 0, 3, false},         {2051, 0, 4, false},
      {2052, 1, 4, false},
  };
  for (const posted& m : table) {
    for (HWND w : windows) {
      const std::wstring c = class_of(w);
      if (m.to_hidden_only && (c == L"_cls_msg_" || c == L"_cls_desk_")) continue;
      PostMessageW(w, m.msg, m.wparam, m.lparam);
    }
  }
  // The queue is taken in order: once a close request to the quick box (which closes that window only) was
  // taken, so was everything posted before it.
  HWND quick_box = FindWindowW(L"_cls_desk_", L"_name_smart_");
  ASSERT_TRUE(PostMessageW(quick_box, WM_CLOSE, 0, 0));
  ASSERT_TRUE(test_support::wait_until([&] { return !IsWindow(quick_box); }));
  for (const auto& [w, name] : lasting) {
    if (w != quick_box) EXPECT_TRUE(IsWindow(w)) << "the window of class " << win::to_utf8(name) << " went";
  }
  EXPECT_TRUE(test_support::hotkey_taken(MOD_CONTROL | MOD_ALT, VK_F9)) << "the peek's hot key was let go";
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(desk, nullptr), &gui));
  EXPECT_EQ(gui.hwndCapture, nullptr) << "a posted capture took the mouse";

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
