// The desktop container in a host window with a made-up monitor set: its start-up branches, the cache round
// trip and its faults, the relayout on display changes, the road of new, renamed and removed files, and the
// messages it answers itself.
#include "desk/desk_container.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <dbt.h>
#include <shlwapi.h>

#include "desk/cache_files.h"
#include "desk/private_messages.h"
#include "desk/smart_box.h"
#include "desk/smart_container.h"
#include "frame/atomic_file.h"
#include "frame/blowfish.h"
#include "frame/configure.h"
#include "frame/json_doc.h"
#include "frame/scategory.h"
#include "frame/scenter.h"
#include "frame/sgeneral.h"
#include "frame/stheme.h"
#include "items/box_menus.h"
#include "items/type_names.h"
#include "testing/clipboard.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/safe_save.h"
#include "testing/desk/desktop_looks.h"
#include "testing/desk/held_looks.h"
#include "testing/desk/slow_clipboard_owner.h"
#include "testing/desk/layout_test_support.h"
#include "testing/test_window.h"
#include "testing/desk/quick_box_test_support.h"
#include "testing/frame/write_hook_scope.h"
#include "testing/items/held_tips.h"
#include "testing/items/icon_test_support.h"
#include "testing/frame/document_size_limit.h"
#include "testing/notice_tip_texts.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "testing/xlib/xtest_canvas.h"
#include "xlib/xregistry.h"
#include "win/handle.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::box_of;
using desk_test::container_rig;
using desk_test::describe_views;
using desk_test::entry_at;

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// docs/shots: a box with a margin around it, as the desk window paints it (the container's root painted whole),
// written to TESSARINE_SHOT_DIR\<name> when that is set.
void save_box_shot(desk::desk_container& c, const view_ptr& desktop, const view_ptr& box, const wchar_t* name) {
  const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR");
  if (!shots) return;
  auto root = x_find(c.get_parent_id());
  ASSERT_TRUE(root);
  const RECT d = desktop->category()->rect(), b = box->category()->rect();
  const RECT area{d.left + b.left - 16, d.top + std::max<LONG>(b.top - 16, 0), d.left + b.right + 16,
                  d.top + b.bottom + 16};
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput in;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &in, nullptr), Gdiplus::Ok);
  const int w = area.right - area.left, h = area.bottom - area.top;
  xtest::canvas all(area.right, area.bottom, 0xFF2D5F8Bu);
  root->paint(all.dc(), nullptr, RECT{0, 0, area.right, area.bottom});
  xtest::canvas shot(w, h, 0);
  ::BitBlt(shot.dc(), 0, 0, w, h, all.dc(), area.left, area.top, SRCCOPY);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) shot.set(x, y, shot.at(x, y) | 0xFF000000u);
  EXPECT_TRUE(xtest::save_png(shot, std::wstring(shots) + L"\\" + name));
  Gdiplus::GdiplusShutdown(gdiplus);
}

using test_support::make_file;

// A file of this test in the user's Desktop folder, removed when the test ends (the tests of other processes share
// the folder: the name carries the process id).
struct desktop_file {
  explicit desktop_file(const std::wstring& stem)
      : path(std::wstring(user_desktop_path()) + L"\\" + stem + L" " + std::to_wstring(GetCurrentProcessId()) +
             L".txt") {}
  ~desktop_file() { DeleteFileW(path.c_str()); }
  desktop_file(const desktop_file&) = delete;
  desktop_file& operator=(const desktop_file&) = delete;
  const std::wstring path;
};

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
    return desk_test::box_of_files(c, on, rc, files_, names);
  }
  // A directory box mapping `folder` (the test's file folder when empty) on a desktop view; answers its leader tab
  // (which shows the folder's files), null when either is missing.
  view_ptr make_directory_box(desk::desk_container& c, const view_ptr& on, view_ptr* box = nullptr,
                              const std::wstring& folder = {}, RECT at = RECT{10, 10, 280, 330}) {
    const std::wstring& dir = folder.empty() ? files_ : folder;
    view_ptr dir_box = c.create_view(L"", 0, at, on->element_id(), category_data::type_folder, dir, dir.c_str());
    if (box) *box = dir_box;
    view_list tabs;
    if (dir_box) dir_box->child_views(tabs);
    return tabs.size() == 1 ? tabs[0] : nullptr;
  }
  // A desk.cache with one box on the primary desktop view holding these files; answers the box's id (0 when the
  // cache could not be saved).
  std::uint32_t save_a_box_of(std::initializer_list<std::wstring> paths) {
    container_rig rig(cache_);
    auto c = rig.start();
    view_ptr box = make_box(*c, c->desktop_views()[0], RECT{0, 0, 270, 400}, {});
    for (const std::wstring& path : paths) c->add_item_to_view(box, app_data::create(path));
    return c->save_cache() ? box->box_id() : 0;
  }
  // Whether the item of a path is in the box of that id.
  // Lists the directory box `box` (as its first paint does) until its leader holds every one of `paths` (and `also`
  // holds, when given: the folder watched, the checks answered).
  static ::testing::AssertionResult list_until_held(desk::desk_container& c, const view_ptr& box,
                                                    const view_ptr& leader, std::initializer_list<std::wstring> paths,
                                                    const std::function<bool()>& also = nullptr) {
    c.send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
    const bool all = desk_test::pump_until([&] {
      for (const std::wstring& p : paths)
        if (!holds(c, leader->box_id(), p)) return false;
      return !also || also();
    });
    if (all) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe_views(c);
  }
  // The user moves the items of these files from one box into another, in this order; false when one is missing.
  static bool move_into(desk::desk_container& c, const view_ptr& from, const view_ptr& to,
                        std::initializer_list<std::wstring> paths) {
    for (const std::wstring& path : paths) {
      if (!c.item_map().count(path_hash(path))) return false;
      const auto item = c.item_map().at(path_hash(path));
      c.remove_item_from_view(from, item);
      c.add_item_to_view(to, item);
    }
    return true;
  }
  static bool holds(const desk::desk_container& c, std::uint32_t box_id, const std::wstring& path) {
    auto it = c.item_map().find(path_hash(path));
    return it != c.item_map().end() && it->second->category_id() == box_id;
  }
  // The icons a box shows of these items (their placeholders until the pictures come).
  static std::vector<const void*> icons_shown(const desk::desk_container& c, const view_ptr& leader,
                                              const std::vector<std::wstring>& paths) {
    std::vector<const void*> out;
    for (const std::wstring& p : paths) {
      auto it = c.item_map().find(path_hash(p));
      auto entry = it == c.item_map().end() ? nullptr : box_of(leader).entry_of(it->second);
      out.push_back(entry ? entry->got_icon.get() : nullptr);
    }
    return out;
  }
  static bool all_changed(const std::vector<const void*>& before, const std::vector<const void*>& now) {
    for (size_t i = 0; i < before.size(); ++i)
      if (now[i] == before[i]) return false;
    return true;
  }
  // Whether the container watches a folder.
  static bool watches(const desk::desk_container& c, const std::wstring& folder) {
    const auto folders = c.watched_folders();
    return std::any_of(folders.begin(), folders.end(), [&](const std::wstring& f) { return _wcsicmp(f.c_str(), folder.c_str()) == 0; });
  }
  std::wstring cache_;
  std::wstring files_;
};

TEST_F(DeskContainer, FirstStartMakesOneDesktopViewPerMonitorAndSendsNoDisplayChange) {
  container_rig rig(cache_);
  auto c = rig.start();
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
  EXPECT_TRUE(desk_test::pump_until([&] { return created_mode != 0; }));
  EXPECT_EQ(created_mode, 10);
  frame::configure::instance().set_show_quick(false);
}

// A settings window opened from the quick box's menu is owned by the quick box; switching the quick box off (from
// that very settings window) must not take it along.
TEST_F(DeskContainer, SwitchingTheQuickBoxOffKeepsAWindowItOwned) {
  container_rig rig(cache_);
  HWND quick = nullptr;
  rig.seams.create_quick_box = [&](desk::desk_container&, int) {
    quick = test_support::make_plain_window(L"desk_test_quick_box");
    return quick;
  };
  auto c = rig.start();
  c->send_message(desk::kMsgQuickBox, 5, 0);
  ASSERT_NE(quick, nullptr);
  HWND settings = test_support::make_plain_window(L"desk_test_settings", DefWindowProcW, WS_POPUP, quick);
  ASSERT_EQ(GetWindow(settings, GW_OWNER), quick);
  c->send_message(desk::kMsgQuickBox, 0, 18);
  EXPECT_FALSE(IsWindow(quick));
  ASSERT_TRUE(IsWindow(settings));
  EXPECT_EQ(GetWindow(settings, GW_OWNER), rig.host());
  DestroyWindow(settings);
}

TEST_F(DeskContainer, CacheRoundTripBringsBackBoxesItemsAndPlaces) {
  std::uint32_t box_id = 0;
  std::wstring second_item;
  {
    container_rig rig(cache_);
    auto c = rig.start();
    ASSERT_TRUE(std::dynamic_pointer_cast<folder_view>(c->desktop_views()[0]->element_ptr()));
    view_ptr box = make_box(*c, c->desktop_views()[1], RECT{100, 50, 370, 370}, {L"a.txt", L"b.txt"});
    EXPECT_EQ(desk::find_view(box->element_id()), box);  // one wrapper per view
    box_id = box->box_id();
    second_item = files_ + L"\\b.txt";
    // The user moves the box and rolls it up: the cache keeps where it is now.
    box->element().set_pos(RECT{140, 70, 410, 390}, 0);
    box->element().set_expanded(false);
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
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.top, 70);
  EXPECT_EQ(r.right, 410);
  EXPECT_FALSE(box->element().is_expanded());
  ASSERT_EQ(box_of(box).items().size(), 2u);
  ASSERT_TRUE(entry_at(box, 1));
  EXPECT_EQ(entry_at(box, 1)->app()->path(), second_item);
  EXPECT_EQ(c->item_map().size(), 3u);
  EXPECT_EQ(c->mirror_map().size(), 1u);
}

TEST_F(DeskContainer, StoredItemsThatAreGoneOrHeldTwiceAreDropped) {
  std::wstring gone;
  {
    container_rig rig(cache_);
    auto c = rig.start();
    view_ptr b1 = make_box(*c, c->desktop_views()[0], RECT{0, 0, 270, 320}, {L"one.txt", L"gone.txt"});
    view_ptr b2 = c->create_view(L"B", 0, RECT{300, 0, 570, 320}, c->desktop_views()[0]->element_id(),
                                 category_data::type_category, L"", nullptr);
    // The same file in a second box (a cache edited by hand or damaged could hold that).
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

// The program reads its caches ahead on a thread of its own (the items' file facts from one listing of a folder
// that holds many of them): the container made from them holds the same views and items, in the same slots and
// with the same names and facts, as one that read the files itself; a file gone meanwhile is dropped by both.
TEST_F(DeskContainer, ACacheReadAheadGivesTheSameViewsItemsSlotsAndNamesAsOneReadOnTheSpot) {
  const std::wstring other = test_support::make_scratch_subdir(L"other");
  std::wstring gone;
  {
    container_rig rig(cache_);
    auto c = rig.start();
    view_ptr many = make_box(*c, c->desktop_views()[0], RECT{0, 0, 270, 600}, {});
    for (int i = 0; i < 24; ++i) {
      auto item = app_data::create(make_file(files_, L"file " + std::to_wstring(i) + L".txt"), L"Shown " + std::to_wstring(i));
      c->add_item_to_view(many, item);
    }
    CreateDirectoryW((files_ + L"\\a folder").c_str(), nullptr);
    c->add_item_to_view(many, app_data::create(files_ + L"\\a folder"));
    gone = files_ + L"\\file 5.txt";
    view_ptr few = make_box(*c, c->desktop_views()[1], RECT{100, 50, 370, 370}, {});
    c->add_item_to_view(few, app_data::create(make_file(other, L"elsewhere.png")));
    // A hand-placed slot on the desktop.
    auto loose = app_data::create(make_file(other, L"loose.lnk"));
    c->add_item_to_view(c->desktop_views()[0], loose);
    ASSERT_TRUE(c->desktop_views()[0]->move_app_to(loose, c->desktop_views()[0], 40, false));
    ASSERT_TRUE(c->save_cache());
  }
  ASSERT_TRUE(DeleteFileW(gone.c_str()));
  std::string saved;
  ASSERT_TRUE(test_support::read_file(desk_cache(), saved));

  std::wstring on_the_spot;
  {
    container_rig rig(cache_);
    auto c = rig.start();
    on_the_spot = describe_views(*c);
  }
  EXPECT_EQ(on_the_spot.find(gone), std::wstring::npos);
  // The loose shortcut keeps its slot (its name comes with the desktop's listing, which this rig makes none of).
  EXPECT_NE(desk_test::line_of(on_the_spot, L"loose.lnk '").find(L"slot 40"), std::wstring::npos) << on_the_spot;
  EXPECT_NE(on_the_spot.find(L"'Shown 7'"), std::wstring::npos);

  ASSERT_TRUE(test_support::write_file(desk_cache(), saved));  // the same file again
  desk::cache_preload preload;
  ASSERT_TRUE(preload.start(cache_));
  container_rig rig(cache_);
  auto c = rig.start_with([&](desk::container_env& env) { env.preload = &preload; });
  EXPECT_EQ(describe_views(*c), on_the_spot);
  desk::cache_contents again;
  EXPECT_FALSE(preload.take(cache_, again));  // taken once

  // The same with folders listed while the files are read: one in other letter case, one with only two of the
  // items (which alone would be looked up one by one), one that is not there.
  ASSERT_TRUE(test_support::write_file(desk_cache(), saved));
  std::wstring upper = files_;
  for (auto& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
  desk::cache_preload listing;
  ASSERT_TRUE(listing.start(cache_, {}, [&] {
    return std::vector<std::wstring>{upper + L"\\", other, files_ + L"\\no such folder"};
  }));
  container_rig listed_rig(cache_);
  auto listed = listed_rig.start_with([&](desk::container_env& env) { env.preload = &listing; });
  EXPECT_EQ(describe_views(*listed), on_the_spot);
}

// Folders listed whole give the same facts (and type names) as items looked up one by one (a hidden file, a
// folder, a file gone), and a read whose cache is not there (a first start) lists nothing beside it.
TEST(CacheFiles, FolderListingsGiveTheFactsOfSingleLookUps) {
  const std::wstring folder = test_support::make_scratch_subdir(L"listed");
  test_support::write_file(folder + L"\\plain.txt", "some bytes");
  test_support::write_file(folder + L"\\hidden.txt", "x");
  SetFileAttributesW((folder + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
  folder_listings listed;
  ASSERT_TRUE(list_folder_facts(folder + L"\\", listed));
  EXPECT_FALSE(list_folder_facts(folder + L"\\no such folder", listed));
  ASSERT_EQ(listed.count(listing_key_of(folder + L"\\plain.txt")), 1u);
  const folder_facts& entries = listed.at(listing_key_of(folder + L"\\plain.txt"));
  for (const wchar_t* name : {L"plain.txt", L"hidden.txt", L"sub", L"gone.txt"}) {
    const file_facts one = read_file_facts_of(folder + L"\\" + name);
    const file_facts* listed_facts = entries.find(path_hash(folder + L"\\" + name));
    ASSERT_EQ(listed_facts != nullptr, one.found) << testing::PrintToString(std::wstring(name));
    if (listed_facts) {
      EXPECT_EQ(listed_facts->attributes, one.attributes);
    }
  }
  for (const wchar_t* name : {L"plain.txt", L"hidden.txt", L"sub", L"gone.txt"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    app_record record;
    record.path = folder + L"\\" + name;
    auto from_listing = app_data::from_record(app_record(record), false);
    auto one_by_one = app_data::from_record(app_record(record), false);
    read_file_facts_of(std::vector<app_data*>{from_listing.get()}, &listed);
    read_file_facts_of(std::vector<app_data*>{one_by_one.get()});
    EXPECT_EQ(from_listing->found_on_disk(), one_by_one->found_on_disk());
    EXPECT_EQ(from_listing->kind(), one_by_one->kind());
    EXPECT_EQ(from_listing->attributes(), one_by_one->attributes());
    EXPECT_EQ(from_listing->size(), one_by_one->size());
    const FILETIME a = from_listing->write_time(), b = one_by_one->write_time();
    EXPECT_EQ(CompareFileTime(&a, &b), 0);
    // The type name comes with the facts (the UI thread never asks the shell for it); a file gone has none.
    const std::wstring type = one_by_one->found_on_disk() ? read_type_name_of(record.path) : L"";
    EXPECT_EQ(std::wstring(from_listing->type_name()), type);
    EXPECT_EQ(std::wstring(one_by_one->type_name()), type);
  }

  const std::wstring no_cache = test_support::make_scratch_subdir(L"no cache");
  std::atomic<int> asked{0};
  desk::cache_contents got = desk::read_cache_contents(no_cache, {}, [&] {
    ++asked;
    return std::vector<std::wstring>{folder};
  });
  EXPECT_EQ(got.desk_read, frame::document_load::missing);
  EXPECT_FALSE(got.has_fence);
  EXPECT_EQ(asked.load(), 0);
}

// A save handed to the cache writer that is still being written when the program ends is finished, and the
// last save of the end follows it: the file holds everything, whole.
TEST_F(DeskContainer, ASaveInFlightWhenTheProgramEndsIsFinishedAndTheLastOneFollowsIt) {
  container_rig rig(cache_);
  auto c = rig.start();
  const std::uint32_t first = make_box(*c, c->desktop_views()[0], RECT{40, 40, 310, 360}, {L"one.txt"})->box_id();
  std::atomic<bool> entered{false};
  std::atomic<bool> waited{false};
  desk::desk_container* held = c.get();
  const DWORD ui_thread = GetCurrentThreadId();
  test_support::write_hook_scope hook([&](const std::wstring&, const std::wstring&) {
    // The timer's save, on the writer's thread, goes on only once the end's save waits behind it.
    if (GetCurrentThreadId() != ui_thread && !entered.exchange(true)) {
      waited = test_support::wait_until([&] { return held->writer().has_waiting(); });
    }
    return true;
  });
  c->save_cache_later();
  ASSERT_TRUE(test_support::wait_until([&] { return entered.load(); }));
  const std::uint32_t second = make_box(*c, c->desktop_views()[1], RECT{40, 40, 310, 360}, {L"two.txt"})->box_id();
  rig.stop();
  frame::set_atomic_write_hook(nullptr);
  EXPECT_TRUE(waited);
  EXPECT_FALSE(exists(desk_cache() + L".tmp"));
  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(desk_cache(), doc, frame::cache_document_key()));
  std::set<std::uint32_t> boxes;
  for (const Json::Value& view : doc["fence"]) {
    for (const Json::Value& box : view["folders"]) boxes.insert(box["category"]["id"].asUInt());
  }
  EXPECT_EQ(boxes, (std::set<std::uint32_t>{first, second}));
  Json::Value mirrors;
  EXPECT_TRUE(frame::load_json_file(mirror_cache(), mirrors, frame::cache_document_key()));
}

// The writes of the caches that an end waits for (the program's end, the end of the session, the quick box
// switched off) wait for a write that hangs (a cache folder on a server that stopped answering) only so long, and
// the desktop's thread answers what other programs send it meanwhile (the shell holds the desk window as its
// child; the end of the session is broadcast to every window). Once the write comes back the file holds it.
TEST_F(DeskContainer, TheWritesAnEndWaitsForAnswerOtherProgramsMeanwhile) {
  const struct {
    const char* name;
    const wchar_t* held;  // the file whose write hangs
    std::function<void(container_rig&, desk::desk_container&)> act;
  } roads[] = {
      {"the quick box switched off", desk::kQuickCacheFile,
       [](container_rig&, desk::desk_container& c) { c.send_message(desk::kMsgQuickBox, 0, desk::kQuickSwitchedOff); }},
      {"the end of the session", L"desk.cache",
       [](container_rig&, desk::desk_container& c) { c.send_message(desk::kMsgSessionEnd, 0, 0); }},
      {"the program's end", L"desk.cache", [](container_rig& rig, desk::desk_container&) { rig.stop(); }},
  };
  HWND other_window = test_support::make_plain_window(L"end_writes_test");  // a window of this thread
  ASSERT_NE(other_window, nullptr);
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    const std::wstring cache = test_support::make_scratch_subdir(L"end cache");
    container_rig rig(cache);
    rig.seams.create_quick_box = [](desk::desk_container& c, int mode) {
      desk::quick_env q;
      q.cache_folder = c.cache_folder();
      q.drives.list = [](std::vector<std::wstring>&) { return false; };
      return desk::SmartBox::create(mode, desk::smart_container_factory(std::move(q)));
    };
    auto c = rig.start();
    ASSERT_TRUE(c->open_quick_box(static_cast<int>(desk::kQuickCreateHidden)));
    auto* box = desk::SmartBox::from_hwnd(c->quick_hwnd());
    ASSERT_NE(box, nullptr);
    auto quick = std::dynamic_pointer_cast<desk::SmartContainer>(box->root_element()->content());
    ASSERT_TRUE(quick);
    ASSERT_TRUE(test_support::pump_until([&] { return !quick->start_looks_pending(); }));
    // An end that does not answer meanwhile would outlast the sender's patience.
    c->writer().set_wait_limit(test_support::kWaitLimitMs);
    quick->writer().set_wait_limit(test_support::kWaitLimitMs);

    win::unique_handle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const std::wstring held = cache + L"\\" + road.held;
    test_support::write_hook_scope hook(
        [&](const std::wstring&, const std::wstring& target) {
          if (_wcsicmp(target.c_str(), held.c_str()) == 0) {
            SetEvent(entered.get());
            WaitForSingleObject(release.get(), test_support::kWaitLimitMs);
          }
          return true;
        },
        release.get());
    // Another program sends to a window of the desktop's thread once the write hangs, then lets the write go.
    std::atomic<bool> answered{false};
    std::thread other([&] {
      if (WaitForSingleObject(entered.get(), test_support::kWaitLimitMs) == WAIT_OBJECT_0) {
        DWORD_PTR r = 0;
        answered = SendMessageTimeoutW(other_window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r) != 0;
      }
      SetEvent(release.get());
    });
    road.act(rig, *c);
    other.join();
    EXPECT_TRUE(answered.load()) << "the desktop's thread did not answer while the write hung";
    frame::set_atomic_write_hook(nullptr);
    ASSERT_TRUE(test_support::pump_until([&] { return !quick->writer().writing() && !c->writer().writing(); }));
    Json::Value doc;
    EXPECT_TRUE(frame::load_json_file(held, doc, frame::cache_document_key()));
    rig.stop();
  }
  DestroyWindow(other_window);
}

// The cache writer: snapshots handed over while one is written wait, and only the last of them is written after
// it; two writes never overlap.
TEST_F(DeskContainer, TheCacheWriterWritesTheLastSnapshotAndOneAtATime) {
  desk::cache_files files(cache_);
  auto snapshot = [](const char* name) {
    desk::cache_snapshot s;
    s.write_desk = s.write_mirror = s.complete = true;
    s.fence.resize(1);
    s.fence[0].has_category = true;
    s.fence[0].category["name"] = name;
    s.mirrors = Json::Value(Json::objectValue);
    return s;
  };
  win::unique_handle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::string> order;
  std::mutex order_lock;
  // A writer left behind by a failed check ends with the scope.
  test_support::write_hook_scope hook(
      [&](const std::wstring&, const std::wstring& target) {
        most = std::max(most.load(), ++inside);
        SetEvent(entered.get());
        WaitForSingleObject(release.get(), INFINITE);
        if (target.ends_with(L"desk.cache")) {
          std::lock_guard<std::mutex> hold(order_lock);
          order.push_back("write");
        }
        --inside;
        return true;
      },
      release.get());
  std::uint64_t writes = 0;
  {
    desk::cache_writer writer(files, nullptr);
    writer.write_later(snapshot("first"));
    EXPECT_EQ(WaitForSingleObject(entered.get(), 60000), WAIT_OBJECT_0);
    writer.write_later(snapshot("second"));
    writer.write_later(snapshot("third"));
    EXPECT_TRUE(writer.has_waiting());
    SetEvent(release.get());
    writer.wait_idle();
    writes = writer.writes();
  }
  frame::set_atomic_write_hook(nullptr);
  EXPECT_EQ(writes, 2u);
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(most.load(), 1);
  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(desk_cache(), doc, frame::cache_document_key()));
  EXPECT_EQ(doc["fence"][0]["category"]["name"].asString(), "third");
  EXPECT_EQ(doc["fence"][0]["category"]["apps"].size(), 0u);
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

// How the cache reader treats each way a read of a cache file can end: only a file that was read and holds no
// cache is set aside; one that could not be read is neither renamed nor ever saved over.
TEST(CacheFiles, HowAReadEndedDecidesWhatHappensToTheFile) {
  using frame::document_load;
  struct row {
    const char* what;
    document_load outcome;
    bool has_content;
    bool use, set_aside, writable;
  };
  const row rows[] = {
      {"a cache", document_load::ok, true, true, false, true},
      {"a document without views", document_load::ok, false, false, true, true},
      {"no file", document_load::missing, false, false, false, true},
      {"not a document under the key", document_load::damaged, false, false, true, true},
      {"held by another program", document_load::locked, false, false, false, false},
      {"another read failure", document_load::failed, false, false, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const desk::cache_file_decision d = desk::decide_cache_file(r.outcome, r.has_content);
    EXPECT_EQ(d.use, r.use);
    EXPECT_EQ(d.set_aside, r.set_aside);
    EXPECT_EQ(d.writable, r.writable);
  }
}

// The desk cache is read a part at a time (no tree of all its views); what comes out must be what the whole
// document's tree gives, for every shape an entry takes, and a text the part-wise read does not take (a comment,
// a key twice, a trailing comma) is read whole as before.
TEST(CacheFiles, ADeskCacheReadAPartAtATimeGivesWhatTheWholeTreeGives) {
  const std::string view =
      "{\"category\": {\"about\": 1, \"apps\": [{\"file_path\": \"C:\\\\no\\\\a.txt\", \"name\": \"a \\u00e4\", "
      "\"position\": \"3\", \"category_id\": 4}, 17, {\"name\": \"no path\"}], \"id\": 4, \"name\": \"Box\", "
      "\"rect\": {\"l\": [1, 2]}}, \"folders\": [{\"category\": \"text\"}, 5, {\"folders\": 7}], \"extra\": null}";
  struct row {
    const char* what;
    std::string text;
  };
  const row rows[] = {
      {"views of every shape", "{\"fence\": [" + view + ", 12, {}, {\"category\": {\"apps\": {}}}], \"mirror\": {\"1\": {}}}"},
      {"no list of views", "{\"fence\": {\"a\": 1}, \"other\": [1, 2]}"},
      {"an empty list and blanks", " \r\n\t{ \"fence\" : [ ] } "},
      {"a comment", "{\"fence\": [" + view + "] /* note */}"},
      {"a key twice", "{\"fence\": [" + view + "], \"fence\": [{}]}"},
      {"an item key twice", "{\"fence\": [{\"category\": {\"apps\": [], \"apps\": [{\"name\": \"x\"}]}}]}"},
      {"a trailing comma", "{\"fence\": [" + view + ",]}"},
      {"a key with an escape", "{\"fen\\u0063e\": [" + view + "]}"},
      {"cut short", "{\"fence\": [" + view},
      {"no object", "[1, 2]"},
  };
  auto text_of = [](const Json::Value& v) { return Json::writeString(Json::StreamWriterBuilder(), v); };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::wstring folder = test_support::make_scratch_subdir(L"partwise");
    std::string bytes = r.text;
    bytes.resize(frame::blowfish::padded_size(bytes.size()), '\0');
    frame::blowfish bf;
    bf.set_key(frame::cache_document_key(), std::strlen(frame::cache_document_key()));
    bf.encrypt(bytes.data(), bytes.data(), bytes.size());
    ASSERT_TRUE(frame::write_file_atomic(folder + L"\\desk.cache", bytes));

    desk::cache_contents got = desk::read_cache_contents(folder, {});

    Json::Value tree;
    const bool parses = frame::parse_json_text(r.text, tree) && tree.isObject();
    ASSERT_EQ(got.desk_read, parses ? frame::document_load::ok : frame::document_load::damaged);
    if (!parses) continue;
    const Json::Value* fence = frame::find_member(tree, "fence");
    const bool has_fence = fence && fence->isArray();
    ASSERT_EQ(got.has_fence, has_fence);
    if (has_fence) {
      ASSERT_EQ(got.fence.size(), fence->size());
      std::function<void(const view_record&, const view_record&)> same = [&](const view_record& a,
                                                                              const view_record& b) {
        EXPECT_EQ(a.has_category, b.has_category);
        EXPECT_EQ(text_of(a.category), text_of(b.category));
        // The items come made (a read leaves no record behind).
        EXPECT_TRUE(a.items.empty());
        ASSERT_EQ(a.made.size(), b.items.size());
        for (std::size_t n = 0; n < a.made.size(); ++n) {
          Json::Value x, y;
          a.made[n]->record().to_json(x);
          b.items[n].to_json(y);
          EXPECT_EQ(text_of(x), text_of(y));
        }
        ASSERT_EQ(a.folders.size(), b.folders.size());
        for (std::size_t n = 0; n < a.folders.size(); ++n) same(a.folders[n], b.folders[n]);
      };
      for (Json::ArrayIndex i = 0; i < fence->size(); ++i) {
        SCOPED_TRACE(i);
        view_record expected;
        expected.from_json((*fence)[i]);
        same(got.fence[i], expected);
      }
      tree.removeMember("fence");
    }
    EXPECT_EQ(text_of(got.desk_doc), text_of(tree));
  }
}

// A cache file another program holds while the program starts: read again a few times; when it stays held the
// file is left exactly as it is, through every save of the run; when it is let go in time it is read.
TEST_F(DeskContainer, ALockedDeskCacheIsReadAgainAndElseNeitherRenamedNorSavedOver) {
  std::uint32_t box_id = 0;
  {
    container_rig rig(cache_);
    auto c = rig.start();
    box_id = make_box(*c, c->desktop_views()[0], RECT{40, 40, 310, 360}, {L"kept.txt"})->box_id();
    ASSERT_TRUE(c->save_cache());
  }
  std::string before;
  ASSERT_TRUE(test_support::read_file(desk_cache(), before));
  // Another program holds the file open without sharing it, all through the start.
  auto hold = [&] { return CreateFileW(desk_cache().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); };
  HANDLE other = hold();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  int waits = 0;
  {
    container_rig rig(cache_);
    rig.cache_retry.attempts = 3;
    rig.cache_retry.wait = [&] { ++waits; };
    auto c = rig.start();
    EXPECT_EQ(waits, 2);
    EXPECT_FALSE(c->last_load().views_loaded);
    EXPECT_TRUE(c->last_load().desk_untouched);
    EXPECT_TRUE(c->last_load().desk_set_aside.empty());
    EXPECT_FALSE(c->view_by_box_id(box_id));
    ASSERT_EQ(c->desktop_views().size(), 2u);  // the program runs on with fresh views
    c->send_message(desk::kMsgSessionEnd, 0, 0);  // a save now, and one when the container goes
  }
  CloseHandle(other);
  std::string after;
  ASSERT_TRUE(test_support::read_file(desk_cache(), after));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(exists(desk_cache() + L".bad"));
  // Let go during the retries: read as usual.
  other = hold();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  container_rig rig(cache_);
  rig.cache_retry.attempts = 3;
  rig.cache_retry.wait = [&] {
    if (other) CloseHandle(other);
    other = nullptr;
  };
  auto c = rig.start();
  EXPECT_TRUE(c->last_load().views_loaded);
  EXPECT_FALSE(c->last_load().desk_untouched);
  EXPECT_TRUE(c->view_by_box_id(box_id));
}

// A damaged cache that cannot be set aside (held open without the right to rename it) stays where it is, and
// the run never saves over it.
TEST_F(DeskContainer, ADamagedCacheThatCannotBeSetAsideIsNeverSavedOver) {
  ASSERT_TRUE(test_support::write_file(desk_cache(), "damaged beyond reading"));
  HANDLE other = CreateFileW(desk_cache().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  {
    container_rig rig(cache_);
    auto c = rig.start();
    EXPECT_FALSE(c->last_load().views_loaded);
    EXPECT_TRUE(c->last_load().desk_set_aside.empty());
    EXPECT_TRUE(c->last_load().desk_untouched);
    c->send_message(desk::kMsgSessionEnd, 0, 0);
    EXPECT_TRUE(exists(mirror_cache()));  // the other file is saved as usual
  }
  CloseHandle(other);
  std::string kept;
  ASSERT_TRUE(test_support::read_file(desk_cache(), kept));
  EXPECT_EQ(kept, "damaged beyond reading");
}

// A save that another program keeps from replacing the file (it holds the file open at that moment) is tried
// again after the save delay: without a later change the box would otherwise never reach the file.
TEST_F(DeskContainer, ASaveThatAnotherProgramKeptFromTheFileIsTriedAgain) {
  container_rig rig(cache_);
  auto c = rig.start();
  ASSERT_TRUE(c->save_cache());
  HANDLE other = CreateFileW(desk_cache().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const std::uint32_t box_id =
      make_box(*c, c->desktop_views()[0], RECT{40, 40, 310, 360}, {L"late.txt"})->box_id();
  EXPECT_FALSE(c->save_cache());
  EXPECT_TRUE(desk_test::pump_until([&] { return c->has_timer(desk::desk_container::kSaveTimer); }));
  CloseHandle(other);
  auto saved_box = [&] {
    Json::Value doc;
    if (!frame::load_json_file(desk_cache(), doc, frame::cache_document_key())) return false;
    for (const Json::Value& view : doc["fence"]) {
      for (const Json::Value& box : view["folders"]) {
        if (box["category"]["id"].asUInt() == box_id) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(saved_box());
  // The timer's save is written on the cache writer's thread. The file is read once a write went through: a read
  // at the moment of a write keeps it from replacing the file, as another program's would.
  EXPECT_TRUE(desk_test::pump_until([&] { return c->writer().failures_in_row() == 0 && !c->writer().writing(); }));
  EXPECT_TRUE(saved_box());
}

// A file that keeps refusing the write (another program holds it at every try, as it would a read-only one) is
// tried again a few times, then left until the next change; the user is told once.
TEST_F(DeskContainer, ACacheThatCannotBeWrittenIsToldOnceAndNotTriedEveryFewSeconds) {
  container_rig rig(cache_);
  auto ui = std::make_shared<desk_test::recording_backup_ui>();
  auto c = rig.start_with([&](desk::container_env& e) { e.backup_ui = ui; });
  ASSERT_TRUE(c->save_cache());
  win::unique_handle held(CreateFileW(desk_cache().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  make_box(*c, c->desktop_views()[0], RECT{40, 40, 310, 360}, {L"kept.txt"});
  test_support::pump_pending();
  c->kill_timer(desk::desk_container::kSaveTimer);  // the change's own save
  EXPECT_FALSE(c->save_cache());
  for (int retry = 0; retry < desk::desk_container::kCacheWriteRetries; ++retry) {
    ASSERT_TRUE(desk_test::pump_until([&] { return c->has_timer(desk::desk_container::kSaveTimer); }));
    EXPECT_TRUE(ui->told.empty());
    c->send_message(WM_TIMER, desk::desk_container::kSaveTimer, 0);
  }
  EXPECT_TRUE(desk_test::pump_until([&] { return !ui->told.empty(); }));
  c->writer().wait_idle();
  test_support::pump_pending();
  EXPECT_FALSE(c->has_timer(desk::desk_container::kSaveTimer));
  EXPECT_FALSE(c->save_cache());
  test_support::pump_pending();
  EXPECT_EQ(ui->told, std::vector<std::wstring>{desk::kCacheWriteFailedText});
}

// What a save writes, the next start reads back: a desk larger than a load takes is not written (the last state
// that fitted stays), and the user is told.
TEST_F(DeskContainer, ADeskLargerThanTheNextStartReadsIsNotSavedAndIsTold) {
  std::string before;
  std::uint32_t box_id = 0;
  {
    std::optional<frame_test::document_size_limit> small;  // through the exit's save too
    container_rig rig(cache_);
    auto ui = std::make_shared<desk_test::recording_backup_ui>();
    auto c = rig.start_with([&](desk::container_env& e) { e.backup_ui = ui; });
    ASSERT_TRUE(c->save_cache());
    ASSERT_TRUE(test_support::read_file(desk_cache(), before));
    small.emplace(before.size() + 64);
    box_id = make_box(*c, c->desktop_views()[0], RECT{40, 40, 310, 360},
                      {L"a long name of a file that takes room.txt", L"another long name that takes room.txt"})
                 ->box_id();
    test_support::pump_pending();
    c->kill_timer(desk::desk_container::kSaveTimer);  // the change's own save: this one is not waited for
    EXPECT_FALSE(c->save_cache());
    test_support::pump_pending();
    EXPECT_EQ(ui->told, std::vector<std::wstring>{desk::kCacheTooLargeText});
    EXPECT_FALSE(c->has_timer(desk::desk_container::kSaveTimer));
    std::string after;
    ASSERT_TRUE(test_support::read_file(desk_cache(), after));
    EXPECT_EQ(after, before);
  }
  frame_test::document_size_limit small(before.size() + 64);
  container_rig rig(cache_);
  auto c = rig.start();
  EXPECT_TRUE(c->last_load().views_loaded);
  EXPECT_TRUE(c->last_load().desk_set_aside.empty());
  EXPECT_FALSE(c->view_by_box_id(box_id));
}

// The quick box is off (its window never made): the ids of its boxes are still its own.
TEST_F(DeskContainer, ANewBoxNeverTakesAnIdOfTheQuickBoxWhileItIsOff) {
  constexpr std::uint32_t kTabId = 69999123;
  Json::Value tab(Json::objectValue);
  tab["category"]["id"] = kTabId;
  tab["folders"] = Json::Value(Json::arrayValue);
  Json::Value doc(Json::objectValue);
  doc[desk::kQuickMember]["category"]["id"] = desk::kQuickBoxId;
  doc[desk::kQuickMember]["folders"].append(tab);
  ASSERT_TRUE(frame::save_json_file(cache_ + L"\\" + desk::kQuickCacheFile, doc, frame::cache_document_key()));
  frame::configure::instance().set_show_quick(false);
  container_rig rig(cache_);
  auto c = rig.start();
  category_data::set_next_box_id(kTabId);
  const std::uint32_t made = make_box(*c, c->desktop_views()[0], RECT{40, 40, 310, 360}, {})->box_id();
  category_data::set_next_box_id(category_data::kFirstBoxId);
  EXPECT_NE(made, kTabId);
  EXPECT_FALSE(c->quick_hwnd());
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

// Every view, box and item stays through display changes that leave no monitor, or leave two views with one
// tag: a view is dissolved only into another one.
TEST_F(DeskContainer, DisplayChangesNeverLoseAViewsBoxesOrItems) {
  container_rig rig(cache_);
  auto c = rig.start();
  const view_ptr first = c->desktop_views()[0];
  const view_ptr second = c->desktop_views()[1];
  std::vector<view_ptr> boxes = {make_box(*c, first, RECT{10, 10, 280, 330}, {L"a.txt"}),
                                 make_box(*c, second, RECT{10, 10, 280, 330}, {L"b.txt"})};
  c->add_item_to_view(first, app_data::create(make_file(files_, L"loose1.txt")));
  c->add_item_to_view(second, app_data::create(make_file(files_, L"loose2.txt")));
  // Every item is held by a registered view, every box lies on a desktop view, and the saved cache holds them.
  auto expect_all_kept = [&](size_t views, size_t items, const char* step) {
    EXPECT_EQ(c->desktop_views().size(), views) << step;
    EXPECT_EQ(c->item_map().size(), items) << step;
    for (const auto& [hash, item] : c->item_map()) EXPECT_TRUE(c->view_by_box_id(item->category_id())) << step;
    for (const view_ptr& b : boxes) {
      const view_ptr on = desk::find_view(b->element().get_parent_id());
      EXPECT_TRUE(on && on->is_desktop_view() &&
                  std::count(c->desktop_views().begin(), c->desktop_views().end(), on) == 1)
          << step;
      EXPECT_EQ(b->category()->apps().size(), 1u) << step;
    }
    ASSERT_TRUE(c->save_cache()) << step;
    desk_test::container_rig again(cache_, rig.monitors().list.empty() ? desk_test::two_monitors()
                                                                       : rig.monitors().list);
    auto reread = again.start();
    EXPECT_EQ(reread->item_map().size(), items) << step;
  };

  rig.monitors().list.clear();  // a display switched off, a remote session reconnecting
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  expect_all_kept(2, 4, "no monitor");
  EXPECT_EQ(c->desktop_views()[0], first);
  EXPECT_EQ(boxes[1]->element().get_parent_id(), second->element_id());

  rig.monitors().list = desk_test::two_monitors();
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  expect_all_kept(2, 4, "two again");
  EXPECT_EQ(boxes[1]->element().get_parent_id(), second->element_id());

  rig.monitors().list.pop_back();
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  expect_all_kept(1, 4, "one");
  EXPECT_EQ(c->desktop_views()[0], first);

  // A second view with the primary monitor's tag (an old layout, a reconnect): it goes into the first.
  view_ptr twin = c->create_view(L"\\\\.\\display1", 0, RECT{0, 0, 1920, 1040}, 0, category_data::type_desktop,
                                 L"\\\\.\\DISPLAY1", nullptr);
  ASSERT_TRUE(twin);
  boxes.push_back(make_box(*c, twin, RECT{300, 10, 570, 330}, {L"c.txt"}));
  c->add_item_to_view(twin, app_data::create(make_file(files_, L"loose3.txt")));
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  expect_all_kept(1, 6, "two views with one tag");
  EXPECT_EQ(c->desktop_views()[0], first);
  EXPECT_EQ(boxes[2]->element().get_parent_id(), first->element_id());

  rig.monitors().list = desk_test::two_monitors();
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  expect_all_kept(2, 6, "back to two");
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
  view_ptr dir_box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &dir_box);
  ASSERT_TRUE(leader);
  EXPECT_EQ(leader->tag(), L"__catg_leader_");
  EXPECT_EQ(leader->directory(), files_);  // a tab of a directory box keeps its folder

  c->on_file_added(make_file(files_, L"first.txt"));
  EXPECT_EQ(c->item_map().at(path_hash(files_ + L"\\first.txt"))->category_id(), leader->box_id());
  // A tab that awaits a drop takes the next file of the folder.
  view_ptr tab = c->create_view(L"Tab", 0, RECT{}, dir_box->element_id(), category_data::type_category, L"",
                                files_.c_str());
  box_of(tab).add_drop_placements(1, nullptr, 1);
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
  EXPECT_TRUE(desk_test::pump_until([&] { return c->has_timer(desk::desk_container::kSaveTimer); }));
}

TEST_F(DeskContainer, RenamesAndRemovalsFollowTheFiles) {
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr box = make_box(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, {L"old.txt"});
  const std::wstring old_path = files_ + L"\\old.txt";
  const std::wstring new_path = files_ + L"\\new.txt";
  ASSERT_TRUE(MoveFileW(old_path.c_str(), new_path.c_str()));
  const std::vector<std::wstring> by_user{old_path, files_ + L"\\still.txt"};
  c->send_message(desk::kMsgExpectRenames, 0, reinterpret_cast<LPARAM>(&by_user));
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
  // A rename onto a name that has an item replaces that file: one item is left, of the new name.
  const std::wstring draft = make_file(files_, L"draft.txt");
  const std::wstring final_name = make_file(files_, L"final.txt");
  for (const std::wstring& path : {draft, final_name}) c->add_item_to_view(box, app_data::create(path));
  ASSERT_TRUE(MoveFileExW(draft.c_str(), final_name.c_str(), MOVEFILE_REPLACE_EXISTING));
  c->on_file_renamed(draft, final_name);
  EXPECT_EQ(c->item_map().count(path_hash(draft)), 0u);
  EXPECT_EQ(c->item_map().count(path_hash(final_name)), 1u);
  EXPECT_EQ(box->category()->apps().size(), 1u);
}

TEST_F(DeskContainer, MessagesItAnswersItself) {
  container_rig rig(cache_);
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

  // 3086: every desktop view is organised.
  auto on_first = app_data::create(make_file(files_, L"first.txt"));
  auto on_second = app_data::create(make_file(files_, L"second.png"));
  c->add_item_to_view(c->desktop_views()[0], on_first);
  c->add_item_to_view(c->desktop_views()[1], on_second);
  c->send_message(desk::kMsgOrganizeAll, 0, 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return on_first->category_id() > 1000 && on_second->category_id() > 1000; }));

  // 3082, 3091, 3053.
  const std::wstring made = files_ + L"\\New Folder";
  c->send_message(desk::kMsgNewItem, 0, reinterpret_cast<LPARAM>(made.c_str()));
  EXPECT_EQ(c->pending_new_hash(), path_hash(made));
  int menu = -1;
  config.set_menu_entry(0);
  c->send_message(desk::kMsgMenuEntry, 0, reinterpret_cast<LPARAM>(&menu));
  EXPECT_EQ(menu, 0);
  c->kill_timer(desk::desk_container::kSaveTimer);  // the boxes' own sorts asked for a save already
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

TEST_F(DeskContainer, SessionEndReachesTheQuickBoxContent) {
  // The process may end after WM_ENDSESSION without destroying a window: the quick box's content is told at once.
  auto content = std::make_shared<desk_test::recording_content>();
  container_rig rig(cache_);
  rig.seams.create_quick_box = [&](desk::desk_container&, int mode) {
    return desk::SmartBox::create(mode, [&] { return content; });
  };
  auto c = rig.start();
  ASSERT_TRUE(c->open_quick_box(10));
  test_support::pump_pending();
  content->seen.clear();
  c->send_message(desk::kMsgSessionEnd, 0, 0);
  ASSERT_EQ(content->seen.size(), 1u);
  EXPECT_EQ(content->seen[0].msg, desk::kMsgSessionEnd);
  c->send_message(desk::kMsgQuickBox, 0, desk::kQuickSwitchedOff);
  EXPECT_EQ(c->quick_hwnd(), nullptr);
}

// A new loose file is put where the user sees it: on a cell of the primary monitor's desktop view that no box
// covers (a rolled-up box only by its title strip). With every cell taken it goes past them, and the desktop
// view stays where it is: its other icons keep their cells on the screen.
TEST_F(DeskContainer, ANewFileLandsOnACellOfTheDesktopThatNoBoxCovers) {
  container_rig rig(cache_, {{L"\\\\.\\DISPLAY1", {0, 0, 800, 600}, {0, 0, 800, 560}, true}});
  auto c = rig.start();
  const view_ptr v = c->desktop_views()[0];
  folder_view& desk = box_of(v);
  const int rows = desk.rows(), capacity = desk.columns() * desk.rows();
  ASSERT_GE(desk.columns(), 4);
  int made = 0;
  auto add_file = [&] {
    const std::wstring path = make_file(files_, L"new " + std::to_wstring(made++) + L".txt");
    c->on_file_added(path);
    auto item = c->item_map().at(path_hash(path));
    EXPECT_EQ(item->category_id(), v->box_id());
    return desk.entry_of(item);
  };
  auto rect_of = [&](const item_ptr& e) {
    RECT rc{};
    EXPECT_TRUE(e && desk.item_rect(e, rc));
    return rc;
  };
  auto meets = [](const RECT& a, const RECT& b) {
    RECT m;
    return ::IntersectRect(&m, &a, &b) != FALSE;
  };
  // The first column fills from the top; a box stands over the next two.
  for (int i = 0; i < rows; ++i) ASSERT_EQ(add_file()->slot(), i);
  const RECT first = rect_of(entry_at(v, 0));
  const RECT box_rect{first.right + 4, 0, first.right + 4 + 2 * (first.right - first.left), 400};
  view_ptr box = make_box(*c, v, box_rect, {});
  std::set<int> covered;
  desk.covered_slots(covered);
  ASSERT_TRUE(covered.count(rows)) << "the box covers the next free cell";

  item_ptr e = add_file();
  EXPECT_LT(e->slot(), capacity);
  EXPECT_FALSE(covered.count(e->slot()));
  EXPECT_FALSE(meets(rect_of(e), box_rect));

  // Rolled up, the box covers its title strip only: the next file goes under where its body was.
  box->element().set_expanded(false);
  RECT strip;
  ASSERT_TRUE(box->element().get_window_rect(strip, false));
  ASSERT_TRUE(v->element().screen_rect_to_client(strip));
  e = add_file();
  EXPECT_TRUE(meets(rect_of(e), box_rect));
  EXPECT_FALSE(meets(rect_of(e), strip));

  // Every cell taken: the next file goes past them, and the view does not scroll to it.
  while (static_cast<int>(desk.items().size()) < capacity) ASSERT_LT(add_file()->slot(), capacity);
  e = add_file();
  EXPECT_GE(e->slot(), capacity);
  EXPECT_EQ(desk.scroll_pos().x, 0);
  EXPECT_EQ(desk.scroll_pos().y, 0);
  const RECT still = rect_of(entry_at(v, 0));
  EXPECT_TRUE(::EqualRect(&still, &first)) << "the first icon stays in its cell";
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

// Boxes read at the top level of a cache (beside the desktop views) are kept as boxes of the primary monitor's
// desktop view: shown with their items, and saved again in their place in the tree.
TEST_F(DeskContainer, TopLevelBoxesOfTheCacheJoinThePrimaryDesktopView) {
  const std::wstring file = make_file(files_, L"stray.txt");
  auto record = category_data::create(L"Stray", 0, RECT{200, 100, 470, 420}, category_data::type_category, L"",
                                      nullptr);
  record->add_app(app_data::create(file));
  Json::Value box(Json::objectValue);
  record->to_json(box["category"]);
  box["folders"] = Json::Value(Json::arrayValue);
  Json::Value doc(Json::objectValue);
  doc["fence"].append(box);
  ASSERT_TRUE(frame::save_json_file(desk_cache(), doc, frame::cache_document_key()));
  {
    container_rig rig(cache_);
    auto c = rig.start();
    ASSERT_EQ(c->desktop_views().size(), 2u);
    view_ptr stray = c->view_by_box_id(record->id());
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->element().get_parent_id(), c->desktop_views()[0]->element_id());
    EXPECT_TRUE(stray->element().is_visible());
    EXPECT_EQ(box_of(stray).items().size(), 1u);
    EXPECT_EQ(c->item_map().count(path_hash(file)), 1u);
    c->save_cache();
  }
  Json::Value back;
  ASSERT_TRUE(frame::load_json_file(desk_cache(), back, frame::cache_document_key()));
  ASSERT_EQ(back["fence"].size(), 2u);
  const Json::Value& primary = back["fence"][0];
  EXPECT_EQ(primary["category"]["category_type"].asInt(), category_data::type_desktop);
  ASSERT_EQ(primary["folders"].size(), 1u);
  EXPECT_EQ(primary["folders"][0]["category"]["id"].asUInt(), record->id());
  EXPECT_EQ(primary["folders"][0]["category"]["apps"].size(), 1u);
}

// The start organises the desktop once, after its first listing, and only while auto_arrange is on (the default):
// the listed file goes into its category tab of "My boxes". A later listing (after lost change notices) organises
// nothing: a file that came meanwhile lies loose.
TEST_F(DeskContainer, OnlyTheStartsListingOfTheDesktopIsOrganisedAndOnlyWithAutoArrangeOn) {
  struct start_case {
    const char* what;
    bool auto_arrange;
    bool organised;
  };
  const start_case cases[] = {{"auto_arrange on", true, true}, {"auto_arrange off", false, false}};
  for (const start_case& k : cases) {
    SCOPED_TRACE(k.what);
    frame::scenter::instance().general()->set_auto_arrange(k.auto_arrange);
    frame::scenter::instance().category()->load();  // as the program's start does: the default rules
    container_rig rig(cache_);
    auto c = rig.start();
    const view_ptr desktop = c->primary_desktop_view();
    ASSERT_TRUE(desktop && is_desktop_folder(desktop->directory().c_str()));
    const std::wstring folder = desktop->directory();
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    const std::wstring listed = make_file(folder, L"start " + tag + L".txt");
    const std::wstring later = make_file(folder, L"later " + tag + L".txt");
    auto listing_of = [](std::initializer_list<std::wstring> paths) {
      file_list files;
      for (const std::wstring& p : paths) {
        auto f = std::make_shared<file>();
        f->path = p;
        files.push_back(f);
      }
      return files;
    };
    file_list first = listing_of({listed});
    c->on_enum_result(enum_folder::kDesktopTask, first);
    ASSERT_TRUE(c->desktop_listed());
    ASSERT_EQ(c->item_map().count(path_hash(listed)), 1u);
    const std::shared_ptr<app_data> item = c->item_map().at(path_hash(listed));
    const std::uint32_t documents = 1003;
    if (k.organised) {
      EXPECT_TRUE(desk_test::pump_until([&] { return item->category_id() == documents; })) << item->category_id();
    } else {
      desk_test::pump_for(1000);
      EXPECT_EQ(item->category_id(), desktop->box_id());
    }
    file_list second = listing_of({listed, later});
    c->on_enum_result(enum_folder::kDesktopTask, second);
    desk_test::pump_for(1000);
    ASSERT_EQ(c->item_map().count(path_hash(later)), 1u);
    EXPECT_EQ(c->item_map().at(path_hash(later))->category_id(), desktop->box_id());
    DeleteFileW(listed.c_str());
    DeleteFileW(later.c_str());
  }
  frame::scenter::instance().general()->set_auto_arrange(true);
}

// A listing made after the watcher lost changes brings the boxes in step both ways: new files come in, items
// whose files are gone leave.
TEST_F(DeskContainer, ARescanAlsoDropsItemsWhoseFilesAreGone) {
  container_rig rig(cache_);
  auto c = rig.start();
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0]);
  ASSERT_TRUE(leader);
  const std::wstring kept = make_file(files_, L"kept.txt"), gone = make_file(files_, L"gone.txt");
  c->add_item_to_view(leader, app_data::create(kept));
  c->add_item_to_view(leader, app_data::create(gone));
  ASSERT_TRUE(DeleteFileW(gone.c_str()));
  const std::wstring added = make_file(files_, L"added.txt");
  file_list listing;
  for (const std::wstring& p : {kept, added}) {
    auto f = std::make_shared<file>();
    f->path = p;
    listing.push_back(f);
  }
  c->on_enum_result(files_, listing);
  EXPECT_EQ(c->item_map().count(path_hash(gone)), 0u);
  EXPECT_EQ(c->item_map().count(path_hash(kept)), 1u);
  EXPECT_EQ(c->item_map().count(path_hash(added)), 1u);
  EXPECT_EQ(leader->category()->apps().size(), 2u);
  EXPECT_EQ(box_of(leader).items().size(), 2u);
}

// What a new box takes from where it is made: its look resolved from the record and the theme (the record
// keeps "default"), the general settings, and the sort of the box it is made in.
TEST_F(DeskContainer, NewBoxesShowTheirResolvedLookAndTakeTheirParentsSort) {
  auto theme = frame::scenter::instance().theme();
  const frame::font_info item_font{L"Liberation Serif", 11, 0xFF102030, 1};
  theme->set_item_font(item_font);
  theme->set_lnk_arrow(0);
  theme->set_only_icon(1);
  frame::scenter::instance().general()->set_auto_tab(true);
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr multi = c->create_view(L"Multi", 0, RECT{10, 10, 280, 330}, c->desktop_views()[0]->element_id(),
                                  category_data::type_multi, L"", nullptr);
  ASSERT_TRUE(multi);
  multi->category()->set_sort_type(category_data::sort_by_time);
  multi->category()->set_sort_upper(false);
  const view_ptr tab = c->create_view(L"Tab", 0, RECT{}, multi->element_id(), category_data::type_category, L"",
                                      nullptr, [](category_data& r) { r.set_bk_image(L"C:\\pictures\\wood.png"); });
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->category()->sort_type(), category_data::sort_by_time);
  EXPECT_FALSE(tab->category()->sort_upper());
  folder_view& v = box_of(tab);
  EXPECT_EQ(v.box_font(), item_font);
  EXPECT_EQ(v.lnk_arrow(), 0);
  EXPECT_TRUE(v.only_icon());
  EXPECT_EQ(v.get_background_image(), L"C:\\pictures\\wood.png");
  EXPECT_TRUE(v.is_auto_tab());
  // The record keeps the theme's default, so a later theme change reaches the box.
  EXPECT_EQ(tab->category()->lnk_arrow(), category_data::kDefault);
  EXPECT_TRUE(tab->category()->item_font().face.empty());
  frame::scenter::instance().general()->set_auto_tab(false);
}

// A folder made in a box (the box's "new folder"): the container learns its path, and when the folder arrives
// it lands in that box and opens for renaming.
TEST_F(DeskContainer, ANewFolderMadeInABoxArrivesThereForRenaming) {
  std::vector<std::wstring> edited;
  set_item_rename_editor([&](const item_edit_request& r) {
    edited.push_back(r.text);
    return true;
  });
  container_rig rig(cache_);
  auto c = rig.start();
  const view_ptr leader_tab = make_directory_box(*c, c->desktop_views()[1]);
  ASSERT_TRUE(leader_tab);
  folder_view& leader = box_of(leader_tab);
  ASSERT_EQ(leader.new_folder(files_), S_OK);
  ASSERT_EQ(leader.new_folder(files_), S_OK);  // a second one is numbered
  const std::wstring second = files_ + L"\\New folder (2)";
  EXPECT_EQ(c->pending_new_hash(), path_hash(second));
  EXPECT_NE(GetFileAttributesW((files_ + L"\\New folder").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(leader_tab->awaits_drop());
  c->on_file_added(second);
  ASSERT_EQ(c->item_map().count(path_hash(second)), 1u);
  EXPECT_EQ(c->item_map().at(path_hash(second))->category_id(), leader_tab->box_id());
  EXPECT_EQ(c->pending_new_hash(), 0u);
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0], L"New folder (2)");
  // A folder that cannot be made: nothing is told or kept.
  const std::uint64_t before = c->pending_new_hash();
  EXPECT_EQ(leader.new_folder(make_file(files_, L"plain.txt")), E_FAIL);  // a file is no folder to make it in
  EXPECT_EQ(c->pending_new_hash(), before);
  set_item_rename_editor(nullptr);
}

// A clipboard change whose owner renders its files only when asked, and hangs: the desktop's thread goes on at once
// (the clipboard is read on a lane), and the marks come when the owner answers.
TEST_F(DeskContainer, AClipboardOwnerThatDoesNotAnswerHoldsNotTheDesktop) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr box = make_box(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, {L"c1.txt", L"c2.txt"});
  ASSERT_TRUE(entry_at(box, 0) && entry_at(box, 1));
  desk_test::slow_clipboard_owner owner({files_ + L"\\c2.txt"});
  ASSERT_TRUE(owner.owns()) << test_support::clipboard_report();
  test_support::wait_guard_on guard;
  c->send_message(WM_DRAWCLIPBOARD, 0, 0);
  EXPECT_FALSE(owner.answered()) << "the desktop's thread waited for the clipboard's owner";
  EXPECT_TRUE(desk_test::pump_until([&] { return owner.asked(); }));
  EXPECT_FALSE(entry_at(box, 1)->cut);
  owner.answer();
  ASSERT_TRUE(desk_test::pump_until([&] { return entry_at(box, 1)->cut; }));
  EXPECT_FALSE(entry_at(box, 0)->cut);
  EXPECT_FALSE(c->reading_clipboard());
  EXPECT_TRUE(guard.notes().empty()) << guard.described();
  std::printf("clipboard notice, owner not answering: %zu waits on the desktop's thread, longest message %.1f ms\n",
              guard.notes().size(), guard.longest_ms());
}

TEST_F(DeskContainer, CutMarksFollowTheClipboardOnTheBoxView) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  container_rig rig(cache_);
  auto c = rig.start();
  view_ptr box = make_box(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, {L"c1.txt", L"c2.txt"});
  ASSERT_TRUE(entry_at(box, 0) && entry_at(box, 1));
  const std::wstring c1 = files_ + L"\\c1.txt", c2 = files_ + L"\\c2.txt";
  auto marks = [&] {
    c->send_message(WM_DRAWCLIPBOARD, 0, 0);  // as the desk window passes the clipboard change on
    EXPECT_TRUE(desk_test::pump_until([&] { return !c->reading_clipboard(); }));
    return std::make_pair(entry_at(box, 0)->cut, entry_at(box, 1)->cut);
  };
  using pair = std::pair<bool, bool>;
  // Cut in Explorer: exactly the cut files are marked, and drawn again.
  ASSERT_TRUE(test_support::put_files_on_clipboard({c2}, DROPEFFECT_MOVE));
  entry_at(box, 1)->dirty = false;
  EXPECT_EQ(marks(), pair(false, true));
  EXPECT_TRUE(entry_at(box, 1)->dirty);
  EXPECT_EQ(c->cut_hashes(), std::vector<std::uint64_t>{path_hash(c2)});
  // Pasted: the program that pastes a cut empties the clipboard.
  ASSERT_TRUE(test_support::empty_clipboard());
  EXPECT_EQ(marks(), pair(false, false));
  EXPECT_TRUE(c->cut_hashes().empty());
  // Cut both, then copied: a copy marks nothing.
  ASSERT_TRUE(test_support::put_files_on_clipboard({c1, c2}, DROPEFFECT_MOVE));
  EXPECT_EQ(marks(), pair(true, true));
  ASSERT_TRUE(test_support::put_files_on_clipboard({c1}, DROPEFFECT_COPY));
  EXPECT_EQ(marks(), pair(false, false));
  // Cut, then any other content on the clipboard.
  ASSERT_TRUE(test_support::put_files_on_clipboard({c1}, DROPEFFECT_MOVE | DROPEFFECT_COPY));
  EXPECT_EQ(marks(), pair(true, false));
  ASSERT_TRUE(test_support::put_text_on_clipboard(L"some text"));
  EXPECT_EQ(marks(), pair(false, false));
}

}  // namespace

namespace {

// The boxes take a batch of the folder watcher (files made and removed at once) in one step: a sorted box is
// sorted once, at the end of the batch, and ends in order with every file of the folder.
TEST_F(DeskContainer, ABatchOfFileChangesSortsABoxOnceAtItsEnd) {
  container_rig rig(cache_);
  auto c = rig.start();
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0]);
  ASSERT_TRUE(leader);
  leader->category()->set_sort_type(kSortName);
  for (const wchar_t* n : {L"m.txt", L"c.txt", L"x.txt"}) c->on_file_added(make_file(files_, n));
  leader->relayout(true);
  ASSERT_TRUE(box_of(leader).is_sorted_box());

  const int sorts = box_of(leader).sort_count();
  c->batch_begins();
  for (const wchar_t* n : {L"q.txt", L"a.txt", L"k.txt", L"b.txt", L"z.txt", L"e.txt"}) {
    c->on_file_added(make_file(files_, n));
  }
  ASSERT_TRUE(DeleteFileW((files_ + L"\\m.txt").c_str()));
  c->on_file_removed(files_ + L"\\m.txt");
  c->batch_ends();
  EXPECT_EQ(box_of(leader).sort_count(), sorts + 1);

  std::vector<std::wstring> shown;
  for (int slot = 0; auto e = entry_at(leader, slot); ++slot) shown.push_back(e->app()->path());
  std::vector<std::wstring> expected;
  for (const wchar_t* n : {L"a", L"b", L"c", L"e", L"k", L"q", L"x", L"z"}) expected.push_back(files_ + L"\\" + n + L".txt");
  EXPECT_EQ(shown, expected);
}

// A thousand files made at once in a sorted box's folder come in a slice at a time: no message of the desktop's
// thread takes more than a slice of them (paints and input come between), and the box ends sorted once, with all.
TEST_F(DeskContainer, ABurstOfFilesComesInSlicesAndTheBoxSortsOnce) {
  for (const wchar_t* n : {L"m.txt", L"c.txt"}) make_file(files_, n);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0], &box);
  ASSERT_TRUE(leader);
  leader->category()->set_sort_type(kSortName);
  leader->relayout(true);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return entry_at(leader, 1) != nullptr; })) << describe_views(*c);
  desk_test::pump_for(300);

  constexpr int kBurst = 1000;
  const int sorts = box_of(leader).sort_count();
  for (int i = 0; i < kBurst; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"new %04d.txt", (i * 7919) % kBurst);
    make_file(files_, name);
  }
  const auto shown = [&] { return leader->category()->apps().size(); };
  std::size_t before = shown(), most = 0;
  ASSERT_TRUE(test_support::pump_each_until(
      [&] { return shown() == kBurst + 2 && box_of(leader).sort_count() > sorts; },
      [&] {
        most = std::max(most, shown() - before);
        before = shown();
      }));
  EXPECT_LE(most, desk::item_sync::kSliceChanges);
  EXPECT_EQ(box_of(leader).sort_count(), sorts + 1);
  std::wstring last;
  for (int slot = 0; auto e = entry_at(leader, slot); ++slot) {
    EXPECT_LT(_wcsicmp(last.c_str(), e->app()->path().c_str()), 0) << "slot " << slot;
    last = e->app()->path();
  }
}

// A folder the user makes in a sorted box arrives through the watcher in a batch whose one sort moves it: its
// name editor opens on the place where the folder ends, not on the cell it was first put in.
TEST_F(DeskContainer, ANewFolderArrivingInABatchOpensItsEditorWhereTheSortPutsIt) {
  std::vector<item_edit_request> edited;
  set_item_rename_editor([&](const item_edit_request& r) {
    edited.push_back(r);
    return true;
  });
  ASSERT_TRUE(CreateDirectoryW((files_ + L"\\Archive").c_str(), nullptr));
  for (const wchar_t* n : {L"x.txt", L"y.txt"}) make_file(files_, n);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  leader->category()->set_sort_type(kSortName);
  leader->relayout(true);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return entry_at(leader, 2) != nullptr; })) << describe_views(*c);
  ASSERT_TRUE(box_of(leader).is_sorted_box());

  ASSERT_EQ(box_of(leader).new_folder(files_), S_OK);  // the box's "new folder"
  const std::wstring made = files_ + L"\\New folder";
  ASSERT_TRUE(desk_test::pump_until([&] { return !edited.empty(); }));
  set_item_rename_editor(nullptr);
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].text, L"New folder");
  int slot = -1;
  for (int s = 0; auto e = entry_at(leader, s); ++s) {
    if (_wcsicmp(e->app()->path().c_str(), made.c_str()) == 0) slot = s;
  }
  ASSERT_EQ(slot, 1) << "after Archive, before the files";
  RECT cell{};
  ASSERT_TRUE(box_of(leader).item_rect(entry_at(leader, slot), cell));
  POINT tl{cell.left, cell.top}, br{cell.right, cell.bottom};
  box_of(leader).client_to_screen(tl);
  box_of(leader).client_to_screen(br);
  const POINT at = edited[0].anchor;
  EXPECT_TRUE(at.x >= tl.x && at.x < br.x && at.y >= tl.y && at.y < br.y)
      << "editor at " << at.x << "," << at.y << "; the folder's cell " << tl.x << "," << tl.y << " - " << br.x
      << "," << br.y;
}

// A directory box's folder that is deleted and made again is watched again: the dead watch lets the name go, the
// folder's return is noticed, and the box lists it and follows it as before.
TEST_F(DeskContainer, AFolderDeletedAndMadeAgainIsWatchedAgain) {
  const std::wstring folder = files_;
  make_file(folder, L"first.txt");
  std::mutex lock;
  std::map<std::wstring, HANDLE> opened;  // the watcher's handles, as the system opened them
  std::atomic<bool> deleted{false};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.open_folder = [&](const std::wstring& path) -> HANDLE {
      HANDLE h = monitor_folder::open_for_watching(path);
      std::lock_guard<std::mutex> l(lock);
      opened[path] = h;
      return h;
    };
    // Wine keeps a deleted folder's handle as it was; Windows reports the deletion on it.
    env.watch_gone = [&](HANDLE, const std::wstring& path) { return deleted.load() && _wcsicmp(path.c_str(), folder.c_str()) == 0; };
  });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  auto in_box = [&](const std::wstring& path) { return holds(*c, leader->box_id(), path); };
  auto watched = [&] { return watches(*c, folder); };
  ASSERT_TRUE(list_until_held(*c, box, leader, {folder + L"\\first.txt"}, watched));

  ASSERT_TRUE(DeleteFileW((folder + L"\\first.txt").c_str()));
  ASSERT_TRUE(desk_test::pump_until([&] { return !in_box(folder + L"\\first.txt"); }));
  ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
  deleted = true;
  HANDLE watch = nullptr;
  {
    std::lock_guard<std::mutex> l(lock);
    watch = opened[folder];
  }
  // Windows ends the pending read of a deleted folder; Wine leaves it pending, so the test ends it.
  ASSERT_TRUE(CancelIoEx(watch, nullptr));
  // The watch lets the folder go: it can be made again.
  ASSERT_TRUE(desk_test::pump_until([&] { return CreateDirectoryW(folder.c_str(), nullptr) != FALSE; }))
      << "the dead watch still holds the folder";
  deleted = false;
  make_file(folder, L"back.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return in_box(folder + L"\\back.txt"); })) << describe_views(*c);
  ASSERT_TRUE(desk_test::pump_until(watched));
  make_file(folder, L"later.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return in_box(folder + L"\\later.txt"); })) << describe_views(*c);
  EXPECT_TRUE(c->watcher().awaited_folders().empty());
}

// A directory box whose folder cannot be reached (a share or a drive that went away) is not taken for an empty
// one: the failed watch and the failed listings drop nothing, every item keeps its place, the folder is listed
// again after a growing delay, and once it answers it is listed and watched again.
TEST_F(DeskContainer, AFolderThatCannotBeListedKeepsItsItemsAndIsListedAndWatchedAgainWhenItAnswers) {
  const std::wstring first = make_file(files_, L"first.txt"), second = make_file(files_, L"second.txt");
  std::atomic<bool> away{false};
  std::mutex lock;
  std::map<std::wstring, HANDLE> opened;  // the watcher's handles, as the system opened them
  std::vector<DWORD> failed_at;           // when a listing of the folder failed
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_retry_ms = 100;
    // While away, neither the folder nor anything in it is found (as a share that went away: a listing taken just
    // before it went may still be checked after).
    env.file_look = [&](const std::wstring& path) {
      if (away && _wcsnicmp(path.c_str(), files_.c_str(), files_.size()) == 0 &&
          (path.size() == files_.size() || path[files_.size()] == L'\\'))
        return file_presence::gone;
      return look_at_path(path);
    };
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      if (away && _wcsicmp(task.c_str(), files_.c_str()) == 0) {
        std::lock_guard<std::mutex> l(lock);
        failed_at.push_back(GetTickCount());
        return false;
      }
      return enum_folder::enumerate(task, out);
    };
    env.open_folder = [&](const std::wstring& path) -> HANDLE {
      HANDLE h = monitor_folder::open_for_watching(path);
      std::lock_guard<std::mutex> l(lock);
      opened[path] = h;
      return h;
    };
  });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  auto in_box = [&](const std::wstring& path) { return holds(*c, leader->box_id(), path); };
  auto watched = [&] { return watches(*c, files_); };
  auto failures = [&] {
    std::lock_guard<std::mutex> l(lock);
    return failed_at.size();
  };
  ASSERT_TRUE(list_until_held(*c, box, leader, {first, second}, watched));
  // The box's views and items only: other tests may put files on the desktop meanwhile.
  auto box_part = [&] {
    const std::wstring all = describe_views(*c);
    const size_t from = all.find(L"\n" + std::to_wstring(box->box_id()) + L" in ");
    const size_t to = all.rfind(L"\nitems ");
    return from == std::wstring::npos ? all : all.substr(from, to - from);
  };
  const std::wstring before = box_part();
  // The pictures show the items' own icons: the box is painted once (which asks for them) and they are waited for.
  auto icons = [&] {
    std::vector<const void*> out;
    for (const std::wstring& p : {first, second}) {
      auto it = c->item_map().find(path_hash(p));
      auto entry = it == c->item_map().end() ? nullptr : box_of(leader).entry_of(it->second);
      out.push_back(entry ? entry->got_icon.get() : nullptr);
    }
    return out;
  };
  {
    xtest::canvas painted(2400, 400, 0);
    if (auto root = x_find(c->get_parent_id())) root->paint(painted.dc(), nullptr, RECT{0, 0, 2400, 400});
  }
  const std::vector<const void*> placeholders = icons();
  desk_test::pump_until([&] {
    const std::vector<const void*> now = icons();
    return now[0] != placeholders[0] && now[1] != placeholders[1];
  }, 10000);
  save_box_shot(*c, c->desktop_views()[1], box, L"folder_away_before.png");

  // The share goes away: its watch's read fails (here it is ended from outside, as the system would end it), and
  // so do the listings that follow. A watch that keeps a failed read armed would be given up unarmed for good.
  away = true;
  HANDLE watch = nullptr;
  {
    std::lock_guard<std::mutex> l(lock);
    watch = opened[files_];
  }
  int cancels = 0;
  ASSERT_TRUE(desk_test::pump_until([&] {
    if (!watched()) return true;
    if (cancels < 3 && CancelIoEx(watch, nullptr)) ++cancels;
    return cancels == 3;
  }));
  desk_test::pump_until([&] { return failures() >= 3 || box_part() != before; });
  EXPECT_EQ(box_part(), before) << "a failed listing moved or dropped items";
  ASSERT_GE(failures(), 3u) << "the folder is tried again";
  save_box_shot(*c, c->desktop_views()[1], box, L"folder_away_during.png");
  {
    std::lock_guard<std::mutex> l(lock);
    // Tried again after a growing delay (100 ms, then 200 ms).
    EXPECT_GE(failed_at[2] - failed_at[1], 150u);
  }
  EXPECT_FALSE(c->listings_tried_again().empty());

  // It answers again: listed and watched again, and a file made there afterwards comes in.
  away = false;
  ASSERT_TRUE(desk_test::pump_until([&] { return c->listings_tried_again().empty() && watched(); }))
      << "listed and watched again";
  EXPECT_EQ(box_part(), before);
  save_box_shot(*c, c->desktop_views()[1], box, L"folder_away_after.png");
  const std::wstring later = make_file(files_, L"later.txt");
  // (Into the box, or where the category rules place it when they place new files.)
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(later)) == 1; })) << describe_views(*c);
  EXPECT_TRUE(in_box(first) && in_box(second));
}

// A directory box whose folder cannot even be opened when it is first shown (its drive is away at the start) is
// tried again like a failed listing, and listed and watched once the folder answers.
TEST_F(DeskContainer, AFolderThatCannotBeOpenedIsTriedAgainUntilItAnswers) {
  const std::wstring first = make_file(files_, L"first.txt");
  std::atomic<bool> away{true};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_retry_ms = 100;
    env.open_folder = [&](const std::wstring& path) -> HANDLE {
      if (away && _wcsicmp(path.c_str(), files_.c_str()) == 0) return INVALID_HANDLE_VALUE;
      return monitor_folder::open_for_watching(path);
    };
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      if (away && _wcsicmp(task.c_str(), files_.c_str()) == 0) return false;
      return enum_folder::enumerate(task, out);
    };
  });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  EXPECT_TRUE(desk_test::pump_until([&] { return !c->listings_tried_again().empty(); })) << "never tried again";
  away = false;
  auto watched = [&] { return watches(*c, files_); };
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(*c, leader->box_id(), first) && watched(); })) << describe_views(*c);
}

// A watched folder whose share stops answering while its failed read is looked at: the watcher's thread waits on
// the share, never the desktop's. Closing the box goes on at once, and so does the end: the caches are saved, the
// end does not wait longer than its bound, and the thread held by the share is left to come back by itself (not
// ended in the middle of its call, where it may hold a lock the end needs).
TEST_F(DeskContainer, AWatchThatDoesNotAnswerHoldsNeitherTheDesktopNorTheEnd) {
  make_file(files_, L"first.txt");
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE answer_event = answer.get();
  std::atomic<bool> hang{false}, asked{false}, gave_up{false}, came_back{false};
  std::mutex lock;
  std::map<std::wstring, HANDLE> opened;
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.open_folder = [&](const std::wstring& path) -> HANDLE {
      HANDLE h = monitor_folder::open_for_watching(path);
      std::lock_guard<std::mutex> l(lock);
      opened[path] = h;
      return h;
    };
    // The question whether the folder is being deleted goes to the share, which does not answer.
    env.watch_gone = [&hang, &asked, &gave_up, &came_back, answer_event](HANDLE, const std::wstring&) {
      if (!hang) return false;
      asked = true;
      if (WaitForSingleObject(answer_event, 20000) != WAIT_OBJECT_0) gave_up = true;
      came_back = true;
      return false;
    };
  });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  auto watched = [&] { return watches(*c, files_); };
  ASSERT_TRUE(list_until_held(*c, box, leader, {files_ + L"\\first.txt"}, watched));

  hang = true;
  HANDLE watch = nullptr;
  {
    std::lock_guard<std::mutex> l(lock);
    watch = opened[files_];
  }
  ASSERT_TRUE(CancelIoEx(watch, nullptr));  // the read fails, as on a share that went away
  ASSERT_TRUE(desk_test::pump_until([&] { return asked.load(); }));
  ASSERT_TRUE(c->disband_view(box));  // the user closes the box: its watch ends
  EXPECT_FALSE(gave_up.load()) << "the desktop's thread waited for the share";
  EXPECT_FALSE(watched());

  ASSERT_TRUE(DeleteFileW(desk_cache().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
  const DWORD start = GetTickCount();
  c.reset();
  rig.stop();  // the end, while the share still does not answer: the container goes
  EXPECT_LT(GetTickCount() - start, 5000u) << "the end waited for the share";
  EXPECT_FALSE(gave_up.load()) << "the end waited for the share";
  EXPECT_NE(GetFileAttributesW(desk_cache().c_str()), INVALID_FILE_ATTRIBUTES) << "the caches were not saved";
  SetEvent(answer_event);
  EXPECT_TRUE(desk_test::pump_until([&] { return came_back.load(); })) << "the watcher's thread was ended in its call";
}

// The end waits for no worker held by a share, however many are: one box's folder whose opening hangs and another's
// whose listing hangs hold two workers, and the end still saves and goes at once (a wait per held worker would
// add up); both workers come back once answered.
TEST_F(DeskContainer, TheEndWaitsForNoWorkerHeldByAShare) {
  const std::wstring opening = test_support::make_scratch_subdir(L"opening");
  const std::wstring listing = test_support::make_scratch_subdir(L"listing");
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE answer_event = answer.get();
  std::atomic<int> held{0}, back{0};
  auto hold = [&held, &back, answer_event] {
    ++held;
    WaitForSingleObject(answer_event, 20000);
    ++back;
  };
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.open_folder = [&, hold](const std::wstring& path) -> HANDLE {
      if (_wcsicmp(path.c_str(), opening.c_str()) == 0) hold();
      return monitor_folder::open_for_watching(path);
    };
    env.list_folder = [&, hold](const std::wstring& task, file_list& out) {
      if (_wcsicmp(task.c_str(), listing.c_str()) == 0) hold();
      return enum_folder::enumerate(task, out);
    };
  });
  int n = 0;
  for (const std::wstring& folder : {opening, listing}) {
    view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                  category_data::type_folder, folder, folder.c_str());
    ASSERT_TRUE(box);
    c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
    ++n;
    ASSERT_TRUE(desk_test::pump_until([&] { return held.load() == n; }));
  }

  ASSERT_TRUE(DeleteFileW(desk_cache().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
  const DWORD start = GetTickCount();
  c.reset();
  rig.stop();
  EXPECT_LT(GetTickCount() - start, 1500u) << "the end waited for the held workers";
  EXPECT_EQ(back.load(), 0);
  EXPECT_NE(GetFileAttributesW(desk_cache().c_str()), INVALID_FILE_ATTRIBUTES) << "the caches were not saved";
  SetEvent(answer_event);
  EXPECT_TRUE(desk_test::pump_until([&] { return back.load() == 2; })) << "a held worker was ended in its call";
}

// A directory box's folder that does not answer (a share gone offline) is opened away from the desktop's thread:
// the desktop goes on meanwhile, and the program still ends, its caches saved first.
TEST_F(DeskContainer, AFolderThatDoesNotAnswerHoldsNeitherTheDesktopNorTheEnd) {
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> opening{false};
  std::atomic<bool> gave_up{false};  // the folder's open came back by the stand-in's own limit
  const HANDLE answer_event = answer.get();
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.open_folder = [&opening, &gave_up, answer_event](const std::wstring&) -> HANDLE {
      opening = true;
      if (WaitForSingleObject(answer_event, 20000) != WAIT_OBJECT_0) gave_up = true;
      return INVALID_HANDLE_VALUE;
    };
  });
  view_ptr box;
  ASSERT_TRUE(make_directory_box(*c, c->desktop_views()[1], &box));
  // The box's first paint asks for its folder to be listed.
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return opening.load(); }));
  EXPECT_FALSE(gave_up.load()) << "the desktop's thread waited for the folder";
  c->send_message(desk::kMsgSaveLater, 0, 0);  // and it still answers

  rig.stop();  // the end: the caches are saved, the opening is not waited for
  EXPECT_FALSE(gave_up.load()) << "the end waited for the folder";
  SetEvent(answer_event);
  container_rig again(cache_);
  auto reread = again.start();
  EXPECT_TRUE(std::any_of(reread->view_map().begin(), reread->view_map().end(), [&](const auto& entry) {
    return entry.second->category_type() == category_data::type_folder &&
           _wcsicmp(entry.second->directory().c_str(), files_.c_str()) == 0;
  })) << describe_views(*reread);
}

// A share whose icons do not come (the shell reads them there, and the share does not answer) holds the icons read
// from it only: another folder's box gets its icons meanwhile, and the held ones come once it answers. Its own
// items in a box of its folder, and shortcuts on the desktop to its files (whose icons the shell reads from their
// targets), alike.
TEST_F(DeskContainer, AShareWhoseIconsDoNotComeHoldsNoOtherFoldersIcons) {
  const std::wstring share_folder = test_support::make_scratch_subdir(L"share");
  const std::wstring links_folder = test_support::make_scratch_subdir(L"shortcuts");
  const struct {
    const char* name;
    std::wstring held_folder;  // the box whose icons are held
    UINT drive_type;           // of every drive
    // Makes the held box's four items; the shell's answer for an item is held when it `is_held`.
    std::function<std::wstring(int)> make;
    std::function<bool(const std::wstring&)> is_held;
  } cases[] = {
      {"a share's own items", share_folder, DRIVE_REMOTE,
       [&](int i) { return make_file(share_folder, L"shared" + std::to_wstring(i) + L".txt"); },
       [&](const std::wstring& path) { return path.starts_with(share_folder + L"\\"); }},
      {"shortcuts on the desktop to a share's files", links_folder, DRIVE_FIXED,
       [&](int i) {
         const std::wstring link = links_folder + L"\\report " + std::to_wstring(i) + L".lnk";
         return items_test::make_link(link, L"\\\\server\\share\\report " + std::to_wstring(i) + L".txt")
                    ? link
                    : std::wstring();
       },
       [](const std::wstring& path) { return path.ends_with(L".lnk"); }},
  };
  std::vector<std::wstring> own;
  for (int i = 0; i < 2; ++i) own.push_back(make_file(files_, L"own" + std::to_wstring(i) + L".txt"));
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<std::wstring> held_items;
    for (int i = 0; i < 4; ++i) held_items.push_back(row.make(i));
    ASSERT_FALSE(held_items.back().empty());
    win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE answer_event = answer.get();
    std::atomic<int> held{0};
    container_rig rig(test_support::make_scratch_subdir(L"cache"));
    rig.run_jobs = true;
    auto c = rig.start_with([&](desk::container_env& env) {
      env.drive_type = [type = row.drive_type](const std::wstring&) { return type; };
      env.icon_sources.shell_image = [&, answer_event](const std::wstring& path, int, bool) -> HBITMAP {
        if (row.is_held(path)) {
          ++held;
          // Longer than the test waits for the other folder's icons: held until the test lets the share answer.
          WaitForSingleObject(answer_event, 2 * test_support::kWaitLimitMs);
        }
        return items_test::make_solid(32, 32, 0xFF204060);
      };
      env.icon_sources.shell_icon = [](const std::wstring&, int) -> HICON { return nullptr; };
      env.icon_sources.overlay_icon = [](const std::wstring&, int, std::uint64_t&) -> HICON { return nullptr; };
      env.icon_sources.may_have_thumbnail = [](const std::wstring&) { return false; };
    });
    // Lets the share answer however the test ends: its held workers end with it.
    struct release {
      HANDLE event;
      ~release() { SetEvent(event); }
    } release_at_end{answer_event};
    const view_ptr& on = c->desktop_views()[1];
    view_ptr held_box;
    const view_ptr held_leader = make_directory_box(*c, on, &held_box, row.held_folder);
    ASSERT_TRUE(held_leader);
    view_ptr own_box;
    const view_ptr own_leader = make_directory_box(*c, on, &own_box, files_, RECT{300, 10, 570, 330});
    ASSERT_TRUE(own_leader);
    ASSERT_TRUE(list_until_held(*c, held_box, held_leader, {held_items[0], held_items[1], held_items[2], held_items[3]}));
    ASSERT_TRUE(list_until_held(*c, own_box, own_leader, {own[0], own[1]}));

    // Both boxes are painted, the held one first: its items take every worker their group may have, and are held.
    {
      xtest::canvas painted(2400, 400, 0);
      if (auto root = x_find(c->get_parent_id())) root->paint(painted.dc(), nullptr, RECT{0, 0, 2400, 400});
    }
    const std::vector<const void*> held_before = icons_shown(*c, held_leader, held_items);
    const std::vector<const void*> own_before = icons_shown(*c, own_leader, own);
    ASSERT_TRUE(desk_test::pump_until([&] { return held.load() >= 3; })) << "the held items were asked for";
    // The other folder's icons come while the share holds its own.
    EXPECT_TRUE(desk_test::pump_until([&] { return all_changed(own_before, icons_shown(*c, own_leader, own)); }))
        << "the other folder's icons waited behind the share's";
    EXPECT_FALSE(all_changed(held_before, icons_shown(*c, held_leader, held_items)));

    SetEvent(answer_event);
    EXPECT_TRUE(
        desk_test::pump_until([&] { return all_changed(held_before, icons_shown(*c, held_leader, held_items)); }))
        << "the held icons came once the share answered";
  }
}

// A directory box that the user removes while its folder is still being opened (a slow share) leaves nothing
// behind: the folder is not watched once its open comes back, and no file of it becomes a desktop item (the
// rules could move it on disk), also one whose change was read before the box went.
TEST_F(DeskContainer, AFolderBoxRemovedWhileItsFolderOpensLeavesNoWatchAndNoDesktopItem) {
  const std::wstring other = test_support::make_scratch_subdir(L"other");
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE answer_event = answer.get();
  std::atomic<bool> opening{false};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.open_folder = [&opening, answer_event, held = files_](const std::wstring& path) -> HANDLE {
      if (_wcsicmp(path.c_str(), held.c_str()) == 0) {
        opening = true;
        WaitForSingleObject(answer_event, test_support::kWaitLimitMs);
      }
      return monitor_folder::open_for_watching(path);
    };
  });
  auto watched = [&](const std::wstring& folder) { return watches(*c, folder); };
  const view_ptr on = c->desktop_views()[1];
  view_ptr box;
  ASSERT_TRUE(make_directory_box(*c, on, &box));
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);  // its first paint
  ASSERT_TRUE(desk_test::pump_until([&] { return opening.load(); }));
  // "Remove folder box" from its menu, while the open is held.
  c->send_message(desk::kMsgRemoveBox, static_cast<WPARAM>(box->element_id()), 10029);
  ASSERT_FALSE(c->view_by_box_id(box->box_id()));

  // Another folder box's folder is opened after it on the same thread: once that one is watched, the held open
  // has come back too.
  view_ptr later;
  const view_ptr later_tab = make_directory_box(*c, on, &later, other, RECT{300, 10, 570, 330});
  ASSERT_TRUE(later_tab);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(later->element_id()), 0);
  SetEvent(answer_event);
  ASSERT_TRUE(desk_test::pump_until([&] { return watched(other); }));
  EXPECT_FALSE(watched(files_)) << "the removed box's folder is not watched";

  const std::wstring stray = make_file(files_, L"stray.txt");
  const std::wstring arrived = make_file(other, L"arrived.txt");
  ASSERT_TRUE(desk_test::pump_until([&] { return holds(*c, later_tab->box_id(), arrived); })) << describe_views(*c);
  EXPECT_FALSE(c->item_map().count(path_hash(stray))) << describe_views(*c);
  // A change of the folder read before its box went, handed over now.
  c->on_file_added(make_file(files_, L"late.txt"));
  EXPECT_FALSE(c->item_map().count(path_hash(files_ + L"\\late.txt"))) << describe_views(*c);
}

// "Drive removed" (3092 with DBT_DEVICEREMOVECOMPLETE) may come from any program: the drive's folders stop being
// watched only once the drive's root is really gone, and the desktop folders stay watched whatever it says.
TEST_F(DeskContainer, ADriveRemovalStopsOnlyTheWatchesOfADriveThatIsGoneAndNeverTheDesktops) {
  ASSERT_EQ(files_.compare(1, 2, L":\\"), 0) << "the box's folder lies on a drive";
  const std::wstring root = files_.substr(0, 3);
  const LPARAM unit = static_cast<LPARAM>(1u << (towupper(files_[0]) - L'A'));
  std::atomic<bool> root_gone{false};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.file_look = [&root_gone, root](const std::wstring& path) {
      if (_wcsicmp(path.c_str(), root.c_str()) == 0 && root_gone) return file_presence::unknown;
      return look_at_path(path);
    };
  });
  auto watched = [&](const std::wstring& folder) { return watches(*c, folder); };
  auto desktops_watched = [&] { return watched(user_desktop_path()) && watched(common_desktop_path()); };
  const std::wstring first = make_file(files_, L"first.txt");
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  // Both listings taken (each watches its folders again when it is done), every folder watched.
  ASSERT_TRUE(desk_test::pump_until([&] {
    return c->desktop_listed() && holds(*c, leader->box_id(), first) && watched(files_) && desktops_watched();
  }));

  // The drive is there: nothing stops, and the box still follows its folder.
  c->send_message(desk::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, unit);
  const std::wstring later = make_file(files_, L"later.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(*c, leader->box_id(), later); })) << describe_views(*c);
  EXPECT_TRUE(watched(files_));
  EXPECT_TRUE(desktops_watched());

  // The drive is gone: its folder box's folder stops being watched, the desktop folders do not.
  root_gone = true;
  c->send_message(desk::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, unit);
  ASSERT_TRUE(desk_test::pump_until([&] { return !watched(files_); }));
  EXPECT_TRUE(desktops_watched());
}

// A layout from elsewhere may hold two folder boxes of one folder: removing one (its menu's "Remove folder box")
// keeps the folder watched for the other, which goes on following the folder.
TEST_F(DeskContainer, RemovingOneOfTwoFolderBoxesOfAFolderKeepsItWatchedForTheOther) {
  const std::wstring first = make_file(files_, L"first.txt");
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr one, two;
  ASSERT_TRUE(make_directory_box(*c, c->desktop_views()[0], &one));
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &two);
  ASSERT_TRUE(leader);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(one->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return watches(*c, files_) && c->item_map().count(path_hash(first)); }));

  c->send_message(WM_COMMAND, 10029, static_cast<LPARAM>(one->box_id()));  // "Remove folder box"
  ASSERT_FALSE(c->view_by_box_id(one->box_id()));
  EXPECT_TRUE(watches(*c, files_));
  ASSERT_TRUE(list_until_held(*c, two, leader, {first}));
  const std::wstring later = make_file(files_, L"later.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(*c, leader->box_id(), later); })) << describe_views(*c);
}

// A file changed in a folder whose share stops answering is looked for on the watcher's thread: the desktop goes
// on while that look hangs, and the file arrives in its box once it is answered.
TEST_F(DeskContainer, AChangeInAFolderThatDoesNotAnswerHoldsNotTheDesktop) {
  const std::wstring held = files_ + L"\\held.txt";
  make_file(files_, L"first.txt");
  desk_test::held_looks looks(desk_test::held_looks::just(held));
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  auto in_box = [&](const std::wstring& path) { return holds(*c, leader->box_id(), path); };
  ASSERT_TRUE(list_until_held(*c, box, leader, {files_ + L"\\first.txt"}, [&] { return watches(*c, files_); }));

  make_file(files_, L"held.txt");
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  EXPECT_FALSE(looks.gave_up()) << "the desktop's thread waited for the file";
  c->send_message(desk::kMsgSaveLater, 0, 0);  // and it still answers
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return in_box(held); })) << describe_views(*c);
}

// A share that does not answer holds only its own folder's changes: while the look at a file changed there hangs,
// a file made in another box's folder arrives, and the held one follows once it is answered.
TEST_F(DeskContainer, AChangeInAFolderThatDoesNotAnswerHoldsNoOtherFolder) {
  const std::wstring held = files_ + L"\\held.txt";
  const std::wstring other = test_support::make_scratch_subdir(L"other");
  desk_test::held_looks looks(desk_test::held_looks::just(held));
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  view_ptr other_box = c->create_view(L"", 0, RECT{300, 10, 570, 330}, c->desktop_views()[1]->element_id(),
                                      category_data::type_folder, other, other.c_str());
  ASSERT_TRUE(leader && other_box);
  auto watched = [&](const std::wstring& folder) { return watches(*c, folder); };
  for (const view_ptr& b : {box, other_box})
    c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(b->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return watched(files_) && watched(other); }));

  make_file(files_, L"held.txt");
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  const std::wstring quick = make_file(other, L"quick.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(quick)) == 1; }));
  EXPECT_FALSE(looks.gave_up()) << "the other folder's change waited for the share";
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(held)) == 1; })) << describe_views(*c);
}

// A listing of a folder whose share stops answering is checked on a worker: the desktop goes on while the looks
// for its files hang, and once they are answered the item whose file is gone leaves the box and the others stay.
TEST_F(DeskContainer, AListingOfAFolderThatDoesNotAnswerHoldsNotTheDesktop) {
  const std::wstring kept = make_file(files_, L"kept.txt"), gone = make_file(files_, L"gone.txt");
  // Once held, every look into the folder hangs, and the share no longer has "gone.txt" (it stays on this disk,
  // so the watcher reports nothing: only the listing's checks can tell).
  desk_test::held_looks looks(desk_test::held_looks::inside(files_), false);
  looks.set_gone(gone);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  auto in_box = [&](const std::wstring& path) { return holds(*c, leader->box_id(), path); };
  ASSERT_TRUE(list_until_held(*c, box, leader, {kept, gone}));

  looks.hold();
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);  // listed again
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  EXPECT_FALSE(looks.gave_up()) << "the desktop's thread waited for the listing's checks";
  c->send_message(desk::kMsgSaveLater, 0, 0);  // and it still answers
  EXPECT_TRUE(in_box(kept) && in_box(gone)) << "nothing is judged before the answers";
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return !in_box(gone); })) << describe_views(*c);
  EXPECT_TRUE(in_box(kept)) << describe_views(*c);
  EXPECT_EQ(c->item_map().count(path_hash(gone)), 0u);
  EXPECT_EQ(box_of(leader).items().size(), 1u);
}

// An editor's safe save while a listing's check is out: the file is deleted and its temporary copy renamed onto the
// name, the check's look falls between the two and finds the name absent, and the watcher merges the pair into no
// change. The item is looked at again once the watcher's batch of its folder ended, and stays, saved.
TEST_F(DeskContainer, ASafeSaveWhileAListingIsCheckedKeepsTheItem) {
  const std::wstring doc = make_file(files_, L"doc.txt");
  const std::wstring other = test_support::make_scratch_subdir(L"other");
  // Once armed, the first look at "doc.txt" waits until answered and answers "not found" (taken between the
  // delete and the rename); every other look, and any later one, is the disk's.
  desk_test::gone_once_look look(doc, true);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = look.look(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  view_ptr other_box = c->create_view(L"", 0, RECT{300, 10, 570, 330}, c->desktop_views()[1]->element_id(),
                                      category_data::type_folder, other, other.c_str());
  ASSERT_TRUE(leader && other_box);
  auto in_box = [&](const std::wstring& path) { return holds(*c, leader->box_id(), path); };
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(other_box->element_id()), 0);
  ASSERT_TRUE(list_until_held(*c, box, leader, {doc},
                              [&] { return watches(*c, files_) && watches(*c, other) && !c->checks_pending(); }));

  look.arm();
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);  // listed again
  ASSERT_TRUE(desk_test::pump_until([&] { return look.asked(); }));
  ASSERT_TRUE(desk_test::replace_by_safe_save(doc, make_file(files_, L"doc.txt~tmp"))) << GetLastError();
  // The watcher's batch holding the pair has left once a file made afterwards in another box's folder is in.
  const std::wstring marker = make_file(other, L"marker.txt");
  ASSERT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(marker)) == 1; }))
      << describe_views(*c);
  look.answer();
  ASSERT_TRUE(desk_test::pump_until([&] { return !c->checks_pending(); }));
  EXPECT_TRUE(in_box(doc)) << "the safe-saved file was dropped\n" << describe_views(*c);
  ASSERT_TRUE(c->save_cache());
  Json::Value saved;
  ASSERT_TRUE(frame::load_json_file(desk_cache(), saved, frame::cache_document_key()));
  EXPECT_NE(saved.toStyledString().find("doc.txt\""), std::string::npos) << saved.toStyledString();
}

// An editor's save (a temporary file written, the file deleted, the temporary file renamed onto its name) with
// pauses from none to half a second between its steps, so that the delete and the rename fall into one batch of
// the watcher or into two: each time the file keeps its tab and its place there.
TEST_F(DeskContainer, ASafeSaveWithPausesBetweenItsStepsKeepsTheFileInItsTab) {
  const std::wstring doc = make_file(files_, L"doc.txt"), temp = files_ + L"\\doc.txt~tmp";
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  ASSERT_TRUE(list_until_held(*c, box, leader, {doc}, [&] { return watches(*c, files_) && !c->checks_pending(); }));
  // The user sorted the file into a tab of its own.
  const view_ptr tab =
      c->create_view(L"Sorted", 0, RECT{}, box->element_id(), category_data::type_category, L"", nullptr);
  ASSERT_TRUE(tab);
  const auto item = c->item_map().at(path_hash(doc));
  c->remove_item_from_view(leader, item);
  c->add_item_to_view(tab, item);
  const std::int32_t place = item->position();
  for (int round = 0; round < 20; ++round) {
    const DWORD pause = static_cast<DWORD>(round * 500 / 19);  // the editor's, between its steps
    ASSERT_TRUE(test_support::write_file(temp, "saved " + std::to_string(round)));
    Sleep(pause);
    ASSERT_TRUE(desk_test::replace_by_safe_save(doc, temp, pause)) << GetLastError();
    // Every change of the save was taken once a file made afterwards is in.
    const std::wstring marker = make_file(files_, L"marker " + std::to_wstring(round) + L".txt");
    ASSERT_TRUE(desk_test::pump_until([&] {
      return c->item_map().count(path_hash(marker)) == 1 && c->item_map().count(path_hash(temp)) == 0;
    })) << describe_views(*c);
    EXPECT_TRUE(holds(*c, tab->box_id(), doc)) << "pause " << pause << " ms: the saved file left its tab\n"
                                               << describe_views(*c);
    EXPECT_EQ(c->item_map().count(path_hash(doc)) ? c->item_map().at(path_hash(doc))->position() : -1, place)
        << "pause " << pause << " ms";
  }
}

// The same save read by the watcher only after a listing's check found the file gone (the check's look came
// between the delete and the rename, and its answer was first): the check waits one quiet period of the watcher,
// sees the folder stir, and looks again. The item stays, the same one, in its box.
TEST_F(DeskContainer, ASafeSaveReadAfterACheckFoundTheFileGoneKeepsTheItem) {
  const std::wstring doc = make_file(files_, L"doc.txt");
  desk_test::gone_once_look look(doc, false);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = look.look(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  ASSERT_TRUE(list_until_held(*c, box, leader, {doc}, [&] { return watches(*c, files_) && !c->checks_pending(); }));
  const std::wstring temp = make_file(files_, L"doc.txt~tmp");
  ASSERT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(temp)) == 1; }));
  const auto item = c->item_map().at(path_hash(doc));

  look.arm();
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);  // listed again
  // The check's answer came (it holds the "gone", or took it at once) before the watcher read anything.
  ASSERT_TRUE(desk_test::pump_until([&] {
    return look.asked() && (c->checks_hold_gone() || !c->item_map().count(path_hash(doc)));
  }));
  ASSERT_TRUE(desk_test::replace_by_safe_save(doc, temp)) << GetLastError();
  ASSERT_TRUE(desk_test::pump_until([&] { return !c->checks_pending() && !c->item_map().count(path_hash(temp)); }))
      << describe_views(*c);
  EXPECT_TRUE(holds(*c, leader->box_id(), doc)) << "the safe-saved file was dropped\n" << describe_views(*c);
  EXPECT_EQ(c->item_map().count(path_hash(doc)) ? c->item_map().at(path_hash(doc)) : nullptr, item)
      << "the item was dropped and made again";
}

// An editor's slow save deletes the file, and the program ends (a log-off, Exit) before the save renames its new
// content onto the name: the end keeps the item in its tab at its place in desk.cache, and the next start, which
// finds the file there again, shows it where it was.
TEST_F(DeskContainer, AnEndInASafeSavesGapKeepsTheItemWhereItWas) {
  struct road {
    const char* what;
    bool session_end;  // the session ends (the process may end with no window destroyed); else Exit
  } roads[] = {{"the session's end", true}, {"Exit", false}};
  for (const road& r : roads) {
    SCOPED_TRACE(r.what);
    DeleteFileW(desk_cache().c_str());
    const std::wstring a = make_file(files_, L"a.txt"), doc = make_file(files_, L"doc.txt"),
                       b = make_file(files_, L"b.txt"), temp = files_ + L"\\doc.txt~tmp";
    std::uint32_t tab_id = 0;
    std::int32_t place = -1;
    std::string saved;
    {
      container_rig rig(cache_);
      rig.run_jobs = true;
      auto c = rig.start();
      view_ptr box;
      const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
      ASSERT_TRUE(leader);
      ASSERT_TRUE(list_until_held(*c, box, leader, {a, doc, b},
                                  [&] { return watches(*c, files_) && !c->checks_pending(); }));
      // The user sorted the files into a tab of their own, the document between the two others.
      const view_ptr tab =
          c->create_view(L"Sorted", 0, RECT{}, box->element_id(), category_data::type_category, L"", nullptr);
      ASSERT_TRUE(tab);
      ASSERT_TRUE(move_into(*c, leader, tab, {a, doc, b}));
      tab_id = tab->box_id();
      place = c->item_map().at(path_hash(doc))->position();
      ASSERT_TRUE(test_support::write_file(temp, "saved"));
      ASSERT_TRUE(DeleteFileW(doc.c_str()));
      ASSERT_TRUE(desk_test::pump_until([&] { return !c->item_map().count(path_hash(doc)); })) << describe_views(*c);
      if (r.session_end) {
        c->send_message(desk::kMsgSessionEnd, 0, 0);
        ASSERT_TRUE(test_support::read_file(desk_cache(), saved));
      }
    }
    // The process ended after the session's end without a save of its own.
    if (r.session_end) ASSERT_TRUE(test_support::write_file(desk_cache(), saved));
    ASSERT_TRUE(MoveFileW(temp.c_str(), doc.c_str()));

    container_rig rig(cache_);
    rig.run_jobs = true;
    auto c = rig.start();
    EXPECT_TRUE(desk_test::pump_until([&] { return holds(*c, tab_id, doc) && !c->checks_pending(); }))
        << "the end wrote the file as gone\n" << describe_views(*c);
    EXPECT_EQ(c->item_map().count(path_hash(doc)) ? c->item_map().at(path_hash(doc))->position() : -1, place);
    rig.stop();
    for (const std::wstring& path : {a, doc, b}) DeleteFileW(path.c_str());
  }
}

// A file that left its box as gone (the watcher said so, or an F5) and came back within the seconds its place is
// kept (an editor's slow save) is listed before the watcher says it came (a relist, a retry): the listing puts it
// back into that box at that place, as the watcher would, not in as a new file.
TEST_F(DeskContainer, AListingInASafeSavesGapPutsTheFileBackWhereItWas) {
  struct road {
    const char* what;
    bool desktop;  // the desktop's own listing (a box on a desktop view); else a folder box's
  } roads[] = {{"the watcher's removal, then the desktop's listing", true},
               {"an F5 in the box, then the folder box's listing", false}};
  for (const road& r : roads) {
    SCOPED_TRACE(r.what);
    DeleteFileW(desk_cache().c_str());
    const std::wstring folder = r.desktop ? std::wstring(user_desktop_path()) : files_;
    const std::wstring tag = L" " + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const std::wstring a = make_file(folder, L"a" + tag), doc = make_file(folder, L"doc" + tag),
                       b = make_file(folder, L"b" + tag);
    const std::wstring task = r.desktop ? std::wstring(enum_folder::kDesktopTask) : folder;
    const auto listing = [&] {
      file_list files;
      for (const std::wstring& p : {a, doc, b}) {
        files.push_back(std::make_shared<file>());
        files.back()->path = p;
      }
      return files;
    };
    container_rig rig(cache_);
    auto c = rig.start();
    // The user sorted the files into a box of their own, the document between the two others.
    view_ptr box, from;
    if (r.desktop) {
      from = c->primary_desktop_view();
      box = c->create_view(L"Sorted", 0, RECT{300, 10, 570, 330}, from->element_id(), category_data::type_category,
                           L"", nullptr);
    } else {
      view_ptr dir_box;
      from = make_directory_box(*c, c->desktop_views()[1], &dir_box);
      box = c->create_view(L"Sorted", 0, RECT{}, dir_box->element_id(), category_data::type_category, L"", nullptr);
    }
    ASSERT_TRUE(box && from);
    file_list first = listing();
    c->on_enum_result(task, first);
    ASSERT_TRUE(move_into(*c, from, box, {a, doc, b})) << describe_views(*c);
    const std::int32_t place = c->item_map().at(path_hash(doc))->position();

    ASSERT_TRUE(DeleteFileW(doc.c_str()));
    if (r.desktop) {
      c->on_file_removed(doc);
    } else {
      c->send_message(WM_COMMAND, kCmdRefresh, static_cast<LPARAM>(box->box_id()));
    }
    ASSERT_FALSE(c->item_map().count(path_hash(doc))) << describe_views(*c);
    ASSERT_TRUE(test_support::write_file(doc, "saved"));
    file_list again = listing();
    c->on_enum_result(task, again);
    EXPECT_TRUE(holds(*c, box->box_id(), doc)) << "came back as a new file\n" << describe_views(*c);
    EXPECT_EQ(c->item_map().count(path_hash(doc)) ? c->item_map().at(path_hash(doc))->position() : -1, place);
    rig.stop();
    for (const std::wstring& path : {a, doc, b}) DeleteFileW(path.c_str());
  }
}

// A box of a drive root whose listing holds a file that no program may look at (a paging file answers a sharing
// violation): the file takes its facts from the listing, and the root is listed once, not again and again (the
// tries of a minute come in a moment here).
TEST_F(DeskContainer, ABoxOfADriveRootWithAFileNoOneMayLookAtIsListedOnce) {
  const std::wstring root = L"C:\\", paging = L"C:\\pagefile.sys";
  std::atomic<int> listings{0};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_retry_ms = 10;
    env.file_look = [&](const std::wstring& p) {
      return _wcsicmp(p.c_str(), paging.c_str()) == 0 ? presence_of_error(ERROR_SHARING_VIOLATION) : look_at_path(p);
    };
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      if (!enum_folder::enumerate(task, out)) return false;
      if (task.size() > 3 || _wcsnicmp(task.c_str(), root.c_str(), 2) != 0) return true;
      ++listings;
      // As the folder's listing reads it.
      auto f = std::make_shared<file>();
      f->path = paging;
      f->facts_read = true;
      f->facts.found = true;
      f->facts.attributes = FILE_ATTRIBUTE_ARCHIVE;
      f->facts.size = 1 << 30;
      out.push_back(f);
      return true;
    };
  });
  const view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                      category_data::type_folder, root, root.c_str());
  ASSERT_TRUE(box);
  const view_ptr leader = desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag);
  ASSERT_TRUE(leader);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] {
    return listings > 0 && !c->checks_pending() &&
           (holds(*c, leader->box_id(), paging) || !c->listings_tried_again().empty());
  })) << describe_views(*c);
  EXPECT_TRUE(holds(*c, leader->box_id(), paging)) << describe_views(*c);
  EXPECT_TRUE(c->listings_tried_again().empty()) << "the root waits to be listed again";
  EXPECT_FALSE(desk_test::pump_until([&] { return listings > 1; }, 1000)) << listings << " listings";
}

// A share that goes away while a listing of it is being checked: its files are not found, but neither is the
// folder, so nothing is judged gone and the box keeps every item.
TEST_F(DeskContainer, AShareGoneWhileItsListingIsCheckedLeavesTheBoxAsItWas) {
  const std::wstring first = make_file(files_, L"first.txt"), second = make_file(files_, L"second.txt");
  const std::wstring prefix = files_ + L"\\";
  desk_test::held_looks looks(
      [&](const std::wstring& p) {
        return _wcsicmp(p.c_str(), files_.c_str()) == 0 || _wcsnicmp(p.c_str(), prefix.c_str(), prefix.size()) == 0;
      },
      false);
  for (const std::wstring& p : {files_, first, second}) looks.set_gone(p);  // once answered, the share is away
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[1], &box);
  ASSERT_TRUE(leader);
  auto in_box = [&](const std::wstring& path) { return holds(*c, leader->box_id(), path); };
  ASSERT_TRUE(list_until_held(*c, box, leader, {first, second}, [&] { return !c->checks_pending(); }));

  looks.hold();
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);  // listed while there
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  looks.answer();  // and checked once it is away
  ASSERT_TRUE(desk_test::pump_until([&] { return !c->checks_pending(); }));
  EXPECT_TRUE(in_box(first) && in_box(second)) << "the items of a share that went away were dropped\n"
                                              << describe_views(*c);
}

// A share whose opening hangs holds no other folder's: while one box's folder is being opened, another box's
// folder is opened, watched and listed.
TEST_F(DeskContainer, AFolderWhoseOpeningHangsHoldsNoOtherFolder) {
  const std::wstring other = test_support::make_scratch_subdir(L"other");
  const std::wstring there = make_file(other, L"there.txt");
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE answer_event = answer.get();
  std::atomic<bool> opening{false}, gave_up{false}, back{false};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.open_folder = [&, answer_event](const std::wstring& path) -> HANDLE {
      if (_wcsicmp(path.c_str(), files_.c_str()) == 0) {
        opening = true;
        if (WaitForSingleObject(answer_event, 20000) != WAIT_OBJECT_0) gave_up = true;
        back = true;
        return INVALID_HANDLE_VALUE;
      }
      return monitor_folder::open_for_watching(path);
    };
  });
  view_ptr box;
  ASSERT_TRUE(make_directory_box(*c, c->desktop_views()[1], &box));
  view_ptr other_box = c->create_view(L"", 0, RECT{300, 10, 570, 330}, c->desktop_views()[1]->element_id(),
                                      category_data::type_folder, other, other.c_str());
  ASSERT_TRUE(other_box);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return opening.load(); }));
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(other_box->element_id()), 0);
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(there)) == 1; }));
  EXPECT_FALSE(gave_up.load()) << "the other folder's opening waited for the share";
  SetEvent(answer_event);
  EXPECT_TRUE(desk_test::pump_until([&] { return back.load(); }));
}

// A listing whose looks hang on a share holds no other folder's listing: another box's folder is listed and its
// file comes in meanwhile, and the share's follows once it is answered.
TEST_F(DeskContainer, AListingOfAFolderThatDoesNotAnswerHoldsNoOtherFolder) {
  const std::wstring held = make_file(files_, L"held.txt");
  const std::wstring other = test_support::make_scratch_subdir(L"other");
  const std::wstring there = make_file(other, L"there.txt");
  desk_test::held_looks looks(desk_test::held_looks::inside(files_));
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  view_ptr box;
  ASSERT_TRUE(make_directory_box(*c, c->desktop_views()[1], &box));
  view_ptr other_box = c->create_view(L"", 0, RECT{300, 10, 570, 330}, c->desktop_views()[1]->element_id(),
                                      category_data::type_folder, other, other.c_str());
  ASSERT_TRUE(other_box);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(other_box->element_id()), 0);
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(there)) == 1; }));
  EXPECT_FALSE(looks.gave_up()) << "the other folder's listing waited for the share";
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(held)) == 1; })) << describe_views(*c);
}

// A folder whose listing does not answer (a share gone quiet) holds no other listing: while it hangs, another box's
// folder is listed and its file comes in, and the desktop is listed again; the held one follows once it answers.
TEST_F(DeskContainer, AFolderWhoseListingHangsHoldsNoOtherListing) {
  const std::wstring held = make_file(files_, L"held.txt");
  const std::wstring other = test_support::make_scratch_subdir(L"other");
  const std::wstring there = make_file(other, L"there.txt");
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE answer_event = answer.get();
  std::atomic<bool> listing{false}, gave_up{false};
  std::atomic<int> desktop_listings{0};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_folder = [&, answer_event](const std::wstring& task, file_list& out) {
      if (_wcsicmp(task.c_str(), files_.c_str()) == 0) {
        listing = true;
        if (WaitForSingleObject(answer_event, 20000) != WAIT_OBJECT_0) gave_up = true;
      }
      const bool listed = enum_folder::enumerate(task, out);
      if (_wcsicmp(task.c_str(), enum_folder::kDesktopTask) == 0) ++desktop_listings;
      return listed;
    };
  });
  struct answered_at_end {
    HANDLE event;
    ~answered_at_end() { SetEvent(event); }
  } answered{answer_event};
  view_ptr box;
  ASSERT_TRUE(make_directory_box(*c, c->desktop_views()[1], &box));
  view_ptr other_box = c->create_view(L"", 0, RECT{300, 10, 570, 330}, c->desktop_views()[1]->element_id(),
                                      category_data::type_folder, other, other.c_str());
  ASSERT_TRUE(other_box);
  const view_ptr desktop = c->primary_desktop_view();
  ASSERT_TRUE(desktop && is_desktop_folder(desktop->directory().c_str()));
  ASSERT_TRUE(desk_test::pump_until([&] { return c->desktop_listed(); }));

  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return listing.load(); }));
  const int desktop_before = desktop_listings;
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(other_box->element_id()), 0);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(desktop->element_id()), 0);
  EXPECT_TRUE(desk_test::pump_until([&] {
    return c->item_map().count(path_hash(there)) == 1 && desktop_listings > desktop_before;
  })) << describe_views(*c);
  EXPECT_FALSE(gave_up.load()) << "another listing waited for the share's";
  SetEvent(answer_event);
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(held)) == 1; })) << describe_views(*c);
}

// The cache's items whose files were not found when it was read are looked for again on the worker: a folder that
// stops answering holds the start no longer than a look of the desktop's thread would, and what the worker does
// not find leaves its box (what it finds stays).
TEST_F(DeskContainer, CacheItemsNotFoundAtTheReadAreLookedForAgainOffTheDesktopsThread) {
  const std::wstring share = test_support::make_scratch_subdir(L"share");
  const std::wstring back = share + L"\\back.txt", lost = share + L"\\lost.txt";
  const std::wstring here = make_file(files_, L"here.txt");
  const std::uint32_t box_id = save_a_box_of({here, make_file(share, L"back.txt"), make_file(share, L"lost.txt")});
  ASSERT_NE(box_id, 0u);
  // The share is away while the cache is read: neither of its files is found then.
  ASSERT_TRUE(DeleteFileW(back.c_str()) && DeleteFileW(lost.c_str()));
  // A look into the share hangs until answered; by then "back.txt" is back and "lost.txt" is not.
  desk_test::held_looks looks(desk_test::held_looks::inside(share));
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  auto in_box = [&](const std::wstring& path) { return holds(*c, box_id, path); };
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  EXPECT_FALSE(looks.gave_up()) << "the desktop's thread waited for the cache's items";
  c->send_message(desk::kMsgSaveLater, 0, 0);  // and it still answers
  EXPECT_TRUE(in_box(here) && in_box(back) && in_box(lost)) << "nothing is judged before the answers";
  ASSERT_TRUE(test_support::write_file(back, "x"));
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return !in_box(lost); })) << describe_views(*c);
  EXPECT_EQ(c->item_map().count(path_hash(lost)), 0u);
  EXPECT_TRUE(in_box(back)) << describe_views(*c);
  EXPECT_TRUE(in_box(here)) << describe_views(*c);
}

// The start looks only at the cache's items on local disks: those of a share (or removable media) come into their
// boxes unread and are looked at on a worker afterwards, where they take their file facts or, when gone, leave.
TEST_F(DeskContainer, TheStartLooksAtNoShareAndItsItemsAreLookedAtAfterwards) {
  const std::wstring share = test_support::make_scratch_subdir(L"share");
  const std::wstring kept = share + L"\\kept.txt", gone = share + L"\\gone.txt";
  const std::wstring here = make_file(files_, L"here.txt");
  const std::uint32_t box_id = save_a_box_of({here, make_file(share, L"kept.txt"), make_file(share, L"gone.txt")});
  ASSERT_NE(box_id, 0u);
  ASSERT_TRUE(DeleteFileW(gone.c_str()));
  desk_test::held_looks looks(desk_test::held_looks::inside(share));
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.file_look = looks.probe();
    env.local_folder = [&](const std::wstring& folder) { return _wcsicmp(folder.c_str(), share.c_str()) != 0; };
  });
  auto item = [&](const std::wstring& path) {
    auto it = c->item_map().find(path_hash(path));
    return it == c->item_map().end() ? nullptr : it->second;
  };
  ASSERT_TRUE(item(here) && item(kept) && item(gone));
  EXPECT_TRUE(item(here)->found_on_disk());
  EXPECT_FALSE(item(kept)->found_on_disk()) << "the start looked into the share";
  EXPECT_FALSE(item(gone)->found_on_disk());
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return !item(gone); })) << describe_views(*c);
  ASSERT_TRUE(item(kept));
  EXPECT_TRUE(item(kept)->found_on_disk());
  EXPECT_EQ(item(kept)->size(), 1u);
  EXPECT_TRUE(holds(*c, box_id, kept) && holds(*c, box_id, here)) << describe_views(*c);
}

// A drive that arrives lists its directory boxes again, their folders looked for off the desktop's thread: a drive
// that answers slowly holds no window.
TEST_F(DeskContainer, AnArrivingDriveIsLookedAtOffTheDesktopsThreadAndItsBoxesListed) {
  const std::wstring file = make_file(files_, L"on the drive.txt");
  desk_test::held_looks looks(desk_test::held_looks::just(files_));
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0]);
  ASSERT_TRUE(leader);
  const DWORD mask = 1u << (towupper(files_[0]) - L'A');
  c->send_message(desk::kMsgVolume, 0x8000, static_cast<LPARAM>(mask));  // DBT_DEVICEARRIVAL
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); })) << "the drive's folder was looked for elsewhere";
  EXPECT_FALSE(looks.gave_up()) << "the desktop's thread waited for the drive";
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(*c, leader->box_id(), file); })) << describe_views(*c);
}

// A file renamed and a file changed in a box's folder: their items follow (the new name and label, the new size),
// from facts, names and tips read on the folder's worker: the desktop's thread looks at neither file.
TEST_F(DeskContainer, ARenamedAndAChangedFileAreReadOffTheDesktopsThread) {
  const std::wstring before = make_file(files_, L"before.txt"), after = files_ + L"\\after.txt";
  const std::wstring changed = make_file(files_, L"changed.txt");
  desk_test::desktop_looks looks(files_);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0], &box);
  ASSERT_TRUE(leader);
  auto watched = [&] { return watches(*c, files_); };
  auto item = [&](const std::wstring& path) {
    auto it = c->item_map().find(path_hash(path));
    return it == c->item_map().end() ? nullptr : it->second;
  };
  ASSERT_TRUE(list_until_held(*c, box, leader, {before, changed}, watched));
  const auto renamed = item(before);
  ASSERT_TRUE(box_of(leader).entry_of(renamed));
  EXPECT_EQ(box_of(leader).entry_of(renamed)->title, L"before.txt");

  looks.start();
  ASSERT_TRUE(MoveFileW(before.c_str(), after.c_str()));
  ASSERT_TRUE(test_support::write_file(changed, "grown"));
  ASSERT_TRUE(desk_test::pump_until([&] {
    return item(after) == renamed && item(changed) && item(changed)->size() == 5;
  })) << describe_views(*c);
  EXPECT_FALSE(item(before));
  EXPECT_TRUE(holds(*c, leader->box_id(), after));
  ASSERT_TRUE(box_of(leader).entry_of(renamed));
  EXPECT_EQ(box_of(leader).entry_of(renamed)->title, L"after.txt");
  EXPECT_EQ(looks.seen(), std::vector<std::wstring>{}) << "the desktop's thread looked at the files";
}

// A directory box of the test's files, listed, with the pointer moved over its entries as the host window gets it.
class hovered_box {
 public:
  hovered_box(container_rig& rig, desk::desk_container& c, view_ptr leader)
      : rig_(rig), c_(c), leader_(std::move(leader)) {}
  std::shared_ptr<ui_app> entry(const std::wstring& path) const {
    auto it = c_.item_map().find(path_hash(path));
    return it == c_.item_map().end() ? nullptr : box_of(leader_).entry_of(it->second);
  }
  // Over the middle of the entry of a path; false when the box does not show it.
  bool hover(const std::wstring& path) {
    const auto e = entry(path);
    RECT rc{};
    if (!e || !box_of(leader_).item_rect(e, rc)) return false;
    POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    box_of(leader_).client_to_screen(p);
    move_to(p);
    return true;
  }
  // A screen point.
  void move_to(POINT screen) {
    ::ScreenToClient(rig_.host(), &screen);
    ::SendMessageW(rig_.host(), WM_MOUSEMOVE, 0, MAKELPARAM(screen.x, screen.y));
  }
  std::wstring tooltip() const { return rig_.host_window()->tooltip_text(); }

 private:
  container_rig& rig_;
  desk::desk_container& c_;
  view_ptr leader_;
};

// Hovering an item shows its name at once and asks for its info tip, which is read on a worker, once: hovered again,
// an item whose tip was found empty is not read again; an item with a tip shows its name and the tip.
TEST_F(DeskContainer, AnItemsInfoTipIsReadOnceAndOffTheDesktopsThreadWhenItIsHovered) {
  const std::wstring plain = make_file(files_, L"no tip.txt"), tipped = make_file(files_, L"tipped.txt");
  items_test::held_tips tips;
  tips.give(tipped, L"Size: 1 byte");
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0], &box);
  ASSERT_TRUE(leader);
  ASSERT_TRUE(list_until_held(*c, box, leader, {plain, tipped}));
  hovered_box pointer(rig, *c, leader);

  ASSERT_TRUE(pointer.hover(plain));
  EXPECT_EQ(pointer.tooltip(), pointer.entry(plain)->title);
  ASSERT_TRUE(desk_test::pump_until([&] { return tips.reads_done(plain) == 1; })) << "the tip was never read";
  pointer.move_to(POINT{1800, 1000});
  ASSERT_TRUE(pointer.hover(plain));
  EXPECT_EQ(pointer.tooltip(), pointer.entry(plain)->title);
  // A folder's tips are read in the order asked: once the second item's tip shows, a second read of the first
  // would have been made.
  ASSERT_TRUE(pointer.hover(tipped));
  const std::wstring shown = pointer.entry(tipped)->title + L"\rSize: 1 byte";
  ASSERT_TRUE(desk_test::pump_until([&] { return pointer.tooltip() == shown; })) << pointer.tooltip();
  EXPECT_EQ(tips.reads(plain), 1) << "an empty tip was read again";
  EXPECT_EQ(tips.reads(tipped), 1);
  EXPECT_EQ(tips.threads().count(GetCurrentThreadId()), 0u) << "a tip was read on the desktop's thread";
}

// An item's tip on a share that takes long to answer: the hover comes back at once with the item's name, the desktop
// goes on meanwhile, and the tip shows when it comes, the pointer still on the item.
TEST_F(DeskContainer, AnInfoTipThatTakesLongHoldsNotTheDesktopAndShowsWhenItComes) {
  const std::wstring slow = make_file(files_, L"slow.txt");
  items_test::held_tips tips;
  tips.give(slow, L"Size: 1 byte");
  tips.hold(slow);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0], &box);
  ASSERT_TRUE(leader);
  ASSERT_TRUE(list_until_held(*c, box, leader, {slow}));
  hovered_box pointer(rig, *c, leader);

  ASSERT_TRUE(pointer.hover(slow));
  EXPECT_EQ(tips.reads_done(slow), 0) << "the desktop's thread waited for the tip";
  EXPECT_EQ(pointer.tooltip(), pointer.entry(slow)->title);
  ASSERT_TRUE(desk_test::pump_until([&] { return tips.reads(slow) == 1; })) << "the tip was never asked for";
  // The desktop answers the pointer while the read is held; back on the item, it is not asked for again.
  pointer.move_to(POINT{1800, 1000});
  EXPECT_EQ(pointer.tooltip(), L"");
  ASSERT_TRUE(pointer.hover(slow));
  EXPECT_EQ(pointer.tooltip(), pointer.entry(slow)->title);
  EXPECT_EQ(tips.reads_done(slow), 0);
  tips.answer();
  const std::wstring shown = pointer.entry(slow)->title + L"\rSize: 1 byte";
  ASSERT_TRUE(desk_test::pump_until([&] { return pointer.tooltip() == shown; })) << pointer.tooltip();
  EXPECT_FALSE(tips.gave_up());
  EXPECT_EQ(tips.reads(slow), 1);
  EXPECT_EQ(tips.threads().count(GetCurrentThreadId()), 0u) << "the tip was read on the desktop's thread";
}

shell_hidden_state g_shell_switches;
shell_hidden_state shell_switches() { return g_shell_switches; }

// Hidden items follow the shell's switches on a box's refresh (F5): a hidden file shown faded while the shell shows
// hidden files, a hidden system file only while it shows protected ones too. The refresh reads the files on a
// worker; the switches are applied from the facts the items have, with no look at a file on the desktop's thread.
TEST_F(DeskContainer, HiddenItemsFollowTheShellsSwitchesWithNoLookOnTheDesktopsThread) {
  const std::wstring plain = make_file(files_, L"plain.txt"), hidden = make_file(files_, L"hidden.txt");
  const std::wstring system = make_file(files_, L"hidden system.txt");
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  struct shell_back {
    std::vector<std::wstring> files;
    ~shell_back() {
      set_shell_hidden_state_source(nullptr);
      for (const std::wstring& f : files) SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  } back{{hidden, system}};
  g_shell_switches = {true, false};  // hidden files not shown
  set_shell_hidden_state_source(&shell_switches);
  desk_test::desktop_looks looks(files_);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  view_ptr box;
  const view_ptr leader = make_directory_box(*c, c->desktop_views()[0], &box);
  ASSERT_TRUE(leader);
  ASSERT_TRUE(list_until_held(*c, box, leader, {plain, hidden, system}));
  // Each file's place in the box: 0 not shown, 1 shown, 2 shown faded.
  auto looks_of = [&] {
    std::vector<int> out;
    for (const std::wstring& p : {plain, hidden, system}) {
      const auto e = box_of(leader).entry_of(c->item_map().at(path_hash(p)));
      out.push_back(!e ? 0 : e->dimmed ? 2 : 1);
    }
    return out;
  };
  EXPECT_EQ(looks_of(), (std::vector<int>{1, 0, 0}));

  looks.start();
  struct row {
    bool hidden, protected_too;
    std::vector<int> shown;
  };
  for (const row& r : {row{true, false, {1, 2, 0}}, row{true, true, {1, 2, 2}}, row{false, true, {1, 0, 0}}}) {
    SCOPED_TRACE(testing::Message() << "hidden " << r.hidden << ", protected " << r.protected_too);
    g_shell_switches = {!r.hidden, r.protected_too};
    c->send_message(WM_COMMAND, 10017, static_cast<LPARAM>(box->box_id()));
    EXPECT_TRUE(desk_test::pump_until([&] { return looks_of() == r.shown; })) << testing::PrintToString(looks_of());
  }
  EXPECT_EQ(looks.seen(), std::vector<std::wstring>{}) << "the desktop's thread looked at the files";
}

// The cache's items of a desktop that answered late (a redirected, mapped or removable one: nothing was looked at
// while the cache was read, and the looks at its files wait): they get their facts when the desktop's listing
// brings them, or else when the look at them answers after the start's organise, and are organised then; a hidden
// one is no longer shown once it is known to be hidden, and a sorted box sorts a folder among the folders.
TEST_F(DeskContainer, TheCachesItemsOfADesktopThatAnsweredLateAreOrganisedWhenTheirFactsCome) {
  struct road {
    const char* what;
    bool listing_reads_facts;  // the desktop's listing reads the files' facts (else only their names)
  } roads[] = {{"the desktop's listing brings the facts", true},
               {"the look at the stored items answers after the start's organise", false}};
  const std::wstring tag = L" " + std::to_wstring(GetCurrentProcessId());
  const std::wstring desk = user_desktop_path();
  const std::wstring report = desk + L"\\report" + tag + L".docx", hidden = desk + L"\\hidden" + tag + L".txt";
  const std::wstring file = desk + L"\\a" + tag + L".txt", folder = desk + L"\\b" + tag;
  const std::vector<std::wstring> all{report, hidden, file, folder};
  const auto ours = [all](const std::wstring& p) {
    return std::any_of(all.begin(), all.end(), [&](const std::wstring& o) { return _wcsicmp(o.c_str(), p.c_str()) == 0; });
  };
  struct cleanup {
    std::vector<std::wstring> paths;
    ~cleanup() {
      set_shell_hidden_state_source(nullptr);
      for (const std::wstring& p : paths) {
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(p.c_str());
        RemoveDirectoryW(p.c_str());
      }
    }
  } back{all};
  ASSERT_TRUE(test_support::write_file(report, "x") && test_support::write_file(hidden, "x") &&
              test_support::write_file(file, "x") && CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  g_shell_switches = {true, false};  // hidden files not shown
  set_shell_hidden_state_source(&shell_switches);
  frame::scenter::instance().category()->load();  // as the program's start does: the default rules
  for (const road& r : roads) {
    SCOPED_TRACE(r.what);
    DeleteFileW(desk_cache().c_str());
    std::uint32_t mine = 0;
    {
      // A run that kept the report and the hidden file loose, and a box sorted by name of a file and a folder.
      container_rig rig(cache_);
      auto c = rig.start();
      const view_ptr primary = c->primary_desktop_view();
      for (const std::wstring& p : {report, hidden}) c->add_item_to_view(primary, app_data::create(p));
      const view_ptr box = c->create_view(L"Mine", 0, RECT{300, 10, 570, 330}, primary->element_id(),
                                          category_data::type_category, L"", nullptr);
      ASSERT_TRUE(box);
      box->category()->set_sort_type(category_data::sort_by_name);
      for (const std::wstring& p : {file, folder}) c->add_item_to_view(box, app_data::create(p));
      mine = box->box_id();
      ASSERT_TRUE(c->save_cache());
    }
    desk_test::held_looks looks(ours);
    // The pictures drawn for the box's file and folder: their facts move them in their box, and ask for no
    // picture again.
    std::mutex drawn_lock;
    std::map<std::wstring, int> drawn;
    container_rig rig(cache_);
    rig.run_jobs = true;
    auto c = rig.start_with([&](desk::container_env& env) {
      env.local_folder = [](const std::wstring&) { return false; };  // the desktop is not looked at while read
      env.file_look = looks.probe();
      env.icon_sources.shell_image = [&](const std::wstring& path, int, bool) -> HBITMAP {
        if (_wcsicmp(path.c_str(), file.c_str()) == 0 || _wcsicmp(path.c_str(), folder.c_str()) == 0) {
          std::lock_guard<std::mutex> lock(drawn_lock);
          ++drawn[path];
        }
        return items_test::make_solid(32, 32, 0xFF204060);
      };
      env.icon_sources.may_have_thumbnail = [](const std::wstring&) { return false; };
      env.list_folder = [&](const std::wstring& task, file_list& out) {
        if (!enum_folder::enumerate(task, out)) return false;
        for (const auto& f : out) {
          if (!r.listing_reads_facts && f && ours(f->path)) f->facts_read = false;
        }
        return true;
      };
    });
    const auto item = [&](const std::wstring& p) {
      return c->item_map().count(path_hash(p)) ? c->item_map().at(path_hash(p)) : nullptr;
    };
    const auto order_in_mine = [&] {
      std::vector<std::wstring> shown;
      for (int slot = 0; auto e = entry_at(c->view_by_box_id(mine), slot); ++slot) shown.push_back(e->app()->path());
      return shown;
    };
    // The start's organise ran: its listing was taken, and the looks at the stored items wait.
    ASSERT_TRUE(desk_test::pump_until([&] { return c->desktop_listed() && looks.asked(); })) << describe_views(*c);
    test_support::pump_pending();
    const auto paint = [&] {
      xtest::canvas painted(2400, 400, 0);
      if (auto root = x_find(c->get_parent_id())) root->paint(painted.dc(), nullptr, RECT{0, 0, 2400, 400});
    };
    paint();
    if (!r.listing_reads_facts) {
      ASSERT_TRUE(item(report) && item(hidden));
      EXPECT_EQ(item(report)->category_id(), c->primary_desktop_view()->box_id()) << "organised without its facts";
      looks.answer();
    }
    EXPECT_TRUE(desk_test::pump_until([&] { return item(report) && item(report)->category_id() == 1003u; }))
        << "never organised\n" << describe_views(*c);
    EXPECT_TRUE(desk_test::pump_until([&] { return item(hidden) && !item(hidden)->in_view(); }))
        << "a hidden file is shown\n" << describe_views(*c);
    EXPECT_EQ(item(hidden) ? item(hidden)->category_id() : 0u, c->primary_desktop_view()->box_id());
    EXPECT_TRUE(desk_test::pump_until([&] { return order_in_mine() == std::vector<std::wstring>{folder, file}; }))
        << "the folder sorts among the files\n" << describe_views(*c);
    looks.answer();
    ASSERT_TRUE(desk_test::pump_until([&] { return !c->checks_pending(); }));
    test_support::pump_pending();
    paint();
    const auto drawn_now = [&] {
      std::lock_guard<std::mutex> lock(drawn_lock);
      return drawn;
    };
    ASSERT_TRUE(desk_test::pump_until([&] { return drawn_now().size() == 2; }));
    test_support::pump_pending();
    EXPECT_EQ(drawn_now(), (std::map<std::wstring, int>{{file, 1}, {folder, 1}})) << "a picture asked for again";
  }
}

// The read-ahead of the caches lists the desktop folders beside the read: a folder that does not answer keeps
// the end waiting no longer than its bound, and the thread is left what it reads.
TEST_F(DeskContainer, AReadAheadThatDoesNotEndKeepsTheEndWaitingOnlyItsBound) {
  ASSERT_TRUE(test_support::write_file(desk_cache(), "not read to the end"));
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  win::unique_handle listing(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> gave_up{false};
  const HANDLE answer_event = answer.get(), listing_event = listing.get();
  auto preload = std::make_unique<desk::cache_preload>();
  ASSERT_TRUE(preload->start(cache_, {}, [&gave_up, answer_event, listing_event] {
    SetEvent(listing_event);
    if (WaitForSingleObject(answer_event, 20000) != WAIT_OBJECT_0) gave_up = true;
    return std::vector<std::wstring>{};
  }));
  ASSERT_EQ(WaitForSingleObject(listing_event, test_support::kWaitLimitMs), WAIT_OBJECT_0);
  preload.reset();  // the program's end
  EXPECT_FALSE(gave_up.load());
  SetEvent(answer_event);
}

// A file made on the desktop while the start lists it arrives: the desktop folders are watched before they are
// listed. (Holds the desktop: it makes a file there.)
// A start with no monitor (a display switched off, a session reconnecting) keeps the cache's boxes that wait for a
// desktop view, saves them as they were, and puts them on the first monitor that comes; the desktop's listing that
// found no view is made again then.
TEST(DesktopListing, AStartWithNoMonitorKeepsTheCachesBoxesAndListsTheDesktopWhenOneComes) {
  const std::wstring cache = test_support::make_scratch_subdir(L"cache");
  const std::wstring file = test_support::make_scratch_subdir(L"files") + L"\\kept.txt";
  ASSERT_TRUE(test_support::write_file(file, "x"));
  auto record = category_data::create(L"Kept", 0, RECT{200, 100, 470, 420}, category_data::type_category, L"",
                                      nullptr);
  record->add_app(app_data::create(file));
  Json::Value box(Json::objectValue);
  record->to_json(box["category"]);
  box["folders"] = Json::Value(Json::arrayValue);
  Json::Value doc(Json::objectValue);
  doc["fence"].append(box);
  ASSERT_TRUE(frame::save_json_file(cache + L"\\desk.cache", doc, frame::cache_document_key()));
  const desktop_file made(L"no monitor");
  const std::wstring& on_desktop = made.path;
  ASSERT_TRUE(test_support::write_file(on_desktop, "x"));

  container_rig rig(cache, {});
  rig.run_jobs = true;
  auto c = rig.start();
  // The desktop's listing comes while there is no monitor.
  const HWND sink = c->enumerator().sink_window();
  bool listed = false;
  MSG m;
  for (const DWORD begun = GetTickCount(); !listed && GetTickCount() - begun < test_support::kWaitLimitMs;) {
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
    listed = m.hwnd == sink && m.message == ui_jobs::kAnsweredMessage;
  }
  ASSERT_TRUE(listed);
  EXPECT_TRUE(c->desktop_views().empty());
  ASSERT_TRUE(c->view_by_box_id(record->id())) << "the cache's box waits";
  EXPECT_EQ(c->item_map().count(path_hash(file)), 1u);
  c->save_cache();
  Json::Value back;
  ASSERT_TRUE(frame::load_json_file(cache + L"\\desk.cache", back, frame::cache_document_key()));
  ASSERT_EQ(back["fence"].size(), 1u);
  EXPECT_EQ(back["fence"][0]["category"]["id"].asUInt(), record->id());

  rig.monitors().list = desk_test::two_monitors();
  c->send_message(desk::kMsgDisplayChange, 0, 0);
  ASSERT_EQ(c->desktop_views().size(), 2u);
  const view_ptr primary = c->primary_desktop_view();
  ASSERT_TRUE(primary);
  view_ptr kept = c->view_by_box_id(record->id());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->element().get_parent_id(), primary->element_id());
  EXPECT_EQ(c->item_map().count(path_hash(file)), 1u);
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(on_desktop)) != 0; }))
      << "the desktop is listed when the monitor comes";
}

// The files a listing looked at on the desktop's thread (by the file look hook), as long as it lives.
class looks_on_this_thread {
 public:
  looks_on_this_thread() {
    thread_ = GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> l(lock_);
      paths_.clear();  // an earlier one's (the same test run again) are not this one's
    }
    set_file_look_watch(&looked);
  }
  ~looks_on_this_thread() { set_file_look_watch(nullptr); }
  looks_on_this_thread(const looks_on_this_thread&) = delete;
  looks_on_this_thread& operator=(const looks_on_this_thread&) = delete;
  // Those inside a folder.
  static std::vector<std::wstring> inside(const std::wstring& folder) {
    std::lock_guard<std::mutex> l(lock_);
    std::vector<std::wstring> out;
    for (const std::wstring& p : paths_) {
      if (_wcsnicmp(p.c_str(), (folder + L"\\").c_str(), folder.size() + 1) == 0) out.push_back(p);
    }
    return out;
  }

 private:
  static void looked(const std::wstring& path) {
    if (GetCurrentThreadId() != thread_) return;
    std::lock_guard<std::mutex> l(lock_);
    paths_.push_back(path);
  }
  static inline DWORD thread_ = 0;
  static inline std::mutex lock_;
  static inline std::vector<std::wstring> paths_;
};

// The items of a listing are made from what the listing read on its own thread (file facts, shown and type
// names): the desktop's thread looks at none of their files, on the desktop or in a directory box (on a share
// each look would be a round trip, a thousand of them in one message).
TEST(DesktopListing, AListingsItemsAreMadeWithoutALookAtTheirFilesOnTheDesktopsThread) {
  const std::wstring desktop = user_desktop_path();
  const std::wstring folder = test_support::make_scratch_subdir(L"listed");
  const desktop_file made(L"listed");
  const std::wstring& on_desktop = made.path;
  ASSERT_TRUE(test_support::write_file(on_desktop, "x"));
  ASSERT_TRUE(test_support::write_file(folder + L"\\note.txt", "three"));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\inner").c_str(), nullptr));
  looks_on_this_thread looks;

  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                category_data::type_folder, folder, folder.c_str());
  ASSERT_TRUE(box);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  auto item = [&](const std::wstring& path) {
    auto it = c->item_map().find(path_hash(path));
    return it == c->item_map().end() ? nullptr : it->second;
  };
  ASSERT_TRUE(desk_test::pump_until([&] {
    return item(on_desktop) && item(folder + L"\\note.txt") && item(folder + L"\\inner");
  }));
  EXPECT_EQ(looks.inside(folder), std::vector<std::wstring>{});
  EXPECT_EQ(looks.inside(desktop), std::vector<std::wstring>{});
  // What the items carry is what they would have read themselves.
  for (const std::wstring& path : {on_desktop, folder + L"\\note.txt", folder + L"\\inner"}) {
    auto listed = item(path);
    auto read = app_data::create(path);
    EXPECT_EQ(listed->kind(), read->kind()) << path;
    EXPECT_EQ(listed->attributes(), read->attributes()) << path;
    EXPECT_EQ(listed->size(), read->size()) << path;
    const FILETIME a = listed->write_time(), b = read->write_time();
    EXPECT_EQ(CompareFileTime(&a, &b), 0) << path;
    EXPECT_STREQ(listed->display_name(), read->display_name(true)) << path;
    EXPECT_EQ(std::wstring(listed->type_name()), read_type_name_of(path)) << path;
  }
}

// The desktop's listing is let go once its items are made: its check looks for the desktop's items on the lanes,
// where a look may wait for a share, and a desktop of thousands of files is not held meanwhile.
TEST(DesktopListing, TheDesktopsListingIsLetGoWhileItsItemsAreLookedFor) {
  const desktop_file made(L"looked for");
  const std::wstring& on_desktop = made.path;
  ASSERT_TRUE(test_support::write_file(on_desktop, "x"));
  desk_test::held_looks held(desk_test::held_looks::just(on_desktop));
  std::mutex lock;
  std::vector<std::weak_ptr<file>> listed;  // the entries of the desktop's listings
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.file_look = held.probe();
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      const bool ok = enum_folder::enumerate(task, out);
      if (ok && task == enum_folder::kDesktopTask) {
        std::lock_guard<std::mutex> l(lock);
        listed.insert(listed.end(), out.begin(), out.end());
      }
      return ok;
    };
  });
  // The item is made, and the check's look at its file is held.
  ASSERT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(on_desktop)) && held.asked(); }));
  {
    std::lock_guard<std::mutex> l(lock);
    ASSERT_FALSE(listed.empty());
    const size_t kept = std::count_if(listed.begin(), listed.end(), [](const auto& e) { return !e.expired(); });
    EXPECT_EQ(kept, 0u) << "entries of the desktop's listing kept while its items are looked for";
  }
  held.answer();
}

// A new file's facts and names are read on its folder's lane. When no lane can be had for them, the desktop's thread
// does not read them itself (a file on a share that stops answering would hold it): the folder is listed again, and
// the file arrives from that listing.
TEST(DesktopListing, ANewFileWhoseFactsNoLaneTakesArrivesWithoutALookOnTheDesktopsThread) {
  const std::wstring folder = test_support::make_scratch_subdir(L"facts");
  const std::wstring before = make_file(folder, L"before.txt");
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  rig.run_jobs = true;
  auto c = rig.start_with([](desk::container_env& env) {
    env.facts_thread = [](LPTHREAD_START_ROUTINE, void*) -> HANDLE { return nullptr; };
  });
  view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                category_data::type_folder, folder, folder.c_str());
  ASSERT_TRUE(box);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(before)) != 0; }));

  looks_on_this_thread looks;
  const std::wstring made = make_file(folder, L"made.txt");
  ASSERT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(made)) != 0; }))
      << "the folder listed again brings the file";
  EXPECT_EQ(looks.inside(folder), std::vector<std::wstring>{});
  EXPECT_EQ(c->item_map().at(path_hash(made))->category_id(), c->item_map().at(path_hash(before))->category_id());
}

// A box's items from the cache carry no type names and may carry no shown names: sorting them by type and drawing
// them ask the shell nothing on the desktop's thread (a share's box would wait on the share per item). The folder's
// listing brings the type names the lane read, and the sort follows them.
TEST(DesktopListing, SortByTypeAndPaintAskTheShellNothingAndTheListingBringsTheTypes) {
  const std::wstring folder = test_support::make_scratch_subdir(L"types");
  const std::vector<std::wstring> paths{make_file(folder, L"a.txt"), make_file(folder, L"b.zip"),
                                        make_file(folder, L"c.txt")};
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  rig.run_jobs = true;
  auto c = rig.start();
  view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                category_data::type_folder, folder, folder.c_str());
  ASSERT_TRUE(box);
  view_ptr leader = desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag);
  ASSERT_TRUE(leader);
  // As the cache's read ahead makes them: the stored part, the facts read on its thread, a name not stored.
  std::vector<std::shared_ptr<app_data>> stored;
  for (const std::wstring& path : paths) {
    app_record record;
    record.path = path;
    stored.push_back(app_data::from_record(std::move(record), false));
    stored.back()->take_file_facts(read_file_facts_of(path));
  }
  std::vector<std::wstring> by_type = paths;  // as the shell names their types
  std::map<std::wstring, std::wstring> types;
  for (const std::wstring& path : paths) types[path] = read_type_name_of(path);
  std::stable_sort(by_type.begin(), by_type.end(), [&](const std::wstring& a, const std::wstring& b) {
    return StrCmpLogicalW(types[a].c_str(), types[b].c_str()) < 0;
  });
  looks_on_this_thread looks;
  test_support::wait_guard_on guard;
  for (const auto& item : stored) ASSERT_TRUE(c->add_item_to_view(leader, item));
  folder_view& view = desk_test::box_of(leader);
  view.sort(kCmdSortAscending, kCmdSortBase + kSortType);
  ::RedrawWindow(leader->element().get_host(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(looks.inside(folder), std::vector<std::wstring>{});
  EXPECT_STREQ(stored[0]->display_name(), L"a.txt") << "an item without a name shows its file's";

  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] {
    return std::all_of(stored.begin(), stored.end(), [](const auto& item) { return *item->type_name() != 0; });
  }));
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(std::wstring(stored[i]->type_name()), types[paths[i]]);
  view.sort(kCmdSortAscending, kCmdSortBase + kSortType);
  std::vector<std::wstring> shown;
  for (const auto& app : leader->category()->apps()) shown.push_back(app->path());
  EXPECT_EQ(shown, by_type);
  EXPECT_EQ(looks.inside(folder), std::vector<std::wstring>{});
  EXPECT_TRUE(guard.notes().empty()) << guard.described();
  std::printf("sort by type: %zu waits on the desktop's thread, longest message %.1f ms\n", guard.notes().size(),
              guard.longest_ms());
}

// The same on the desktop: an item the desktop shows before its listing comes (one of the cache) takes the type
// name the listing read, and keeps its place.
TEST(DesktopListing, AnItemShownBeforeTheDesktopsListingTakesItsTypeNameFromIt) {
  frame::scenter::instance().general()->set_auto_arrange(false);  // the listing organises nothing
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  auto c = rig.start();
  const view_ptr desktop = c->primary_desktop_view();
  ASSERT_TRUE(desktop && is_desktop_folder(desktop->directory().c_str()));
  const std::wstring path =
      make_file(desktop->directory(), L"typed " + std::to_wstring(GetCurrentProcessId()) + L".txt");
  struct removed_at_end {
    std::wstring path;
    ~removed_at_end() { DeleteFileW(path.c_str()); }
  } cleanup{path};
  app_record record;
  record.path = path;
  const std::shared_ptr<app_data> stored = app_data::from_record(std::move(record), false);
  stored->take_file_facts(read_file_facts_of(path));
  ASSERT_TRUE(c->add_item_to_view(desktop, stored));
  ASSERT_EQ(*stored->type_name(), L'\0');

  auto listed = std::make_shared<file>();
  listed->path = path;
  listed->facts_read = true;
  listed->facts = read_file_facts_of(path);
  listed->display_name = PathFindFileNameW(path.c_str());
  listed->type_name = read_type_name_of(path);
  ASSERT_FALSE(listed->type_name.empty());
  file_list files{listed};
  c->on_enum_result(enum_folder::kDesktopTask, files);
  ASSERT_EQ(c->item_map().count(path_hash(path)), 1u);
  EXPECT_EQ(c->item_map().at(path_hash(path)), stored) << "the item shown stays";
  EXPECT_STREQ(stored->type_name(), listed->type_name.c_str());
  frame::scenter::instance().general()->set_auto_arrange(true);
}

TEST(DesktopListing, AFileMadeWhileTheStartListsTheDesktopArrives) {
  const std::wstring desktop = user_desktop_path();
  ASSERT_FALSE(desktop.empty());
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  rig.run_jobs = true;
  auto c = rig.start();
  // The listing starts once the desktop folders are watched (they are opened on the watcher's thread): every
  // other message is taken until the listing is made and waits in the queue, not taken yet.
  const HWND sink = c->enumerator().sink_window();
  const UINT done = ui_jobs::kAnsweredMessage;
  MSG m;
  bool listed = false;
  for (const DWORD begun = GetTickCount(); !listed && GetTickCount() - begun < test_support::kWaitLimitMs;) {
    if (PeekMessageW(&m, sink, done, done, PM_NOREMOVE)) {
      listed = true;
    } else if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    } else if (m.hwnd == sink && m.message == done) {
      PostMessageW(sink, m.message, m.wParam, m.lParam);  // came in meanwhile: left for later, as it was
      listed = true;
    } else {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  ASSERT_TRUE(listed);
  const std::wstring made = desktop + L"\\made while listing " + std::to_wstring(GetCurrentProcessId()) + L".txt";
  ASSERT_TRUE(test_support::write_file(made, "x"));
  const bool arrived = desk_test::pump_until([&] { return c->item_map().count(path_hash(made)) != 0; });
  DeleteFileW(made.c_str());
  EXPECT_TRUE(arrived);
}

// The tips the desktop shows in the notice tip (one line at most 600 wide, a wider text cut by an ellipsis): the
// boxes hidden by a double click, the quick box's file held, a folder box refused, a background picture that is no
// picture. Each fits, in each of the program's languages.
TEST(DeskTips, EachTipTheDesktopShowsFitsOnTheTipsOneLineInEveryLanguage) {
  const std::vector<std::string> cut = test_support::notice_tips_cut(
      {L"STRID_DESK_DCLICK_ICON_TIP", desk::kQuickStoreHeldText, L"STRID_DESK_NOT_PERMISSION",
       L"STRID_DESK_DIRECTORY_EXIST", L"STRID_DESK_PICTURE_NOT_DECODED"});
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

}  // namespace
