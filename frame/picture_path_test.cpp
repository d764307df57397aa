/*
 * Runs is_local_picture_path() over a table of accepted and refused spellings. The accepted rows
 * need the scratch folder and C: to be on local drives.
 */
#include "frame/picture_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "testing/test_support.h"
#include "win/strings.h"

namespace {

// A drive letter that names no drive here.
std::wstring unused_drive() {
  // Bit 0 stands for A: and bit 25 for Z:. The search goes from Z: down to D: and gives an empty
  // text when all are taken.
  const DWORD used = GetLogicalDrives();
  for (int i = 25; i >= 3; --i)
    if (!(used & (1u << i))) return std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":";
  return {};
}

TEST(PicturePath, OnlyFilesOnLocalDrives) {
  const std::wstring scratch = test_support::make_scratch_subdir(L"pictures") + L"\\sky.png";
  ASSERT_TRUE(test_support::write_file(scratch, "x"));
  const std::wstring none = unused_drive();
  // With an empty drive the row below would become "\sky.png" and no longer test a missing drive.
  ASSERT_FALSE(none.empty());
  const struct {
    std::wstring path;
    bool local;
  } cases[] = {
      {scratch, true},
      {L"\\\\?\\" + scratch, true},
      {L"C:/pictures/sky.png", true},
      {L"\\\\server\\share\\sky.png", false},
      {L"//server/share/sky.png", false},
      {L"\\\\?\\UNC\\server\\share\\sky.png", false},
      {L"\\\\.\\pipe\\sky", false},
      {L"\\\\localhost\\C$\\sky.png", false},
      {none + L"\\sky.png", false},
      {L"sky.png", false},
      {L"C:sky.png", false},
      {L"\\sky.png", false},
      {L"C:\\sky.png:hidden", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(frame::is_local_picture_path(c.path), c.local) << win::to_utf8(c.path);
}

}  // namespace
