// Messages that other programs post or send to the real tessarine.exe: system messages that carry an address
// (which only the system sends, and only sends), a scale of no monitor, and a command naming another program's
// window that hangs. The program reads no posted address, takes no impossible scale, and stays responsive.
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "testing/desk/program_test_support.h"
#include "testing/hotkey_holder.h"
#include "tools/standin_shell/standin_client.h"
#include "frame/private_messages.h"
#include "win/registry.h"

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
