// The icon look page on the real settings window, with a stand-in desk window.
#include "settings/icon_theme_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "frame/scenter.h"
#include "testing/settings/settings_test_support.h"

namespace settings {
namespace {

using frame::icon_theme;

// The arrow and label fields keep the struct's own initial values, and the cases rely on those
// being arrow on and labels shown: one click must give 0 and 1.
icon_theme look(std::uint32_t id, const wchar_t* name, std::int32_t group) {
  icon_theme t;
  t.id = id;
  t.name = name;
  t.group = group;
  // This font has to differ from stheme::default_font(). Otherwise record 1007 would already look
  // reset, and the one-box reset case could not tell that it was left alone.
  t.item_font = frame::font_info{L"Liberation Sans", 12, 0xFEFEFEFEu, 2};
  return t;
}

class IconThemePage : public settings_test::settings_window_test {
 protected:
  // The base fixture is set up first, then the desk's records are replaced. Removing the theme key
  // keeps values of an earlier run from passing as written by the page.
  void SetUp() override {
    settings_window_test::SetUp();
    desk_.icon_looks = {{0, look(0, L"All boxes", frame::kLookGroupAll)},
                        {1000, look(1000, L"My boxes", frame::kLookGroupDesktop)},
                        {1007, look(1007, L"Work", frame::kLookGroupDesktop)}};
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tessarine\\setting\\theme");
  }
  // Row 0 needs no choice, because building the page already shows the first record. Another row
  // goes through the list's select handler.
  void show(int row) {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"icontheme");
    if (row) driver_.choose(L"cb_icon_boxes", row);
  }
  const icon_theme& record(std::uint32_t id) { return driver_.window()->icon_theme().themes().at(id); }
  std::shared_ptr<frame::stheme> theme() { return frame::scenter::instance().theme(); }
  // Whether the theme key holds a value (the page wrote it).
  static bool written(const wchar_t* value) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tessarine\\setting\\theme", 0, KEY_READ, &key)) return false;
    // Null buffers ask only whether the value exists; its type and data do not matter. A missing
    // key counts as not written.
    const bool there = ::RegQueryValueExW(key, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return there;
  }
};

// The page's edge cases as a table: what is sent, what is stored as the default, what the other records get.
TEST_F(IconThemePage, ChangesOnOneBoxOrOnAll) {
  const struct Case {
    const char* what;
    int row;  // 0 all boxes, 1 the box 1000
    std::function<void()> act;
    std::int32_t mask;
    std::function<bool(const icon_theme&)> changed;
    // Empty for the one-box cases, as only record 0 feeds the defaults.
    std::vector<const wchar_t*> stored;  // theme values written
  } cases[] = {
      {"shortcut arrow off on one box", 1, [&] { driver_.click(L"cb_lnkarrow"); }, icon_theme::kLnkArrow,
       [](const icon_theme& t) { return t.lnk_arrow == 0; }, {}},
      {"icons only on all boxes", 0, [&] { driver_.click(L"cb_onlyicon"); }, icon_theme::kOnlyIcon,
       [](const icon_theme& t) { return t.only_icon == 1; }, {L"onlyIcon"}},
      {"item font size on all boxes", 0,
       [&] {
         // The records start at size 12, so 16 can only come from the typed text.
         driver_.type_into(L"re_icon_font_size", L"16");
         driver_.press_enter();
       },
       icon_theme::kItemFont, [](const icon_theme& t) { return t.item_font.size == 16; }, {L"itemFontSize"}},
      {"reset on one box", 1, [&] { driver_.click(L"btn_icon_reset"); }, 13,
       [](const icon_theme& t) {
         return t.lnk_arrow == 1 && t.only_icon == 0 && t.item_font == frame::stheme::default_font();
       },
       {}},
      {"reset on all boxes", 0, [&] { driver_.click(L"btn_icon_reset"); }, 13,
       [](const icon_theme& t) {
         return t.lnk_arrow == 1 && t.only_icon == 0 && t.item_font == frame::stheme::default_font();
       },
       {L"lnkArrow", L"onlyIcon", L"itemFontSize"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The page keeps its edited records while it lives, so each case closes the window and has the
    // page built again from the desk's records.
    if (HWND w = settings::find_setting_wnd()) ::DestroyWindow(w);
    driver_.pump();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tessarine\\setting\\theme");
    // Cleared before the page is shown, so the count of one below also proves that building the
    // page and choosing a row send nothing.
    desk_.applied_icon.clear();
    show(c.row);
    c.act();
    ASSERT_EQ(desk_.applied_icon.size(), 1u);
    const icon_theme& sent = desk_.applied_icon.back();
    EXPECT_EQ(sent.id, c.row ? 1000u : 0u);
    EXPECT_EQ(sent.mask, c.mask);
    EXPECT_TRUE(c.changed(sent));
    // All three values are looked up, so one written without being listed fails the case as well
    // as a listed one that is missing.
    for (const wchar_t* value : {L"lnkArrow", L"onlyIcon", L"itemFontSize"}) {
      const bool want = std::find_if(c.stored.begin(), c.stored.end(),
                                     [&](const wchar_t* v) { return wcscmp(v, value) == 0; }) != c.stored.end();
      EXPECT_EQ(written(value), want) << std::wstring(value).size();
    }
    // No case acts on 1007 directly: it changes only when the all-boxes record is copied into the
    // others.
    EXPECT_EQ(c.changed(record(1007)), c.row == 0);
  }
}

TEST_F(IconThemePage, AFaceThatIsNotInstalledKeepsTheListsSelection) {
  // Set before show, because the page takes its records from the desk while it is built.
  desk_.icon_looks[1000].item_font.face = L"No Such Face Here";
  show(0);
  auto* faces = driver_.find_as<ui::Combo>(L"cb_icon_font");
  ASSERT_NE(faces, nullptr);
  const int before = faces->GetCurSel();
  EXPECT_EQ(faces->GetItem(before)->GetText(), L"Liberation Sans");
  driver_.choose(L"cb_icon_boxes", 1);
  // The list has no row for the face, so it stays on the row of the all-boxes record. The next
  // check makes sure that this leftover row is not written into record 1000.
  EXPECT_EQ(faces->GetCurSel(), before);
  EXPECT_EQ(record(1000).item_font.face, L"No Such Face Here");
}

}  // namespace
}  // namespace settings
