/*
 * Checks the version predicates against hand-made records, and the other functions against the
 * machine the tests run on. The predicate table gives the same result on any Windows, since a
 * helper builds each record it uses. The remaining tests read the process's own version record,
 * the system folder and scratch files, and they expect a native process on x64 or IA64 Windows. On
 * failure, functions must return an empty or false result, and the file version test also checks
 * that an output keeps its old value.
 */
#include "frame/system_info.h"

#include <gtest/gtest.h>

#include <regex>

#include "testing/test_support.h"

namespace {

// Zeroes the whole record first, so fields not set here, such as the service pack, read as 0. The
// default platform has the value 2, as in the platform column of the table below.
OSVERSIONINFOEXW version(DWORD major, DWORD minor, DWORD platform = VER_PLATFORM_WIN32_NT) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  v.dwPlatformId = platform;
  return v;
}

TEST(SystemInfo, VersionPredicatesTable) {
  // The flags from vista to above10 build on each other: 6.3 passes win8, which starts at 6.2, but
  // not win10, which asks for a major above 9. The xp flag stands apart and needs 5.x with a minor
  // other than 0. The last row has Vista's numbers on platform 1 and must fail every predicate.
  const struct {
    DWORD major, minor, platform;
    bool xp, vista, win7, win8, win10, above10;
  } cases[] = {
      {5, 0, 2, false, false, false, false, false, false},  // 2000
      {5, 1, 2, true, false, false, false, false, false},   // XP
      {5, 2, 2, true, false, false, false, false, false},   // Server 2003
      {6, 0, 2, false, true, false, false, false, false},   // Vista
      {6, 1, 2, false, true, true, false, false, false},    // 7
      {6, 2, 2, false, true, true, true, false, false},     // 8
      {6, 3, 2, false, true, true, true, false, false},     // 8.1
      {10, 0, 2, false, true, true, true, true, false},     // 10 and 11
      {11, 0, 2, false, true, true, true, true, true},
      {6, 0, 1, false, false, false, false, false, false},  // not the NT platform
  };
  for (const auto& c : cases) {
    const auto v = version(c.major, c.minor, c.platform);
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " platform " << c.platform);
    EXPECT_EQ(frame::is_windows_xp(v), c.xp);
    EXPECT_EQ(frame::is_nt_vista_or_later(v), c.vista);
    EXPECT_EQ(frame::is_win7_or_later(v), c.win7);
    EXPECT_EQ(frame::is_win8_or_later(v), c.win8);
    EXPECT_EQ(frame::is_win10_or_later(v), c.win10);
    EXPECT_EQ(frame::is_major_above_10(v), c.above10);
  }
}

TEST(SystemInfo, TheProcessVersionIsReadOnceAndFilled) {
  OSVERSIONINFOEXW a{}, b{};
  EXPECT_TRUE(frame::get_os_version(a));
  EXPECT_TRUE(frame::get_os_version(b));
  EXPECT_EQ(a.dwOSVersionInfoSize, sizeof(OSVERSIONINFOEXW));
  EXPECT_EQ(a.dwMajorVersion, b.dwMajorVersion);
  EXPECT_EQ(a.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_TRUE(frame::is_nt_vista_or_later());
  EXPECT_TRUE(frame::is_64bit_os());
  EXPECT_TRUE(frame::is_native_64bit(GetCurrentProcess()));
  EXPECT_FALSE(frame::user_locale_name().empty());
}

TEST(SystemInfo, FileVersionOfResourcesMissingFilesAndPlainFiles) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // The pattern below accepts digits and dots only, so an output left at -1 cannot agree with the
  // returned text.
  int major = -1, minor = -1, build = -1, revision = -1;
  const std::wstring v = frame::file_version(std::wstring(system) + L"\\kernel32.dll", &major, &minor, &build, &revision);
  ASSERT_TRUE(std::regex_match(v, std::wregex(L"\\d+\\.\\d+\\.\\d+\\.\\d+"))) << v;
  EXPECT_EQ(v, std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(build) + L"." +
                   std::to_wstring(revision));

  const std::wstring plain = test_support::scratch_dir() + L"\\plain.txt";
  ASSERT_TRUE(test_support::write_file(plain, "no version here"));
  // Three ways to have no version: an empty path, a file without a version resource, and a file
  // that does not exist. The value 42 must survive each of them.
  for (const std::wstring& path : {std::wstring(), plain, test_support::scratch_dir() + L"\\missing.dll"}) {
    int untouched = 42;
    EXPECT_EQ(frame::file_version(path, &untouched), L"") << path;
    EXPECT_EQ(untouched, 42);
  }
}

TEST(SystemInfo, FolderWritableLeavesNoProbeBehind) {
  const std::wstring dir = test_support::make_scratch_subdir(L"writable");
  EXPECT_TRUE(frame::folder_writable(dir));
  // A second call must succeed like the first; the count below covers the probes of both.
  EXPECT_TRUE(frame::folder_writable(dir));
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  int entries = 0;
  if (find != INVALID_HANDLE_VALUE) {
    // FindFirstFileExW has already filled fd with the first entry, so it is looked at before
    // FindNextFileW moves on.
    do {
      if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0) ++entries;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  EXPECT_EQ(entries, 0);

  const std::wstring file = dir + L"\\file.txt";
  ASSERT_TRUE(test_support::write_file(file, "x"));
  // An existing file is refused because the path must name a folder.
  EXPECT_FALSE(frame::folder_writable(file));
  EXPECT_FALSE(frame::folder_writable(dir + L"\\missing"));
  EXPECT_FALSE(frame::folder_writable(L""));
}

TEST(SystemInfo, VolumeNames) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // Only the first three characters count, so the system folder stands for its drive's root, such
  // as "C:\". "C:" is one character short of a root, and the last case expects a machine without a
  // volume at Q:.
  EXPECT_FALSE(frame::volume_fs_name(system).empty());
  EXPECT_EQ(frame::volume_fs_name(L""), L"");
  EXPECT_EQ(frame::volume_fs_name(L"C:"), L"");
  EXPECT_EQ(frame::volume_fs_name(L"Q:\\no such volume"), L"");
}

}  // namespace
