#include "win/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsAndReplacesIllFormedInput) {
  struct row {
    std::string utf8;
    std::wstring wide;
  };
  const row rows[] = {
      {"", L""},
      {"plain", L"plain"},
      {"caf\xC3\xA9", L"caf\u00e9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4e2d\u6587"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},  // a surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const row& r : rows) {
    EXPECT_EQ(win::to_wide(r.utf8), r.wide) << r.utf8;
    EXPECT_EQ(win::to_utf8(r.wide), r.utf8) << r.utf8;
  }
  // Ill-formed UTF-8 does not fail the whole text.
  EXPECT_EQ(win::to_wide("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(win::to_wide("\xC3"), L"\uFFFD");
  // A lone surrogate becomes U+FFFD.
  EXPECT_EQ(win::to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"), "\xEF\xBF\xBDx");
  // The ANSI form keeps NUL characters too.
  EXPECT_EQ(win::to_ansi(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
