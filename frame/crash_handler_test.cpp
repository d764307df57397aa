#include "frame/crash_handler.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace {

std::wstring windows_path(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* p = unix_path; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

std::wstring stamp(const SYSTEMTIME& t) {
  wchar_t text[32];
  swprintf(text, 32, L"%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

std::vector<std::wstring> files_in(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// A message box of process `pid`, or null.
HWND find_box(DWORD pid) {
  struct search {
    DWORD pid;
    HWND found;
  } s{pid, nullptr};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        wchar_t cls[32] = {};
        GetClassNameW(h, cls, 32);
        if (owner == s->pid && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(h)) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// One run of the crashing program: what its box said (closed by the test) and how it ended.
struct crash_run {
  DWORD exit_code = STILL_ACTIVE;
  bool box = false;
  int boxes = 0;
  std::wstring caption, text;
  SYSTEMTIME before{}, after{};
};

// `texts`: the box is given a caption and a text, so a box seen still without them is read again.
crash_run run_crash_child(const std::wstring& arguments, bool texts = true) {
  crash_run run;
  std::wstring line = L"\"" + windows_path(TESSARINE_CRASH_CHILD_EXE) + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  GetLocalTime(&run.before);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    return run;
  }
  // Until it ends, close each box it shows; the first one's texts are kept.
  const ULONGLONG end = GetTickCount64() + 90000;
  HWND last = nullptr;
  while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT && GetTickCount64() < end) {
    HWND box = find_box(pi.dwProcessId);
    if (!box || box == last) continue;
    last = box;
    ++run.boxes;
    if (!run.box) {
      run.box = true;
      // A box may be seen before its texts are in (the system fills them as it makes the box, on the box's
      // thread): they are read once they are there, or once the box went.
      const ULONGLONG texts_limit = GetTickCount64() + 10000;
      do {
        wchar_t buffer[512] = {};
        GetWindowTextW(box, buffer, 512);
        run.caption = buffer;
        buffer[0] = L'\0';
        GetDlgItemTextW(box, 0xFFFF, buffer, 512);
        run.text = buffer;
      } while (texts && (run.caption.empty() || run.text.empty()) && IsWindow(box) && GetTickCount64() < texts_limit &&
               WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT);
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
  WaitForSingleObject(pi.hProcess, 10000);
  GetExitCodeProcess(pi.hProcess, &run.exit_code);
  GetLocalTime(&run.after);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

constexpr DWORD k_access_violation = 0xC0000005;

TEST(CrashHandler, DumpFileNamesAndTheirLimit) {
  SYSTEMTIME t{};
  t.wYear = 2023;
  t.wMonth = 8;
  t.wDay = 18;
  t.wHour = 3;
  t.wMinute = 24;
  t.wSecond = 5;
  wchar_t name[MAX_PATH] = L"untouched";
  ASSERT_TRUE(frame::crash_dump_name(L"C:\\cache", t, name));
  EXPECT_STREQ(name, L"C:\\cache\\tessarine_20230818032405.dmp");
  // 230 characters of folder leave just room for the name and its NUL; one more does not fit.
  const std::wstring fits = L"C:\\" + std::wstring(227, L'f');
  ASSERT_TRUE(frame::crash_dump_name(fits, t, name));
  EXPECT_EQ(wcslen(name), 259u);
  wcscpy(name, L"untouched");
  EXPECT_FALSE(frame::crash_dump_name(fits + L"f", t, name));
  EXPECT_STREQ(name, L"untouched");
  // No folder (the application-data path could not be had): no dump at the drive's root.
  EXPECT_FALSE(frame::crash_dump_name(L"", t, name));
  EXPECT_STREQ(name, L"untouched");
}

TEST(CrashHandler, WithoutDbghelpNoFilterIsInstalled) {
  const std::wstring empty = test_support::make_scratch_subdir(L"no_dbghelp");
  frame::crash_handler_options options;
  options.dbghelp_folder = empty;
  EXPECT_FALSE(frame::install_crash_handler(L"C:\\cache", false, options));
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(current);
  EXPECT_NE(current, frame::crash_filter);
}

TEST(CrashHandler, ACrashWritesTheDumpIntoAMissingFolderAndTellsTheUser) {
  const std::wstring folder = test_support::make_scratch_subdir(L"crash") + L"\\not\\there";
  const crash_run run = run_crash_child(L"\"" + folder + L"\" --text \"It broke.\" --caption \"Crash test\"");
  EXPECT_EQ(run.exit_code, k_access_violation);
  EXPECT_TRUE(run.box);
  EXPECT_EQ(run.caption, L"Crash test");
  EXPECT_EQ(run.text, L"It broke.");

  const std::vector<std::wstring> files = files_in(folder);
  std::wstring dump;
  for (const std::wstring& f : files) {
    if (f.size() == 28 && f.rfind(L"tessarine_", 0) == 0 && f.ends_with(L".dmp")) dump = f;
  }
  ASSERT_FALSE(dump.empty()) << "no dump in the folder";
  const std::wstring when = dump.substr(10, 14);
  EXPECT_GE(when, stamp(run.before));
  EXPECT_LE(when, stamp(run.after));
  std::string bytes;
  ASSERT_TRUE(test_support::read_file(folder + L"\\" + dump, bytes));
  EXPECT_EQ(bytes.substr(0, 4), "MDMP");
  // After the box, the dump is shown to the user.
  EXPECT_EQ(GetFileAttributesW((folder + L"\\" + dump + L".shown").c_str()) != INVALID_FILE_ATTRIBUTES, true);
}

TEST(CrashHandler, TheBoxSaysWhetherTheDumpWasWrittenAndTheCrashedThreadRunsNoTimerMeanwhile) {
  struct box_case {
    const char* name;
    bool folder_fits;
    const wchar_t* text;
  };
  const box_case cases[] = {{"dump written", true, L"Saved."}, {"no dump", false, L"Not saved."}};
  for (const box_case& c : cases) {
    std::wstring folder = test_support::make_scratch_subdir(c.folder_fits ? L"crash_dump" : L"crash_no_dump");
    const std::wstring timer_file = folder + L"\\timer";
    if (!c.folder_fits) {
      while (folder.size() < 240) folder += L"\\ffffffffffffffffffff";
    }
    const crash_run run = run_crash_child(L"\"" + folder + L"\" --text Saved. --no-dump-text \"Not saved.\" " +
                                          L"--caption \"Crash test\" --timer-file \"" + timer_file + L"\"");
    EXPECT_EQ(run.exit_code, k_access_violation) << c.name;
    EXPECT_TRUE(run.box) << c.name;
    EXPECT_EQ(run.text, c.text) << c.name;
    // The timer was due while the box showed: it never ran.
    EXPECT_EQ(GetFileAttributesW(timer_file.c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
  }
}

// A crash that holds the loader's lock keeps any new thread from starting, the box's too: the crashed thread shows
// the box itself after a short wait (it never waits for good, holding the program's single-instance lock), and its
// timer still does not run.
TEST(CrashHandler, ACrashHoldingTheLoaderLockStillShowsTheBoxAndEnds) {
  const std::wstring folder = test_support::make_scratch_subdir(L"crash_locked");
  const std::wstring timer_file = folder + L"\\timer";
  const crash_run run = run_crash_child(L"\"" + folder + L"\" --text Saved. --caption \"Crash test\" --hold-loader-lock" +
                                        L" --timer-file \"" + timer_file + L"\"");
  EXPECT_EQ(run.exit_code, k_access_violation) << std::hex << run.exit_code;
  EXPECT_EQ(run.boxes, 1);
  EXPECT_EQ(run.text, L"Saved.");
  EXPECT_EQ(GetFileAttributesW(timer_file.c_str()), INVALID_FILE_ATTRIBUTES);
  std::wstring dump;
  for (const std::wstring& f : files_in(folder)) {
    if (f.ends_with(L".dmp")) dump = f;
  }
  ASSERT_FALSE(dump.empty());
  EXPECT_NE(GetFileAttributesW((folder + L"\\" + dump + L".shown").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A box thread that started and is then held (here by a shell that does not answer while it shows the dump) holds
// the crashed thread no longer than a while: the process ends (a crashed program that never ends keeps its
// single-instance lock).
crash_run run_held_while_showing(const wchar_t* more) {
  const std::wstring folder = test_support::make_scratch_subdir(L"crash_held");
  return run_crash_child(L"\"" + folder + L"\" --text Saved. --caption \"Crash test\" --showing-hangs" + more);
}

TEST(CrashHandler, ABoxThreadHeldAfterItStartedStillLetsTheProcessEnd) {
  const crash_run run = run_held_while_showing(L"");
  EXPECT_EQ(run.exit_code, k_access_violation) << std::hex << run.exit_code << " (99: it never ended)";
  EXPECT_EQ(run.boxes, 1);
  EXPECT_EQ(run.text, L"Saved.");
}

// So too when its box went before the crashed thread looked: that box counts, and no second box comes up (whose
// dump, shown on the crashed thread, would hold it for good).
TEST(CrashHandler, ABoxClosedBeforeTheCrashedThreadLookedStillCountsAndTheProcessEnds) {
  const crash_run run = run_held_while_showing(L" --box-closes-at-once");
  EXPECT_EQ(run.exit_code, k_access_violation) << std::hex << run.exit_code << " (99: it never ended)";
  EXPECT_LE(run.boxes, 1) << "the test may or may not see the first box";
}

// A box thread that started and is held before its box comes up: the crashed thread shows the box and the dump
// itself, once.
TEST(CrashHandler, ABoxThreadHeldBeforeItsBoxCameUpLeavesTheBoxToTheCrashedThread) {
  const std::wstring folder = test_support::make_scratch_subdir(L"crash_held_early");
  const crash_run run = run_crash_child(L"\"" + folder + L"\" --text Saved. --caption \"Crash test\" --box-held");
  EXPECT_EQ(run.exit_code, k_access_violation) << std::hex << run.exit_code << " (99: it never ended)";
  EXPECT_EQ(run.boxes, 1);
  EXPECT_EQ(run.text, L"Saved.");
  int shown = 0;
  for (const std::wstring& f : files_in(folder)) shown += f.ends_with(L".dmp.shown") ? 1 : 0;
  EXPECT_EQ(shown, 1);
}

TEST(CrashHandler, AFolderTooLongForTheNameWritesNoDumpAndTheBoxStillShowsEmptyWithoutTexts) {
  // A crash before the texts are set (during a command or early start-up) shows an empty box.
  const std::wstring base = test_support::make_scratch_subdir(L"crash");
  std::wstring folder = base;
  while (folder.size() < 240) folder += L"\\ffffffffffffffffffff";
  const crash_run run = run_crash_child(L"\"" + folder + L"\"", false);
  EXPECT_EQ(run.exit_code, k_access_violation);
  EXPECT_TRUE(run.box);
  EXPECT_EQ(run.caption, L"");
  EXPECT_EQ(run.text, L"");
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing is made for a dump that cannot be";
}

TEST(CrashHandler, TheServiceWritesTheDumpAndShowsNothing) {
  const std::wstring folder = test_support::make_scratch_subdir(L"crash");
  const crash_run run = run_crash_child(L"\"" + folder + L"\" --service --caption \"Crash test\"");
  EXPECT_EQ(run.exit_code, k_access_violation);
  EXPECT_FALSE(run.box);
  const std::vector<std::wstring> files = files_in(folder);
  ASSERT_EQ(files.size(), 1u) << "one dump, and it is not shown";
  std::string bytes;
  ASSERT_TRUE(test_support::read_file(folder + L"\\" + files[0], bytes));
  EXPECT_EQ(bytes.substr(0, 4), "MDMP");
}

TEST(CrashHandler, ACrashInsideTheHandlerEndsTheProcessInsteadOfRecursing) {
  // Showing the dump crashes again: the handler is not entered a second time (no second dump, no second box);
  // the process ends.
  const std::wstring folder = test_support::make_scratch_subdir(L"crash");
  const crash_run run = run_crash_child(L"\"" + folder + L"\" --caption \"Crash test\" --fault-when-shown", false);
  EXPECT_EQ(run.exit_code, k_access_violation) << std::hex << run.exit_code;
  EXPECT_EQ(run.boxes, 1);
  EXPECT_EQ(files_in(folder).size(), 1u);
}

}  // namespace
