// The real tessarine.exe crashed from outside (a thread started at a bad address inside it): it leaves a dump in
// its cache folder, tells the user in its crash box, shows the dump in Explorer, and ends with the crash's code.
// Wine takes a minute or more to write the dump of a program this size, so this test has an executable and a time
// limit of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/desk/program_test_support.h"
#include "tools/standin_shell/standin_client.h"

namespace {

using program_test::owner;

// A visible top-level window of class `cls` of process `pid` (any process for 0), once it shows.
HWND wait_for_window(const wchar_t* cls, DWORD pid, DWORD ms) {
  for (const ULONGLONG end = GetTickCount64() + ms; GetTickCount64() < end; Sleep(50)) {
    for (HWND h = FindWindowW(cls, nullptr); h; h = FindWindowExW(nullptr, h, cls, nullptr)) {
      if ((pid == 0 || owner(h) == pid) && IsWindowVisible(h)) return h;
    }
  }
  return nullptr;
}

std::vector<std::wstring> dumps_in(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\tessarine_*.dmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// The Explorer window showing `folder` (its title is the folder's name), or null.
HWND explorer_window(const std::wstring& folder_name) {
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
    wchar_t title[MAX_PATH] = {};
    GetWindowTextW(h, title, MAX_PATH);
    const std::wstring t = title;
    if (IsWindowVisible(h) && t.size() >= folder_name.size() &&
        t.compare(t.size() - folder_name.size(), folder_name.size(), folder_name) == 0) {
      return h;
    }
  }
  return nullptr;
}

TEST(ProgramCrash, LeavesADumpInTheCacheFolderAndTellsTheUser) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard guard;
  wchar_t cache_path[MAX_PATH] = {};
  ASSERT_GT(ExpandEnvironmentStringsW(L"%APPDATA%\\Tessarine\\cache", cache_path, MAX_PATH), 0u);
  const std::wstring cache = cache_path;
  const std::vector<std::wstring> before = dumps_in(cache);

  program_test::program p;
  ASSERT_TRUE(p.start(L"-tlimited -fboot"));
  // The desktop window comes after the crash texts.
  ASSERT_NE(program_test::wait_for_desk_window(p.id(), 60000), nullptr) << "exit code " << p.wait(0);

  HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                   PROCESS_VM_WRITE | PROCESS_VM_READ,
                               FALSE, p.id());
  ASSERT_NE(process, nullptr);
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(0x10), nullptr,
                                     0, nullptr);
  EXPECT_NE(thread, nullptr);
  if (thread) CloseHandle(thread);
  CloseHandle(process);

  HWND box = wait_for_window(L"#32770", p.id(), 300000);
  ASSERT_NE(box, nullptr) << "exit code " << std::hex << p.wait(0);
  wchar_t caption[128] = {}, text[512] = {};
  GetWindowTextW(box, caption, 128);
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  EXPECT_STREQ(caption, L"Tessarine has stopped");
  EXPECT_NE(std::wstring(text).find(L"Tessarine ran into a problem"), std::wstring::npos);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(p.wait(60000), 0xC0000005u);

  std::vector<std::wstring> made;
  for (const std::wstring& name : dumps_in(cache)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) made.push_back(name);
  }
  ASSERT_EQ(made.size(), 1u);
  const std::wstring dump = cache + L"\\" + made[0];
  HANDLE file = CreateFileW(dump.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char head[4] = {};
  DWORD read = 0;
  ReadFile(file, head, 4, &read, nullptr);
  CloseHandle(file);
  EXPECT_EQ(std::string(head, read), "MDMP");
  DeleteFileW(dump.c_str());

  // Explorer shows the cache folder; the test closes it again.
  HWND explorer = nullptr;
  for (const ULONGLONG end = GetTickCount64() + 60000; !explorer && GetTickCount64() < end; Sleep(100)) {
    explorer = explorer_window(L"cache");
  }
  EXPECT_NE(explorer, nullptr) << "the dump's folder was not shown";
  if (explorer) {
    DWORD explorer_pid = owner(explorer);
    HANDLE explorer_process = OpenProcess(SYNCHRONIZE, FALSE, explorer_pid);
    PostMessageW(explorer, WM_CLOSE, 0, 0);
    if (explorer_process) {
      EXPECT_EQ(WaitForSingleObject(explorer_process, test_support::kWaitLimitMs), static_cast<DWORD>(WAIT_OBJECT_0));
      CloseHandle(explorer_process);
    }
  }
}

}  // namespace
