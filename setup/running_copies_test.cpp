#include "setup/running_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace setup {
namespace {

TEST(RunningCopies, OnlyTheInstallFoldersProgramsInThisSessionAndNotTheCallerAreEnded) {
  const std::wstring dir = test_support::make_scratch_subdir(L"Long Folder Name");
  ASSERT_TRUE(test_support::write_file(dir + L"\\tessarine-x64.exe", "MZ"));
  std::wstring upper = dir + L"\\TESSARINE-X64.EXE";
  wchar_t short_dir[MAX_PATH] = {};
  const bool has_short = ::GetShortPathNameW(dir.c_str(), short_dir, MAX_PATH) && dir != short_dir;
  const DWORD self = 100, session = 1;
  std::vector<process_info> processes = {
      {1, session, true, dir + L"\\tessarine-x64.exe"},         // the installed program
      {2, session, true, dir + L"\\tessarine.exe"},             // the installed x86 program
      {3, session, true, upper},                                // any letter case
      {4, session, true, L"C:\\Elsewhere\\tessarine-x64.exe"},  // the same name in another folder
      {5, 2, true, dir + L"\\tessarine-x64.exe"},               // another session
      {6, session, false, dir + L"\\tessarine-x64.exe"},        // session unknown
      {7, session, true, L""},                                  // path unreadable
      {self, session, true, dir + L"\\tessarine-x64.exe"},      // the caller itself
      {8, session, true, dir + L"\\remover.exe"},               // another file of the folder
      {9, session, true, dir + L"\\sub\\tessarine-x64.exe"},    // a folder below it
  };
  if (has_short) processes.push_back({10, session, true, std::wstring(short_dir) + L"\\tessarine-x64.exe"});
  std::vector<DWORD> expected = {1, 2, 3};
  if (has_short) expected.push_back(10);  // the short form of the same path
  EXPECT_EQ(select_copies(processes, dir, self, session), expected);
  EXPECT_EQ(select_copies(processes, dir + L"\\", self, session), expected);
  EXPECT_TRUE(select_copies(processes, L"", self, session).empty());
}

TEST(RunningCopies, TheListHoldsThisProcessWithItsImage) {
  const std::vector<process_info> all = list_processes();
  wchar_t own[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  bool found = false;
  for (const process_info& p : all) {
    if (p.id != ::GetCurrentProcessId()) continue;
    found = true;
    EXPECT_EQ(long_full_path(p.image), long_full_path(own));
    EXPECT_TRUE(p.session_known);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace setup
