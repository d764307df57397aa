/*
 * Pins down the naming rules for resource paths with a table of archive names and direct
 * comparisons for the other helpers. Refused inputs matter as much as accepted ones here, since
 * they show that no name climbs out of the root. No files are needed, because the functions only
 * handle strings.
 */
#include "ui/res_path.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(ResPath, ArchiveNamesTreatBothSeparatorsAlikeAndStayInsideTheRoot) {
  struct Case {
    const wchar_t* path;
    bool ok;
    // Compared only when `ok` is true; refused cases leave it empty.
    const wchar_t* entry;
  } cases[] = {
      {L"ui\\themes\\default\\global.xml", true, L"ui/themes/default/global.xml"},
      {L"ui/themes/default\\msgbox/msgbox.xml", true, L"ui/themes/default/msgbox/msgbox.xml"},
      {L"ui//lang/./en-US//gdstrings.ini", true, L"ui/lang/en-US/gdstrings.ini"},
      {L"ui/lang/../themes/x.png", true, L"ui/themes/x.png"},
      {L"ui/..", false, L""},
      {L"../outside.txt", false, L""},
      {L"ui\\..\\..\\outside.txt", false, L""},
      {L"C:\\Windows\\win.ini", false, L""},
      {L"\\\\server\\share\\x", false, L""},
      {L"/etc/passwd", false, L""},
      {L"ui/c:evil", false, L""},
      {L"", false, L""},
  };
  for (const Case& c : cases) {
    // The starting value is a marker: if a refused path wrote even a partial result, the second
    // comparison would fail.
    std::wstring out = L"untouched";
    EXPECT_EQ(NormalizeArchivePath(c.path, out), c.ok) << c.path;
    EXPECT_EQ(out, c.ok ? std::wstring(c.entry) : std::wstring(L"untouched")) << c.path;
  }
  std::wstring key;
  ASSERT_TRUE(ArchiveKey(L"UI\\Themes\\X.PNG", key));
  EXPECT_EQ(key, L"ui/themes/x.png");
}

TEST(ResPath, HighDpiCopyLivesInTheDpiFolderBesideTheImage) {
  EXPECT_EQ(GetDpiImagePath(L"a/b/c.png"), L"a/b/dpi@250/c.png");
  EXPECT_EQ(GetDpiImagePath(L"a\\c.png"), L"a\\dpi@250\\c.png");
  EXPECT_EQ(GetDpiImagePath(L"ui\\public/x.png"), L"ui\\public/dpi@250/x.png");  // the last "/" counts
  EXPECT_EQ(GetDpiImagePath(L"plain.png"), L"plain.png");
}

TEST(ResPath, PlainNamesAreSingleSegmentsOfSafeCharacters) {
  for (const wchar_t* ok : {L"en-US", L"zh-Hant", L"ja", L"x_1"}) EXPECT_TRUE(IsPlainName(ok)) << ok;
  // These cover an empty name, dots, both separators, a colon, a space and letters outside ASCII.
  for (const wchar_t* bad : {L"", L"..", L"..\\x", L"a/b", L"c:", L"en US", L"\u65E5\u672C"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
}

TEST(ResPath, JoinKeepsOneSeparator) {
  EXPECT_EQ(JoinPath(L"ui\\", L"lang"), L"ui\\lang");
  // The separator of `rel` is dropped, and "ui", having none of its own, gets the default
  // backslash.
  EXPECT_EQ(JoinPath(L"ui", L"\\lang"), L"ui\\lang");
  EXPECT_EQ(JoinPath(L"a/b", L"c"), L"a/b/c");
  EXPECT_EQ(WithTrailingSeparator(L"ui\\themes\\default"), L"ui\\themes\\default\\");
}

}  // namespace
}  // namespace ui
