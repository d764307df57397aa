// Items dragged between two boxes of the desktop container on one folder: the program moves them itself (no
// file operation, no shell drop) and the next start finds them in the box they were dropped on.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/json_doc.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "items/data_object.h"
#include "items/folder_view.h"
#include "testing/desk/desk_test_support.h"
#include "testing/test_support.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"

namespace {

using desk::view_ptr;
using desk_test::box_of;
using desk_test::container_rig;

TEST(BoxDrag, ItemsDraggedBetweenBoxesOnTheDesktopStayMovedAfterARestart) {
  const std::wstring cache = test_support::make_scratch_subdir(L"cache");
  const std::wstring files = test_support::make_scratch_subdir(L"files");
  std::uint32_t from_id = 0, to_id = 0;
  std::wstring moved_a, moved_c;
  {
    container_rig rig(cache);
    auto c = rig.start();
    auto desk = c->desktop_views()[0];
    view_ptr from = c->create_view(L"From", 0, RECT{20, 20, 300, 400}, desk->element_id(),
                                   category_data::type_category, L"", nullptr);
    view_ptr to = c->create_view(L"To", 0, RECT{340, 20, 620, 400}, desk->element_id(),
                                 category_data::type_category, L"", nullptr);
    ASSERT_TRUE(from && to);
    from_id = from->box_id();
    to_id = to->box_id();
    for (const wchar_t* n : {L"a.txt", L"b.txt", L"c.txt"}) {
      const std::wstring path = files + L"\\" + n;
      ASSERT_TRUE(test_support::write_file(path, "x"));
      c->add_item_to_view(from, app_data::create(path));
    }
    folder_view& source = box_of(from);
    folder_view& target = box_of(to);
    ASSERT_EQ(source.items().size(), 3u);
    auto first = source.items().begin()->second, last = source.items().rbegin()->second;
    moved_a = first->app()->path();
    moved_c = last->app()->path();
    source.select_item(first, true, true);
    source.select_item(last, true, false);

    // The drag as the host hands it to the box under the cursor: enter, over, drop, with the source's id.
    POINT screen{40, 40};
    ASSERT_TRUE(target.client_to_screen(screen));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    xdrag_info info;
    info.key_state = MK_LBUTTON;
    info.effect = &effect;
    info.source_id = source.get_id();
    info.point = POINTL{screen.x, screen.y};
    IDataObject* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(create_data_object_from_pidls({first->app()->pidl(), last->app()->pidl()}, &data)));
    info.data = data;
    const LPARAM lp = x_pack_point(screen.x, screen.y);
    for (UINT msg : {XM_DRAG_ENTER, XM_DRAG_OVER, XM_DROP})
      target.send_message(msg, reinterpret_cast<WPARAM>(&info), lp);
    data->Release();
    EXPECT_EQ(effect, 0u);
    EXPECT_EQ(target.items().size(), 2u);
    EXPECT_EQ(source.items().size(), 1u);
    c->snapshot_mirror();
    ASSERT_TRUE(c->save_cache());
  }
  container_rig rig(cache);
  auto c = rig.start();
  view_ptr from = c->view_by_box_id(from_id), to = c->view_by_box_id(to_id);
  ASSERT_TRUE(from && to);
  ASSERT_EQ(box_of(to).items().size(), 2u);
  EXPECT_EQ(box_of(from).items().size(), 1u);
  std::set<std::wstring> paths;
  for (const auto& e : box_of(to).items()) paths.insert(e.second->app()->path());
  EXPECT_TRUE(paths.count(moved_a));
  EXPECT_TRUE(paths.count(moved_c));
}

}  // namespace
