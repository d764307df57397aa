// Back in a navigation box of the desktop container, from the key press in the box to the page closed: Backspace
// closes the folder page shown and hands the focus to the page shown then, so that the next Backspace goes on;
// Ctrl+Backspace closes every opened folder; the box's first page always stays.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "items/category_data.h"
#include "testing/desk/desk_test_support.h"
#include "testing/held_key.h"
#include "testing/test_support.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"

namespace {

using desk::view_list;
using desk::view_ptr;

class NavigationBack : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_scratch_subdir(L"mapped");
    sub_ = root_ + L"\\sub";
    deeper_ = sub_ + L"\\deeper";
    ASSERT_TRUE(::CreateDirectoryW(sub_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(deeper_.c_str(), nullptr));
    rig_ = std::make_unique<desk_test::container_rig>(test_support::make_scratch_subdir(L"cache"));
    c_ = rig_->start_with([this](desk::container_env& env) { env.pick_folder = [this](HWND) { return root_; }; });
  }

  // A directory box of the mapped folder with `sub` and `sub\deeper` opened in it: a navigation box of three
  // pages, the deepest shown.
  view_ptr open_folders() {
    view_ptr desk = c_->desktop_views()[0];
    c_->send_message(desk::kMsgNewFolderBox, static_cast<WPARAM>(desk->element_id()), MAKELPARAM(300, 200));
    view_ptr box = c_->find_directory_box(root_);
    if (!box) return nullptr;
    open(box, sub_);
    view_ptr nav = desk::parent_of(box);
    if (!nav || nav->category_type() != category_data::type_navigation) return nullptr;
    open(pages(nav).back(), deeper_);
    return nav;
  }
  void open(const view_ptr& in, const std::wstring& folder) {
    std::shared_ptr<app_data> item = app_data::create(folder);
    c_->send_message(desk::kMsgOpenItem, static_cast<WPARAM>(in->element_id()), reinterpret_cast<LPARAM>(&item));
  }
  static view_list pages(const view_ptr& nav) {
    view_list out;
    nav->child_views(out);
    return out;
  }
  // The key as the host window gets it, with the focus where the user clicked last.
  void press_back() { ::SendMessageW(rig_->host(), WM_KEYDOWN, VK_BACK, 0); }

  std::wstring root_, sub_, deeper_;
  std::unique_ptr<desk_test::container_rig> rig_;
  std::shared_ptr<desk::desk_container> c_;
};

TEST_F(NavigationBack, BackspaceClosesTheShownFolderAndTheNextOneGoesOn) {
  view_ptr nav = open_folders();
  ASSERT_TRUE(nav);
  ASSERT_EQ(pages(nav).size(), 3u);
  const view_ptr deepest = pages(nav)[2];
  ASSERT_EQ(nav->element().get_current_tab(), deepest->element_id());
  view_list inner;
  deepest->child_views(inner);  // the folder's own listing, where the user clicked
  ASSERT_FALSE(inner.empty());
  x_set_focus(inner[0]->element_id());

  press_back();
  ASSERT_TRUE(desk_test::pump_until([&] { return pages(nav).size() == 2u; })) << "the deepest folder closes";
  EXPECT_EQ(c_->find_directory_box(deeper_), nullptr);
  EXPECT_EQ(nav->element().get_current_tab(), pages(nav)[1]->element_id());

  press_back();  // the page shown now has the focus
  ASSERT_TRUE(desk_test::pump_until([&] { return pages(nav).size() == 1u; }));
  press_back();
  desk_test::pump_for(200);
  EXPECT_EQ(pages(nav).size(), 1u) << "the box's first page stays";
}

// The first page is the user's own folder box: Back there (the key, the mouse's back button) does nothing, even
// with folders opened after it, and the folder box stays.
TEST_F(NavigationBack, BackOnTheFirstPageLeavesTheUsersFolderBox) {
  struct road {
    const char* name;
    std::function<void(const view_ptr& page)> back;
  };
  const road roads[] = {
      {"Backspace", [this](const view_ptr&) { press_back(); }},
      {"the mouse's back button",
       [](const view_ptr& page) { page->element().send_message(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0); }},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    view_ptr nav = open_folders();
    ASSERT_TRUE(nav);
    ASSERT_EQ(pages(nav).size(), 3u);
    const view_ptr first = pages(nav)[0];
    const std::uint32_t first_id = first->box_id();
    ASSERT_TRUE(nav->select_tab(first));
    view_list inner;
    first->child_views(inner);
    ASSERT_FALSE(inner.empty());
    x_set_focus(inner[0]->element_id());

    r.back(inner[0]);
    // Back on the deepest page comes after it: once that page went, the first Back was answered too.
    ASSERT_TRUE(nav->select_tab(pages(nav).back()));
    const view_ptr deepest = pages(nav).back();
    x_set_focus(deepest->element_id());
    press_back();
    ASSERT_TRUE(desk_test::pump_until([&] { return c_->view_by_box_id(deepest->box_id()) == nullptr; }));
    ASSERT_EQ(pages(nav).size(), 2u) << "only the opened folder closed";
    EXPECT_EQ(pages(nav)[0], first);
    EXPECT_EQ(c_->find_directory_box(root_), first);
    EXPECT_EQ(c_->view_by_box_id(first_id), first);

    c_->disband_view(nav);  // the next road starts from a new folder box
  }
}

TEST_F(NavigationBack, CtrlBackspaceClosesEveryOpenedFolder) {
  view_ptr nav = open_folders();
  ASSERT_TRUE(nav);
  ASSERT_EQ(pages(nav).size(), 3u);
  const view_ptr first = pages(nav)[0];
  x_set_focus(pages(nav)[2]->element_id());
  {
    test_support::held_key ctrl(VK_CONTROL);
    press_back();
  }
  ASSERT_TRUE(desk_test::pump_until([&] { return pages(nav).size() == 1u; }));
  EXPECT_EQ(pages(nav)[0], first);
  EXPECT_EQ(c_->find_directory_box(sub_), nullptr);
}

}  // namespace
