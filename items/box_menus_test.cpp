/*
 * Exercises the box menus in two stages. Most tests compare the entry lists for a given situation
 * by id, text, picture and check mark, without creating any Win32 menu. The later ones turn such
 * lists into real menus with build_menu and read them back through the Win32 calls, or run the
 * separator and id helpers on a menu made by hand. Expected values are written out as whole id
 * lists, so a change of order or a stray separator fails a test just as a missing command does.
 */
#include "items/box_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/category_data.h"
#include "items/menu_util.h"
#include "win/handle.h"

namespace {

// The ids of a menu's entries in order; 0 stands for a separator, -1 for a sub-menu.
std::vector<int> ids_of(const box_menu& menu) {
  std::vector<int> out;
  for (const auto& e : menu) out.push_back(e.separator() ? 0 : (e.children.empty() ? e.id : -1));
  return out;
}
// Ids come back in menu order, so an expected list has to follow that order too. A menu without a
// check gives an empty vector.
std::vector<int> checked_of(const box_menu& menu) {
  std::vector<int> out;
  for (const auto& e : menu)
    if (e.checked) out.push_back(e.id);
  return out;
}
// Searches the top level only, not the children of a sub-menu. The result points into the given
// menu and is valid as long as that menu lives; the tests dereference it directly, so the id asked
// for has to be present.
const box_menu_entry* find(const box_menu& menu, int id) {
  for (const auto& e : menu)
    if (e.id == id && !e.separator()) return &e;
  return nullptr;
}

constexpr int kCat = category_data::type_category, kFolder = category_data::type_folder,
              kDesk = category_data::type_desktop, kMulti = category_data::type_multi;

}  // namespace

TEST(BoxMenus, TheDesktopMenuHoldsTheDesktopCommandsWithTheBackupSubMenu) {
  box_menu m = desktop_menu_entries();
  // The -1 at index 4 is the backup sub-menu, which the next lines open by that index.
  EXPECT_EQ(ids_of(m), (std::vector<int>{10021, 10022, 10024, 0, -1, 0, 10020, 0, 10026, 10025, 0, 10027}));
  EXPECT_EQ(m[4].text_id, L"STRID_DESK_BACK");
  EXPECT_EQ(m[4].picture, L"backup.png");
  EXPECT_EQ(ids_of(m[4].children), (std::vector<int>{10035, 10036}));
  EXPECT_EQ(m[4].children[0].picture, L"export.png");
  EXPECT_EQ(find(m, 10020)->text_id, L"STRID_DESK_ARRANGE_DESKTOP");
  for (const auto& e : m)
    if (!e.separator()) EXPECT_FALSE(e.picture.empty()) << "every command has its picture";
}

TEST(BoxMenus, TheBoxMenuFollowsWhereTheBoxLies) {
  struct row {
    const char* what;
    box_menu_facts facts;
    std::vector<int> ids;
  };
  box_menu_facts on_desk{kCat, kDesk, kCat, true};
  box_menu_facts tab_in_folder{kCat, kFolder, kFolder, true};
  // A copy of the tab's facts with one flag changed: the expected list differs only in losing
  // 10028.
  box_menu_facts leader = tab_in_folder;
  leader.leader = true;
  box_menu_facts in_multi{kCat, kMulti, kMulti, true};
  // Differs from in_multi only in the last value; with false, 10021, 10031 and 10032 drop out of
  // the list.
  box_menu_facts in_quick_multi{kCat, kMulti, kMulti, false};
  box_menu_facts folder_on_desk{kFolder, kDesk, kFolder, true};
  const row rows[] = {
      {"category box on a desktop view", on_desk, {10021, 10022, 10024, 10028, 0, 10020, 10033, 0, 10026}},
      {"tab inside a folder box", tab_in_folder,
       {10021, 10022, 10023, 10024, 10028, 10029, 0, 10020, 10033, 0, 10026}},
      {"the folder box's leading tab", leader,
       {10021, 10022, 10023, 10024, 10029, 0, 10020, 10033, 0, 10026}},
      {"box inside a multi box", in_multi, {10021, 10022, 10024, 10028, 10030, 10031, 10032, 0, 10020, 10033, 0, 10026}},
      {"multi box off the desktop", in_quick_multi, {10022, 10024, 10028, 10030, 0, 10020, 10033, 0, 10026}},
      {"folder box on a desktop view", folder_on_desk, {10021, 10022, 10024, 10028, 0, 10033, 0, 10026}},
  };
  for (const row& r : rows) EXPECT_EQ(ids_of(box_menu_entries(r.facts)), r.ids) << r.what;

  // The id lists cannot show that one id changes its wording with the place of the box: 10028
  // carries another text and picture for a tab in a folder box than for a box on a desktop view.
  box_menu tab = box_menu_entries(tab_in_folder);
  EXPECT_EQ(find(tab, 10028)->text_id, L"STRID_DESK_DEL_DIRECTORY_CHILD");
  EXPECT_EQ(find(tab, 10028)->picture, L"disband_map_box.png");
  EXPECT_EQ(find(tab, 10023)->text_id, L"STRID_DESK_ADD_DIRECTORY_CHILD");
  EXPECT_EQ(find(tab, 10029)->text_id, L"STRID_DESK_DEL_DIRECTORY");
  box_menu plain = box_menu_entries(on_desk);
  EXPECT_EQ(find(plain, 10028)->text_id, L"STRID_DESK_DISBAND_BOX");
  EXPECT_EQ(find(plain, 10028)->picture, L"disband_box.png");
  EXPECT_EQ(find(plain, 10020)->text_id, L"STRID_DESK_ARRANGE_BOX");
}

TEST(BoxMenus, TheMultiBoxMenuOffersDisbandingOnlyOnADesktopView) {
  EXPECT_EQ(ids_of(multi_box_menu_entries(true)), (std::vector<int>{10021, 10022, 0, 10028, 0, 10026}));
  // The temporary menu lives until the end of the full expression, so the pointer from find is
  // still good when its text is compared.
  EXPECT_EQ(find(multi_box_menu_entries(true), 10028)->text_id, L"STRID_DESK_DISBAND_MULTI_BOX");
  // The separator that stood before 10028 goes with it, so no two separators meet.
  EXPECT_EQ(ids_of(multi_box_menu_entries(false)), (std::vector<int>{10022, 0, 10026}));
}

TEST(BoxMenus, ViewAndSortMenusCheckTheCurrentLevelArrangementAndSort) {
  // List view wins over the width: 96 would give level 3, but the result is 0. Without it the
  // steps show at their edges, where 95 is still level 2 and 96 is level 3.
  EXPECT_EQ(view_level(true, 96), 0);
  EXPECT_EQ(view_level(false, 32), 1);
  EXPECT_EQ(view_level(false, 48), 2);
  EXPECT_EQ(view_level(false, 95), 2);
  EXPECT_EQ(view_level(false, 96), 3);

  struct row {
    int type;
    bool list;
    int width;
    unsigned arrange;
    std::vector<int> ids;
    std::vector<int> checked;
  };
  // The checked size is 10000 plus the view level, so width 48 gives 10002 and a list view 10000,
  // an entry the desktop menu lacks. For the category box, arrange 3 checks 10005 while 2 and 4
  // check 10006. On the desktop view, arrange 4 checks 10007 and arrange 2 leaves it clear.
  const row rows[] = {
      {kCat, false, 48, 3, {10003, 10002, 10001, 10000, 0, 10005, 10006}, {10002, 10005}},
      {kCat, true, 48, 2, {10003, 10002, 10001, 10000, 0, 10005, 10006}, {10000, 10006}},
      {kCat, false, 128, 4, {10003, 10002, 10001, 10000, 0, 10005, 10006}, {10003, 10006}},
      {kDesk, false, 32, 4, {10003, 10002, 10001, 0, 10007, 0, 10008}, {10001, 10007, 10008}},
      {kDesk, false, 48, 2, {10003, 10002, 10001, 0, 10007, 0, 10008}, {10002, 10008}},
  };
  for (const row& r : rows) {
    box_menu_facts f;
    f.type = r.type;
    f.list_view = r.list;
    f.icon_width = r.width;
    f.arrange = r.arrange;
    box_menu m = view_menu_entries(f);
    EXPECT_EQ(ids_of(m), r.ids) << r.type << " " << r.width;
    EXPECT_EQ(checked_of(m), r.checked) << r.type << " " << r.width;
  }
  box_menu_facts desk{kDesk};
  desk.arrange = 4;
  box_menu dv = view_menu_entries(desk);
  EXPECT_TRUE(find(dv, 10002)->radio) << "sizes are radio marks";
  EXPECT_FALSE(find(dv, 10007)->radio) << "auto arrange and show icons are plain marks";
  EXPECT_FALSE(find(dv, 10008)->radio);

  for (int sort = 1; sort <= 5; ++sort) {
    box_menu_facts f{kCat};
    f.sort_type = sort;
    box_menu m = sort_menu_entries(f);
    EXPECT_EQ(ids_of(m), (std::vector<int>{10009, 10010, 10011, 10012, 0, 10013}));
    // Sort types 1 to 5 map to 10009 to 10013 in order; type 5 is the entry behind the separator.
    EXPECT_EQ(checked_of(m), std::vector<int>{10008 + sort});
    for (const auto& e : m) EXPECT_FALSE(e.radio);
  }
  box_menu_facts sorted_desk{kDesk};
  // By the same sum, type 0 would be 10008, which is not in this menu.
  sorted_desk.sort_type = 0;
  EXPECT_EQ(ids_of(sort_menu_entries(sorted_desk)), (std::vector<int>{10009, 10010, 10011, 10012}))
      << "no grouping by time on a desktop view";
  EXPECT_TRUE(checked_of(sort_menu_entries(sorted_desk)).empty()) << "sorted by hand: nothing checked";
}

TEST(BoxMenus, BuiltMenusCarryIdsChecksRadioMarksPicturesAndSubMenus) {
  int asked = 0;
  // The test owns this bitmap: destroying a menu does not free its check mark bitmaps, so it is
  // deleted by hand at the end.
  HBITMAP picture = ::CreateBitmap(16, 16, 1, 32, nullptr);
  menu_picture_source pictures = [&](const std::wstring& name) {
    ++asked;
    // Other names get null, and their commands must still appear, as the count of 12 shows.
    return name == L"backup.png" || name == L"exit.png" ? picture : nullptr;
  };
  win::unique_hmenu desk(build_menu(desktop_menu_entries(), pictures));
  ASSERT_TRUE(desk);
  EXPECT_EQ(::GetMenuItemCount(desk.get()), 12);
  // Twelve entries less four separators make eight requests, and the two entries inside the
  // sub-menu bring them to ten.
  EXPECT_EQ(asked, 10) << "eight commands, the sub-menu and its two entries, without separators";
  // This handle belongs to the desktop menu and is destroyed with it, so it gets no owner of its
  // own.
  HMENU backup = ::GetSubMenu(desk.get(), 4);
  ASSERT_TRUE(backup);
  EXPECT_EQ(::GetMenuItemID(backup, 0), 10035u);
  EXPECT_EQ(::GetMenuItemID(desk.get(), 11), 10027u);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_CHECKMARKS;
  ASSERT_TRUE(::GetMenuItemInfoW(desk.get(), 11, TRUE, &info));
  // The picture fills both the checked and the unchecked slot, so it shows in either state.
  EXPECT_EQ(info.hbmpChecked, picture);
  EXPECT_EQ(info.hbmpUnchecked, picture);

  box_menu_facts f{kCat};
  f.icon_width = 48;
  f.arrange = 3;
  // A null picture source is allowed and builds the menu without pictures.
  win::unique_hmenu view(build_menu(view_menu_entries(f), nullptr));
  // Clearing the structure also wipes cbSize, which has to be set again before the next call.
  info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  // FALSE makes the lookup go by command id, whereas the calls above with TRUE went by position.
  ASSERT_TRUE(::GetMenuItemInfoW(view.get(), 10002, FALSE, &info));
  EXPECT_TRUE(info.fState & MFS_CHECKED);
  EXPECT_TRUE(info.fType & MFT_RADIOCHECK);
  ASSERT_TRUE(::GetMenuItemInfoW(view.get(), 10003, FALSE, &info));
  EXPECT_FALSE(info.fState & MFS_CHECKED);
  ::DeleteObject(picture);
}

TEST(BoxMenus, SeparatorHelpersAndIdChanges) {
  win::unique_hmenu menu(::CreatePopupMenu());
  ::AppendMenuW(menu.get(), MF_STRING, 1, L"one");
  // The menu becomes one, three separators, two, two separators: seven items. Cutting the tail
  // leaves five, and merging the run of three leaves three.
  for (int i = 0; i < 3; ++i) ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu.get(), MF_STRING, 2, L"two");
  ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  remove_trailing_separators(menu.get());
  EXPECT_EQ(::GetMenuItemCount(menu.get()), 5);
  remove_double_separators(menu.get());
  // An assertion that stops the test, because the checks below rely on "two" standing at position
  // 2.
  ASSERT_EQ(::GetMenuItemCount(menu.get()), 3) << "three in a row become one";
  EXPECT_EQ(::GetMenuItemID(menu.get(), 2), 2u);

  EXPECT_TRUE(change_menu_id(menu.get(), 2, 10017));
  EXPECT_EQ(::GetMenuItemID(menu.get(), 2), 10017u);
  // 99 matches no item, which is reported as false.
  EXPECT_FALSE(change_menu_id(menu.get(), 99, 5));

  HMENU sub = ::CreatePopupMenu();
  ::AppendMenuW(sub, MF_STRING, 7, L"inner");
  ASSERT_TRUE(insert_sub_menu(menu.get(), L"View", sub, 1, true));
  // Once inserted, the popup belongs to the outer menu, which destroys it along with itself.
  EXPECT_EQ(::GetSubMenu(menu.get(), 1), sub);
  wchar_t text[32] = {};
  ::GetMenuStringW(menu.get(), 1, text, 32, MF_BYPOSITION);
  EXPECT_STREQ(text, L"View");
}
