#include "frame/scategory.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "frame/json_doc.h"
#include "frame/registry.h"
#include "frame/sgeneral.h"
#include "testing/test_support.h"
#include "win/registry.h"

using namespace frame;

namespace {

std::vector<int> ids_of(const scategory& c) {
  std::vector<int> ids;
  for (const auto& r : c.rules()) ids.push_back(r.id);
  return ids;
}

void store_rule(const std::wstring& key, const wchar_t* sub, DWORD id, const wchar_t* title, const wchar_t* exts,
                bool with_open = true, DWORD open = 1) {
  const std::wstring path = key + L"\\" + sub;
  reg_write_dword(HKEY_CURRENT_USER, path, scategory::kId, id);
  reg_write_string(HKEY_CURRENT_USER, path, scategory::kTitle, title);
  reg_write_string(HKEY_CURRENT_USER, path, scategory::kExts, exts);
  reg_write_string(HKEY_CURRENT_USER, path, scategory::kKeywords, L"*");
  if (with_open) reg_write_dword(HKEY_CURRENT_USER, path, scategory::kOpen, open);
}

// Rules with a private id set; files in a scratch folder.
class CategoryRules : public fresh_profile {
 protected:
  void SetUp() override {
    fresh_profile::SetUp();
    dir = test_support::make_scratch_subdir(L"desk");
  }
  int match(const std::wstring& name, int* id_out = nullptr, bool folder = false) {
    int id = -77;
    const int result = rules.match(dir + L"\\" + name, folder, id);
    if (id_out) *id_out = id;
    return result;
  }
  std::wstring dir;
  category_ids ids;
  scategory rules{ids};
};

}  // namespace

TEST_F(CategoryRules, Defaults) {
  rules.reset_defaults();
  EXPECT_EQ(ids_of(rules), (std::vector<int>{1001, 1002, 1003, 1005, 1004, 1006}));
  const category_rule& shortcut = rules.rules().front();
  EXPECT_EQ(shortcut.tag, L"__catg_shortcut_");
  EXPECT_EQ(shortcut.exts_list, (std::vector<std::wstring>{L".lnk", L".url"}));
  EXPECT_EQ(shortcut.keywords, L"*");
  EXPECT_EQ(shortcut.open, 0);
  EXPECT_EQ(shortcut.arrangeid, 1001);
  EXPECT_STREQ(rules.title_of(1006), L"Others");
  EXPECT_STREQ(rules.tag_of(1004), L"__catg_zip_");
  EXPECT_EQ(rules.title_of(4242), nullptr);

  scategory::set_text_source([](const std::wstring& key) { return key == L"STRID_DESK_PICTURE" ? L"Bilder" : L""; });
  rules.reset_defaults();
  scategory::set_text_source(nullptr);
  EXPECT_STREQ(rules.title_of(1005), L"Bilder");
  EXPECT_STREQ(rules.title_of(1003), L"Documents");
}

TEST_F(CategoryRules, MatchingWithTheDefaultRules) {
  rules.reset_defaults();
  // The entry's kind is the caller's (from facts read elsewhere): a folder named like a document is a folder, and
  // nothing is asked of the disk.
  struct {
    const wchar_t* name;
    int result;
    int id;  // -77: untouched
  } cases[] = {
      {L"report.DOCX", 1003, 1003}, {L"notes.txt", 1003, 1003}, {L"photo.jpeg", 1005, 1005},
      {L"setup.zip", 1004, 1004},   {L"README", 1006, 1006},    {L"data.bin", 1006, 1006},
      {L"old.stuff", 1002, 1002},   {L"missing.pdf", 1003, 1003},
      {L".gitignore", 1006, 1006},  {L"Word.lnk", 0, -77},         // the shortcut rule matches first, closed
  };
  for (const auto& c : cases) {
    int id = -77;
    const std::wstring name = c.name;
    EXPECT_EQ(match(name, &id, name == L"old.stuff"), c.result) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  int kind_id = 0;
  EXPECT_EQ(rules.match(L"C:\\nowhere\\plans.pdf", true, kind_id), 1002);
  EXPECT_EQ(rules.match(L"C:\\nowhere\\plans.pdf", false, kind_id), 1003);
  rules.set_open(1001, 1);
  EXPECT_EQ(match(L"Word.lnk"), 1001);
  int id = -77;
  EXPECT_EQ(rules.match(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", true, id), 0);
  EXPECT_EQ(rules.match(L"", false, id), 0);
  EXPECT_EQ(id, -77);
}

TEST_F(CategoryRules, KeywordsAndEmptyEntries) {
  rules.add_rule(0, 0, L"", L"Invoices", L"", L"invoice", 1);
  rules.add_rule(0, 0, L"", L"Nothing", L"", L"", 1);
  EXPECT_EQ(match(L"invoice_2023.pdf"), 1100);
  EXPECT_EQ(match(L"holiday.pdf"), 0);  // the rule with both lists empty matches nothing

  // Empty entries ("a;;b", a stray ";") must not take every file.
  category_ids ids2;
  scategory c{ids2};
  c.add_rule(2001, 0, L"", L"Text", L".txt;;.md", L"*", 1);
  c.add_rule(2002, 0, L"", L"Stray", L";", L"report", 1);
  c.add_rule(2003, 0, L"", L"Semi", L".csv", L";", 1);
  int id = 0;
  EXPECT_EQ(c.match(dir + L"\\a.md", false, id), 2001);
  EXPECT_EQ(c.match(dir + L"\\a.exe", false, id), 0);
  EXPECT_EQ(c.match(dir + L"\\report.exe", false, id), 2002);  // exts ";" count as none: keywords alone decide
  EXPECT_EQ(c.match(dir + L"\\a.csv", false, id), 2003);  // keywords ";" count as none: extension alone decides
  EXPECT_EQ(c.rules().front().exts_list, (std::vector<std::wstring>{L".txt", L"", L".md"}));  // kept as entered

  EXPECT_EQ(scategory::split(L"a;;b;"), (std::vector<std::wstring>{L"a", L"", L"b"}));
  EXPECT_EQ(scategory::split(L";a"), (std::vector<std::wstring>{L"", L"a"}));
  EXPECT_EQ(scategory::split(L"a;"), (std::vector<std::wstring>{L"a"}));
  EXPECT_TRUE(scategory::split(L"").empty());
}

TEST_F(CategoryRules, AddRuleIds) {
  rules.reset_defaults();
  EXPECT_EQ(rules.add_rule(0, 0, L"", L"Work", L".docx..", L"", 1), 1100);
  const category_rule& work = rules.rules().back();
  EXPECT_EQ(work.tag, L"__catg_1100_");
  EXPECT_EQ(work.arrangeid, 1100);
  EXPECT_EQ(work.exts, L".docx");
  EXPECT_EQ(rules.add_rule(0, 0, L"", L"Work 2", L"", L"x", 1), 1101);
  EXPECT_EQ(rules.add_rule(0, 0, L"", L"", L".a", L"", 1), 0);  // no title: nothing added
  EXPECT_EQ(rules.rules().size(), 8u);
  EXPECT_EQ(rules.add_rule(-1, 0, L"", L"Negative", L".a", L"", 1), 0);
  // Replacing by id keeps one rule per id, at the end.
  EXPECT_EQ(rules.add_rule(1003, 1005, L"t", L"Docs", L".doc", L"", 1), 1003);
  EXPECT_EQ(ids_of(rules), (std::vector<int>{1001, 1002, 1005, 1004, 1006, 1100, 1101, 1003}));
  EXPECT_EQ(rules.rules().back().arrangeid, 1005);
}

TEST_F(CategoryRules, NoFreeIdRefusesTheAdd) {
  for (int id = 1100; id <= 2000; ++id) ids.insert(id);
  EXPECT_EQ(ids.size(), 901u);
  EXPECT_EQ(rules.next_free_id(), 0);
  EXPECT_EQ(rules.add_rule(0, 0, L"", L"One too many", L".x", L"", 1), 0);
  EXPECT_TRUE(rules.rules().empty());

  category_ids wrap;
  for (int id = 1100; id < 2000; ++id) wrap.insert(id);
  wrap.insert(5000);
  EXPECT_EQ(wrap.next_free(), 0);  // 901 used
  category_ids upward;
  upward.insert(1100);
  upward.insert(1101);
  EXPECT_EQ(upward.next_free(), 1102);
  EXPECT_EQ(upward.next_free(), 1103);
}

TEST_F(CategoryRules, MoveWrapsAround) {
  rules.reset_defaults();
  EXPECT_TRUE(rules.move_rule(1001, true));
  EXPECT_EQ(ids_of(rules), (std::vector<int>{1002, 1003, 1005, 1004, 1006, 1001}));
  EXPECT_TRUE(rules.move_rule(1001, false));
  EXPECT_EQ(ids_of(rules), (std::vector<int>{1001, 1002, 1003, 1005, 1004, 1006}));
  EXPECT_TRUE(rules.move_rule(1005, true));
  EXPECT_TRUE(rules.move_rule(1002, false));
  EXPECT_EQ(ids_of(rules), (std::vector<int>{1001, 1005, 1002, 1003, 1004, 1006}));
  EXPECT_FALSE(rules.move_rule(9999, true));
  EXPECT_TRUE(rules.remove_rule(1005));
  EXPECT_FALSE(rules.remove_rule(1005));
  std::list<category_rule> copy;
  rules.copy_to(copy);
  EXPECT_EQ(copy, rules.rules());
}

// A rule keeps a title: a blank one would drop the rule (and its box binding) at the next load.
TEST_F(CategoryRules, BlankTitlesAreRefused) {
  rules.reset_defaults();
  const std::wstring before = rules.title_of(1003);
  for (const wchar_t* blank : {L"", L" ", L"\t \u3000"}) {
    EXPECT_FALSE(rules.set_title(1003, blank));
    EXPECT_EQ(rules.title_of(1003), before);
  }
  EXPECT_TRUE(rules.set_title(1003, L" Papers "));
  EXPECT_STREQ(rules.title_of(1003), L"Papers");  // trimmed
  EXPECT_FALSE(rules.set_title(4242, L"No such rule"));
  // Empty keyword and extension texts stay allowed.
  rules.set_keywords(1003, L"");
  rules.set_exts(1003, L"");
  EXPECT_EQ(rules.rules().size(), 6u);
}

TEST_F(CategoryRules, SaveAndLoadRoundTrip) {
  rules.reset_defaults();
  rules.add_rule(0, 0, L"", L"W\u00F6rk", L".odt", L"plan;draft", 0);
  rules.save();
  EXPECT_EQ(sub_key_names(rules.key_path()).size(), 7u);
  EXPECT_TRUE(sub_key_names(rules.staging_key_path()).empty());

  category_ids ids2;
  scategory loaded{ids2};
  loaded.load();
  EXPECT_EQ(loaded.rules(), rules.rules());
  // Loading again does not hand out new ids.
  loaded.load();
  EXPECT_EQ(loaded.rules(), rules.rules());

  // Three rules, then one: exactly one sub-key remains.
  rules.clear();
  rules.add_rule(1, 0, L"", L"a", L".a", L"", 1);
  rules.add_rule(2, 0, L"", L"b", L".b", L"", 1);
  rules.add_rule(3, 0, L"", L"c", L".c", L"", 1);
  rules.save();
  rules.remove_rule(2);
  rules.remove_rule(3);
  rules.save();
  EXPECT_EQ(sub_key_names(rules.key_path()), (std::vector<std::wstring>{L"00000000"}));
  // The user deleted the last rule: the empty list is stored and loads empty; the defaults come back only when the
  // key is gone.
  rules.clear();
  rules.save();
  EXPECT_TRUE(sub_key_names(rules.key_path()).empty());
  EXPECT_TRUE(sub_key_names(rules.staging_key_path()).empty());
  category_ids ids3;
  scategory emptied{ids3};
  emptied.load();
  EXPECT_TRUE(emptied.rules().empty());
  reg_delete_tree(HKEY_CURRENT_USER, rules.key_path());
  emptied.load();
  EXPECT_EQ(emptied.rules().size(), 6u);
}

// A save of an empty list interrupted after its staging key was marked complete: the empty list is the newest.
TEST_F(CategoryRules, AnInterruptedSaveOfAnEmptyListLoadsEmpty) {
  rules.reset_defaults();
  rules.save();
  reg_write_dword(HKEY_CURRENT_USER, rules.staging_key_path(), scategory::kComplete, 1);
  category_ids ids2;
  scategory loaded{ids2};
  loaded.load();
  EXPECT_TRUE(loaded.rules().empty());
}

// Texts longer than a short registry read takes come back whole: a rule whose extensions read back empty would
// catch every file (and, bound to a directory box, move it there), one whose title read back empty would vanish.
TEST_F(CategoryRules, LongTextsReadBackWhole) {
  std::wstring long_exts, long_keywords, long_title;
  for (int i = 0; i < 900; ++i) long_exts += L".x" + std::to_wstring(i) + L";";
  for (int i = 0; i < 700; ++i) long_keywords += L"word" + std::to_wstring(i) + L";";
  long_title.assign(5000, L'T');
  const struct {
    const char* what;
    std::wstring title, exts, keywords;
  } cases[] = {
      {"exts", L"Long exts", long_exts, L"*"},
      {"keywords", L"Long keywords", L".txt", long_keywords},
      {"title", long_title, L".txt", L"*"},
  };
  for (const auto& c : cases) {
    rules.clear();
    rules.add_rule(1100, 0, L"", c.title, c.exts, c.keywords, 1);
    rules.add_rule(1006, 0, L"", L"Others", L"*", L"*", 1);
    rules.save();
    category_ids ids2;
    scategory loaded{ids2};
    loaded.load();
    EXPECT_EQ(loaded.rules(), rules.rules()) << c.what;
    // The rule still catches only what it caught before the restart.
    ASSERT_TRUE(test_support::write_file(dir + L"\\photo.jpeg", "x"));
    int id = 0;
    EXPECT_EQ(loaded.match(dir + L"\\photo.jpeg", false, id), 1006) << c.what;
  }
}

// A save interrupted after the key was deleted (the older way) loses every rule; now a complete staging list
// is found by the next load, and an incomplete one is ignored.
TEST_F(CategoryRules, InterruptedSaveLosesNoRules) {
  rules.reset_defaults();
  rules.save();
  // Interrupted while rewriting the main key: the staging key is complete, the main key holds one rule.
  reg_delete_tree(HKEY_CURRENT_USER, rules.key_path());
  store_rule(rules.key_path(), L"00000000", 1003, L"Docs", L".doc");
  rules.add_rule(0, 0, L"", L"Latest", L".new", L"", 1);
  {
    // Write what step 1 of the save leaves behind.
    size_t pos = 0;
    for (const auto& r : rules.rules()) {
      wchar_t sub[16];
      swprintf(sub, 16, L"%08u", static_cast<unsigned>(pos++));
      store_rule(rules.staging_key_path(), sub, static_cast<DWORD>(r.id), r.title.c_str(), r.exts.c_str(), true,
                 static_cast<DWORD>(r.open));
    }
    reg_write_dword(HKEY_CURRENT_USER, rules.staging_key_path(), scategory::kComplete, 1);
  }
  category_ids ids2;
  scategory loaded{ids2};
  loaded.load();
  EXPECT_EQ(loaded.rules().size(), 7u);
  EXPECT_STREQ(loaded.title_of(ids_of(rules).back()), L"Latest");

  // An incomplete staging key (interrupted in step 1) is not used.
  reg_delete_value(HKEY_CURRENT_USER, rules.staging_key_path(), scategory::kComplete);
  category_ids ids3;
  scategory again{ids3};
  again.load();
  EXPECT_EQ(ids_of(again), (std::vector<int>{1003}));
  // The next save puts everything in order.
  loaded.save();
  EXPECT_TRUE(sub_key_names(rules.staging_key_path()).empty());
  category_ids ids4;
  scategory final_read{ids4};
  final_read.load();
  EXPECT_EQ(final_read.rules().size(), 7u);
}

TEST_F(CategoryRules, LoadDuplicatesMissingOpenAndEmptyKey) {
  // Nothing stored: the defaults.
  rules.load();
  EXPECT_EQ(rules.rules().size(), 6u);

  reg_delete_tree(HKEY_CURRENT_USER, rules.key_path());
  store_rule(rules.key_path(), L"00000000", 1003, L"Docs", L".doc");
  store_rule(rules.key_path(), L"00000001", 1003, L"More docs", L".odt");
  store_rule(rules.key_path(), L"00000002", 1500, L"", L".x");  // no title: dropped
  category_ids ids2;
  scategory c{ids2};
  c.load();
  EXPECT_EQ(ids_of(c), (std::vector<int>{1003, 1100}));
  EXPECT_STREQ(c.title_of(1100), L"More docs");

  // Entries without "open" follow the general switches (shortcuts, folders, other files) and get ordered.
  reg_delete_tree(HKEY_CURRENT_USER, rules.key_path());
  sgeneral general;
  reg_write_dword(HKEY_CURRENT_USER, general.key_path(), sgeneral::kDirArrange, 0);
  store_rule(rules.key_path(), L"00000000", 1006, L"Other", L"", false);
  store_rule(rules.key_path(), L"00000001", 1002, L"Dirs", L"", false);
  store_rule(rules.key_path(), L"00000002", 1500, L"Mine", L".abc", false);
  store_rule(rules.key_path(), L"00000003", 1001, L"Links", L"", false);
  category_ids ids3;
  scategory old{ids3};
  old.load();
  EXPECT_EQ(ids_of(old), (std::vector<int>{1001, 1002, 1500, 1006}));
  auto dirs = std::next(old.rules().begin());
  EXPECT_EQ(dirs->exts, L"\\");
  EXPECT_EQ(dirs->keywords, L"*");
  EXPECT_EQ(dirs->open, 0);
  EXPECT_EQ(old.rules().front().open, 0);  // lnk_arrange defaults to off
  EXPECT_EQ(old.rules().back().open, 1);   // other_arrange defaults to on
  EXPECT_EQ(std::next(dirs)->open, 1);
}

TEST_F(CategoryRules, JsonRoundTripAndImportRules) {
  rules.reset_defaults();
  rules.add_rule(0, 1003, L"", L"Plans", L".plan", L"q1;q2", 1);
  Json::Value array;
  EXPECT_TRUE(rules.to_json(array));
  ASSERT_EQ(array.size(), 7u);
  EXPECT_EQ(json_text(array[0]),
            json_text(json_value(R"({"id": 1001, "exts": ".lnk;.url", "keywords": "*", "title": "Shortcuts",
                               "tag": "__catg_shortcut_", "arrangeid": 1001, "open": 0})")));

  category_ids ids2;
  scategory other{ids2};
  EXPECT_TRUE(other.from_json(array));
  EXPECT_EQ(other.rules(), rules.rules());
  // The import saved: a fresh load sees the same.
  category_ids ids3;
  scategory loaded{ids3};
  loaded.load();
  EXPECT_EQ(loaded.rules(), rules.rules());
  // Imported ids are never handed out later.
  EXPECT_EQ(other.add_rule(0, 0, L"", L"New", L".n", L"", 1), 1101);
  EXPECT_EQ(other.rules().size(), 8u);

  EXPECT_FALSE(other.from_json(json_value(R"({"id": 1})")));
  EXPECT_EQ(other.rules().size(), 8u);
}

TEST_F(CategoryRules, JsonImportEdgeCases) {
  rules.reset_defaults();
  const auto before = rules.rules();
  EXPECT_TRUE(rules.from_json(json_value("[]")));
  EXPECT_EQ(rules.rules(), before);
  EXPECT_TRUE(rules.from_json(json_value(R"([{"id": 5, "keywords": "*", "title": "No exts", "tag": ""}])")));
  EXPECT_EQ(rules.rules(), before);
  EXPECT_EQ(sub_key_names(rules.key_path()).size(), 6u);  // kept and saved

  // Duplicate ids keep one rule per id; id 0 and an id beyond the signed range take free ids; no "open" runs
  // the migration.
  EXPECT_TRUE(rules.from_json(json_value(R"([
      {"id": 1200, "exts": ".a", "keywords": "", "title": "A", "tag": ""},
      {"id": 1200, "exts": ".b", "keywords": "", "title": "B", "tag": "", "open": 1},
      {"id": 0, "exts": ".c", "keywords": "", "title": "C", "tag": "", "open": 1},
      {"id": 4294967295, "exts": ".d", "keywords": "", "title": "D", "tag": "", "open": "1"},
      {"id": 7, "exts": ".e", "keywords": "", "title": "", "tag": "", "open": 1},
      "not an object"
  ])")));
  std::vector<int> got = ids_of(rules);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 1200);
  EXPECT_STREQ(rules.title_of(1200), L"B");
  EXPECT_GE(got[1], 1100);
  EXPECT_GE(got[2], 1100);
  EXPECT_NE(got[1], got[2]);
  for (int id : got) EXPECT_GT(id, 0);
}
