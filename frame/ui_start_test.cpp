/*
 * Checks how the UI toolkit starts and what the language tables hold, against the archive resource
 * built into the test program. The open archive is shared through ui::GlobalManager, so the tests
 * pair init_ui with uninit_ui, or OpenResZip with CloseResZip. The UiStart tests mostly go the way
 * a program does, through init_ui and lang_string. The LanguageTables tests read raw tables
 * through TableOf while the archive is open, except for the check of the sorting, which reads the
 * ini files of the source tree.
 */
#include "frame/ui_start.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/scenter.h"
#include "testing/source_files.h"
#include "testing/test_support.h"
#include "ui/global_manager.h"
#include "ui/lang_table.h"
#include "ui/zip_archive.h"
#include "win/strings.h"

namespace frame {
namespace {

// The table checks loop over this list, so a new language is covered by them only once it stands
// here.
const wchar_t* const kLanguages[] = {L"en-US", L"zh-CN", L"zh-Hant", L"ja"};

TEST(UiStart, TheProgramsArchiveOpensWithTheBuildPasswordOnly) {
  // The refusals come before the good open, so an archive opened by this test cannot hide a wrong
  // password being accepted.
  EXPECT_FALSE(ui::GlobalManager::OpenResZip(k_ui_archive_id, k_ui_archive_type, "PaintBucke"));
  EXPECT_FALSE(ui::GlobalManager::OpenResZip(k_ui_archive_id, k_ui_archive_type, ""));
  ASSERT_TRUE(ui::GlobalManager::OpenResZip(k_ui_archive_id, k_ui_archive_type, ui_archive_password()));
  const ui::ZipArchive* zip = ui::GlobalManager::GetZip();
  ASSERT_NE(zip, nullptr);
  EXPECT_TRUE(zip->Contains(L"ui\\themes\\default\\global.xml"));
  EXPECT_TRUE(zip->Contains(L"ui\\themes\\default\\msgbox\\msgbox.xml"));
  // Asked for with forward slashes, unlike the two entries above: both ways of writing a path have
  // to find an entry.
  EXPECT_TRUE(zip->Contains(L"ui/themes/default/msgbox/dpi@250/close.png"));
  for (const wchar_t* lang : kLanguages)
    EXPECT_TRUE(zip->Contains(std::wstring(L"ui/lang/") + lang + L"/gdstrings.ini")) << lang;
  ui::GlobalManager::CloseResZip();
}

TEST(UiStart, TextsComeInTheChosenLanguageOrInEnglish) {
  struct Case {
    const wchar_t* language;
    const wchar_t* close;
  } cases[] = {
      {L"en-US", L"Close"},
      {L"zh-CN", L"\u5173\u95ED"},
      {L"zh-Hant", L"\u95DC\u9589"},
      {L"ja", L"\u9589\u3058\u308B"},
      {L"fr-FR", L"Close"},           // no such table
      {L"..\\..\\..\\ja", L"Close"},  // not a language name
      {L"", L"Close"},
  };
  // Every row starts and stops the toolkit, so no language carries over to the next. "fr-FR" is a
  // well-formed name and ends in English because the archive has no table for it; the row with
  // backslashes is turned away by its characters.
  for (const Case& c : cases) {
    EXPECT_TRUE(init_ui(c.language));
    // Shows that the texts came from the archive and not from the disk folder that init_ui can
    // fall back to.
    EXPECT_TRUE(ui::GlobalManager::IsUseZip()) << c.language;
    EXPECT_EQ(lang_string(L"STRID_DESK_CLOSE"), c.close) << c.language;
    uninit_ui();
  }
  EXPECT_EQ(ui_language_path(L"ja"), L"lang\\ja");
  EXPECT_EQ(ui_language_path(L"a\\b"), L"lang\\en-US");
}

TEST(UiStart, LangStringTurnsEscapesIntoLineBreaksAndMissingIdsIntoNothing) {
  init_ui(L"en-US");
  const std::wstring crash = lang_string(L"STRID_DESK_CRASH_TEXT");
  EXPECT_NE(crash.find(L'\n'), std::wstring::npos);
  // The literal is a backslash followed by the letter n, the escape as the table writes it; none
  // may be left over.
  EXPECT_EQ(crash.find(L"\\n"), std::wstring::npos);
  EXPECT_EQ(lang_string(L"STRID_DESK_NO_SUCH_TEXT"), L"");
  EXPECT_EQ(lang_string(L""), L"");
  uninit_ui();
}

TEST(UiStart, TheLanguageOfTheGeneralSettingsIsUsed) {
  scenter::instance().general()->set_lang(L"zh-Hant");
  EXPECT_TRUE(init_ui(scenter::instance().lang()));
  EXPECT_EQ(lang_string(L"STRID_DESK_CLOSE"), L"\u95DC\u9589");
  uninit_ui();
}

// Every "STRID_..." id written in the program's sources and layouts.
void CollectIds(const std::wstring& file, std::set<std::wstring>& ids) {
  std::string bytes;
  if (!test_support::read_file(file, bytes)) return;
  for (size_t at = bytes.find("STRID_"); at != std::string::npos; at = bytes.find("STRID_", at + 1)) {
    // 6 is the length of "STRID_", so the id is never empty and back() below has a character to
    // read. The scan ends at the first character that is no capital, digit or '_', such as a
    // closing quote.
    size_t end = at + 6;
    while (end < bytes.size() && (std::isupper(static_cast<unsigned char>(bytes[end])) ||
                                  std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '_'))
      ++end;
    const std::string id = bytes.substr(at, end - at);
    if (id.back() != '_') ids.insert(win::to_wide(id));  // "STRID_DESK_" alone names the family
  }
}

// Needs the archive to be open: GetZip's result is used without a check.
ui::LangTable TableOf(const std::wstring& language) {
  ui::LangTable table;
  std::string bytes;
  ui::GlobalManager::GetZip()->Read(L"ui/lang/" + language + L"/gdstrings.ini", bytes);
  table.Load(bytes);
  return table;
}

TEST(LanguageTables, EveryIdTheProgramAsksForIsInTheEnglishTable) {
  std::set<std::wstring> ids;
  // Tests are left out: they name made-up ids on purpose.
  for (const std::wstring& file : test_support::product_sources(
           TESSARINE_SOURCE_DIR,
           {L"app", L"win", L"ui", L"frame", L"xlib", L"items", L"desk", L"settings", L"setup", L"resources"},
           {L".cpp", L".h", L".xml"}))
    CollectIds(file, ids);
  // With a wrong source folder the set would be empty and the loop below would pass without
  // checking anything.
  ASSERT_GT(ids.size(), 10u);
  ASSERT_TRUE(ui::GlobalManager::OpenResZip(k_ui_archive_id, k_ui_archive_type, ui_archive_password()));
  const ui::LangTable english = TableOf(L"en-US");
  for (const std::wstring& id : ids) EXPECT_TRUE(english.Has(id)) << "missing in en-US: " << win::to_utf8(id);
  ui::GlobalManager::CloseResZip();
}

// Kept sorted so that a text is found, and added, at one place in each table (tools/sort_texts.py sorts them).
TEST(LanguageTables, EachTableKeepsItsIdsInSortedOrder) {
  for (const wchar_t* lang : kLanguages) {
    std::string bytes;
    ASSERT_TRUE(test_support::read_file(std::wstring(TESSARINE_SOURCE_DIR) + L"\\resources\\ui\\lang\\" + lang +
                                            L"\\gdstrings.ini",
                                        bytes));
    std::string last;
    size_t texts = 0;
    for (size_t at = 0; at < bytes.size();) {
      size_t end = bytes.find('\n', at);
      // A last line without a line break ends with the file; `at` then moves past the size and the
      // loop stops.
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(at, end - at);
      at = end + 1;
      const size_t equals = line.find('=');
      if (line.rfind("STRID_", 0) != 0 || equals == std::string::npos) continue;
      const std::string id = line.substr(0, equals);
      // Strictly less, so an id that stands twice fails too. The order is by bytes, in which '_'
      // comes after the digits and capitals.
      EXPECT_LT(last, id) << win::to_utf8(lang) << ": " << id << " stands after " << last
                          << " (tools/sort_texts.py sorts the tables)";
      last = id;
      ++texts;
    }
    EXPECT_GT(texts, 90u) << win::to_utf8(lang);
  }
}

TEST(LanguageTables, EveryLanguageHasEveryTextAndNoneIsEmpty) {
  ASSERT_TRUE(ui::GlobalManager::OpenResZip(k_ui_archive_id, k_ui_archive_type, ui_archive_password()));
  const ui::LangTable english = TableOf(L"en-US");
  ASSERT_GT(english.Size(), 90u);
  for (const wchar_t* lang : kLanguages) {
    const ui::LangTable table = TableOf(lang);
    EXPECT_EQ(table.Ids(), english.Ids()) << win::to_utf8(lang);
    for (const std::wstring& id : table.Ids())
      EXPECT_FALSE(table.GetRaw(id).empty()) << win::to_utf8(lang) << " " << win::to_utf8(id);
  }
  // Format texts keep their one "%s" in every language.
  for (const wchar_t* id : {L"STRID_DESK_FOLDER_RETURN", L"STRID_DESK_UPDATE_NO_TIP", L"STRID_DESK_UPDATE_FOUND"})
    for (const wchar_t* lang : kLanguages) {
      const std::wstring text = TableOf(lang).GetRaw(id);
      EXPECT_NE(text.find(L"%s"), std::wstring::npos) << win::to_utf8(lang);
      // The first "%s" must also be the last '%': "a %s b %d" gives 2 and 7 and fails. The check
      // above is needed because a text without any '%' gives npos on both sides.
      EXPECT_EQ(text.find(L"%s"), text.rfind(L"%")) << win::to_utf8(lang);
    }
  ui::GlobalManager::CloseResZip();
}

}  // namespace
}  // namespace frame
