// A folder that cannot be reached (a stick not put in, a share not up) is never taken for an empty one, on any road
// of the desktop container: the start's look at the cache's items, a refresh, the watcher's changes, the relists.
// The stick is pulled out here by moving its folder away (every look into it answers "not found" while its folder
// does not answer either) and put back by moving it home again.
#include <windows.h>

#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desk/box_maps.h"
#include "desk/desk_container.h"
#include "desk/shell_refresh.h"
#include "frame/json_doc.h"
#include "frame/private_messages.h"
#include "items/box_menus.h"
#include "items/enum_folder.h"
#include "items/monitor_folder.h"
#include "testing/desk/desk_test_support.h"
#include "testing/items/held_watch.h"
#include "testing/items/id_texts.h"
#include "testing/items/standin_link.h"
#include "testing/refused_threads.h"
#include "testing/test_support.h"
#include "win/handle.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;
using desk_test::describe_views;

using test_support::make_file;

class UnreachableFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = test_support::make_scratch_subdir(L"cache");
    stick_ = test_support::make_scratch_subdir(L"stick");
    pulled_ = stick_ + L" (pulled out)";
  }
  void TearDown() override {
    if (!stick_in_) put_back();
  }
  void pull_out() {
    ASSERT_TRUE(MoveFileW(stick_.c_str(), pulled_.c_str())) << GetLastError();
    stick_in_ = false;
  }
  void put_back() {
    ASSERT_TRUE(MoveFileW(pulled_.c_str(), stick_.c_str())) << GetLastError();
    stick_in_ = true;
  }
  // The folder box of the stick on the primary desktop view, and its leader tab.
  view_ptr make_stick_box(desk::desk_container& c, view_ptr* leader) {
    view_ptr box = c.create_view(L"", 0, RECT{10, 10, 280, 330}, c.desktop_views()[0]->element_id(),
                                 category_data::type_folder, stick_, stick_.c_str());
    view_list tabs;
    if (box) box->child_views(tabs);
    *leader = tabs.size() == 1 ? tabs[0] : nullptr;
    return box;
  }
  // The stick's box, shown (its first paint lists it) until it holds `file` and its folder is watched.
  void list_stick_box(desk::desk_container& c, const std::wstring& file, view_ptr* leader) {
    const view_ptr box = make_stick_box(c, leader);
    ASSERT_TRUE(box && *leader);
    c.send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
    ASSERT_TRUE(desk_test::pump_until([&] { return holds(c, *leader, file) && watches(c, stick_); }))
        << describe_views(c);
  }
  // A run with the stick's folder box that lists `files` into it and saves; the places they got.
  void list_the_stick_and_save(const std::vector<std::wstring>& files,
                               std::map<std::wstring, std::int32_t>* places = nullptr) {
    container_rig rig(cache_);
    rig.run_jobs = true;
    auto c = rig.start();
    view_ptr leader;
    const view_ptr box = make_stick_box(*c, &leader);
    ASSERT_TRUE(box && leader);
    c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
    ASSERT_TRUE(desk_test::pump_until([&] {
      return std::all_of(files.begin(), files.end(), [&](const std::wstring& f) { return holds(*c, leader, f); });
    })) << describe_views(*c);
    for (const std::wstring& f : files) {
      if (places) (*places)[f] = place_of(*c, f);
    }
    ASSERT_TRUE(c->save_cache());
  }
  // A run that listed the stick's box and saved, then a start without the stick: the box keeps every item in its
  // place (the start's look, an F5 in the box and a save meanwhile drop none), and once the stick is back the box
  // lists it again, a new file too, with no restart.
  void start_without_the_stick() {
    const std::wstring a = make_file(stick_, L"a.txt"), b = make_file(stick_, L"b.txt");
    std::map<std::wstring, std::int32_t> places;
    ASSERT_NO_FATAL_FAILURE(list_the_stick_and_save({a, b}, &places));

    pull_out();
    container_rig rig(cache_);
    rig.run_jobs = true;
    auto c = rig.start_with([](desk::container_env& env) { env.list_retry_ms = 100; });
    view_ptr box = c->find_directory_box(stick_);
    ASSERT_TRUE(box) << describe_views(*c);
    const view_ptr leader = desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag);
    ASSERT_TRUE(leader);
    // The start's look at the stick's items answered (they are not known) and the stick waits for its next try.
    ASSERT_TRUE(desk_test::pump_until([&] {
      return (waits_for(*c, stick_) || !holds(*c, leader, a) || !holds(*c, leader, b)) && !c->checks_pending();
    })) << describe_views(*c);
    EXPECT_TRUE(holds(*c, leader, a) && holds(*c, leader, b)) << "the start dropped the stick's items\n"
                                                              << describe_views(*c);
    EXPECT_TRUE(waits_for(*c, stick_));
    c->send_message(WM_COMMAND, kCmdRefresh, static_cast<LPARAM>(box->box_id()));
    ASSERT_TRUE(desk_test::pump_until([&] { return !c->checks_pending(); }));
    EXPECT_TRUE(holds(*c, leader, a) && holds(*c, leader, b)) << describe_views(*c);
    EXPECT_EQ(place_of(*c, a), places[a]);
    EXPECT_EQ(place_of(*c, b), places[b]);
    ASSERT_TRUE(c->save_cache());
    const std::string saved = saved_cache();
    EXPECT_NE(saved.find("a.txt"), std::string::npos) << saved;
    EXPECT_NE(saved.find("b.txt"), std::string::npos) << saved;

    // The stick is put back with a new file on it.
    put_back();
    const std::wstring fresh = make_file(stick_, L"new.txt");
    EXPECT_TRUE(desk_test::pump_until([&] {
      return holds(*c, leader, a) && holds(*c, leader, b) && holds(*c, leader, fresh) && watches(*c, stick_);
    })) << describe_views(*c);
    EXPECT_EQ(place_of(*c, a), places[a]);
    EXPECT_EQ(place_of(*c, b), places[b]);
    EXPECT_TRUE(c->listings_tried_again().empty());
  }
  static bool holds(const desk::desk_container& c, const view_ptr& box, const std::wstring& path) {
    auto it = c.item_map().find(path_hash(path));
    return it != c.item_map().end() && it->second->category_id() == box->box_id();
  }
  static std::int32_t place_of(const desk::desk_container& c, const std::wstring& path) {
    auto it = c.item_map().find(path_hash(path));
    return it == c.item_map().end() ? -1 : it->second->position();
  }
  static bool waits_for(const desk::desk_container& c, const std::wstring& folder) {
    for (const std::wstring& task : c.listings_tried_again()) {
      if (_wcsicmp(task.c_str(), folder.c_str()) == 0) return true;
    }
    return false;
  }
  static bool watches(const desk::desk_container& c, const std::wstring& folder) {
    for (const std::wstring& f : c.watched_folders()) {
      if (_wcsicmp(f.c_str(), folder.c_str()) == 0) return true;
    }
    return false;
  }
  // What desk.cache holds now, as text.
  std::string saved_cache() const {
    Json::Value doc;
    if (!frame::load_json_file(cache_ + L"\\desk.cache", doc, frame::cache_document_key())) return {};
    return doc.toStyledString();
  }

  std::wstring cache_, stick_, pulled_;
  std::atomic<bool> stick_in_{true};
};

// The program starts without the stick: its box keeps every item in its place (the start's look, an F5 in the box
// and a save meanwhile drop none), and once the stick is back the box lists it again, a new file too, with no
// restart.
TEST_F(UnreachableFolder, AStartWithoutTheStickKeepsItsBoxAndListsItAgainWhenItIsBack) { start_without_the_stick(); }

// The same for a box of a link to the stick's folder (a junction or a symbolic link in the user's folder): the link
// is there while the stick is out, and its folder answers only as the stick does.
TEST_F(UnreachableFolder, ABoxOfALinkToTheStickKeepsItsItemsWhileTheStickIsOut) {
  const test_support::standin_link link(stick_);
  start_without_the_stick();
}

// A share whose looks fail with a network error while its watch still reports: a changed file and a renamed one
// whose looks fail are neither removed nor lost; the folder is listed again once it answers, and that listing says
// what is there.
TEST_F(UnreachableFolder, AChangeWhoseLookFailsDropsNoFileAndTheFolderIsListedAgain) {
  const std::wstring a = make_file(stick_, L"a.txt"), b = make_file(stick_, L"b.txt");
  const std::wstring c_txt = stick_ + L"\\c.txt";
  std::atomic<bool> away{false};
  auto inside = [this](const std::wstring& p) {
    return _wcsicmp(p.c_str(), stick_.c_str()) == 0 ||
           (_wcsnicmp(p.c_str(), stick_.c_str(), stick_.size()) == 0 && p[stick_.size()] == L'\\');
  };
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_retry_ms = 100;
    env.file_look = [&](const std::wstring& p) { return away && inside(p) ? file_presence::unknown : look_at_path(p); };
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      return !(away && inside(task)) && enum_folder::enumerate(task, out);
    };
  });
  view_ptr leader;
  const view_ptr box = make_stick_box(*c, &leader);
  ASSERT_TRUE(box && leader);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  ASSERT_TRUE(desk_test::pump_until([&] {
    return holds(*c, leader, a) && holds(*c, leader, b) && watches(*c, stick_) && !c->checks_pending();
  })) << describe_views(*c);
  const std::int32_t place_of_b = place_of(*c, b);

  away = true;
  ASSERT_TRUE(test_support::write_file(b, "changed"));
  ASSERT_TRUE(MoveFileW(a.c_str(), c_txt.c_str()));
  ASSERT_TRUE(desk_test::pump_until([&] { return waits_for(*c, stick_) || !holds(*c, leader, a); }))
      << describe_views(*c);
  EXPECT_TRUE(holds(*c, leader, a)) << "a rename whose looks failed dropped the old item\n" << describe_views(*c);
  EXPECT_TRUE(holds(*c, leader, b)) << "a change whose look failed removed the item\n" << describe_views(*c);
  EXPECT_EQ(place_of(*c, b), place_of_b);

  away = false;
  EXPECT_TRUE(desk_test::pump_until([&] {
    return holds(*c, leader, c_txt) && holds(*c, leader, b) && !c->item_map().count(path_hash(a)) &&
           c->listings_tried_again().empty();
  })) << describe_views(*c);
}

// A drive's box whose stored item was not known at the start (the drive did not answer the first look): its relist
// watches and lists the drive's root, never the current folder on that drive ("C:"), and the listing reaches the
// box, so the item whose file is gone leaves.
TEST_F(UnreachableFolder, AStoredDriveRootsRelistWatchesTheRootAndReachesItsBox) {
  const std::wstring root = L"C:\\";
  const std::wstring gone = root + L"tessarine gone " + std::to_wstring(GetCurrentProcessId()) + L".txt";
  {
    container_rig rig(cache_);
    auto c = rig.start();
    const view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                        category_data::type_folder, root, root.c_str());
    ASSERT_TRUE(box);
    c->add_item_to_view(desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag), app_data::create(gone));
    ASSERT_TRUE(c->save_cache());
  }
  std::atomic<int> looks{0};
  std::vector<std::wstring> listed;
  std::mutex lock;
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_retry_ms = 10;
    // The first look at the item is not known (the drive did not answer yet); the others are the disk's.
    env.file_look = [&](const std::wstring& p) {
      return _wcsicmp(p.c_str(), gone.c_str()) == 0 && looks++ == 0 ? file_presence::unknown : look_at_path(p);
    };
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      std::lock_guard<std::mutex> l(lock);
      listed.push_back(task);
      return enum_folder::enumerate(task, out);
    };
  });
  const view_ptr box = c->find_directory_box(root);
  ASSERT_TRUE(box) << describe_views(*c);
  EXPECT_TRUE(desk_test::pump_until([&] { return !c->item_map().count(path_hash(gone)); }))
      << "the relist did not reach the box\n" << describe_views(*c);
  EXPECT_TRUE(watches(*c, root));
  const std::vector<std::wstring> watched = c->watched_folders();
  EXPECT_TRUE(std::none_of(watched.begin(), watched.end(), [](const std::wstring& f) { return f.size() == 2; }))
      << "watches a drive's current folder: " << testing::PrintToString(watched);
  std::lock_guard<std::mutex> l(lock);
  EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [](const std::wstring& f) { return f.size() == 2; }))
      << "listed a drive's current folder: " << testing::PrintToString(listed);
}

// Every road that lists a folder again watches it first: a folder whose watch ended (here its read is ended from
// outside) and whose open then fails is tried again until it opens, and is watched and listed then.
TEST_F(UnreachableFolder, AFolderListedAgainIsWatchedFirstAndAFailedOpenIsTriedAgain) {
  items_test::held_watch watch(stick_);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.list_retry_ms = 100;
    env.open_folder = watch.open();
  });
  const std::wstring first = make_file(stick_, L"first.txt");
  view_ptr leader;
  ASSERT_NO_FATAL_FAILURE(list_stick_box(*c, first, &leader));

  // The watch ends and cannot be opened again for a while.
  watch.fail_opens(true);
  ASSERT_TRUE(desk_test::pump_until([&] {
    if (watches(*c, stick_)) watch.end_read();
    return !watches(*c, stick_) && waits_for(*c, stick_);
  })) << "the failed open is tried again";
  watch.fail_opens(false);
  ASSERT_TRUE(desk_test::pump_until([&] { return watches(*c, stick_) && c->listings_tried_again().empty(); }))
      << "watched again once it opens";
  const std::wstring later = make_file(stick_, L"later.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(*c, leader, later); })) << describe_views(*c);
}

// desk.cache behind a link to the stick's folder while the stick is out: the link is there, but it is no folder
// that answers, so the start is no first start and nothing is saved behind it.
TEST_F(UnreachableFolder, ADeskCacheBehindALinkToAStickThatIsOutIsNoFirstStart) {
  const std::wstring cache = stick_ + L"\\cache";
  {
    container_rig rig(cache);
    ASSERT_TRUE(rig.start()->save_cache());
  }
  pull_out();
  const test_support::standin_link link(stick_);
  container_rig rig(cache);
  auto c = rig.start();
  EXPECT_TRUE(c->last_load().desk_unread) << "taken for a first start";
  c->save_cache();
  EXPECT_EQ(GetFileAttributesW(stick_.c_str()), INVALID_FILE_ATTRIBUTES) << "the defaults were saved";
}

// desk.cache on a stick that is not put in: no first start (its defaults are never saved over the user's file);
// the file is read, and its boxes come back, once the stick is back.
TEST_F(UnreachableFolder, ADeskCacheOnAStickThatIsOutIsNoFirstStartAndIsReadWhenItIsBack) {
  const std::wstring cache = stick_ + L"\\cache";
  const std::wstring file = make_file(stick_, L"kept.txt");
  std::uint32_t box_id = 0;
  {
    container_rig rig(cache);
    auto c = rig.start();
    view_ptr box = c->create_view(L"Mine", 0, RECT{0, 0, 270, 400}, c->desktop_views()[0]->element_id(),
                                  category_data::type_category, L"", nullptr);
    ASSERT_TRUE(box);
    c->add_item_to_view(box, app_data::create(file));
    box_id = box->box_id();
    ASSERT_TRUE(c->save_cache());
  }

  // A stick's drive that is not there: every look into it fails (here its folder is moved away and the looks at
  // its paths say "device not ready", as a drive letter with nothing behind it would).
  // The looks can be held (a drive that is slow to say it is not there).
  pull_out();
  std::atomic<bool> holding{false}, asked{false}, gave_up{false};
  const win::unique_handle answered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  container_rig rig(cache);
  auto c = rig.start_with([&](desk::container_env& env) {
    env.file_look = [&](const std::wstring& p) {
      const bool inside = _wcsnicmp(p.c_str(), stick_.c_str(), stick_.size()) == 0 &&
                          (p.size() == stick_.size() || p[stick_.size()] == L'\\');
      if (!inside || stick_in_) return look_at_path(p);
      if (holding) {
        asked = true;
        if (WaitForSingleObject(answered.get(), 20000) != WAIT_OBJECT_0) gave_up = true;
      }
      return file_presence::unknown;
    };
  });
  EXPECT_TRUE(c->last_load().desk_unread) << "taken for a first start";
  c->save_cache();
  EXPECT_EQ(GetFileAttributesW(stick_.c_str()), INVALID_FILE_ATTRIBUTES) << "the defaults were saved";
  // The file is tried again away from the desktop's thread.
  holding = true;
  c->send_message(WM_TIMER, desk::desk_container::kCacheRetryTimer, 0);
  ASSERT_TRUE(desk_test::pump_until([&] { return asked.load(); }));
  EXPECT_FALSE(gave_up) << "the desktop's thread waited for the cache's folder";
  SetEvent(answered.get());
  put_back();
  EXPECT_TRUE(desk_test::pump_until([&] { return c->view_by_box_id(box_id) != nullptr; })) << describe_views(*c);
  EXPECT_TRUE(c->item_map().count(path_hash(file)));
}


// A folder box's share that stops answering holds its own watch only: while the question whether its folder is being
// deleted (asked after its read failed) waits on the share, a file the user saves on the desktop still comes in; once
// the share answers, the box's folder is listed and watched again.
TEST_F(UnreachableFolder, AShareThatStopsAnsweringHoldsNotTheDesktopsChanges) {
  items_test::held_watch held(stick_);
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.open_folder = held.open();
    env.watch_gone = held.gone();
  });
  const std::wstring first = make_file(stick_, L"first.txt");
  view_ptr leader;
  ASSERT_NO_FATAL_FAILURE(list_stick_box(*c, first, &leader));
  ASSERT_TRUE(desk_test::pump_until([&] { return watches(*c, user_desktop_path()); }));

  held.hold_gone();
  ASSERT_TRUE(held.end_read());  // the share went away
  ASSERT_TRUE(desk_test::pump_until([&] { return held.asked(); }));
  const std::wstring saved =
      make_file(user_desktop_path(), L"saved while a share holds " + std::to_wstring(GetCurrentProcessId()) + L".txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return c->item_map().count(path_hash(saved)) == 1; })) << describe_views(*c);
  EXPECT_FALSE(held.came_back()) << "the desktop's change waited for the share";
  DeleteFileW(saved.c_str());

  held.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return watches(*c, stick_) && c->listings_tried_again().empty(); }))
      << "watched again once it answers";
  const std::wstring later = make_file(stick_, L"later.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(*c, leader, later); })) << describe_views(*c);
  EXPECT_FALSE(held.gave_up());
}

}  // namespace

// When no lane can be had for the looks, every road that would look at the stick's files (the cache's items not
// found at the start, an F5 in its box, its listing) answers "not known": nothing is looked at on the desktop's
// thread in its place, every item stays, and the folder is listed again as a listing that failed.
TEST_F(UnreachableFolder, WithoutALaneForTheLooksNothingIsLookedAtOnTheDesktopsThread) {
  test_support::id_texts texts;
  const std::wstring a = make_file(stick_, L"a.txt"), b = make_file(stick_, L"b.txt");
  ASSERT_NO_FATAL_FAILURE(list_the_stick_and_save({a, b}));

  const DWORD ui_thread = GetCurrentThreadId();
  std::atomic<bool> started{false};
  std::atomic<int> looked_here{0}, stick_listed{0};
  container_rig rig(cache_);
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) {
    env.lane_start = test_support::refuse_threads;
    env.list_retry_ms = 100;
    env.local_folder = [](const std::wstring&) { return false; };  // the stick's items are looked for afterwards
    env.file_look = [&](const std::wstring& p) {
      if (started && GetCurrentThreadId() == ui_thread) ++looked_here;
      return look_at_path(p);
    };
    env.list_folder = [&](const std::wstring& task, file_list& out) {
      if (_wcsicmp(task.c_str(), stick_.c_str()) == 0) ++stick_listed;
      return enum_folder::enumerate(task, out);
    };
  });
  started = true;
  const view_ptr box = c->find_directory_box(stick_);
  ASSERT_TRUE(box) << describe_views(*c);
  const view_ptr leader = desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag);
  ASSERT_TRUE(leader);
  // The cache's items of the stick, not looked at while it was read.
  ASSERT_TRUE(desk_test::pump_until([&] { return waits_for(*c, stick_); })) << describe_views(*c);
  EXPECT_EQ(looked_here, 0) << "the cache's items were looked for on the desktop's thread";
  c->send_message(WM_COMMAND, kCmdRefresh, static_cast<LPARAM>(box->box_id()));
  EXPECT_EQ(looked_here, 0) << "the refresh looked on the desktop's thread";
  EXPECT_EQ(test_support::shown_tip(), desk::shell_refresh::kRefreshNotNowText) << "a refresh that did nothing was not told";
  // Listed, not known, and so listed again.
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
  EXPECT_TRUE(desk_test::pump_until([&] { return stick_listed >= 2; })) << "not listed again\n" << describe_views(*c);
  EXPECT_EQ(looked_here, 0) << "the listing was checked on the desktop's thread";
  // The stick's drive comes (any program can say so): its folders are looked for on their lanes, not here.
  c->send_message(desk::kMsgVolume, DBT_DEVICEARRIVAL, static_cast<LPARAM>(1u << (towupper(stick_[0]) - L'A')));
  EXPECT_EQ(looked_here, 0) << "the drive's folders were looked for on the desktop's thread";
  EXPECT_TRUE(holds(*c, leader, a) && holds(*c, leader, b)) << describe_views(*c);
  EXPECT_FALSE(c->checks_pending());
}
