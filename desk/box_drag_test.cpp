// Items dragged between two boxes of the desktop container on one folder: the program moves them itself (no
// file operation, no shell drop) and the next start finds them in the box they were dropped on. A box dragged by
// its title strip over a multi box: the tab bar marks where it would land, the title strip that it would join,
// and it lands where the mark showed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "desk/box_maps.h"
#include "desk/private_messages.h"
#include "desk/smart_box.h"
#include "desk/smart_container.h"
#include "frame/json_doc.h"
#include "frame/ui_start.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "items/data_object.h"
#include "items/folder_view.h"
#include "items/item_drag.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/layout_test_support.h"
#include "testing/items/id_texts.h"
#include "testing/items/recording_drop_target.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "testing/xlib/xtest_canvas.h"
#include "xlib/xbox.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"
#include "xlib/xservices.h"
#include "xlib/xtip.h"

namespace {

using desk::view_ptr;
using desk_test::box_of;
using desk_test::container_rig;
using desk_test::pump_until;

BOOL WINAPI no_clip(const RECT*) { return TRUE; }

RECT window_rect_of(const xwnd& e) {
  RECT r{};
  e.get_window_rect(r, true);
  return r;
}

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

// The drag as the host hands it to the box under the cursor (enter, over, drop, from the source's selection);
// dropped on the target's free area, near its lower right corner; answers the effect written back.
DWORD drag_selection(folder_view& source, folder_view& target) {
  const RECT area = target.get_client_size();
  const POINT client{area.right - 20, area.bottom - 20};
  std::vector<LPCITEMIDLIST> pidls;
  for (const auto& [slot, e] : source.selection())
    if (e && e->app()) pidls.push_back(e->app()->pidl());
  POINT screen = client;
  target.client_to_screen(screen);
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  xdrag_info info;
  info.key_state = MK_LBUTTON;
  info.effect = &effect;
  info.source_id = source.get_id();
  info.point = POINTL{screen.x, screen.y};
  IDataObject* data = nullptr;
  if (FAILED(create_data_object_from_pidls(pidls, &data))) return 0;
  info.data = data;
  for (UINT msg : {XM_DRAG_ENTER, XM_DRAG_OVER, XM_DROP}) {
    if (msg == XM_DROP) effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    target.send_message(msg, reinterpret_cast<WPARAM>(&info), x_pack_point(screen.x, screen.y));
  }
  data->Release();
  return effect;
}

// The quick box's Desktop page shows the folder the desktop's boxes show, but belongs to the quick box: a drag
// from one to the other is a drop from elsewhere for each (the shell's drop on the folder), never the program's
// own move of items from box to box, which would take icons off the desktop or show one file twice.
TEST(BoxDrag, ADragBetweenTheDesktopAndTheQuickBoxsDesktopPageIsADropFromElsewhere) {
  auto* shell = new test_support::recording_drop_target();
  set_drop_target_finder([&](LPCITEMIDLIST) { return win::com_ptr<IDropTarget>(shell); });
  struct unset {
    ~unset() { set_drop_target_finder(nullptr); }
  } unset_finder;
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  auto c = rig.start();
  desk_test::desktop_files made;
  view_ptr box = c->create_view(L"Desk", 0, RECT{20, 20, 300, 400}, c->desktop_views()[0]->element_id(),
                                category_data::type_category, L"", nullptr);
  ASSERT_TRUE(box);
  const std::wstring desk_file = made.make(L"on the desk", L".txt");
  c->add_item_to_view(box, app_data::create(desk_file));

  desk::quick_env env;
  env.cache_folder = test_support::make_scratch_subdir(L"quick cache");
  env.run_jobs = false;
  env.drives.list = [](std::vector<std::wstring>& out) {
    out = {user_desktop_path()};
    return true;
  };
  env.drives.is_external = [](wchar_t) { return false; };
  HWND quick = desk::SmartBox::create(static_cast<int>(desk::kQuickCreateHidden), desk::smart_container_factory(env));
  ASSERT_TRUE(quick);
  struct closer {
    HWND h;
    ~closer() { ::DestroyWindow(h); }
  } close_quick{quick};
  auto content = std::dynamic_pointer_cast<desk::SmartContainer>(
      desk::SmartBox::from_hwnd(quick)->root_element()->content());
  ASSERT_TRUE(content);
  ASSERT_TRUE(pump_until([&] { return !content->start_looks_pending(); }));  // its drive looked at
  ASSERT_TRUE(content->root_view());
  desk::view_list pages;
  content->root_view()->child_views(pages);
  ASSERT_EQ(pages.size(), 1u);
  view_ptr leader = desk::find_child_by_tag(pages[0], desk::Ibox_view::kLeaderTag);
  ASSERT_TRUE(leader);
  folder_view& page = box_of(leader);
  const std::wstring page_file = made.make(L"on the page", L".txt");
  auto page_app = app_data::create(page_file);
  page.category()->add_app(page_app);
  page.add_app_item(page_app);
  folder_view& desk_box = box_of(box);
  ASSERT_TRUE(same_box_directory(page.category()->directory(), desk_box.category()->directory()));

  const auto paths = [](folder_view& v) {
    std::set<std::wstring> out;
    for (const auto& [slot, e] : v.items())
      if (e && e->app()) out.insert(e->app()->path());
    return out;
  };
  desk_box.select_item(desk_box.items().begin()->second, true, true);
  drag_selection(desk_box, page);
  EXPECT_EQ(shell->count("Drop"), 1) << "desktop to the page: the shell's drop";
  EXPECT_EQ(paths(desk_box), std::set<std::wstring>{desk_file}) << "the icon stays on the desktop";
  EXPECT_EQ(paths(page), std::set<std::wstring>{page_file});

  page.select_item(page.entry_of(page_app), true, true);
  drag_selection(page, desk_box);
  EXPECT_EQ(shell->count("Drop"), 2) << "the page to the desktop: the shell's drop";
  EXPECT_EQ(paths(page), std::set<std::wstring>{page_file}) << "the page keeps its item";
  EXPECT_EQ(paths(desk_box), std::set<std::wstring>{desk_file}) << "no second entry on the desktop";
  shell->Release();
}

// The area of a painted canvas, opaque, as a picture file.
void save_area(xtest::canvas& all, const RECT& area, const std::wstring& path) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  xtest::canvas shot(w, h, 0);
  ::BitBlt(shot.dc(), 0, 0, w, h, all.dc(), area.left, area.top, SRCCOPY);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) shot.set(x, y, shot.at(x, y) | 0xFF000000u);
  EXPECT_TRUE(xtest::save_png(shot, path));
}

// A part of the container's host as it paints it, on a plain desktop colour.
void save_shot(desk::desk_container& c, const RECT& area, const std::wstring& path) {
  auto root = x_find(c.get_parent_id());
  ASSERT_TRUE(root);
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput in;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &in, nullptr), Gdiplus::Ok);
  xtest::canvas all(area.right, area.bottom, 0xFF2D5F8Bu);
  root->paint(all.dc(), nullptr, RECT{0, 0, area.right, area.bottom});
  save_area(all, area, path);
  Gdiplus::GdiplusShutdown(gdiplus);
}

TEST(BoxDrag, ABoxDraggedOverAMultiBoxShowsWhereItWouldLandAndLandsThere) {
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  auto c = rig.start();
  auto desk = c->desktop_views()[0];
  view_ptr multi = c->create_view(L"Multi", 0, RECT{700, 100, 1100, 500}, desk->element_id(),
                                  category_data::type_multi, L"", nullptr);
  for (const wchar_t* name : {L"A", L"B", L"C"})
    c->create_view(name, 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  view_ptr moved = c->create_view(L"Moved", 0, RECT{100, 100, 400, 400}, desk->element_id(),
                                  category_data::type_category, L"", nullptr);
  ASSERT_TRUE(multi && moved);
  auto target = x_find_box(multi->element_id());
  ASSERT_TRUE(target);
  ASSERT_EQ(target->get_tab_count(), 3);
  ASSERT_TRUE(target->tab_bar().is_active());
  const xtab& bar = target->tab_bar();

  // The mouse as the host window gets it, at screen points.
  const HWND host = rig.host();
  auto send = [&](UINT msg, WPARAM keys, POINT screen) {
    ::ScreenToClient(host, &screen);
    ::SendMessageW(host, msg, keys, MAKELPARAM(screen.x, screen.y));
  };
  // A point of the moved box's title strip that drags the box (away from its buttons).
  RECT strip{};
  ASSERT_TRUE(moved->element().get_title_rect(strip));
  POINT press{};
  for (int x = strip.left + 4; x < strip.right && press.x == 0; x += 4) {
    POINT p{x, (strip.top + strip.bottom) / 2};
    POINT in = p;
    moved->element().screen_to_client(in);
    if (moved->element().nc_hit_test(in) == HTCAPTION) press = p;
  }
  ASSERT_NE(press.x, 0);
  // Near or far end of a tab of the multi box, and the middle of its title strip, on the screen.
  auto over_tab = [&](int i, bool far_half) {
    const RECT t = bar.tab_rect(i);
    POINT p{far_half ? t.right - 4 : t.left + 4, (t.top + t.bottom) / 2};
    target->nc_to_client(p);
    target->client_to_screen(p);
    return p;
  };
  RECT title{};
  ASSERT_TRUE(multi->element().get_title_rect(title));
  const POINT on_title{(title.left + title.right) / 2, (title.top + title.bottom) / 2};

  send(WM_LBUTTONDOWN, MK_LBUTTON, press);
  send(WM_MOUSEMOVE, MK_LBUTTON, POINT{press.x + 30, press.y + 30});  // lifted into the container
  struct step {
    const char* where;
    POINT at;
    int mark;
    bool join;
  };
  const step steps[] = {{"far half of the second tab", over_tab(1, true), 2, false},
                        {"near half of the first tab", over_tab(0, false), 0, false},
                        {"far half of the last tab", over_tab(2, true), 3, false},
                        {"the title strip", on_title, -1, true},
                        {"the empty desktop", POINT{500, 700}, -1, false},
                        {"far half of the first tab", over_tab(0, true), 1, false}};
  for (const step& s : steps) {
    SCOPED_TRACE(s.where);
    send(WM_MOUSEMOVE, MK_LBUTTON, s.at);
    EXPECT_EQ(bar.insertion(), s.mark);
    EXPECT_EQ(target->title().join_mark(), s.join);
    // docs/shots/box_dragged_over_tabs.png: the container as its host paints it, the mark between two tabs.
    const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR");
    if (shots && s.mark == 2)
      save_shot(*c, RECT{620, 60, 1460, 520}, std::wstring(shots) + L"\\box_dragged_over_tabs.png");
  }
  send(WM_LBUTTONUP, 0, over_tab(0, true));
  EXPECT_EQ(bar.insertion(), -1) << "the mark goes with the drag";
  ASSERT_TRUE(desk_test::pump_until([&] { return target->get_tab_count() == 4; }));
  EXPECT_EQ(target->tab_index(moved->element_id()), 1) << "where the mark was";
}

// A box dragged by its title from a monitor at 100 % onto one at 150 % takes the new scale around the point the
// cursor holds: it grows by half, the cursor keeps holding the same point of it, and released there it lands on
// the second monitor's view where the cursor left it.
TEST(BoxDrag, ABoxDraggedOntoAMonitorOfAnotherScaleStaysUnderTheCursor) {
  const std::wstring cache = test_support::make_scratch_subdir(L"cache");
  xdrag::set_clip_function(no_clip);  // the real cursor stays free
  struct unclip {
    ~unclip() { xdrag::set_clip_function(nullptr); }
  } unclip_at_end;
  container_rig rig(cache);
  auto c = rig.start();
  ASSERT_EQ(c->desktop_views().size(), 2u);
  view_ptr left = c->desktop_views()[0], right = c->desktop_views()[1];
  if (window_rect_of(left->element()).left > window_rect_of(right->element()).left) std::swap(left, right);
  right->element().send_message(WM_DPICHANGED, 150, 0);  // the second monitor shows at 150 %
  ASSERT_EQ(right->element().get_dpi(), 150);
  view_ptr box_view = c->create_view(L"Moved", 0, RECT{1600, 100, 1800, 400}, left->element_id(),
                                     category_data::type_category, L"", nullptr);
  ASSERT_TRUE(box_view);
  folder_view& box = box_of(box_view);
  ASSERT_EQ(box.get_dpi(), 100);
  const RECT before = window_rect_of(box);

  // The title is pressed on its caption, and the cursor moves right across the monitors.
  auto client_of = [&](POINT screen) {
    EXPECT_TRUE(box.screen_to_client(screen));
    return x_pack_point(screen.x, screen.y);
  };
  POINT grab{before.left, before.top + 12};
  auto on_caption = [&] {
    POINT p = grab;
    return box.screen_to_client(p) && box.nc_hit_test(p) == HTCAPTION;
  };
  while (grab.x < before.right && !on_caption()) ++grab.x;
  ASSERT_LT(grab.x, before.right);
  const int held_x = (grab.x - before.left) * 3 / 2, held_y = (grab.y - before.top) * 3 / 2;
  box.send_message(WM_NCLBUTTONDOWN, HTCAPTION, client_of(grab));
  ASSERT_TRUE(box.is_box_dragging());
  POINT cursor = grab;
  // (No edge comes near another box's or monitor's edge, where it would snap.)
  for (LONG x : {grab.x + 40, grab.x + 80, LONG{2150}}) {
    cursor.x = x;
    box.send_message(WM_NCMOUSEMOVE, HTCAPTION, client_of(cursor));
  }
  ASSERT_EQ(box.get_dpi(), 150);
  const RECT scaled = window_rect_of(box);
  EXPECT_NEAR(scaled.right - scaled.left, 3 * (before.right - before.left) / 2, 2);
  EXPECT_NEAR(cursor.x - scaled.left, held_x, 2) << "the box jumped to " << scaled.left;
  EXPECT_NEAR(cursor.y - scaled.top, held_y, 2);
  // A further step moves it as far as the cursor.
  cursor.x += 30;
  box.send_message(WM_NCMOUSEMOVE, HTCAPTION, client_of(cursor));
  EXPECT_NEAR(cursor.x - window_rect_of(box).left, held_x, 2);

  const RECT held = window_rect_of(box);
  box.send_message(WM_NCLBUTTONUP, HTCAPTION, client_of(cursor));
  ASSERT_TRUE(pump_until([&] { return box.get_parent_id() == right->element_id(); }));
  const RECT landed = window_rect_of(box);
  EXPECT_TRUE(::EqualRect(&held, &landed));
  EXPECT_EQ(box.get_dpi(), 150);
}

// Not a check: the tips of boxes on the desktop that refused a drop, in the program's own English texts, as the
// pictures docs/shots/box_drop_not_done.png (the box's folder did not take the files) and box_folder_away.png (a
// folder box whose folder went away, its items kept, takes nothing). Run by hand with
// --gtest_also_run_disabled_tests and TESSARINE_SHOT_DIR; without that folder it takes nothing.
class english_texts : public xservices_default {
 public:
  english_texts() { x_set_services(this); }
  ~english_texts() override { x_set_services(nullptr); }
  std::wstring text(const std::wstring& key) override { return frame::lang_string(key); }
};

// The box as the desk window paints it, and the tip window (translucent: its pixels over what lies under it) where
// it shows, on a plain desktop colour: the part of the screen around both.
void save_tip_shot(desk::desk_container& c, HWND host, const xwnd& box, const std::wstring& path) {
  auto root = x_find(c.get_parent_id());
  std::shared_ptr<xtipsr> tip = get_xtips().element();
  ASSERT_TRUE(root && tip && get_xtips().hwnd());
  RECT b = window_rect_of(box), t{};
  ::GetWindowRect(get_xtips().hwnd(), &t);
  ::MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&b), 2);
  ::MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&t), 2);
  RECT area{};
  ::UnionRect(&area, &b, &t);
  ::InflateRect(&area, 16, 16);
  area.left = std::max<LONG>(area.left, 0);
  area.top = std::max<LONG>(area.top, 0);
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput in;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &in, nullptr), Gdiplus::Ok);
  xtest::canvas all(area.right, area.bottom, 0xFF2D5F8Bu);
  root->paint(all.dc(), nullptr, RECT{0, 0, area.right, area.bottom});
  const int tw = t.right - t.left, th = t.bottom - t.top;
  xtest::canvas over(tw, th, 0);
  tip->paint(over.dc(), nullptr, RECT{0, 0, tw, th});
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      if (t.left + x < 0 || t.top + y < 0 || t.left + x >= area.right || t.top + y >= area.bottom) continue;
      const std::uint32_t s = over.at(x, y), d = all.at(t.left + x, t.top + y);
      const std::uint32_t keep = 255 - xtest::canvas::alpha(s);
      std::uint32_t out = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        const std::uint32_t v = ((s >> shift) & 0xFF) + ((d >> shift) & 0xFF) * keep / 255;
        out |= std::min<std::uint32_t>(v, 255) << shift;
      }
      all.set(t.left + x, t.top + y, out);
    }
  }
  save_area(all, area, path);
  Gdiplus::GdiplusShutdown(gdiplus);
}

// Files dropped from outside on a box's free area, as the host hands the drag to the box under the cursor.
void drop_from_outside(folder_view& box, const std::vector<std::wstring>& paths) {
  std::vector<std::shared_ptr<app_data>> apps;
  std::vector<LPCITEMIDLIST> pidls;
  for (const std::wstring& p : paths) {
    apps.push_back(app_data::create(p));
    pidls.push_back(apps.back()->pidl());
  }
  IDataObject* data = nullptr;
  ASSERT_TRUE(SUCCEEDED(create_data_object_from_pidls(pidls, &data)));
  const RECT area = box.get_client_size();
  POINT screen{area.right / 2, area.bottom - 30};
  ASSERT_TRUE(box.client_to_screen(screen));
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  xdrag_info info;
  info.key_state = MK_LBUTTON;
  info.effect = &effect;
  info.data = data;
  info.point = POINTL{screen.x, screen.y};
  const LPARAM lp = x_pack_point(screen.x, screen.y);
  for (UINT msg : {XM_DRAG_ENTER, XM_DRAG_OVER, XM_DROP}) {
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    box.send_message(msg, reinterpret_cast<WPARAM>(&info), lp);
  }
  data->Release();
}

TEST(BoxDrag, DISABLED_ShotsOfTheTipsOfDropsABoxDidNotTake) {
  const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR");
  if (!shots || !*shots) GTEST_SKIP() << "pictures only: TESSARINE_SHOT_DIR names their folder";
  frame::init_ui(L"en-US");
  struct ui_end {
    ~ui_end() { frame::uninit_ui(); }
  } end;
  english_texts texts;
  const std::wstring files = test_support::make_scratch_subdir(L"files");
  const std::wstring stick = files + L"\\USB stick", outside = test_support::make_scratch_subdir(L"outside");
  ::CreateDirectoryW(stick.c_str(), nullptr);
  for (const wchar_t* n : {L"Holiday.jpg", L"Map.pdf", L"Tickets.txt"})
    ASSERT_TRUE(test_support::write_file(stick + L"\\" + n, "x"));
  const std::wstring dropped = outside + L"\\Report.txt";
  ASSERT_TRUE(test_support::write_file(dropped, "x"));
  // The folder box's folder goes away: it is listed no more, and it is no longer where it was.
  std::atomic<bool> away{false};
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_retry_ms = 60000;
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      return !away && enum_folder::enumerate(task, out);
    };
  });
  auto desk = c->desktop_views()[0];
  // The tip shows in the middle of the screen: the boxes stand just under it.
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const POINT middle{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
  const RECT under{middle.x - 150, middle.y + 30, middle.x + 150, middle.y + 300};

  // A box whose folder did not take the files (here the folder's drop target fails the operation).
  auto* refusing = new test_support::recording_drop_target();
  refusing->drop_result = E_FAIL;
  set_drop_target_finder([&](LPCITEMIDLIST) { return win::com_ptr<IDropTarget>(refusing); });
  struct finder_end {
    ~finder_end() { set_drop_target_finder(nullptr); }
  } finder_reset;
  view_ptr documents = c->create_view(L"Documents", 0, under, desk->element_id(), category_data::type_category, L"",
                                      nullptr);
  ASSERT_TRUE(documents);
  for (const wchar_t* n : {L"Budget.txt", L"Letter.txt", L"Minutes.txt"}) {
    const std::wstring path = files + L"\\" + n;
    ASSERT_TRUE(test_support::write_file(path, "x"));
    c->add_item_to_view(documents, app_data::create(path));
  }
  auto icon_of = [](const std::shared_ptr<ui_item>& e) -> const void* {
    auto app = std::dynamic_pointer_cast<ui_app>(e);
    return app ? app->got_icon.get() : nullptr;
  };
  // The boxes show their items' own icons: painted once (which asks for them), and they are waited for.
  auto with_icons = [&](folder_view& box) {
    xtest::canvas painted(1, 1, 0);
    if (auto root = x_find(c->get_parent_id())) root->paint(painted.dc(), nullptr, RECT{0, 0, 3200, 1080});
    std::map<const void*, const void*> before;
    for (const auto& [slot, e] : box.items()) before[e.get()] = icon_of(e);
    pump_until([&] {
      for (const auto& [slot, e] : box.items())
        if (icon_of(e) == before[e.get()]) return false;
      return true;
    }, 10000);
  };
  with_icons(box_of(documents));
  box_of(documents).set_selection({});  // the items put in arrive selected; the user has clicked elsewhere since
  get_xtips().destroy_tip();
  drop_from_outside(box_of(documents), {dropped});
  ASSERT_EQ(test_support::shown_tip(), frame::lang_string(L"STRID_DESK_DROP_NOT_DONE"));
  EXPECT_EQ(refusing->count("Drop"), 1);
  save_tip_shot(*c, rig.host(), documents->element(), std::wstring(shots) + L"\\box_drop_not_done.png");
  get_xtips().destroy_tip();
  ASSERT_TRUE(c->disband_view(documents));

  // A folder box of a USB stick, its files listed and shown; then the stick is pulled out: the folder answers no
  // more and is gone from where it was, and the box keeps its items.
  view_ptr stick_box = c->create_view(L"", 0, under, desk->element_id(), category_data::type_folder, stick,
                                      stick.c_str());
  ASSERT_TRUE(stick_box);
  desk::view_list tabs;
  stick_box->child_views(tabs);
  ASSERT_EQ(tabs.size(), 1u);
  const view_ptr leader = tabs[0];
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(stick_box->element_id()), 0);
  ASSERT_TRUE(pump_until([&] { return box_of(leader).items().size() == 3; }));
  with_icons(box_of(leader));
  away = true;
  ASSERT_TRUE(::MoveFileW(stick.c_str(), (files + L"\\pulled out").c_str()));
  test_support::pump_pending();
  get_xtips().destroy_tip();
  drop_from_outside(box_of(leader), {dropped});
  ASSERT_EQ(test_support::shown_tip(), frame::lang_string(L"STRID_DESK_FOLDER_AWAY"));
  EXPECT_EQ(refusing->count("Drop"), 1) << "nothing goes anywhere else";
  EXPECT_EQ(box_of(leader).items().size(), 3u);
  save_tip_shot(*c, rig.host(), stick_box->element(), std::wstring(shots) + L"\\box_folder_away.png");
  get_xtips().destroy_tip();
  refusing->Release();
}

}  // namespace
