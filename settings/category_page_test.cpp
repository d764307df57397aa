#include "settings/category_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "frame/registry.h"
#include "frame/scategory.h"
#include "frame/ui_start.h"
#include "testing/settings/settings_test_support.h"
#include "testing/test_support.h"
#include "win/registry.h"

namespace settings {
namespace {

class CategoryPage : public settings_test::settings_window_test {
 protected:
  void show() {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"category");
    ASSERT_NE(page().list(), nullptr);
  }
  category_page& page() { return driver_.window()->category(); }
  std::shared_ptr<frame::scategory> rules() { return frame::scenter::instance().category(); }
  // The rules as the registry has them now.
  static std::list<frame::category_rule> stored() {
    frame::category_ids ids;
    frame::scategory rules(ids);
    rules.load();
    return rules.rules();
  }
  static bool key_exists() {
    win::reg_key key;
    return key.open(HKEY_CURRENT_USER, frame::scenter::instance().category()->key_path(), KEY_READ);
  }
  ui::Box* row(int i) { return dynamic_cast<ui::Box*>(page().list()->GetItemAt(static_cast<size_t>(i))); }
  ui::Control* in_row(int i, const wchar_t* name) { return row(i)->FindSubControl(name); }
  // Double-clicks a label, types a new text and commits it the given way.
  void edit(ui::Control* label, const std::wstring& text, std::function<void()> commit) {
    driver_.double_click(label);
    ASSERT_EQ(page().editing_label(), label);
    ASSERT_TRUE(page().editor()->IsVisible());
    ASSERT_TRUE(page().editor()->IsFocused());
    ::SendMessageW(driver_.hwnd(), WM_CHAR, 0x01, 0);
    ::SendMessageW(driver_.hwnd(), WM_CHAR, 0x08, 0);
    driver_.type(text);
    commit();
  }
  // Stores rules of a test in the registry before the window loads them.
  static void store(const std::vector<frame::category_rule>& list) {
    frame::category_ids ids;
    frame::scategory rules(ids);
    for (const auto& r : list) rules.add_rule(r.id, r.arrangeid, r.tag, r.title, r.exts, r.keywords, r.open);
    rules.save();
  }
  static frame::category_rule rule(int id, const wchar_t* title, const wchar_t* exts, const wchar_t* keywords,
                                   int arrangeid = 0) {
    frame::category_rule r;
    r.id = id;
    r.title = title;
    r.exts = exts;
    r.keywords = keywords;
    r.arrangeid = arrangeid;
    r.open = 1;
    return r;
  }
};

TEST_F(CategoryPage, RowsShowTheRulesAndTheBoxesTheyFill) {
  store({rule(1100, L"Reports", L".txt", L"report", 1003), rule(1101, L"Lost", L".bak", L"*", 4242)});
  desk_.boxes = {{1003, {1003, L"Documents", 1}}, {1004, {1004, L"Pictures", 1}}};
  show();
  ASSERT_EQ(page().list()->GetCount(), 2u);
  EXPECT_EQ(row(0)->GetName(), L"le_catg");
  EXPECT_EQ(row(0)->GetDataID(), L"1100");
  EXPECT_EQ(in_row(0, L"ll_name")->GetText(), L"Reports");
  EXPECT_EQ(in_row(0, L"ll_name")->GetToolTipText(), L"Reports");
  EXPECT_EQ(in_row(0, L"ll_keyword")->GetText(), L"report");
  EXPECT_EQ(in_row(0, L"ll_ext")->GetText(), L".txt");
  EXPECT_EQ(in_row(0, L"ll_ext")->GetDataID(), L"1100");
  auto* bound = dynamic_cast<ui::Combo*>(in_row(0, L"cb_box"));
  ASSERT_EQ(bound->GetItemCount(), 2u);
  EXPECT_EQ(bound->GetText(), L"Documents");
  // A rule bound to a box that is gone shows no entry.
  auto* lost = dynamic_cast<ui::Combo*>(in_row(1, L"cb_box"));
  EXPECT_EQ(lost->GetCurSel(), -1);
  EXPECT_EQ(lost->GetText(), L"");
}

// The page's controls: what each changes, and whether the registry has it at once or when the window closes.
TEST_F(CategoryPage, EachControlChangesItsRuleAtOnceOrWhenTheWindowCloses) {
  store({rule(1100, L"Reports", L".txt", L"report", 1003), rule(1101, L"Sheets", L".csv", L"*", 1003)});
  desk_.boxes = {{1003, {1003, L"Documents", 1}}, {1004, {1004, L"Pictures", 1}}};
  show();
  auto find_rule = [](const std::list<frame::category_rule>& list, int id) {
    for (const auto& r : list)
      if (r.id == id) return r;
    return frame::category_rule{};
  };
  const struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool(const std::list<frame::category_rule>&)> done;
    bool at_once;
  } cases[] = {
      {"open switch", [&] { driver_.click(in_row(0, L"cb_open")); },
       [&](const auto& l) { return find_rule(l, 1100).open == 0; }, false},
      {"box binding", [&] { driver_.choose(dynamic_cast<ui::Combo*>(in_row(1, L"cb_box")), 1); },
       [&](const auto& l) { return find_rule(l, 1101).arrangeid == 1004; }, false},
      {"keywords", [&] { edit(in_row(1, L"ll_keyword"), L"budget;plan", [&] { driver_.press_enter(); }); },
       [&](const auto& l) {
         return find_rule(l, 1101).keywords_list == std::vector<std::wstring>{L"budget", L"plan"};
       },
       true},
      {"extensions", [&] { edit(in_row(1, L"ll_ext"), L".csv;.tsv", [&] { driver_.move_focus(); }); },
       [&](const auto& l) { return find_rule(l, 1101).exts_list == std::vector<std::wstring>{L".csv", L".tsv"}; },
       true},
      {"new rule", [&] { driver_.click(L"btn_catg_add"); },
       [&](const auto& l) { return l.size() == 3 && l.back().title == L"New category" && l.back().keywords == L"*"; },
       false},
      {"delete", [&] {
         page().list()->SelectItem(0, false, false);
         driver_.click(L"btn_catg_del");
       },
       [&](const auto& l) { return find_rule(l, 1100).id == 0; }, true},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_TRUE(c.done(rules()->rules())) << c.what;  // the rules in memory follow at once
    EXPECT_EQ(c.done(stored()), c.at_once) << c.what;
    rules()->save();  // as the close would: the next case starts from the registry
  }
  // The new rule got its row, at the end, selected.
  EXPECT_EQ(page().list()->GetCount(), 2u);
  EXPECT_EQ(page().list()->GetCurSel(), -1);  // the selected row was deleted
}

// Deleting the last rule is stored: it does not come back when the window closes nor at the next start.
TEST_F(CategoryPage, DeletingTheLastRuleIsStored) {
  store({rule(1100, L"Reports", L".txt", L"report")});
  show();
  ASSERT_EQ(page().list()->GetCount(), 1u);
  page().list()->SelectItem(0, false, false);
  driver_.click(L"btn_catg_del");
  EXPECT_EQ(page().list()->GetCount(), 0u);
  EXPECT_TRUE(stored().empty());
  ::SendMessageW(driver_.hwnd(), WM_CLOSE, 0, 0);
  driver_.pump();
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(key_exists());
  show();  // a new window loads the rules again
  EXPECT_EQ(page().list()->GetCount(), 0u);
}

TEST_F(CategoryPage, TheSwitchesOfOrganizingAreStoredAtOnce) {
  show();
  std::shared_ptr<frame::sgeneral> general = frame::scenter::instance().general();
  const struct Case {
    const wchar_t* control;
    std::function<int()> value;
    int before;
  } cases[] = {
      {L"cb_organize_arrange", [&] { return general->organize_arrange(); }, 1},
      {L"cb_organize_hide", [&] { return general->organize_hide(); }, 0},
      {L"cb_auto_arrange", [&] { return general->auto_arrange(); }, 1},
      {L"cb_realtime_arrange", [&] { return general->realtime_arrange(); }, 0},
      {L"cb_mapbox_arrange", [&] { return general->mapbox_arrange(); }, 0},
      {L"cb_file_rename", [&] { return general->rename_arrange(); }, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver_.ticked(c.control), c.before != 0) << c.control;
    driver_.click(c.control);
    EXPECT_EQ(c.value(), c.before ? 0 : 1) << c.control;
  }
  EXPECT_TRUE(desk_.of(frame::kMsgAutoExpand).empty());  // the desk reads them when it arranges
}

TEST_F(CategoryPage, ATitleCommittedWithEnterIsStoredAtOnceAndTheEditorSitsOverItsLabel) {
  show();
  ui::Control* label = in_row(2, L"ll_name");
  driver_.double_click(label);
  const RECT at = label->GetPos();
  driver_.layout();
  const RECT& editor = page().editor()->GetPos();
  EXPECT_EQ(editor.left, at.left);
  EXPECT_EQ(editor.top, at.top);
  EXPECT_EQ(editor.right, at.right);
  EXPECT_EQ(editor.bottom, at.bottom);
  EXPECT_EQ(label->GetText(), L"");  // the label leaves its text to the editor
  EXPECT_EQ(page().editor()->GetText(), L"Documents");
  driver_.type(L"Papers");  // everything was selected
  driver_.press_enter();
  EXPECT_FALSE(page().editor()->IsVisible());
  EXPECT_EQ(label->GetText(), L"Papers");
  EXPECT_EQ(label->GetToolTipText(), L"Papers");
  const auto list = stored();
  EXPECT_EQ(std::next(list.begin(), 2)->title, L"Papers");
}

TEST_F(CategoryPage, ABlankTitleGivesTheLabelItsTitleBackChangesNothingAndSaysWhy) {
  show();
  ui::Control* tip = driver_.find(L"lb_category_tips");
  ASSERT_NE(tip, nullptr);
  const std::wstring why = frame::lang_string(L"STRID_DESK_CATEGORY_TITLE_BLANK");
  ASSERT_FALSE(why.empty());
  const std::wstring before = in_row(0, L"ll_name")->GetText();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, rules()->key_path().c_str());
  const struct Case {
    const wchar_t* text;
    bool by_enter;
  } cases[] = {{L"", true}, {L"   ", false}, {L"\t", true}};
  for (const Case& c : cases) {
    tip->SetText(L"");
    edit(in_row(0, L"ll_name"), c.text, [&] { c.by_enter ? driver_.press_enter() : driver_.move_focus(); });
    EXPECT_EQ(tip->GetText(), why);
    EXPECT_FALSE(page().editor()->IsVisible());
    EXPECT_EQ(in_row(0, L"ll_name")->GetText(), before);
    EXPECT_EQ(rules()->rules().front().title, before);
    EXPECT_FALSE(key_exists());  // nothing saved
  }
  // Empty keyword and extension texts stay allowed.
  edit(in_row(0, L"ll_keyword"), L"", [&] { driver_.press_enter(); });
  EXPECT_EQ(in_row(0, L"ll_keyword")->GetText(), L"");
  EXPECT_EQ(stored().front().keywords, L"");
  EXPECT_EQ(stored().size(), 6u);
}

// What the page stores is what the next start reads back: the extensions are normalised as typed, and dots
// alone (which would read back as no list, catching every item with keywords "*") are refused and told.
TEST_F(CategoryPage, ExtensionsTypedAreStoredAsTheNextStartReadsThemBack) {
  store({rule(1100, L"Logs", L".log", L"*", 1100)});
  show();
  ui::Control* tip = driver_.find(L"lb_category_tips");
  ASSERT_NE(tip, nullptr);
  const std::wstring refused = frame::lang_string(L"STRID_DESK_CATEGORY_EXTS_DOTS");
  ASSERT_FALSE(refused.empty());
  const struct Case {
    const wchar_t* typed;
    const wchar_t* kept;  // on the label, in memory and read back
    bool told;
  } cases[] = {{L".", L".log", true}, {L"...", L".log", true}, {L".txt.", L".txt", false}, {L".md;.txt..", L".md;.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.typed)));
    tip->SetText(L"");
    edit(in_row(0, L"ll_ext"), c.typed, [&] { driver_.press_enter(); });
    EXPECT_EQ(in_row(0, L"ll_ext")->GetText(), c.kept);
    EXPECT_EQ(rules()->rules().front().exts, c.kept);
    EXPECT_EQ(stored().front().exts, c.kept);
    EXPECT_EQ(tip->GetText(), c.told ? refused : std::wstring());
  }
  // The rule read back catches what it caught before: a file with another extension stays out.
  frame::category_ids ids;
  frame::scategory read(ids);
  read.load();
  int id = 0;
  EXPECT_EQ(read.match(L"C:\\x\\photo.png", false, id), 0);
}

// "Add" when every rule id of this run is taken adds nothing, and says so.
TEST_F(CategoryPage, AddWithNoFreeIdSaysWhy) {
  show();
  while (rules()->next_free_id() != 0) {
  }
  const size_t rows = page().list()->GetCount();
  const size_t count = rules()->rules().size();
  driver_.click(L"btn_catg_add");
  EXPECT_EQ(page().list()->GetCount(), rows);
  EXPECT_EQ(rules()->rules().size(), count);
  ui::Control* tip = driver_.find(L"lb_category_tips");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_CATEGORY_NO_FREE_ID"));
  EXPECT_FALSE(tip->GetText().empty());
}

// A rule stored with a title of spaces alone (by hand, or by an older version) would be applied first and shown
// nowhere: it is left out at load. Titles are trimmed, and Up and Down move the rules in the order shown.
TEST_F(CategoryPage, ARuleWithNoTitleIsLeftOutAndUpAndDownKeepTheOrderShown) {
  const std::wstring key = rules()->key_path();
  const struct {
    DWORD id;
    const wchar_t* title;
  } stored_rules[] = {{1100, L"First"}, {1101, L"   "}, {1102, L"\u3000Third "}};
  DWORD position = 0;
  for (const auto& r : stored_rules) {
    wchar_t sub[16];
    swprintf(sub, 16, L"%08u", static_cast<unsigned>(position++));
    const std::wstring path = key + L"\\" + sub;
    ASSERT_TRUE(frame::reg_write_dword(HKEY_CURRENT_USER, path, L"id", r.id));
    ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, path, L"exts", L".txt"));
    ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, path, L"keywords", L"*"));
    ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, path, L"title", r.title));
    ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, path, L"tag", L""));
    ASSERT_TRUE(frame::reg_write_dword(HKEY_CURRENT_USER, path, L"arrangeid", r.id));
    ASSERT_TRUE(frame::reg_write_dword(HKEY_CURRENT_USER, path, L"open", 1));
  }
  rules()->load();
  show();
  ASSERT_EQ(page().list()->GetCount(), 2u);
  EXPECT_EQ(in_row(1, L"ll_name")->GetText(), L"Third");
  std::vector<int> ids;
  for (const auto& r : rules()->rules()) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int>{1100, 1102})) << "the rules are the rows";
  int matched = 0;
  EXPECT_EQ(rules()->match(L"C:\\x\\a.txt", false, matched), 1100) << "the first row decides";

  page().list()->SelectItem(1, false, false);
  driver_.click(L"btn_catg_up");
  ASSERT_EQ(row(0)->GetDataID(), L"1102");
  ids.clear();
  for (const auto& r : stored()) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int>{1102, 1100})) << "stored in the order shown";
}

TEST_F(CategoryPage, AScrollWhileEditingCommits) {
  show();
  for (int i = 0; i < 8; ++i) driver_.click(L"btn_catg_add");  // more rows than the list shows
  ASSERT_GT(page().list()->GetScrollRange(), 0);
  page().list()->SetScrollPos(0);
  edit(in_row(1, L"ll_name"), L"Folders here", [&] {
    const RECT& list = page().list()->GetPos();
    POINT at{(list.left + list.right) / 2, (list.top + list.bottom) / 2};
    ::ClientToScreen(driver_.hwnd(), &at);
    ::SendMessageW(driver_.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  });
  EXPECT_FALSE(page().editor()->IsVisible());
  EXPECT_EQ(page().editing_label(), nullptr);
  EXPECT_EQ(in_row(1, L"ll_name")->GetText(), L"Folders here");
  EXPECT_EQ(std::next(stored().begin())->title, L"Folders here");
}

TEST_F(CategoryPage, MovesAtTheEndsChangeNothingAndAMoveDecidesWhichRuleWins) {
  store({rule(1100, L"First", L".txt", L"report", 1100), rule(1101, L"Second", L".txt", L"report", 1101)});
  show();
  const std::wstring file = test_support::make_scratch_subdir(L"match") + L"\\report.txt";
  int id = 0;
  EXPECT_EQ(rules()->match(file, false, id), 1100);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, rules()->key_path().c_str());

  page().list()->SelectItem(0, false, false);
  driver_.click(L"btn_catg_up");  // the first one up: nothing
  page().list()->SelectItem(1, false, false);
  driver_.click(L"btn_catg_down");  // the last one down: nothing
  EXPECT_EQ(row(0)->GetDataID(), L"1100");
  EXPECT_EQ(rules()->rules().front().id, 1100);
  EXPECT_FALSE(key_exists());  // and nothing saved

  driver_.click(L"btn_catg_up");  // the second one up
  EXPECT_EQ(row(0)->GetDataID(), L"1101");
  EXPECT_EQ(page().list()->GetCurSel(), 0);
  EXPECT_EQ(rules()->match(file, false, id), 1101);
  EXPECT_EQ(stored().front().id, 1101);  // saved at once
  driver_.click(L"btn_catg_down");
  EXPECT_EQ(row(1)->GetDataID(), L"1101");
  EXPECT_EQ(stored().front().id, 1100);
}

TEST_F(CategoryPage, ResetGivesTheSixDefaultRules) {
  store({rule(1100, L"Only", L".txt", L"*", 1100)});
  show();
  ASSERT_EQ(page().list()->GetCount(), 1u);
  driver_.click(L"btn_catg_reset");
  ASSERT_EQ(page().list()->GetCount(), 6u);
  EXPECT_EQ(in_row(0, L"ll_name")->GetText(), L"Shortcuts");
  EXPECT_EQ(stored().size(), 6u);
  EXPECT_EQ(stored().front().id, 1001);
  // The editor survived the reset: labels still edit.
  edit(in_row(5, L"ll_name"), L"Rest", [&] { driver_.press_enter(); });
  EXPECT_EQ(stored().back().title, L"Rest");
}

}  // namespace
}  // namespace settings
