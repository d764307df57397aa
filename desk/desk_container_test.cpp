// The desktop container in a host window with a made-up monitor set: its start-up branches, the cache round
// trip and its faults, the relayout on display changes, the road of new, renamed and removed files, and the
// messages it answers itself.
#include "desk/desk_container.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include "desk/cache_files.h"
#include "testing/desk/desk_test_support.h"
#include "desk/plain_view.h"
#include "desk/private_messages.h"
#include "frame/atomic_file.h"
#include "frame/configure.h"
#include "frame/json_doc.h"
#include "frame/sgeneral.h"
#include "testing/test_support.h"
#include "xlib/xregistry.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring make_file(const std::wstring& folder, const std::wstring& name) {
  const std::wstring path = folder + L"\\" + name;
  test_support::write_file(path, "x");
  return path;
}

class DeskContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = test_support::make_scratch_subdir(L"cache");
    files_ = test_support::make_scratch_subdir(L"files");
  }
  std::wstring desk_cache() const { return cache_ + L"\\desk.cache"; }
  std::wstring mirror_cache() const { return cache_ + L"\\mirror.cache"; }
  // A box on a desktop view, holding one item per file name.
  view_ptr make_box(desk::desk_container& c, const view_ptr& on, RECT rc, std::initializer_list<const wchar_t*> names) {
    view_ptr box = c.create_view(L"Docs", 0, rc, on->element_id(), category_data::type_category, L"", nullptr);
    for (const wchar_t* n : names) c.add_item_to_view(box, app_data::create(make_file(files_, n)));
    return box;
  }
  std::wstring cache_;
  std::wstring files_;
};

TEST_F(DeskContainer, FirstStartMakesOneDesktopViewPerMonitorAndSendsNoDisplayChange) {
  container_rig rig(cache_);
  bool layout_asked = false;
  rig.seams.load_auto_layout = [&](desk::desk_container&) {
    layout_asked = true;
    return false;
  };
  auto c = rig.start();
  EXPECT_TRUE(layout_asked);
  ASSERT_EQ(c->desktop_views().size(), 2u);
  EXPECT_FALSE(c->fitted_loaded_views());
  const view_ptr& v1 = c->desktop_views()[0];
  EXPECT_EQ(v1->tag(), L"\\\\.\\display1");
  EXPECT_EQ(v1->element().get_name(), L"\\\\.\\display1");
  EXPECT_TRUE(v1->category()->primary());
  EXPECT_EQ(v1->category()->arrange_type(), 2u);
  EXPECT_EQ(v1->category()->icon_size().cx, 48);
  EXPECT_FALSE(c->desktop_views()[1]->category()->primary());
  EXPECT_EQ(c->view_map().size(), 2u);
  EXPECT_TRUE(c->has_timer(desk::desk_container::kVersionTimer));
  EXPECT_FALSE(c->has_timer(desk::desk_container::kQuickTimer));
}

TEST_F(DeskContainer, AViewGivingLayoutIsFittedToTheMonitors) {
  container_rig rig(cache_);
  rig.seams.load_auto_layout = [](desk::desk_container& c) {
    c.create_view(L"\\\\.\\display1", 0, RECT{0, 0, 100, 100}, c.get_id(), category_data::type_desktop,
                  L"\\\\.\\display1", nullptr);
    return true;
  };
  auto c = rig.start();
  EXPECT_TRUE(c->fitted_loaded_views());
  // The relayout made the view of the second monitor and moved the first to its work area.
  ASSERT_EQ(c->desktop_views().size(), 2u);
  EXPECT_EQ(c->desktop_views()[0]->element().get_size().cx, 1920);
  EXPECT_EQ(c->desktop_views()[0]->element().get_size().cy, 1040);
}

TEST_F(DeskContainer, QuickBoxRunValueAtStartSwitchesTheQuickBoxOn) {
  frame::sgeneral().set_topbox_boot(true);
  ASSERT_TRUE(frame::sgeneral().topbox_boot_enabled());
  frame::configure::instance().set_show_quick(false);
  container_rig rig(cache_);
  int created_mode = 0;
  rig.seams.create_quick_box = [&](desk::desk_container&, int mode) {
    created_mode = mode;
    return static_cast<HWND>(nullptr);
  };
  auto c = rig.start();
  EXPECT_FALSE(frame::sgeneral().topbox_boot_enabled());
  EXPECT_TRUE(frame::configure::instance().show_quick());
  EXPECT_TRUE(c->has_timer(desk::desk_container::kQuickTimer));
  EXPECT_TRUE(desk_test::pump_until([&] { return created_mode != 0; }, 10000));
  EXPECT_EQ(created_mode, 10);
  frame::configure::instance().set_show_quick(false);
}

TEST_F(DeskContainer, CacheRoundTripBringsBackBoxesItemsAndPlaces) {
  std::uint32_t box_id = 0;
  std::wstring second_item;
  {
    container_rig rig(cache_);
    auto c = rig.start();
    view_ptr box = make_box(*c, c->desktop_views()[1], RECT{100, 50, 370, 370}, {L"a.txt", L"b.txt"});
    box_id = box->box_id();
    second_item = files_ + L"\\b.txt";
    c->add_item_to_view(c->desktop_views()[0], app_data::create(make_file(files_, L"loose.png")));
    c->snapshot_mirror();
    ASSERT_TRUE(c->save_cache());
    EXPECT_TRUE(exists(desk_cache()));
    EXPECT_TRUE(exists(mirror_cache()));
    EXPECT_EQ(c->mirror_map().size(), 1u);
  }
  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(desk_cache(), doc, frame::cache_document_key()));
  EXPECT_FALSE(doc.isMember("mirror"));  // the mirrors live in their own file
  ASSERT_EQ(doc["fence"].size(), 2u);

  container_rig rig(cache_);
  auto c = rig.start();
  EXPECT_TRUE(c->last_load().views_loaded);
  EXPECT_TRUE(c->fitted_loaded_views());
  ASSERT_EQ(c->desktop_views().size(), 2u);
  view_ptr box = c->view_by_box_id(box_id);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->element().get_parent_id(), c->desktop_views()[1]->element_id());
  const RECT r = box->category()->rect();
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 370);
  auto* plain = dynamic_cast<desk::plain_view*>(box.get());
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->shown_count(), 2u);
  EXPECT_EQ(plain->item_at_slot(1)->path(), second_item);
  EXPECT_EQ(c->item_map().size(), 3u);
  EXPECT_EQ(c->mirror_map().size(), 1u);
}

TEST_F(DeskContainer, TheItemLayersBoxViewsMakeTheSameRoundTrip) {
  std::uint32_t box_id = 0;
  {
    container_rig rig(cache_);
    rig.plain_views = false;
    auto c = rig.start();
    ASSERT_TRUE(std::dynamic_pointer_cast<folder_view>(c->desktop_views()[0]->element_ptr()));
    view_ptr box = make_box(*c, c->desktop_views()[0], RECT{300, 200, 570, 520}, {L"f1.txt", L"f2.txt", L"f3.txt"});
    ASSERT_TRUE(box);
    EXPECT_EQ(desk::find_view(box->element_id()), box);  // one wrapper per view
    box_id = box->box_id();
    EXPECT_EQ(c->item_map().size(), 3u);
    c->save_cache();
  }
  container_rig rig(cache_);
  rig.plain_views = false;
  auto c = rig.start();
  view_ptr box = c->view_by_box_id(box_id);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->element().get_parent_id(), c->desktop_views()[0]->element_id());
  EXPECT_EQ(box->category()->rect().left, 300);
  EXPECT_EQ(c->item_map().size(), 3u);
  auto fv = std::dynamic_pointer_cast<folder_view>(box->element_ptr());
  ASSERT_TRUE(fv);
  EXPECT_EQ(fv->items().size(), 3u);
}

TEST_F(DeskContainer, StoredItemsThatAreGoneOrHeldTwiceAreDropped) {
  std::wstring gone;
  {
    container_rig rig(cache_);
    auto c = rig.start();
    view_ptr b1 = make_box(*c, c->desktop_views()[0], RECT{0, 0, 270, 320}, {L"one.txt", L"gone.txt"});
    view_ptr b2 = c->create_view(L"B", 0, RECT{300, 0, 570, 320}, c->desktop_views()[0]->element_id(),
                                 category_data::type_category, L"", nullptr);
    // The same file in a second box (a cache written by an older version could hold that).
    b2->category()->add_app(app_data::create(files_ + L"\\one.txt"));
    gone = files_ + L"\\gone.txt";
    c->save_cache();
  }
  DeleteFileW(gone.c_str());
  container_rig rig(cache_);
  auto c = rig.start();
  EXPECT_EQ(c->item_map().size(), 1u);
  size_t held = 0;
  for (const auto& [id, v] : c->view_map()) held += v->category()->apps().size();
  EXPECT_EQ(held, 1u);
}

TEST_F(DeskContainer, AnUnreadableDeskCacheIsSetAsideAndNeverOverwritten) {
  ASSERT_TRUE(test_support::write_file(desk_cache(), "not a cache at all"));
  container_rig rig(cache_);
  auto c = rig.start();
  EXPECT_FALSE(c->last_load().views_loaded);
  EXPECT_EQ(c->last_load().desk_set_aside, desk_cache() + L".bad");
  ASSERT_EQ(c->desktop_views().size(), 2u);  // the default start
  c->save_cache();
  std::string kept;
  ASSERT_TRUE(test_support::read_file(desk_cache() + L".bad", kept));
  EXPECT_EQ(kept, "not a cache at all");
  Json::Value fresh;
  EXPECT_TRUE(frame::load_json_file(desk_cache(), fresh, frame::cache_document_key()));
}

TEST_F(DeskContainer, ADocumentWithoutViewsIsSetAsideTooButAnEmptyListIsAList) {
  Json::Value no_fence(Json::objectValue);
  no_fence["other"] = 1;
  ASSERT_TRUE(frame::save_json_file(desk_cache(), no_fence, frame::cache_document_key()));
  {
    container_rig rig(cache_);
    auto c = rig.start();
    EXPECT_FALSE(c->last_load().views_loaded);
    EXPECT_TRUE(exists(desk_cache() + L".bad"));
  }
  Json::Value empty(Json::objectValue);
  empty["fence"] = Json::Value(Json::arrayValue);
  ASSERT_TRUE(frame::save_json_file(desk_cache(), empty, frame::cache_document_key()));
  container_rig rig(cache_);
  auto c = rig.start();
  EXPECT_TRUE(c->last_load().views_loaded);
  EXPECT_TRUE(c->last_load().desk_set_aside.empty());
  EXPECT_FALSE(c->fitted_loaded_views());
  EXPECT_EQ(c->desktop_views().size(), 2u);  // then the default views
}

TEST_F(DeskContainer, AMissingDeskCacheDoesNotWipeTheMirrors) {
  Json::Value mirrors(Json::objectValue);
  Json::Value m(Json::objectValue);
  m["hash"] = "42";
  mirrors["mirror"]["42"] = m;
  ASSERT_TRUE(frame::save_json_file(mirror_cache(), mirrors, frame::cache_document_key()));
  container_rig rig(cache_);
  auto c = rig.start();
  EXPECT_FALSE(c->last_load().views_loaded);
  EXPECT_TRUE(c->last_load().mirrors_loaded);
  EXPECT_EQ(c->mirror_map().count(42), 1u);
  c->save_cache();
  Json::Value back;
  ASSERT_TRUE(frame::load_json_file(mirror_cache(), back, frame::cache_document_key()));
  EXPECT_TRUE(back["mirror"].isMember("42"));
}

TEST_F(DeskContainer, MirrorsFromTheDeskCacheOnlyWithoutAMirrorCacheAndBadMirrorsAreSetAside) {
  Json::Value doc(Json::objectValue);
  doc["fence"] = Json::Value(Json::arrayValue);
  doc["mirror"]["7"]["hash"] = "7";
  doc["mirror"]["007"]["hash"] = "8";
  ASSERT_TRUE(frame::save_json_file(desk_cache(), doc, frame::cache_document_key()));
  {
    container_rig rig(cache_);
    auto c = rig.start();
    ASSERT_EQ(c->mirror_map().count(7), 1u);
    EXPECT_EQ(c->mirror_map()[7]->hash, 8u);  // "007" comes first as text
  }
  ASSERT_TRUE(test_support::write_file(mirror_cache(), "garbage!"));
  ASSERT_TRUE(frame::save_json_file(desk_cache(), doc, frame::cache_document_key()));
  container_rig rig(cache_);
  auto c = rig.start();
  EXPECT_TRUE(c->mirror_map().empty());  // the desk cache's member is no substitute
  EXPECT_EQ(c->last_load().mirror_set_aside, mirror_cache() + L".bad");
}

TEST(CacheFiles, MirrorNamesThatAreNotNumbersEndTheRead) {
  Json::Value v(Json::objectValue);
  v["12"]["hash"] = "12";
  v["345"]["hash"] = "345";
  v["abc"]["hash"] = "1";
  desk::mirror_map_t map;
  EXPECT_FALSE(desk::mirrors_from_json(v, map));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.count(12), 1u);
  EXPECT_EQ(map.count(345), 1u);
  Json::Value big(Json::objectValue);
  big["18446744073709551616"]["hash"] = "1";  // 2^64
  desk::mirror_map_t none;
  EXPECT_FALSE(desk::mirrors_from_json(big, none));
  EXPECT_TRUE(none.empty());
  Json::Value out;
  ASSERT_TRUE(desk::mirrors_to_json(map, out));
  EXPECT_TRUE(out.isMember("12"));
  desk::mirror_map_t missing{{1, nullptr}};
  Json::Value untouched = 5;
  EXPECT_FALSE(desk::mirrors_to_json(missing, untouched));
  EXPECT_EQ(untouched.asInt(), 5);
}

TEST_F(DeskContainer, UnpluggingAMonitorMovesItsBoxesAndItemsToThePrimaryView) {
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr box = make_box(*c, c->desktop_views()[1], RECT{640, 512, 910, 832}, {L"a.txt"});
  c->add_item_to_view(c->desktop_views()[1], app_data::create(make_file(files_, L"loose.txt")));
  rig.monitors().list.pop_back();
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  ASSERT_EQ(c->desktop_views().size(), 1u);
  const view_ptr& primary = c->desktop_views()[0];
  EXPECT_EQ(box->element().get_parent_id(), primary->element_id());
  EXPECT_EQ(c->view_map().size(), 2u);
  auto loose = c->item_map().at(path_hash(files_ + L"\\loose.txt"));
  EXPECT_EQ(loose->category_id(), primary->box_id());
  // The box was scaled by the sizes of the two views (1920 / 1280 wide, 1040 / 1024 high).
  RECT r{};
  box->element().get_window_rect(r, true);
  EXPECT_EQ(r.left, 960);
}

TEST_F(DeskContainer, ARenumberedMonitorKeepsItsViewAndANewOneGetsAView) {
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr second = c->desktop_views()[1];
  view_ptr box = make_box(*c, second, RECT{10, 10, 280, 330}, {});
  rig.monitors().list[1].name = L"\\\\.\\DISPLAY5";
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  ASSERT_EQ(c->desktop_views().size(), 2u);
  EXPECT_EQ(c->desktop_views()[1], second);
  EXPECT_EQ(second->tag(), L"\\\\.\\display5");
  EXPECT_EQ(second->element().get_name(), L"\\\\.\\display5");
  EXPECT_EQ(box->element().get_parent_id(), second->element_id());

  rig.monitors().list.push_back({L"\\\\.\\DISPLAY3", {3200, 0, 4000, 600}, {3200, 0, 4000, 600}, false});
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  ASSERT_EQ(c->desktop_views().size(), 3u);
  EXPECT_EQ(c->desktop_views()[2]->tag(), L"\\\\.\\display3");
}

TEST_F(DeskContainer, ChangingOnlyThePrimaryMonitorMovesTheOldPrimaryViewsContent) {
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr first = c->desktop_views()[0];
  view_ptr box = make_box(*c, first, RECT{10, 10, 280, 330}, {});
  c->add_item_to_view(first, app_data::create(make_file(files_, L"x.txt")));
  rig.monitors().list[0].primary = false;
  rig.monitors().list[1].primary = true;
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  view_ptr second = c->desktop_views()[1];
  EXPECT_EQ(box->element().get_parent_id(), second->element_id());
  EXPECT_EQ(c->item_map().at(path_hash(files_ + L"\\x.txt"))->category_id(), second->box_id());
  EXPECT_TRUE(second->category()->primary());
  EXPECT_FALSE(first->category()->primary());
}

TEST_F(DeskContainer, NewFilesGoToTheDirectoryBoxOfTheirFolderElseThePrimaryView) {
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr dir_box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                    category_data::type_folder, files_, files_.c_str());
  ASSERT_TRUE(dir_box);
  view_list tabs;
  dir_box->child_views(tabs);
  ASSERT_EQ(tabs.size(), 1u);
  view_ptr leader = tabs[0];
  EXPECT_EQ(leader->tag(), L"__catg_leader_");
  EXPECT_EQ(leader->directory(), files_);  // a tab of a directory box keeps its folder

  c->on_file_added(make_file(files_, L"first.txt"));
  EXPECT_EQ(c->item_map().at(path_hash(files_ + L"\\first.txt"))->category_id(), leader->box_id());
  // A tab that awaits a drop takes the next file of the folder.
  view_ptr tab = c->create_view(L"Tab", 0, RECT{}, dir_box->element_id(), category_data::type_category, L"",
                                files_.c_str());
  dynamic_cast<desk::plain_view&>(*tab).add_drop_placements(1, 1);
  c->on_file_added(make_file(files_, L"dropped.txt"));
  EXPECT_EQ(c->item_map().at(path_hash(files_ + L"\\dropped.txt"))->category_id(), tab->box_id());
  EXPECT_FALSE(tab->awaits_drop());
  // A file of another folder lands in the primary monitor's desktop view.
  const std::wstring elsewhere = test_support::make_scratch_subdir(L"elsewhere");
  c->on_file_added(make_file(elsewhere, L"e.txt"));
  EXPECT_EQ(c->item_map().at(path_hash(elsewhere + L"\\e.txt"))->category_id(), c->desktop_views()[0]->box_id());
  // Known paths and paths that do not exist are skipped.
  const size_t before = c->item_map().size();
  c->on_file_added(files_ + L"\\first.txt");
  c->on_file_added(files_ + L"\\missing.txt");
  EXPECT_EQ(c->item_map().size(), before);
  EXPECT_TRUE(desk_test::pump_until([&] { return c->has_timer(desk::desk_container::kSaveTimer); }, 5000));
}

TEST_F(DeskContainer, RenamesAndRemovalsFollowTheFiles) {
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr box = make_box(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, {L"old.txt"});
  const std::wstring old_path = files_ + L"\\old.txt";
  const std::wstring new_path = files_ + L"\\new.txt";
  ASSERT_TRUE(MoveFileW(old_path.c_str(), new_path.c_str()));
  c->send_message(desk::kMsgExpectRenames, 0, 2);
  c->on_file_renamed(old_path, new_path);
  EXPECT_EQ(c->expected_renames(), 1u);
  EXPECT_EQ(c->item_map().count(path_hash(old_path)), 0u);
  ASSERT_EQ(c->item_map().count(path_hash(new_path)), 1u);
  EXPECT_EQ(c->item_map().at(path_hash(new_path))->category_id(), box->box_id());
  // A rename of a file nobody holds arrives as a new file.
  const std::wstring other = make_file(files_, L"other.txt");
  const std::wstring renamed = files_ + L"\\renamed.txt";
  ASSERT_TRUE(MoveFileW(other.c_str(), renamed.c_str()));
  c->on_file_renamed(other, renamed);
  EXPECT_EQ(c->item_map().count(path_hash(renamed)), 1u);
  // A removal of a file that exists again keeps it; a real removal drops it.
  c->on_file_removed(new_path);
  EXPECT_EQ(c->item_map().count(path_hash(new_path)), 1u);
  DeleteFileW(new_path.c_str());
  c->on_file_removed(new_path);
  EXPECT_EQ(c->item_map().count(path_hash(new_path)), 0u);
  EXPECT_TRUE(box->category()->apps().empty());
}

TEST_F(DeskContainer, MessagesItAnswersItself) {
  container_rig rig(cache_);
  std::vector<std::pair<std::uint32_t, bool>> organized;
  rig.seams.organize = [&](desk::desk_container&, std::uint32_t id, bool user) { organized.emplace_back(id, user); };
  int quick_mode = 0;
  rig.seams.create_quick_box = [&](desk::desk_container&, int mode) {
    quick_mode = mode;
    return static_cast<HWND>(nullptr);
  };
  auto c = rig.start();
  const frame::configure& config = frame::configure::instance();

  // 3043: switch and query of the double-click hiding.
  config.set_dclick(false);
  config.set_dclicktip(false);
  c->send_message(desk::kMsgDoubleClickSwitch, 1, 0);
  EXPECT_TRUE(config.dclick());
  EXPECT_TRUE(config.dclicktip());  // re-armed when switched on
  bool on = false;
  c->send_message(desk::kMsgDoubleClickSwitch, 0, reinterpret_cast<LPARAM>(&on));
  EXPECT_TRUE(on);
  c->send_message(desk::kMsgDoubleClickSwitch, 1, 0);
  EXPECT_FALSE(config.dclick());
  EXPECT_TRUE(config.dclicktip());  // left alone when switched off

  // 3044: hides and shows the boxes only while the switch is on; the tip shows once.
  c->send_message(desk::kMsgToggleBoxes, 0, 0);
  EXPECT_TRUE(c->is_visible());
  config.set_dclick(true);
  c->send_message(desk::kMsgToggleBoxes, 0, 0);
  EXPECT_FALSE(c->is_visible());
  EXPECT_FALSE(config.dclicktip());
  c->send_message(desk::kMsgToggleBoxes, 0, 0);
  EXPECT_TRUE(c->is_visible());

  // 3057: no quick box window: a toggle creates and shows it; switching off does nothing.
  c->send_message(desk::kMsgQuickBox, 0, desk::kQuickSwitchedOff);
  EXPECT_EQ(quick_mode, 0);
  c->send_message(desk::kMsgQuickBox, desk::kQuickToggle, 0);
  EXPECT_EQ(quick_mode, 5);

  // 3086: one organise request per desktop view, marked as the user's.
  c->send_message(desk::kMsgOrganizeAll, 0, 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return organized.size() == 2; }, 5000));
  EXPECT_EQ(organized[0], std::make_pair(c->desktop_views()[0]->box_id(), true));

  // 3082, 3091, 3053.
  const std::wstring made = files_ + L"\\New Folder";
  c->send_message(desk::kMsgNewItem, 0, reinterpret_cast<LPARAM>(made.c_str()));
  EXPECT_EQ(c->pending_new_hash(), path_hash(made));
  int menu = -1;
  config.set_menu_entry(0);
  c->send_message(desk::kMsgMenuEntry, 0, reinterpret_cast<LPARAM>(&menu));
  EXPECT_EQ(menu, 0);
  EXPECT_FALSE(c->has_timer(desk::desk_container::kSaveTimer));
  c->send_message(desk::kMsgSaveLater, 0, 0);
  EXPECT_TRUE(c->has_timer(desk::desk_container::kSaveTimer));
  EXPECT_FALSE(exists(desk_cache()));
  // 3035: snapshot and save at once.
  c->send_message(desk::kMsgSessionEnd, 0, 0);
  EXPECT_TRUE(exists(desk_cache()));
  EXPECT_TRUE(exists(mirror_cache()));
}

TEST_F(DeskContainer, VolumesAndQuickBoxMessagesReachTheQuickBoxWindow) {
  HWND quick = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  container_rig rig(cache_);
  rig.seams.create_quick_box = [&](desk::desk_container&, int) { return quick; };
  auto c = rig.start();
  ASSERT_TRUE(c->open_quick_box(10));
  EXPECT_EQ(c->quick_hwnd(), quick);
  c->send_message(desk::kMsgVolume, 0x8000, 1u << 25);  // Z: arrives; no directory box maps it
  c->send_message(desk::kMsgQuickBox, desk::kQuickShowCentred, 0);
  MSG m;
  std::vector<UINT> got;
  while (PeekMessageW(&m, quick, 0, 0, PM_REMOVE)) {
    if (m.message >= 3024 && m.message <= 3095) got.push_back(m.message);
  }
  EXPECT_EQ(got, (std::vector<UINT>{desk::kMsgVolume, desk::kMsgQuickBox}));
  // Switching the quick box off destroys its window.
  c->send_message(desk::kMsgQuickBox, 0, desk::kQuickSwitchedOff);
  EXPECT_FALSE(IsWindow(quick));
  EXPECT_EQ(c->quick_hwnd(), nullptr);
}

TEST_F(DeskContainer, NewBoxCommandPlacesACategoryBoxAtThePoint) {
  container_rig rig(cache_);
  auto c = rig.start();
  const view_ptr& v = c->desktop_views()[0];
  c->send_message(desk::kMsgNewBox, v->box_id(), MAKELPARAM(400, 300));
  view_list kids;
  v->child_views(kids);
  ASSERT_EQ(kids.size(), 1u);
  RECT r = kids[0]->category()->rect();
  EXPECT_EQ(r.left, 400);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(r.right - r.left, 270);
  EXPECT_EQ(r.bottom - r.top, 320);
  EXPECT_EQ(kids[0]->category_type(), category_data::type_category);
  EXPECT_TRUE(kids[0]->element().has_caption());
}

TEST_F(DeskContainer, CutMarksFollowTheClipboard) {
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr box = make_box(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, {L"c1.txt", L"c2.txt"});
  auto put_on_clipboard = [&](DWORD effect) {
    const std::wstring name = files_ + L"\\c2.txt";
    const size_t bytes = sizeof(DROPFILES) + (name.size() + 2) * sizeof(wchar_t);
    HGLOBAL drop = GlobalAlloc(GHND, bytes);
    auto* df = static_cast<DROPFILES*>(GlobalLock(drop));
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), name.c_str(), name.size() * sizeof(wchar_t));
    GlobalUnlock(drop);
    HGLOBAL eff = GlobalAlloc(GHND, sizeof(DWORD));
    *static_cast<DWORD*>(GlobalLock(eff)) = effect;
    GlobalUnlock(eff);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_HDROP, drop);
    SetClipboardData(RegisterClipboardFormatW(L"Preferred DropEffect"), eff);
    CloseClipboard();
  };
  auto& plain = dynamic_cast<desk::plain_view&>(*box);
  put_on_clipboard(DROPEFFECT_MOVE);
  c->send_message(WM_DRAWCLIPBOARD, 0, 0);
  EXPECT_FALSE(plain.is_cut(0));
  EXPECT_TRUE(plain.is_cut(1));
  EXPECT_EQ(c->cut_hashes().size(), 1u);
  put_on_clipboard(DROPEFFECT_COPY);
  c->send_message(WM_DRAWCLIPBOARD, 0, 0);
  EXPECT_FALSE(plain.is_cut(1));
  EXPECT_TRUE(c->cut_hashes().empty());
}

}  // namespace
