#include "frame/service_setup.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(ServiceSetup, OnlyAProgramInsideProgramFilesMayBeTheService) {
  const std::vector<std::wstring> folders = {L"C:\\Program Files", L"C:\\Program Files (x86)"};
  struct path_case {
    const wchar_t* path;
    bool allowed;
  };
  const path_case cases[] = {
      {L"C:\\Program Files\\Tessarine\\tessarine.exe", true},
      {L"c:\\program files\\tessarine\\TESSARINE.EXE", true},
      {L"C:\\Program Files (x86)\\Tessarine\\tessarine.exe", true},
      {L"C:/Program Files/Tessarine/tessarine.exe", true},
      {L"C:\\Program Files\\Tessarine\\.\\tessarine.exe", true},
      {L"\\\\?\\C:\\Program Files\\Tessarine\\tessarine.exe", true},
      // The user's own folders: writable without elevation.
      {L"C:\\users\\me\\AppData\\Roaming\\Tessarine\\tessarine.exe", false},
      {L"C:\\Program Files\\..\\users\\me\\tessarine.exe", false},
      {L"C:\\Program Files\\Tessarine\\..\\..\\Temp\\tessarine.exe", false},
      {L"C:\\Program FilesX\\tessarine.exe", false},
      {L"C:\\Program Files", false},
      {L"C:\\Program Files\\", false},
      {L"D:\\Program Files\\Tessarine\\tessarine.exe", false},
      // UNC, device and relative forms.
      {L"\\\\server\\share\\Program Files\\tessarine.exe", false},
      {L"\\\\?\\UNC\\server\\share\\tessarine.exe", false},
      {L"\\\\.\\C:\\Program Files\\Tessarine\\tessarine.exe", false},
      {L"Program Files\\Tessarine\\tessarine.exe", false},
      {L"C:Program Files\\Tessarine\\tessarine.exe", false},
      {L"\\Program Files\\Tessarine\\tessarine.exe", false},
      {L"", false},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(frame::path_inside_folders(c.path, folders), c.allowed);
  }
  EXPECT_FALSE(frame::path_inside_folders(L"C:\\Program Files\\T\\t.exe", {}));
}

TEST(ServiceSetup, TheSystemsProgramFilesFolders) {
  std::vector<std::wstring> folders = frame::program_files_folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(CompareStringOrdinal(folders[0].c_str(), -1, L"C:\\Program Files", -1, TRUE), CSTR_EQUAL);
  EXPECT_EQ(CompareStringOrdinal(folders[1].c_str(), -1, L"C:\\Program Files (x86)", -1, TRUE), CSTR_EQUAL);
}

TEST(ServiceSetup, TheStopWaitIsBounded) {
  struct wait_case {
    const char* name;
    DWORD first;
    int pending_polls;  // polls answering STOP_PENDING before STOPPED; -1: pending for ever
    bool query_fails;
    DWORD last;
    int sleeps;
    std::wstring printed;
  };
  const wait_case cases[] = {
      {"stopped at once", SERVICE_STOPPED, 0, false, SERVICE_STOPPED, 0, L""},
      {"stops after three polls", SERVICE_STOP_PENDING, 2, false, SERVICE_STOPPED, 3, L".."},
      {"never stops", SERVICE_STOP_PENDING, -1, false, SERVICE_STOP_PENDING, 30, std::wstring(30, L'.')},
      {"status unreadable", SERVICE_STOP_PENDING, -1, true, SERVICE_STOP_PENDING, 1, L""},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    int sleeps = 0, polls = 0;
    std::wstring printed;
    const DWORD last = frame::wait_while_stopping(
        c.first,
        [&](DWORD& state) {
          if (c.query_fails) return false;
          state = c.pending_polls < 0 || polls++ < c.pending_polls ? SERVICE_STOP_PENDING : SERVICE_STOPPED;
          return true;
        },
        [&sleeps] { ++sleeps; }, 30, [&printed](const std::wstring& t) { printed += t; });
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(printed, c.printed);
  }
}

}  // namespace
