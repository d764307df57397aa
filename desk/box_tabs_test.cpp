// Multi boxes and rolled-up boxes through the desktop container and its cache: pages read from the cache join
// their box as tabs in their order, the stored selected page shows, and names, roll-up state and the selected
// page come back after a restart.
#include <gtest/gtest.h>

#include "desk/desk_container.h"
#include "testing/desk/desk_test_support.h"
#include "testing/xlib/manual_clock.h"
#include "testing/test_support.h"
#include "xlib/xbox.h"

namespace {

using desk::view_ptr;
using desk_test::container_rig;

TEST(BoxTabs, PagesJoinTheirBoxAsTabsAndTheSelectedPageNameAndRollUpSurviveARestart) {
  const std::wstring cache = test_support::make_scratch_subdir(L"cache");
  test_support::manual_clock clock;
  std::uint32_t multi_id = 0, second_id = 0, rolled_id = 0;
  std::vector<std::uint32_t> order;
  {
    container_rig rig(cache);
    auto c = rig.start();
    const int desk = c->desktop_views()[0]->element_id();
    view_ptr multi = c->create_view(L"Multi", 0, RECT{100, 100, 500, 500}, desk, category_data::type_multi, L"", nullptr);
    ASSERT_TRUE(multi);
    std::vector<view_ptr> pages;
    for (const wchar_t* name : {L"First", L"Second", L"Third"}) {
      pages.push_back(c->create_view(name, 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr));
      ASSERT_TRUE(pages.back());
      order.push_back(pages.back()->box_id());
    }
    auto box = x_find_box(multi->element_id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->get_tab_count(), 3);
    EXPECT_EQ(multi->category()->sel_tab_id(), pages[0]->box_id()) << "no stored selection: the first page";
    EXPECT_EQ(box->get_current_tab(), pages[0]->element_id());
    EXPECT_TRUE(box->tab_bar().is_active());
    // The second page is chosen and renamed by its tab; a box beside it is rolled up.
    box->select_tab(pages[1]->element_id());
    std::wstring name = L"Renamed";
    box->send_message(XM_TAB_TEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    view_ptr rolled = c->create_view(L"Rolled", 0, RECT{600, 100, 870, 420}, desk, category_data::type_category, L"", nullptr);
    x_find_box(rolled->element_id())->send_message(WM_COMMAND, XTITLE_BTN_EXPAND, 0);
    EXPECT_TRUE(clock.run_out());
    EXPECT_FALSE(rolled->category()->expand());
    multi_id = multi->box_id();
    second_id = pages[1]->box_id();
    rolled_id = rolled->box_id();
    ASSERT_TRUE(c->save_cache());
  }
  container_rig rig(cache);
  auto c = rig.start();
  view_ptr multi = c->view_by_box_id(multi_id);
  ASSERT_TRUE(multi);
  auto box = x_find_box(multi->element_id());
  ASSERT_TRUE(box);
  ASSERT_EQ(box->get_tab_count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->view_by_box_id(order[static_cast<size_t>(i)])->element_id(), box->tab_bar().page_at(i));
  }
  view_ptr second = c->view_by_box_id(second_id);
  EXPECT_EQ(box->get_current_tab(), second->element_id());
  EXPECT_TRUE(second->element().is_visible());
  EXPECT_FALSE(c->view_by_box_id(order[0])->element().is_visible());
  EXPECT_EQ(second->category()->name(), L"Renamed");
  EXPECT_EQ(box->tab_bar().find(second->element_id())->text, L"Renamed");
  EXPECT_EQ(box->title().text(), L"Renamed");
  EXPECT_FALSE(c->view_by_box_id(rolled_id)->element().is_expanded());
}

}  // namespace
