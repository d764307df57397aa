/*
 * Checks the parser on byte strings in both encodings, then the choice of language through
 * GlobalManager. The parser tests need no toolkit, while the fallback test runs on the toolkit
 * fixture and its test language files.
 */
#include "ui/lang_table.h"

#include <gtest/gtest.h>

#include "ui/global_manager.h"
#include "testing/ui/ui_test_support.h"

namespace ui {
namespace {

TEST(LangTable, ReadsIdsAndTextsAsWritten) {
  LangTable table;
  ASSERT_TRUE(table.Load(
      "\xEF\xBB\xBF; comment\r\n"
      "[strings]\r\n"
      "# another comment\n"
      "// and another\n"
      "STRID_A=Alpha\r\n"
      "  STRID_B  =   with spaces around   \n"
      "STRID_C=a=b=c\n"
      "no equals sign here\n"
      "=no id\n"
      "STRID_A=Alpha again\n"
      "STRID_D=\xE6\x97\xA5\xE6\x9C\xAC\n"
      "STRID_E=two\\nlines\\r\\nand a \\t tab"));
  // Five ids remain, A to E: STRID_A appears twice but counts once, and the lines without an id or
  // an equals sign add nothing.
  EXPECT_EQ(table.Size(), 5u);
  EXPECT_EQ(table.GetRaw(L"STRID_A"), L"Alpha again");
  EXPECT_EQ(table.GetRaw(L"STRID_B"), L"with spaces around");
  EXPECT_EQ(table.GetRaw(L"STRID_C"), L"a=b=c");
  EXPECT_EQ(table.GetRaw(L"STRID_D"), L"\u65E5\u672C");
  EXPECT_EQ(table.GetRaw(L"STRID_E"), L"two\\nlines\\r\\nand a \\t tab");
  // Only \r and \n are escapes, so the \t stays two characters.
  EXPECT_EQ(table.GetText(L"STRID_E"), L"two\nlines\r\nand a \\t tab");
  EXPECT_EQ(table.GetText(L"STRID_MISSING"), L"");
  EXPECT_FALSE(table.Has(L"no equals sign here"));
}

TEST(LangTable, ReadsUtf16WithByteOrderMark) {
  const std::wstring text = L"STRID_X=\u4E2D\u6587\r\n";
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    // Writes each unit low byte first, so 0x4E2D becomes 2D 4E, the order the decoder expects
    // after this mark.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  LangTable table;
  ASSERT_TRUE(table.Load(bytes));
  EXPECT_EQ(table.GetRaw(L"STRID_X"), L"\u4E2D\u6587");
}

TEST(LangTable, EmptyOrTextlessFilesLeaveAnEmptyTable) {
  LangTable table;
  EXPECT_FALSE(table.Load(""));
  EXPECT_FALSE(table.Load("; only a comment\n[section]\n"));
  EXPECT_EQ(table.Size(), 0u);
}

class LanguageFallback : public ui_test::ToolkitTest {};

TEST_F(LanguageFallback, AMissingLanguageFallsBackToEnglishAndAPresentOneIsUsedAsItIs) {
  struct Case {
    const wchar_t* language_path;
    const wchar_t* hello;
    const wchar_t* only_en;
  } cases[] = {
      {L"lang\\ja", L"\u3053\u3093\u306B\u3061\u306F", L""},  // no per-text fallback inside a present table
      {L"lang\\fr", L"Hello", L"only in English"},
      {L"lang/en-US", L"Hello", L"only in English"},
      {L"lang\\..\\..\\..\\ui\\lang\\ja", L"Hello", L"only in English"},  // climbs out of the archive
      {L"", L"Hello", L"only in English"},
  };
  // The cases share one global table, so each load must also replace what the case before left:
  // the text that is empty after "ja" is back after "fr".
  for (const Case& c : cases) {
    // Falling back to English still counts as a successful load.
    EXPECT_TRUE(GlobalManager::LoadLanguage(c.language_path)) << c.language_path;
    EXPECT_EQ(GlobalManager::GetLangText(L"STRID_TEST_HELLO"), c.hello) << c.language_path;
    EXPECT_EQ(GlobalManager::GetLangText(L"STRID_TEST_ONLY_EN"), c.only_en) << c.language_path;
  }
  // Reads the table left by the last case, the empty path, which gave English.
  EXPECT_EQ(GlobalManager::GetLangText(L"STRID_TEST_LINES"), L"first\nsecond\r\nthird");
  EXPECT_EQ(GlobalManager::GetLangText(L""), L"");
}

}  // namespace
}  // namespace ui
