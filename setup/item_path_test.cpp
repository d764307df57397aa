/*
 * Checks by path text alone where an archive item may land; the folders named need not exist,
 * because GetFullPathNameW does not look for them. Tables of accepted and refused items run
 * through safe_item_disk_path, then path_is_inside and full_folder_path are checked directly at
 * their edges.
 */
#include "setup/item_path.h"

#include <gtest/gtest.h>

#include <string>

namespace setup {
namespace {

TEST(ItemPath, SafeItemsLandInsideTheInstallFolder) {
  const std::wstring dir = L"C:\\Users\\Ann\\AppData\\Roaming\\Tessarine";
  struct Case {
    const wchar_t* item;
    // Only the part below the folder, so "a/./b.txt" must give dir + "\a\b.txt": the "." part goes
    // and the slashes turn.
    const wchar_t* disk;
  } cases[] = {
      {L"tessarine-x64.exe", L"\\tessarine-x64.exe"},
      {L"licenses", L"\\licenses"},
      {L"licenses/CURL", L"\\licenses\\CURL"},
      {L"licenses\\OPENSSL", L"\\licenses\\OPENSSL"},
      {L"a/./b.txt", L"\\a\\b.txt"},
      {L"[Content]", L"\\[Content]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safe_item_disk_path(dir, c.item), dir + c.disk) << testing::PrintToString(std::wstring(c.item));
    EXPECT_EQ(safe_item_disk_path(dir + L"\\", c.item), dir + c.disk) << "folder with a trailing separator";
  }
  EXPECT_EQ(safe_item_disk_path(L"D:\\", L"remover.exe"), L"D:\\remover.exe");  // a drive root as the folder
}

TEST(ItemPath, UnsafeItemsAreRefused) {
  const std::wstring dir = L"C:\\Users\\Ann\\AppData\\Roaming\\Tessarine";
  const wchar_t* unsafe[] = {
      L"",                          // no name
      L"\\Windows\\evil.exe",       // rooted
      L"/etc/evil",                 // rooted the other way
      L"C:evil.exe",                // drive-relative
      L"C:\\Windows\\evil.exe",     // absolute
      L"remover.exe:stream",        // alternate data stream
      L"..\\evil.exe",              // parent
      L"../evil.exe",
      L"licenses/../../evil.exe",   // parent further in
      L"licenses\\..\\..\\evil.exe",
      L"licenses//CURL",            // empty part
      L"licenses/",                 // trailing separator
      L"CON",                       // a device, not a file inside the folder
      L"licenses\\NUL",
      L"\\\\server\\share\\evil.exe",
  };
  for (const wchar_t* item : unsafe)
    EXPECT_EQ(safe_item_disk_path(dir, item), L"") << testing::PrintToString(std::wstring(item));
  // Even a plain name is refused without a folder, since it could otherwise resolve against the
  // current directory.
  EXPECT_EQ(safe_item_disk_path(L"", L"remover.exe"), L"");
}

TEST(ItemPath, InsideMeansBelowTheFolderNotBesideIt) {
  EXPECT_TRUE(path_is_inside(L"C:\\T\\a", L"C:\\T"));
  EXPECT_TRUE(path_is_inside(L"c:\\t\\A", L"C:\\T"));
  // The folder's text is a prefix of this path, so a bare prefix comparison would wrongly accept
  // the neighbour.
  EXPECT_FALSE(path_is_inside(L"C:\\Tessarine2\\a", L"C:\\Tessarine"));
  EXPECT_FALSE(path_is_inside(L"C:\\T", L"C:\\T"));
  EXPECT_TRUE(path_is_inside(L"C:\\a", L"C:\\"));
  EXPECT_EQ(full_folder_path(L"C:\\T\\"), L"C:\\T");
  // A root keeps its separator: "C:" alone means the current directory of that drive.
  EXPECT_EQ(full_folder_path(L"C:\\"), L"C:\\");
}

}  // namespace
}  // namespace setup
