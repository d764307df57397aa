// The real tessarine.exe on the stand-in desktop: it attaches its desktop window, a second copy ends at once,
// closing the desktop window ends it with exit code 0, failures end with their own codes, and its start-up trace
// shows every layer it carries started (the desktop window library with the language of the settings).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/app_paths.h"
#include "frame/sgeneral.h"
#include "frame/startup.h"
#include "frame/startup_trace.h"
#include "testing/desk/program_test_support.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "ui/lang_table.h"
#include "win/registry.h"
#include "win/strings.h"
#include "tools/standin_shell/standin_client.h"

namespace {

using program_test::owner;
using program_test::real_user_key;
using program_test::wait_for_desk_window;
using program_test::leftover_guard;
using program_test::program;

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
  HWND desk = wait_for_desk_window(shell);
  ASSERT_NE(desk, nullptr) << "exit code " << first.wait(0);
  const DWORD pid = owner(desk);
  if (pid != first.id()) {
    EXPECT_EQ(first.wait(), 0u) << "a hand-over ends the first process with 0";
  }
  HANDLE running = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(running, nullptr);
  // The desktop window is shown once it sits in the shell's desktop, a moment after it was made.
  EXPECT_TRUE(test_support::wait_until([&] { return IsWindowVisible(desk) != FALSE; }));
  HWND msg = FindWindowW(L"_cls_msg_", nullptr);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(owner(msg), pid);
  EXPECT_EQ(GetWindowTextLengthW(msg), 0);

  // A second copy ends at once with 0 and leaves the running one alone.
  program second;
  ASSERT_TRUE(second.start(L"-tlimited -fboot"));
  EXPECT_EQ(second.wait(), 0u);
  EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(FindWindowW(L"_cls_msg_", nullptr), msg);

  // Closing the desktop window ends the program normally.
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(running, test_support::kWaitLimitMs) == WAIT_OBJECT_0) GetExitCodeProcess(running, &code);
  CloseHandle(running);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FindWindowW(L"_cls_msg_", nullptr), nullptr);
  win::reg_key saved;
  ASSERT_TRUE(saved.open(HKEY_USERS, categories, KEY_READ)) << "settings were not saved at shut-down";
  EXPECT_FALSE(saved.subkey_names().empty());
}

// The running processes of the program's file.
std::vector<DWORD> program_processes() {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof(e);
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    if (_wcsicmp(e.szExeFile, L"tessarine.exe") == 0) ids.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return ids;
}

// Ends the program's copies, by their ids, until none is left (a copy that relaunches itself has the next one
// started while it ends).
void end_program_processes() {
  for (int round = 0; round < 100; ++round) {
    const std::vector<DWORD> ids = program_processes();
    if (ids.empty()) return;
    for (DWORD id : ids) {
      if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(p, 99);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
      }
    }
  }
}

// "--" ends the options: the relaunched copy must still see that it is the copy, or every copy relaunches again.
TEST(Program, AStartWithADoubleDashHandsOverOnceAndRuns) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  leftover_guard guard;
  program first;
  // Copies that relaunch one another are started by the shell, outside the test's job, and have no message window
  // to be found by: when no copy stayed, every copy of the program is ended, by id.
  struct ender {
    bool runaway = true;
    ~ender() {
      if (runaway) end_program_processes();
    }
  } end_copies;
  ASSERT_TRUE(first.start(L"-- x"));
  HWND desk = wait_for_desk_window(shell);
  ASSERT_NE(desk, nullptr) << "no copy ever stayed; copies running now: " << program_processes().size();
  end_copies.runaway = false;
  const DWORD pid = owner(desk);
  // The first copy hands over to the un-elevated one and ends with 0: a first copy that ran itself did not.
  EXPECT_NE(pid, first.id()) << "no hand-over";
  EXPECT_EQ(first.wait(), 0u) << "a hand-over ends the first process with 0";
  // The copy that runs holds the one-copy place: nothing relaunches it.
  HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(running, test_support::kWaitLimitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(running);
}

TEST(Program, FailuresEndWithTheirOwnExitCodes) {
  {
    // The service started from a prompt, not by the service manager: the command fails and says so.
    program p;
    ASSERT_TRUE(p.start(L"-pservice"));
    EXPECT_EQ(p.wait(), static_cast<DWORD>(frame::exit_command_failed));
  }
  {
    // No shell desktop at all: while the program waits for one it answers what is sent to it; then it tells the
    // user why it ends, and ends with its code.
    standin::desktop_lock lock;
    ASSERT_TRUE(lock.acquire());
    leftover_guard guard;
    program p;
    ASSERT_TRUE(p.start(L"-tlimited"));
    HWND msg = nullptr;
    ASSERT_TRUE(test_support::wait_until([&] {
      msg = FindWindowW(L"_cls_msg_", nullptr);
      return (msg && owner(msg) == p.id()) || !p.running();
    }));
    ASSERT_TRUE(p.running());
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(msg, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer)) << "no answer while waiting";
    HWND box = nullptr;
    ASSERT_TRUE(test_support::wait_until([&] {
      box = nullptr;
      for (HWND h = FindWindowW(L"#32770", nullptr); h; h = FindWindowExW(nullptr, h, L"#32770", nullptr)) {
        if (owner(h) == p.id() && IsWindowVisible(h)) box = h;
      }
      return box != nullptr || !p.running();
    }));
    EXPECT_NE(box, nullptr) << "no word why it ends";
    if (box) {
      wchar_t text[512] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 512);
      EXPECT_NE(text[0], L'\0');
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    EXPECT_EQ(p.wait(), static_cast<DWORD>(frame::exit_desktop_window_failed));
  }
}

// A value of the prefix's real user key set for one test and put back afterwards.
class real_user_value {
 public:
  real_user_value(const std::wstring& key, const wchar_t* name) : key_(real_user_key(key)), name_(name) {
    win::reg_key k;
    had_ = k.open(HKEY_USERS, key_, KEY_READ) && k.query_string(name_, old_);
  }
  ~real_user_value() {
    win::reg_key k;
    if (!k.open(HKEY_USERS, key_)) return;
    if (had_) {
      k.set_string(name_, old_);
    } else {
      k.delete_value(name_);
    }
  }
  bool set(const std::wstring& value) {
    win::reg_key k;
    return !key_.empty() && k.create(HKEY_USERS, key_) && k.set_string(name_, value);
  }

 private:
  std::wstring key_;
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// The lines of the program's start-up trace once it holds `until`; empty when it did not within the time.
std::vector<std::wstring> wait_for_trace(const std::wstring& file, const std::wstring& until) {
  std::vector<std::wstring> lines;
  const bool found = test_support::wait_until([&] {
    std::string bytes;
    if (!test_support::read_file(file, bytes)) return false;
    lines.clear();
    const std::wstring text = win::to_wide(bytes);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(L"\r\n", at);
      if (end == std::wstring::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    for (const std::wstring& line : lines)
      if (line == until) return true;
    return false;
  });
  return found ? lines : std::vector<std::wstring>{};
}

bool has_line(const std::vector<std::wstring>& lines, const std::wstring& line) {
  for (const std::wstring& l : lines)
    if (l == line) return true;
  return false;
}

std::string narrow(const std::wstring& text) { return win::to_utf8(text); }

TEST(Program, StartsEveryLayerItCarriesAndTheDesktopWindowLibraryInTheChosenLanguage) {
  // The Japanese text of the close button, from the program's own table.
  std::string table;
  ASSERT_TRUE(test_support::read_file(std::wstring(TESSARINE_SOURCE_DIR) + L"\\resources\\ui\\lang\\ja\\gdstrings.ini",
                                      table));
  ui::LangTable ja;
  ASSERT_TRUE(ja.Load(table));
  const std::wstring close = ja.GetText(L"STRID_DESK_CLOSE");
  ASSERT_FALSE(close.empty());

  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  leftover_guard guard;
  real_user_value language(L"Software\\Tessarine\\setting\\general", frame::sgeneral::kLang);
  ASSERT_TRUE(language.set(L"ja"));
  // No category rules yet: the program makes the default ones, titled in the user's language.
  const std::wstring categories = real_user_key(L"Software\\Tessarine\\setting\\category");
  ASSERT_FALSE(categories.empty());
  RegDeleteTreeW(HKEY_USERS, categories.c_str());
  // The Japanese rules go again with the test: the next test of the prefix starts from the defaults of its language.
  struct rules_removed_at_end {
    const std::wstring& key;
    ~rules_removed_at_end() { RegDeleteTreeW(HKEY_USERS, key.c_str()); }
  } remove_rules{categories};
  const std::wstring file = test_support::make_scratch_subdir(L"trace") + L"\\startup.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(frame::k_startup_trace_variable, file.c_str()));

  program p;
  ASSERT_TRUE(p.start(L"-tlimited"));
  SetEnvironmentVariableW(frame::k_startup_trace_variable, nullptr);
  HWND desk = wait_for_desk_window(shell);
  ASSERT_NE(desk, nullptr) << "exit code " << p.wait(0);
  const std::vector<std::wstring> started = wait_for_trace(file, L"step create_desk_wnd ran");
  ASSERT_FALSE(started.empty()) << "no start-up trace";
  for (const wchar_t* step : {L"install_crash_handler", L"make_device_id", L"init_ui", L"init_xlib", L"set_crash_texts",
                              L"create_msg_wnd", L"load_settings", L"init_dark_mode", L"create_desk_wnd"})
    EXPECT_TRUE(has_line(started, std::wstring(L"step ") + step + L" ran")) << narrow(step);
  // The library runs with the program's services: its texts in Japanese, its pictures from the program's archive.
  EXPECT_TRUE(has_line(started, L"xlib.started 1"));
  EXPECT_TRUE(has_line(started, L"xlib.text STRID_DESK_CLOSE " + close));
  EXPECT_TRUE(has_line(started, L"xlib.image close2.png 72x24"));
  // The message box's feedback link leads to the product's page.
  EXPECT_TRUE(has_line(started, L"msgbox.feedback " + frame::make_site_url())) << "no feedback link";

  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  EXPECT_EQ(p.wait(), 0u);
  const std::vector<std::wstring> ended = wait_for_trace(file, L"step uninit_ole ran");
  ASSERT_FALSE(ended.empty()) << "no trace of the shut-down";
  for (const wchar_t* step : {L"save_settings", L"stop_xlib", L"stop_ui"})
    EXPECT_TRUE(has_line(ended, std::wstring(L"step ") + step + L" ran")) << narrow(step);
  EXPECT_TRUE(has_line(ended, L"xlib.started 0"));

  // The default categories were saved with their Japanese titles.
  std::vector<std::wstring> titles;
  win::reg_key saved;
  ASSERT_TRUE(saved.open(HKEY_USERS, categories, KEY_READ)) << "settings were not saved at shut-down";
  for (const std::wstring& sub : saved.subkey_names()) {
    win::reg_key rule;
    std::wstring title;
    if (rule.open(HKEY_USERS, categories + L"\\" + sub, KEY_READ) && rule.query_string(L"title", title))
      titles.push_back(title);
  }
  std::vector<std::wstring> expected;
  for (const wchar_t* id : {L"STRID_DESK_SHORTCUT", L"STRID_DESK_DIRECTORY", L"STRID_DESK_FILE", L"STRID_DESK_PICTURE",
                            L"STRID_DESK_ZIP", L"STRID_DESK_OTHER"})
    expected.push_back(ja.GetText(id));
  EXPECT_EQ(titles, expected);
}

}  // namespace
