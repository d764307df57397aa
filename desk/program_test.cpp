// The real tessarine.exe on the stand-in desktop: it attaches its desktop window, a second copy ends at once,
// closing the desktop window ends it with exit code 0, and failures end with their own codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <sddl.h>

#include <string>

#include "testing/desk/program_test_support.h"
#include "frame/startup.h"
#include "win/registry.h"
#include "tools/standin_shell/standin_client.h"

namespace {

using program_test::owner;
using program_test::program;

// The program's desktop window inside the shell's desktop host, once it is there (any process).
HWND wait_for_desk_window(const standin::shell_process& shell, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 100) {
    const standin::shell_windows w = shell.windows();
    for (HWND host : {w.defview_host, w.progman, w.empty_worker}) {
      if (!host) continue;
      if (HWND desk = FindWindowExW(host, nullptr, L"_cls_desk_", L"_name_desk_")) return desk;
    }
    Sleep(100);
  }
  return nullptr;
}

using program_test::end_leftover_copies;

// The programs started here use the prefix's real user key, not the test's private one.
std::wstring real_user_key(const std::wstring& sub_key) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  BYTE buffer[256] = {};
  DWORD size = 0;
  std::wstring sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid.empty() ? std::wstring() : sid + L"\\" + sub_key;
}

struct leftover_guard {
  leftover_guard() { end_leftover_copies(); }
  ~leftover_guard() { end_leftover_copies(); }
};

TEST(Program, RunsOnTheDesktopAsOneCopyAndEndsWhenItsDesktopWindowCloses) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  leftover_guard guard;

  // The category rules are written by the settings centre when the program shuts down.
  const std::wstring categories = real_user_key(L"Software\\Tessarine\\setting\\category");
  ASSERT_FALSE(categories.empty());
  RegDeleteTreeW(HKEY_USERS, categories.c_str());

  // No "-tlimited": Wine gives the process a full token, so the program hands over to an un-elevated copy
  // started through the desktop shell ("-fboot -tlimited"), or goes on itself when the shell cannot start it.
  program first;
  ASSERT_TRUE(first.start(L"-fboot"));
  HWND desk = wait_for_desk_window(shell, 60000);
  ASSERT_NE(desk, nullptr) << "exit code " << first.wait(0);
  const DWORD pid = owner(desk);
  if (pid != first.id()) EXPECT_EQ(first.wait(60000), 0u) << "a hand-over ends the first process with 0";
  HANDLE running = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(running, nullptr);
  // The desktop window is shown once it sits in the shell's desktop, a moment after it was made.
  for (int i = 0; i < 100 && !IsWindowVisible(desk); ++i) Sleep(100);
  EXPECT_TRUE(IsWindowVisible(desk));
  HWND msg = FindWindowW(L"_cls_msg_", nullptr);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(owner(msg), pid);
  EXPECT_EQ(GetWindowTextLengthW(msg), 0);

  // A second copy ends at once with 0 and leaves the running one alone.
  program second;
  ASSERT_TRUE(second.start(L"-tlimited -fboot"));
  EXPECT_EQ(second.wait(60000), 0u);
  EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(FindWindowW(L"_cls_msg_", nullptr), msg);

  // Closing the desktop window ends the program normally.
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(running, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(running, &code);
  CloseHandle(running);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FindWindowW(L"_cls_msg_", nullptr), nullptr);
  win::reg_key saved;
  ASSERT_TRUE(saved.open(HKEY_USERS, categories, KEY_READ)) << "settings were not saved at shut-down";
  EXPECT_FALSE(saved.subkey_names().empty());
}

TEST(Program, FailuresEndWithTheirOwnExitCodes) {
  {
    // The service and scheduled-task commands are not carried yet: the run ends at once, not as a success.
    program p;
    ASSERT_TRUE(p.start(L"-pservice"));
    EXPECT_EQ(p.wait(60000), static_cast<DWORD>(frame::exit_command_unavailable));
  }
  {
    // No shell desktop at all: no desktop window, and the run says so.
    standin::desktop_lock lock;
    ASSERT_TRUE(lock.acquire());
    leftover_guard guard;
    program p;
    ASSERT_TRUE(p.start(L"-tlimited"));
    EXPECT_EQ(p.wait(90000), static_cast<DWORD>(frame::exit_desktop_window_failed));
  }
}

}  // namespace
