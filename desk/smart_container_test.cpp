// The quick box's content in the quick box window: the drive tabs of the first start (injected drive list and bus
// query), "quick.cache" kept over a restart and set aside when damaged (leaving nothing behind in the maps), the
// layout and backup messages, and the events and commands of its boxes on real folders.
#include "desk/smart_container.h"

#include <gtest/gtest.h>

#include <json/json.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <thread>
#include <atomic>
#include <mutex>
#include <vector>

#include "desk/box_maps.h"
#include "desk/private_messages.h"
#include "desk/smart_box.h"
#include "frame/atomic_file.h"
#include "frame/json_doc.h"
#include "frame/scenter.h"
#include "items/box_menus.h"
#include "items/monitor_folder.h"
#include "items/multi_thread.h"
#include "items/shell_helpers.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/safe_save.h"
#include "testing/frame/write_hook_scope.h"
#include "testing/items/held_watch.h"
#include "testing/items/id_texts.h"
#include "testing/pump.h"
#include "testing/refused_threads.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "testing/clipboard.h"
#include "win/handle.h"
#include "xlib/xbox.h"
#include "xlib/xtip.h"
#include "win/own_messages.h"

namespace {

using desk::SmartBox;
using desk::SmartContainer;
using desk::view_ptr;
using test_support::pump_until;
using test_support::make_file;

constexpr DWORD kWaitMs = 60000;

std::wstring lower(std::wstring s) {
  CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// The tags of a view's tabs in tab order (the records keep tags lower case).
std::vector<std::wstring> tags_of(const view_ptr& v) {
  std::vector<std::wstring> out;
  if (!v) return out;
  desk::view_list kids;
  v->child_views(kids);
  for (const view_ptr& k : kids) out.push_back(lower(k->tag()));
  return out;
}

std::vector<std::wstring> lower(std::vector<std::wstring> v) {
  for (std::wstring& s : v) s = lower(s);
  return v;
}

// The category tab a rule gives a file, not a folder (its tag), empty when no rule does.
std::wstring rule_tag(const std::wstring& path) {
  frame::scenter& s = frame::scenter::instance();
  int rule = 0;
  const int id = s.match_category(path, false, rule);
  const wchar_t* tag = id ? s.category_tag(id) : nullptr;
  return tag ? tag : L"";
}

bool file_exists(const std::wstring& path) { return ::PathFileExistsW(path.c_str()) != FALSE; }

// Lets a held stand-in go when a test ends, whatever it asserted.
struct set_at_end {
  HANDLE event;
  ~set_at_end() { SetEvent(event); }
};

// The quick box window (hidden) with its content in a scratch cache folder and an injected drive list.
class QuickBoxContent : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tessarine");
    cache_ = test_support::make_scratch_subdir(L"quick_cache");
    drive_ = test_support::make_scratch_subdir(L"quick_drive");
    env_.cache_folder = cache_;
    env_.run_jobs = false;
    env_.clipboard_wait_ms = 60000;
    env_.drives.list = [this](std::vector<std::wstring>& out) {
      if (!drives_listed_) return false;
      out = drives_;
      return true;
    };
    env_.drives.is_external = [this](wchar_t letter) { return external_.find(letter) != std::wstring::npos; };
  }
  void TearDown() override {
    stop();
    test_support::pump_pending();
  }

  // The quick box window; with `settled`, once the looks at its drives have made their tabs.
  SmartContainer* start(bool settled = true) {
    hwnd_ = SmartBox::create(static_cast<int>(desk::kQuickCreateHidden), desk::smart_container_factory(env_));
    if (!hwnd_) return nullptr;
    auto* box = SmartBox::from_hwnd(hwnd_);
    content_ = box ? std::dynamic_pointer_cast<SmartContainer>(box->root_element()->content()) : nullptr;
    if (content_ && settled) settle();
    return content_.get();
  }
  void settle() { EXPECT_TRUE(pump_until([&] { return !content_->start_looks_pending(); }, kWaitMs)); }
  void stop() {
    content_.reset();
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  std::wstring cache_file() const { return cache_ + L"\\quick.cache"; }
  void send_document(UINT msg, WPARAM wparam, Json::Value& doc) {
    desk::send_with_pointer(hwnd_, msg, wparam, &doc);
  }
  void command(WORD id, LPARAM lparam) {
    content_->send_message(WM_COMMAND, id, lparam);
  }
  // Lists a directory box's folder into its leader tab, as the enumeration would.
  void list_into(const view_ptr& directory_box, const std::vector<std::wstring>& paths) {
    file_list files;
    for (const std::wstring& p : paths) {
      auto f = std::make_shared<file>();
      f->path = p;
      files.push_back(f);
    }
    // With their facts, as a listing brings them (read here, on the test's side of the window).
    enum_folder::read_facts(files, folder_listings{});
    content_->on_enum_result(directory_box->directory(), files);
  }
  // The same with the jobs on: the listed files are looked for on the lanes and come in once they answered.
  ::testing::AssertionResult list_and_take(const view_ptr& directory_box, const std::vector<std::wstring>& paths) {
    list_into(directory_box, paths);
    const bool taken = pump_until([&] {
      return !content_->checks_pending() && std::all_of(paths.begin(), paths.end(), [&](const std::wstring& p) {
               return content_->item_map().count(path_hash(p)) == 1;
             });
    }, kWaitMs);
    return taken ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the listing was not taken";
  }
  view_ptr leader_of(const view_ptr& d) { return desk::find_child_by_tag(d, desk::Ibox_view::kLeaderTag); }
  // Whether a list of folders names `folder` (letter case ignored).
  static bool names(const std::vector<std::wstring>& folders, const std::wstring& folder) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& f) { return _wcsicmp(f.c_str(), folder.c_str()) == 0; });
  }

  desk::quick_env env_;
  std::wstring cache_;
  std::wstring drive_;
  std::vector<std::wstring> drives_;
  bool drives_listed_ = true;
  std::wstring external_;
  HWND hwnd_ = nullptr;
  std::shared_ptr<SmartContainer> content_;
};

TEST_F(QuickBoxContent, FirstStartMakesADirectoryTabPerDriveInListingOrder) {
  struct row {
    const char* what;
    std::vector<std::wstring> listed;
    std::wstring external;
    bool listing_works;
    std::vector<std::wstring> tabs;  // expected tags; "-" as the only entry: no root view
  };
  const std::vector<row> rows = {
      {"listing order kept", {L"Z:\\", L"C:\\"}, L"", true, {L"Z:\\", L"C:\\"}},
      {"a USB drive gets no tab", {L"C:\\", L"Z:\\"}, L"Z", true, {L"C:\\"}},
      {"missing and empty paths skipped", {L"", L"C:\\", L"Q:\\no such drive"}, L"", true, {L"C:\\"}},
      {"no listing: no root view", {}, L"", false, {L"-"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    stop();  // (which saves)
    DeleteFileW(cache_file().c_str());
    drives_ = r.listed;
    external_ = r.external;
    drives_listed_ = r.listing_works;
    SmartContainer* c = start();
    ASSERT_NE(c, nullptr);
    if (r.tabs == std::vector<std::wstring>{L"-"}) {
      EXPECT_EQ(c->root_view(), nullptr);
      EXPECT_TRUE(c->view_map().empty());
      continue;
    }
    view_ptr root = c->root_view();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->box_id(), desk::kQuickRootId);
    EXPECT_EQ(root->category()->name(), L"SmartContainer");
    EXPECT_EQ(root->category_type(), category_data::type_multi);
    EXPECT_EQ(c->find_view_by_id(999), root);
    EXPECT_EQ(tags_of(root), lower(r.tabs));
    desk::view_list tabs;
    root->child_views(tabs);
    for (const view_ptr& t : tabs) {
      EXPECT_EQ(t->category_type(), category_data::type_folder);
      EXPECT_EQ(tags_of(t), lower(std::vector<std::wstring>{desk::Ibox_view::kLeaderTag}));
      EXPECT_EQ(leader_of(t)->category_type(), category_data::type_category);
    }
  }
}

// The computer folder is listed off the window's thread (the shell asks each drive, a mapped one whose server does
// not answer too): the window stays free meanwhile, and the drive tabs come once the listing answered.
TEST_F(QuickBoxContent, TheComputerFolderIsListedOffTheWindowsThread) {
  drives_ = {drive_};
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  set_at_end go{answer.get()};
  std::atomic<bool> asked{false};
  env_.drives.list = [&, h = answer.get()](std::vector<std::wstring>& out) {
    asked = true;
    WaitForSingleObject(h, 5000);
    out = drives_;
    return true;
  };
  test_support::wait_guard_on guard;
  SmartContainer* c = start(false);
  ASSERT_NE(c, nullptr);
  // The listing is asked once the stored quick box was read (on its lane too) and found to have none.
  ASSERT_TRUE(pump_until([&] { return asked.load(); }, kWaitMs));
  for (const win::wait_guard::note& n : guard.notes()) {
    EXPECT_NE(n.what, "computer folder") << "the computer folder was listed on the window's thread";
  }
  EXPECT_TRUE(c->drive_tabs_pending());
  // Nothing is saved while the listing is out: a file without the tabs to come would keep them out.
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  EXPECT_FALSE(file_exists(cache_file()));

  SetEvent(answer.get());
  ASSERT_TRUE(pump_until([&] { return !c->drive_tabs_pending(); }, kWaitMs));
  EXPECT_EQ(tags_of(c->root_view()), lower(std::vector<std::wstring>{drive_}));
}

// A mapped drive whose server does not answer: the drives are looked at on their own lanes, so the quick box's
// window stays free and shows the drives before it meanwhile; its tab (and those after it) come in the listing's
// order when its look answers.
TEST_F(QuickBoxContent, ADriveThatDoesNotAnswerHoldsNoWindowAndItsTabComesWhenItAnswers) {
  const std::wstring share = test_support::make_scratch_subdir(L"quick_share");
  const std::wstring after = test_support::make_scratch_subdir(L"quick_after");
  drives_ = {drive_, share, after};
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  set_at_end go{answer.get()};
  const DWORD ui = GetCurrentThreadId();
  std::atomic<int> looked_on_ui{0};
  env_.file_look = [&, h = answer.get()](const std::wstring& path) {
    const bool a_drive = std::any_of(drives_.begin(), drives_.end(),
                                     [&](const std::wstring& d) { return _wcsicmp(path.c_str(), d.c_str()) == 0; });
    if (a_drive && GetCurrentThreadId() == ui) ++looked_on_ui;
    if (_wcsicmp(path.c_str(), share.c_str()) == 0) WaitForSingleObject(h, 5000);
    return look_at_path(path);
  };
  SmartContainer* c = start(false);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(pump_until([&] { return c->find_directory_view(drive_) != nullptr; }, kWaitMs));
  EXPECT_EQ(looked_on_ui.load(), 0) << "a drive looked at on the window's thread";
  EXPECT_EQ(c->find_directory_view(share), nullptr) << "a tab before its drive answered";
  EXPECT_TRUE(c->drive_tabs_pending());
  // The end of the session meanwhile saves nothing: a file without the tabs still to come would keep them out.
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  EXPECT_FALSE(file_exists(cache_file()));

  SetEvent(answer.get());
  ASSERT_TRUE(pump_until([&] { return !c->drive_tabs_pending(); }, kWaitMs));
  const std::vector<std::wstring> all = lower(std::vector<std::wstring>{drive_, share, after});
  EXPECT_EQ(tags_of(c->root_view()), all);
  // Saved once made: the next start shows them all from the file.
  ASSERT_TRUE(pump_until([&] { return file_exists(cache_file()); }, kWaitMs));
  stop();
  c = start();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(tags_of(c->root_view()), all);
}

// A listed folder is opened for watching on its own lane: a share whose opening hangs holds no window, and the
// folder is watched once it opens.
TEST_F(QuickBoxContent, AListedFolderIsOpenedForWatchingOffTheWindowsThread) {
  env_.run_jobs = true;
  drives_ = {drive_};
  win::unique_handle opened(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  set_at_end go{opened.get()};
  const DWORD ui = GetCurrentThreadId();
  std::atomic<int> asked{0}, asked_on_ui{0};
  env_.open_watch = [&, h = opened.get()](const std::wstring& path) {
    ++(GetCurrentThreadId() == ui ? asked_on_ui : asked);
    WaitForSingleObject(h, 5000);
    return monitor_folder::open_for_watching(path);
  };
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  const auto watched = [&] {
    const auto folders = c->watched_folders();
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& f) { return _wcsicmp(f.c_str(), drive_.c_str()) == 0; });
  };
  list_into(c->find_directory_view(drive_), {make_file(drive_, L"a.txt")});
  EXPECT_FALSE(watched()) << "opened on the window's thread";
  ASSERT_TRUE(pump_until([&] { return asked.load() == 1; }, kWaitMs));
  EXPECT_EQ(asked_on_ui.load(), 0);
  SetEvent(opened.get());
  EXPECT_TRUE(pump_until(watched, kWaitMs));
}

TEST_F(QuickBoxContent, ACacheKeepsTabsItemsAndLooksOverARestartAndDropsGoneFiles) {
  drives_ = {drive_};
  const std::wstring sub = drive_ + L"\\sub";
  CreateDirectoryW(sub.c_str(), nullptr);
  const std::wstring a = make_file(drive_, L"a.txt");
  const std::wstring b = make_file(drive_, L"b.txt");
  const std::wstring gone = make_file(drive_, L"gone.txt");
  env_.pick_folder = [sub](HWND) { return sub; };
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr root = c->root_view();
  ASSERT_NE(root, nullptr);
  view_ptr d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  list_into(d, {a, b, gone, L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"});
  EXPECT_EQ(c->item_map().size(), 3u);
  // A category tab inside the drive, a box tab of the root, a folder tab and a look.
  view_ptr cat = c->create_view(L"Docs", 0, RECT{}, d->element_id(), category_data::type_category, L"__catg_docs_",
                                drive_.c_str());
  ASSERT_NE(cat, nullptr);
  ASSERT_TRUE(leader_of(d)->move_app_to(c->item_map().at(path_hash(b)), cat, -1, false));
  c->new_box(root->box_id());
  c->add_directory_box(false, root->element_id());
  root->category()->set_color(0xFF112233u);
  const std::vector<std::wstring> tabs_before = tags_of(root);
  ASSERT_EQ(tabs_before.size(), 3u);  // the drive, the box, the folder
  EXPECT_EQ(tabs_before[2], lower(sub));
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  ASSERT_TRUE(file_exists(cache_file()));

  stop();
  DeleteFileW(gone.c_str());
  c = start();
  ASSERT_NE(c, nullptr);
  root = c->root_view();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(tags_of(root), tabs_before);
  EXPECT_EQ(root->category()->color(), 0xFF112233u);
  d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(tags_of(d), lower(std::vector<std::wstring>{desk::Ibox_view::kLeaderTag, L"__catg_docs_"}));
  EXPECT_TRUE(c->item_map().count(path_hash(a)));
  EXPECT_TRUE(c->item_map().count(path_hash(b)));
  // A stored item is looked for off the window's thread: one gone leaves when the answer comes.
  EXPECT_TRUE(pump_until([&] { return !c->item_map().count(path_hash(gone)); }, kWaitMs));
  view_ptr docs = desk::find_child_by_tag(d, L"__catg_docs_");
  EXPECT_EQ(c->item_map().at(path_hash(b))->category_id(), docs->box_id());
  EXPECT_EQ(c->item_map().at(path_hash(a))->category_id(), leader_of(d)->box_id());
  EXPECT_TRUE(c->set_aside_path().empty());
}

// A tab of a stick, the quick box made without the stick: its stored items are taken without a look on the window's
// thread and looked for on a worker, where a folder that does not answer says nothing about them; they stay (a save
// meanwhile keeps them), and once the stick is back the tab lists it again, a new file too.
TEST_F(QuickBoxContent, ATabOfAStickKeepsItsItemsWhileTheStickIsOutAndListsItWhenItIsBack) {
  env_.run_jobs = true;
  drives_ = {drive_};
  const std::wstring a = make_file(drive_, L"a.txt");
  const std::wstring b = make_file(drive_, L"b.txt");
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(list_and_take(d, {a, b}));
  ASSERT_EQ(c->item_map().size(), 2u);
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  stop();

  const std::wstring pulled = drive_ + L" (pulled out)";
  ASSERT_TRUE(MoveFileW(drive_.c_str(), pulled.c_str()));
  c = start();
  ASSERT_NE(c, nullptr);
  auto waits = [&] {
    for (const std::wstring& f : c->listings_tried_again())
      if (_wcsicmp(f.c_str(), drive_.c_str()) == 0) return true;
    return false;
  };
  auto both = [&] { return c->item_map().count(path_hash(a)) && c->item_map().count(path_hash(b)); };
  ASSERT_TRUE(pump_until([&] { return (waits() || !both()) && !c->checks_pending(); }, kWaitMs));
  EXPECT_TRUE(both()) << "the stick's items were dropped";
  EXPECT_TRUE(waits());
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(cache_file(), doc, frame::cache_document_key()));
  EXPECT_NE(doc.toStyledString().find("b.txt"), std::string::npos);

  ASSERT_TRUE(MoveFileW(pulled.c_str(), drive_.c_str()));
  const std::wstring fresh = make_file(drive_, L"new.txt");
  EXPECT_TRUE(pump_until([&] {
    return c->item_map().count(path_hash(a)) && c->item_map().count(path_hash(b)) &&
           c->item_map().count(path_hash(fresh));
  }, kWaitMs));
}

// A tab whose folder is not known at its first look (a share not up yet) is listed once it answers.
TEST_F(QuickBoxContent, ATabWhoseFolderIsNotKnownAtItsFirstLookIsListedOnceItAnswers) {
  env_.run_jobs = true;
  drives_ = {drive_};
  std::atomic<bool> away{false};
  env_.file_look = [&](const std::wstring& p) {
    return away && _wcsicmp(p.c_str(), drive_.c_str()) == 0 ? file_presence::unknown : look_at_path(p);
  };
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  const view_ptr d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  const std::wstring a = make_file(drive_, L"a.txt");
  away = true;
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(d->element_id()), 0);
  ASSERT_TRUE(pump_until([&] { return !c->checks_pending(); }, kWaitMs));
  const auto tried = c->listings_tried_again();
  EXPECT_TRUE(std::any_of(tried.begin(), tried.end(),
                          [&](const std::wstring& f) { return _wcsicmp(f.c_str(), drive_.c_str()) == 0; }))
      << "a tab whose folder was not known is never listed again";
  away = false;
  EXPECT_TRUE(pump_until([&] { return c->item_map().count(path_hash(a)) == 1; }, kWaitMs));
}

// The quick box hears its watcher as the desktop does: an editor's save (a temporary file renamed onto the file it
// deleted) while the start's look at the stored items holds a "not found" of the file leaves the item in its tab.
TEST_F(QuickBoxContent, ASafeSaveWhileItsStoredItemsAreLookedForKeepsTheItem) {
  env_.run_jobs = true;
  drives_ = {drive_};
  const std::wstring doc = make_file(drive_, L"doc.txt");
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(list_and_take(c->find_directory_view(drive_), {doc}));
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  stop();

  // The first look at "doc.txt" waits until answered and answers "not found" (taken between the delete and the
  // rename); every other look is the disk's.
  desk_test::gone_once_look look(doc, true);
  look.arm();
  env_.file_look = look.look();
  c = start();
  ASSERT_NE(c, nullptr);
  const view_ptr d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(d->element_id()), 0);  // watched, then listed
  const auto watched = [&] {
    const auto folders = c->watched_folders();
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& f) { return _wcsicmp(f.c_str(), drive_.c_str()) == 0; });
  };
  ASSERT_TRUE(pump_until([&] { return look.asked() && watched(); }, kWaitMs));
  ASSERT_TRUE(desk_test::replace_by_safe_save(doc, make_file(drive_, L"doc.txt~tmp"))) << GetLastError();
  // The watcher's batch holding the pair has left once a file made afterwards is in.
  const std::wstring marker = make_file(drive_, L"marker.txt");
  ASSERT_TRUE(pump_until([&] { return c->item_map().count(path_hash(marker)) == 1; }, kWaitMs));
  look.answer();
  ASSERT_TRUE(pump_until([&] { return !c->checks_pending(); }, kWaitMs));
  EXPECT_EQ(c->item_map().count(path_hash(doc)), 1u) << "the safe-saved file was dropped";
}

// An editor's slow save deletes a file of a drive tab, and the session ends before the save renames its new content
// onto the name: "quick.cache" keeps the item at its place, and the next start, which finds the file again, shows
// it there.
TEST_F(QuickBoxContent, AnEndInASafeSavesGapKeepsTheItemWhereItWas) {
  env_.run_jobs = true;
  drives_ = {drive_};
  const std::wstring a = make_file(drive_, L"a.txt"), doc = make_file(drive_, L"doc.txt"),
                     b = make_file(drive_, L"b.txt"), temp = drive_ + L"\\doc.txt~tmp";
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(list_and_take(c->find_directory_view(drive_), {a, doc, b}));
  ASSERT_TRUE(pump_until([&] { return names(c->watched_folders(), drive_); }, kWaitMs));
  const std::int32_t place = c->item_map().at(path_hash(doc))->position();
  ASSERT_TRUE(test_support::write_file(temp, "saved"));
  ASSERT_TRUE(DeleteFileW(doc.c_str()));
  ASSERT_TRUE(pump_until([&] { return !c->item_map().count(path_hash(doc)); }, kWaitMs));
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  std::string saved;
  ASSERT_TRUE(test_support::read_file(cache_file(), saved));
  stop();
  // The process ended after the session's end without a save of its own.
  ASSERT_TRUE(test_support::write_file(cache_file(), saved));
  ASSERT_TRUE(MoveFileW(temp.c_str(), doc.c_str()));

  c = start();
  ASSERT_NE(c, nullptr);
  const view_ptr leader = leader_of(c->find_directory_view(drive_));
  ASSERT_TRUE(leader);
  EXPECT_TRUE(pump_until([&] { return c->item_map().count(path_hash(doc)) && !c->checks_pending(); }, kWaitMs))
      << "the end wrote the file as gone";
  if (c->item_map().count(path_hash(doc))) {
    EXPECT_EQ(c->item_map().at(path_hash(doc))->category_id(), leader->box_id());
    EXPECT_EQ(c->item_map().at(path_hash(doc))->position(), place);
  }
}

// An F5 in a drive tab while an editor's slow save has deleted the file, and the folder listed again once the save
// put it back: the file takes its place again, not a new one.
TEST_F(QuickBoxContent, AListingInASafeSavesGapPutsTheFileBackWhereItWas) {
  drives_ = {drive_};
  const std::wstring a = make_file(drive_, L"a.txt"), doc = make_file(drive_, L"doc.txt"),
                     b = make_file(drive_, L"b.txt");
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  const view_ptr d = c->find_directory_view(drive_);
  list_into(d, {a, doc, b});
  ASSERT_EQ(c->item_map().count(path_hash(doc)), 1u);
  const std::int32_t place = c->item_map().at(path_hash(doc))->position();
  ASSERT_TRUE(DeleteFileW(doc.c_str()));
  command(kCmdRefresh, static_cast<LPARAM>(d->box_id()));
  ASSERT_EQ(c->item_map().count(path_hash(doc)), 0u);
  ASSERT_TRUE(test_support::write_file(doc, "saved"));
  list_into(d, {a, doc, b});
  ASSERT_EQ(c->item_map().count(path_hash(doc)), 1u);
  EXPECT_EQ(c->item_map().at(path_hash(doc))->position(), place) << "came back as a new file";
}

// Files deleted while the quick box heard no change of their folder (its watch ended and could not be opened again
// for a while: a removal refused, a lost watch) leave their tab when the folder is listed again, as on the desktop;
// a listing whose looks are not known drops nothing.
TEST_F(QuickBoxContent, ARelistDropsTheFilesDeletedWhileChangesWereLost) {
  env_.run_jobs = true;
  env_.list_retry_ms = 100;
  drives_ = {drive_};
  items_test::held_watch watch(drive_);
  env_.open_watch = watch.open();
  std::atomic<bool> away{false};
  const std::wstring b_path = drive_ + L"\\b.txt";
  env_.file_look = [&](const std::wstring& p) {
    return away && _wcsicmp(p.c_str(), b_path.c_str()) == 0 ? file_presence::unknown : look_at_path(p);
  };
  const std::wstring a = make_file(drive_, L"a.txt"), b = make_file(drive_, L"b.txt"), c_txt = make_file(drive_, L"c.txt");
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(list_and_take(c->find_directory_view(drive_), {a, b, c_txt}));
  const auto watched = [&] { return names(c->watched_folders(), drive_); };
  const auto waits = [&] { return names(c->listings_tried_again(), drive_); };
  ASSERT_TRUE(pump_until(watched, kWaitMs));

  // The watch ends and cannot be opened again for a while; meanwhile two files go.
  watch.fail_opens(true);
  ASSERT_TRUE(pump_until([&] {
    if (watched()) watch.end_read();
    return !watched() && waits();
  }, kWaitMs));
  ASSERT_TRUE(DeleteFileW(b.c_str()));
  ASSERT_TRUE(DeleteFileW(c_txt.c_str()));
  // The folder answers again, but a look at b.txt is not known: that one stays, and the folder is listed again.
  away = true;
  watch.fail_opens(false);
  EXPECT_TRUE(pump_until([&] { return watched() && !c->item_map().count(path_hash(c_txt)); }, kWaitMs))
      << "a file deleted meanwhile stayed in its tab";
  EXPECT_EQ(c->item_map().count(path_hash(b)), 1u) << "a file whose look was not known left";
  EXPECT_TRUE(waits());
  // Once it is known, the folder's next listing drops it.
  away = false;
  EXPECT_TRUE(pump_until([&] { return !c->item_map().count(path_hash(b)) && !waits(); }, kWaitMs));
  EXPECT_EQ(c->item_map().count(path_hash(a)), 1u);
}

// "quick.cache" is written on the cache writer's thread, never on the desktop's; the end of the session waits for
// a write that hangs (a cache folder on a server that stopped answering) only so long.
TEST_F(QuickBoxContent, ItsCacheIsWrittenOffTheDesktopsThreadAndTheEndWaitsOnlySoLong) {
  drives_ = {drive_};
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  const DWORD ui = GetCurrentThreadId();
  win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> on_ui{0}, on_worker{0};
  test_support::write_hook_scope hook(
      [&](const std::wstring&, const std::wstring& target) {
        if (!target.ends_with(desk::kQuickCacheFile)) return true;
        ++(GetCurrentThreadId() == ui ? on_ui : on_worker);
        WaitForSingleObject(release.get(), 10000);
        return true;
      },
      release.get());
  c->writer().set_wait_limit(300);
  c->send_message(WM_TIMER, SmartContainer::kSaveTimer, 0);  // the save delay's save
  ASSERT_TRUE(test_support::wait_until([&] { return on_ui + on_worker == 1; }));
  const DWORD before = GetTickCount();
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  EXPECT_LT(GetTickCount() - before, 5000u);
  SetEvent(release.get());
  c->writer().set_wait_limit(test_support::kWaitLimitMs);  // the held write and the end's one, on a busy machine
  EXPECT_TRUE(c->writer().wait_idle());
  EXPECT_EQ(on_ui.load(), 0);
  EXPECT_EQ(on_worker.load(), 2);
  EXPECT_TRUE(file_exists(cache_file()));
}

// Switching the quick box off frees its content while work of other owners runs (the desktop's watcher is always
// inside its task); a write of its own still held at its end keeps it, so that the write returns into it.
TEST_F(QuickBoxContent, SwitchedOffItsContentGoesUnlessWorkOfItsOwnIsHeld) {
  drives_ = {drive_};
  struct other_owners_work : Imulti_thread_event {
    win::unique_handle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    win::unique_handle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    void run(const wchar_t*) override {
      SetEvent(entered.get());
      WaitForSingleObject(release.get(), INFINITE);
    }
    void finished(const wchar_t*) override {}
  } watch;
  multi_thread other;
  struct let_go {
    HANDLE release;
    ~let_go() {
      SetEvent(release);
      frame::set_atomic_write_hook(nullptr);
    }
  } clear{watch.release.get()};
  ASSERT_TRUE(other.post_task(&watch, L"watch", false));
  ASSERT_EQ(WaitForSingleObject(watch.entered.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);

  ASSERT_NE(start(), nullptr);
  std::weak_ptr<SmartContainer> first = content_;
  stop();
  EXPECT_TRUE(first.expired()) << "kept for another owner's work";

  // Its own end's write held by the cache folder.
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  c->new_box(c->root_view()->box_id());
  c->writer().set_wait_limit(100);
  frame::set_atomic_write_hook([release = watch.release.get()](const std::wstring&, const std::wstring& target) {
    if (target.ends_with(desk::kQuickCacheFile)) WaitForSingleObject(release, INFINITE);
    return true;
  });
  std::weak_ptr<SmartContainer> second = content_;
  stop();
  EXPECT_FALSE(second.expired()) << "freed while its write was held";
}

TEST_F(QuickBoxContent, ABadOrEmptyCacheGivesTheDriveTabs) {
  drives_ = {drive_};
  const std::wstring a = make_file(drive_, L"a.txt");
  // A quick box read from a file whose root is not the quick box's (a damaged file): its view and item
  // registered before the read was refused.
  Json::Value stray(Json::objectValue);
  {
    SmartContainer* c = start();
    ASSERT_NE(c, nullptr);
    view_ptr d = c->find_directory_view(drive_);
    list_into(d, {a});
    ASSERT_TRUE(leader_of(d)->to_json(stray["mfolder"]));
    stop();
  }
  struct row {
    const char* what;
    std::string raw;        // written as it stands when not empty
    Json::Value doc;        // else enciphered as the program writes it
    bool set_aside;
  };
  Json::Value null_member(Json::objectValue);
  null_member["mfolder"] = Json::Value();
  Json::Value no_object(Json::arrayValue);
  const std::vector<row> rows = {
      {"mfolder null: saved without a root view", "", null_member, false},
      {"undecipherable", "not a cache at all", Json::Value(), true},
      {"no object", "", no_object, true},
      {"a root that is no quick box", "", stray, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    stop();  // (which saves)
    DeleteFileW(cache_file().c_str());
    if (!r.raw.empty()) {
      ASSERT_TRUE(test_support::write_file(cache_file(), r.raw));
    } else {
      ASSERT_TRUE(frame::save_json_file(cache_file(), r.doc, frame::cache_document_key()));
    }
    SmartContainer* c = start();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->root_view(), nullptr);
    EXPECT_EQ(tags_of(c->root_view()), std::vector<std::wstring>{lower(drive_)});
    // Nothing of a refused read stays behind: the root, the drive tab and its leader, and no item (its file would
    // otherwise never show in the drive tab).
    EXPECT_EQ(c->view_map().size(), 3u);
    EXPECT_TRUE(c->item_map().empty());
    EXPECT_EQ(!c->set_aside_path().empty(), r.set_aside);
    if (r.set_aside) {
      EXPECT_TRUE(file_exists(c->set_aside_path()));
      EXPECT_NE(c->set_aside_path().find(L"quick.cache.bad"), std::wstring::npos) << c->set_aside_path();
    }
    // The listing brings the file into the drive tab.
    list_into(c->find_directory_view(drive_), {a});
    EXPECT_TRUE(c->item_map().count(path_hash(a)));
  }
}

TEST_F(QuickBoxContent, LayoutAndBackupMessages) {
  drives_ = {drive_};
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr root = c->root_view();
  ASSERT_NE(root, nullptr);

  // 3084 fills "mfolder" with the root view.
  Json::Value saved(Json::objectValue);
  send_document(desk::kMsgQuickSave, 0, saved);
  ASSERT_TRUE(saved["mfolder"].isObject());
  EXPECT_EQ(saved["mfolder"]["category"]["id"].asUInt(), 999u);

  // A layout's own content: one box tab more.
  c->new_box(root->box_id());
  Json::Value with_box(Json::objectValue);
  send_document(desk::kMsgQuickSave, 0, with_box);
  ASSERT_EQ(tags_of(root).size(), 2u);

  // 3085 / 3063 with no "mfolder": the content stays as it is.
  Json::Value absent(Json::objectValue);
  absent["fence"] = Json::Value(Json::arrayValue);
  send_document(desk::kMsgQuickLoad, desk::kMsgApplyLayout, absent);
  EXPECT_EQ(c->root_view(), root);
  EXPECT_EQ(tags_of(root).size(), 2u);

  // ... with the earlier content: rebuilt from it.
  send_document(desk::kMsgQuickLoad, desk::kMsgApplyLayout, saved);
  ASSERT_NE(c->root_view(), nullptr);
  EXPECT_NE(c->root_view(), root);
  EXPECT_EQ(tags_of(c->root_view()), std::vector<std::wstring>{lower(drive_)});
  EXPECT_EQ(c->view_map().size(), 3u);

  // ... with null: the default drive tabs.
  send_document(desk::kMsgQuickLoad, desk::kMsgApplyLayout, with_box);
  ASSERT_EQ(tags_of(c->root_view()).size(), 2u);
  Json::Value null_member(Json::objectValue);
  null_member["mfolder"] = Json::Value();
  send_document(desk::kMsgQuickLoad, desk::kMsgApplyLayout, null_member);
  settle();
  ASSERT_NE(c->root_view(), nullptr);
  EXPECT_EQ(tags_of(c->root_view()), std::vector<std::wstring>{lower(drive_)});

  // 3085 with 0 (an imported backup): only an "mfolder" object is written, and only it; memory stays.
  root = c->root_view();
  DeleteFileW(cache_file().c_str());
  for (Json::Value* no_content : {&null_member, &absent}) {
    send_document(desk::kMsgQuickLoad, 0, *no_content);
    EXPECT_FALSE(file_exists(cache_file()));
  }
  Json::Value backup = with_box;
  backup["configure"]["proxyPassword"] = "secret";
  backup["settings"]["lang"] = "en";
  send_document(desk::kMsgQuickLoad, 0, backup);
  EXPECT_EQ(c->root_view(), root);
  EXPECT_EQ(tags_of(root).size(), 1u);
  Json::Value written;
  ASSERT_EQ(frame::load_json_document(cache_file(), written, frame::cache_document_key()), frame::document_load::ok);
  EXPECT_EQ(written.getMemberNames(), std::vector<std::string>{"mfolder"});
  EXPECT_EQ(written["mfolder"].toStyledString(), with_box["mfolder"].toStyledString());

  // Forged from another thread, an address is not honoured.
  Json::Value forged(Json::objectValue);
  std::atomic<bool> sent{false};
  std::thread other([&] {
    SendMessageW(hwnd_, desk::kMsgQuickSave, 0, reinterpret_cast<LPARAM>(&forged));
    sent = true;
  });
  EXPECT_TRUE(pump_until([&] { return sent.load(); }, kWaitMs));
  other.join();
  EXPECT_FALSE(forged.isMember("mfolder"));
}

// Another program holds "quick.cache" while the window is made (a virus scanner, a backup tool): the default tabs
// show meanwhile, nothing is saved over the file nor handed to a layout or backup in its place, a save that cannot
// be made is told, and once the file is let go the stored quick box comes back.
TEST_F(QuickBoxContent, AStoreHeldByAnotherProgramIsReadAgainWhenLetGo) {
  test_support::id_texts texts;
  drives_ = {drive_};
  {
    SmartContainer* first = start();
    ASSERT_NE(first, nullptr);
    first->new_box(first->root_view()->box_id());
    ASSERT_EQ(tags_of(first->root_view()).size(), 2u);
    ASSERT_TRUE(first->save_cache());
    stop();
  }
  std::string stored;
  ASSERT_TRUE(test_support::read_file(cache_file(), stored));
  env_.cache_retry = desk::cache_read_retry{1, [] {}};
  HANDLE held = CreateFileW(cache_file().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->root_view(), nullptr);
  EXPECT_EQ(tags_of(c->root_view()), std::vector<std::wstring>{lower(drive_)}) << "the drive tabs meanwhile";
  Json::Value doc(Json::objectValue);
  send_document(desk::kMsgQuickSave, 0, doc);
  EXPECT_FALSE(doc.isMember("mfolder")) << "the defaults are no part of the user's";
  get_xtips().destroy_tip();
  EXPECT_FALSE(c->save_cache());
  EXPECT_EQ(test_support::shown_tip(), desk::kQuickStoreHeldText);
  c->send_message(WM_TIMER, SmartContainer::kStoreRetryTimer, 0);  // still held (read on its lane)
  settle();
  EXPECT_EQ(tags_of(c->root_view()).size(), 1u);

  CloseHandle(held);
  c->send_message(WM_TIMER, SmartContainer::kStoreRetryTimer, 0);
  EXPECT_TRUE(pump_until([&] { return !c->store_held(); }, kWaitMs)) << "the file let go was not read";
  std::string now;
  ASSERT_TRUE(test_support::read_file(cache_file(), now));
  EXPECT_EQ(now, stored) << "never saved over";
  ASSERT_NE(c->root_view(), nullptr);
  EXPECT_EQ(tags_of(c->root_view()).size(), 2u) << "the stored quick box is back";
  Json::Value back(Json::objectValue);
  send_document(desk::kMsgQuickSave, 0, back);
  EXPECT_TRUE(back["mfolder"].isObject());
  EXPECT_TRUE(c->save_cache()) << "saved again from now on";
}

// "quick.cache" on a stick that is out (its folder does not answer) is no first start: the defaults are shown, the
// user is told at the first save that changes are not kept, nothing is saved over the file, and it is read again
// until the stick is back.
TEST_F(QuickBoxContent, AStoreThatCannotBeReadIsToldAndReadAgainUntilItCanBe) {
  test_support::id_texts texts;
  drives_ = {drive_};
  const std::wstring stick = test_support::make_scratch_subdir(L"quick_stick");
  const std::wstring pulled = stick + L" (pulled out)";
  env_.cache_folder = stick + L"\\cache";
  {
    SmartContainer* first = start();
    ASSERT_NE(first, nullptr);
    first->new_box(first->root_view()->box_id());
    ASSERT_TRUE(first->save_cache());
    stop();
  }
  ASSERT_TRUE(MoveFileW(stick.c_str(), pulled.c_str()));
  std::atomic<bool> away{true};
  env_.file_look = [&](const std::wstring& p) {
    const bool inside = _wcsnicmp(p.c_str(), stick.c_str(), stick.size()) == 0 &&
                        (p.size() == stick.size() || p[stick.size()] == L'\\');
    return inside && away ? file_presence::unknown : look_at_path(p);
  };
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(tags_of(c->root_view()), std::vector<std::wstring>{lower(drive_)}) << "the drive tabs meanwhile";
  EXPECT_TRUE(c->store_held());
  get_xtips().destroy_tip();
  EXPECT_FALSE(c->save_cache());
  EXPECT_EQ(test_support::shown_tip(), desk::kQuickStoreUnreadText);
  EXPECT_EQ(GetFileAttributesW(stick.c_str()), INVALID_FILE_ATTRIBUTES) << "saved over the stick's file";
  c->send_message(WM_TIMER, SmartContainer::kStoreRetryTimer, 0);  // still away (read on its lane)
  settle();
  EXPECT_TRUE(c->store_held());

  ASSERT_TRUE(MoveFileW(pulled.c_str(), stick.c_str()));
  away = false;
  c->send_message(WM_TIMER, SmartContainer::kStoreRetryTimer, 0);
  EXPECT_TRUE(pump_until([&] { return !c->store_held(); }, kWaitMs)) << "the stick's file was not read";
  EXPECT_EQ(tags_of(c->root_view()).size(), 2u) << "the stored quick box is back";
  EXPECT_TRUE(c->save_cache());
}

TEST_F(QuickBoxContent, RemovingTheRootLeavesItEmptyAndSavesSoon) {
  test_support::pump_pending();
  desk_test::test_texts texts(std::map<std::wstring, std::wstring>{{L"STRID_DESK_QUICK_BOX", L"Quick box"}});
  drives_ = {drive_, L"C:\\"};
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr root = c->root_view();
  const std::wstring a = make_file(drive_, L"a.txt");
  list_into(c->find_directory_view(drive_), {a});
  DeleteFileW(cache_file().c_str());
  command(10028, 999);
  EXPECT_EQ(c->root_view(), root);
  EXPECT_TRUE(tags_of(root).empty());
  EXPECT_EQ(c->view_map().size(), 1u);
  EXPECT_TRUE(c->item_map().empty());
  EXPECT_EQ(root->category()->name(), L"Quick box");
  EXPECT_EQ(root->element().get_name(), L"Quick box");
  // The removal is saved like every other change (not lost in a crash).
  EXPECT_TRUE(pump_until([&] { return file_exists(cache_file()); }, kWaitMs));
  stop();
  c = start();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(tags_of(c->root_view()).empty());
}

}  // namespace

namespace {

// Files made by the hundred on a drive come into its sorted tab a slice at a time, and the tab sorts once.
TEST_F(QuickBoxContent, ABurstOfFilesComesInSlicesAndTheTabSortsOnce) {
  env_.run_jobs = true;
  drives_ = {drive_};
  const std::wstring first = make_file(drive_, L"first.txt");
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(d->element_id()), 0);
  ASSERT_TRUE(pump_until([&] { return c->item_map().count(path_hash(first)) == 1; }, kWaitMs));
  const view_ptr tab = leader_of(d);
  ASSERT_NE(tab, nullptr);
  tab->category()->set_sort_type(kSortName);
  tab->relayout(true);
  const int sorts = desk_test::box_of(tab).sort_count();

  constexpr std::size_t kBurst = 300;
  for (std::size_t i = 0; i < kBurst; ++i) make_file(drive_, L"new " + std::to_wstring((i * 7919) % kBurst) + L".txt");
  const auto shown = [&] { return tab->category()->apps().size(); };
  std::size_t before = shown(), most = 0;
  ASSERT_TRUE(test_support::pump_each_until(
      [&] { return shown() == kBurst + 1 && desk_test::box_of(tab).sort_count() > sorts; },
      [&] {
        most = std::max(most, shown() - before);
        before = shown();
      },
      kWaitMs));
  EXPECT_LE(most, desk::item_sync::kSliceChanges);
  EXPECT_EQ(desk_test::box_of(tab).sort_count(), sorts + 1);
}

// With its jobs running: what the disk does shows in the tabs of the drive and of the folders opened in it.
TEST_F(QuickBoxContent, FilesOfADriveAndOfOpenFoldersFollowTheDisk) {
  env_.run_jobs = true;
  drives_ = {drive_};
  const std::wstring shown = drive_ + L"\\shown";
  const std::wstring unshown = drive_ + L"\\unshown";
  CreateDirectoryW(shown.c_str(), nullptr);
  CreateDirectoryW(unshown.c_str(), nullptr);
  const std::wstring first = make_file(drive_, L"first.txt");
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr root = c->root_view();
  view_ptr d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  // The first paint of the drive tab lists it.
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(d->element_id()), 0);
  ASSERT_TRUE(pump_until([&] { return c->item_map().count(path_hash(first)) == 1; }, kWaitMs));
  const auto in_tab = [&](const std::wstring& path, const view_ptr& tab) {
    auto it = c->item_map().find(path_hash(path));
    return it != c->item_map().end() && tab && it->second->category_id() == tab->box_id();
  };
  EXPECT_TRUE(in_tab(first, leader_of(d)));

  // Opening a folder puts a navigation box in the drive tab's place with the drive and the folder as tabs.
  auto folder_item = app_data::create(shown);
  ASSERT_NE(folder_item, nullptr);
  c->send_message(desk::kMsgOpenItem, static_cast<WPARAM>(d->element_id()), reinterpret_cast<LPARAM>(&folder_item));
  desk::view_list tabs;
  root->child_views(tabs);
  ASSERT_EQ(tabs.size(), 1u);
  view_ptr nav = tabs[0];
  EXPECT_EQ(nav->category_type(), category_data::type_navigation);
  EXPECT_EQ(tags_of(nav), lower(std::vector<std::wstring>{drive_, shown}));
  view_ptr folder_tab = c->find_directory_view(shown);
  ASSERT_NE(folder_tab, nullptr);
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(folder_tab->element_id()), 0);
  const std::wstring marker = make_file(shown, L"marker.txt");
  ASSERT_TRUE(pump_until([&] { return in_tab(marker, leader_of(folder_tab)); }, kWaitMs));

  // A file in a folder no tab shows goes nowhere; a file in the drive's root comes into its tab.
  const std::wstring stray = make_file(unshown, L"stray.txt");
  const std::wstring second = make_file(drive_, L"second.txt");
  ASSERT_TRUE(pump_until([&] { return in_tab(second, leader_of(d)); }, kWaitMs));
  EXPECT_FALSE(c->item_map().count(path_hash(stray)));

  // A rename keeps the tab; a deleted file leaves.
  const std::wstring renamed = drive_ + L"\\renamed.txt";
  ASSERT_TRUE(MoveFileW(second.c_str(), renamed.c_str()));
  ASSERT_TRUE(pump_until([&] { return in_tab(renamed, leader_of(d)); }, kWaitMs));
  EXPECT_FALSE(c->item_map().count(path_hash(second)));
  ASSERT_TRUE(DeleteFileW(first.c_str()));
  ASSERT_TRUE(pump_until([&] { return c->item_map().count(path_hash(first)) == 0; }, kWaitMs));

  // A file created through a box opens its rename when it arrives.
  const std::wstring made = drive_ + L"\\made.txt";
  c->send_message(desk::kMsgNewItem, 0, reinterpret_cast<LPARAM>(made.c_str()));
  EXPECT_EQ(c->pending_new_hash(), path_hash(made));
  make_file(drive_, L"made.txt");
  ASSERT_TRUE(pump_until([&] { return in_tab(made, leader_of(d)); }, kWaitMs));
  EXPECT_EQ(c->pending_new_hash(), 0u);

  // With placing in real time by the rules, a new file of the drive goes into a category tab made for it.
  frame::scenter::instance().category()->load();
  frame::scenter::instance().general()->set_realtime_arrange(true);
  frame::scenter::instance().general()->set_mapbox_arrange(true);
  const std::wstring late = drive_ + L"\\late.txt";
  const std::wstring tag = rule_tag(late);
  ASSERT_FALSE(tag.empty());
  make_file(drive_, L"late.txt");
  ASSERT_TRUE(pump_until([&] { return in_tab(late, desk::find_child_by_tag(d, tag)); }, kWaitMs));

  // The back button closes the folder tab again, and its folder's watch ends with it (an open handle would keep a
  // drive from being removed); the drive's tab stays watched.
  const auto watched = [&](const std::wstring& folder) {
    const auto folders = c->watched_folders();
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& f) { return _wcsicmp(f.c_str(), folder.c_str()) == 0; });
  };
  ASSERT_TRUE(watched(shown) && watched(drive_));
  c->send_message(WM_COMMAND, 6000, static_cast<LPARAM>(folder_tab->element_id()));
  EXPECT_EQ(c->find_directory_view(shown), nullptr);
  EXPECT_EQ(tags_of(nav), std::vector<std::wstring>{lower(drive_)});
  EXPECT_FALSE(watched(shown));
  EXPECT_TRUE(watched(drive_));
}

}  // namespace

namespace {

TEST_F(QuickBoxContent, OrganisingPlacingAndAddingTabs) {
  frame::scenter::instance().category()->load();  // the default rules of a new user
  drives_ = {drive_};
  const std::wstring doc = make_file(drive_, L"notes.txt");
  const std::wstring tag = rule_tag(doc);
  ASSERT_FALSE(tag.empty());
  std::wstring picked;
  env_.pick_folder = [&](HWND) { return picked; };
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr root = c->root_view();
  view_ptr d = c->find_directory_view(drive_);
  list_into(d, {doc});

  // Organising the drive's leader tab makes the category tab inside the drive tab; again, nothing moves.
  c->send_message(desk::kMsgOrganize, leader_of(d)->box_id(), 1);
  view_ptr cat = desk::find_child_by_tag(d, tag);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->category_type(), category_data::type_category);
  EXPECT_EQ(c->item_map().at(path_hash(doc))->category_id(), cat->box_id());
  EXPECT_TRUE(file_exists(doc));
  c->send_message(desk::kMsgOrganize, cat->box_id(), 1);
  EXPECT_EQ(c->item_map().at(path_hash(doc))->category_id(), cat->box_id());
  EXPECT_EQ(tags_of(d).size(), 2u);

  // Removing the category tab gives its items back to the drive's leader tab.
  command(10029, static_cast<LPARAM>(cat->box_id()));
  EXPECT_EQ(desk::find_child_by_tag(d, tag), nullptr);
  EXPECT_EQ(c->item_map().at(path_hash(doc))->category_id(), leader_of(d)->box_id());

  // 3030: a box tab of the root (from the drive tab) and of the drive tab (from a tab inside it).
  c->send_message(desk::kMsgNewBox, d->box_id(), 0);
  EXPECT_EQ(tags_of(root).size(), 2u);
  c->send_message(desk::kMsgNewBox, leader_of(d)->box_id(), 0);
  EXPECT_EQ(tags_of(d).size(), 2u);

  // 3031: a cancelled picker does nothing (no tip); a picked folder becomes a tab of the root; the same again is
  // refused; a missing one too.
  desk_test::test_texts texts(std::map<std::wstring, std::wstring>{
      {L"STRID_DESK_NOT_PERMISSION", L"No access"}, {L"STRID_DESK_DIRECTORY_EXIST", L"Shown already"}});
  const auto tip = [] {
    auto e = get_xtips().element();
    return get_xtips().hwnd() && IsWindowVisible(get_xtips().hwnd()) && e ? e->get_name() : std::wstring();
  };
  get_xtips().destroy_tip();
  picked.clear();
  c->send_message(desk::kMsgNewFolderBox, static_cast<WPARAM>(root->element_id()), 0);
  EXPECT_EQ(tags_of(root).size(), 2u);
  EXPECT_EQ(tip(), L"");
  const std::wstring sub = drive_ + L"\\picked";
  CreateDirectoryW(sub.c_str(), nullptr);
  picked = sub;
  c->send_message(desk::kMsgNewFolderBox, static_cast<WPARAM>(root->element_id()), 0);
  ASSERT_EQ(tags_of(root).size(), 3u);
  EXPECT_EQ(tags_of(root)[2], lower(sub));
  c->send_message(desk::kMsgNewFolderBox, static_cast<WPARAM>(root->element_id()), 0);
  EXPECT_EQ(tip(), L"Shown already");
  picked = drive_ + L"\\missing";
  c->send_message(desk::kMsgNewFolderBox, static_cast<WPARAM>(root->element_id()), 0);
  EXPECT_EQ(tip(), L"No access");
  EXPECT_EQ(tags_of(root).size(), 3u);
  get_xtips().destroy_tip();

  // 3083 from the drive tab (no multi box): a multi box takes the drive tab's place with the drive and the recent
  // folder as tabs.
  c->send_message(desk::kMsgRecentBox, static_cast<WPARAM>(d->element_id()), 0);
  desk::view_list tabs;
  root->child_views(tabs);
  ASSERT_EQ(tabs.size(), 3u);
  view_ptr multi = tabs[0];
  EXPECT_EQ(multi->category_type(), category_data::type_multi);
  const std::vector<std::wstring> multi_tabs = tags_of(multi);
  ASSERT_EQ(multi_tabs.size(), 2u);
  EXPECT_EQ(multi_tabs[0], lower(drive_));
  view_ptr recent = c->find_directory_view(multi_tabs[1]);
  ASSERT_NE(recent, nullptr);
  EXPECT_TRUE(recent->category()->list_view());

  // Removing the recent tab and then the drive tab leaves the multi box without tabs: it goes too.
  command(10028, static_cast<LPARAM>(recent->box_id()));
  command(10028, static_cast<LPARAM>(d->box_id()));
  EXPECT_EQ(c->find_view_by_id(multi->box_id()), nullptr);
  EXPECT_EQ(tags_of(root).size(), 2u);
  EXPECT_FALSE(c->item_map().count(path_hash(doc)));
}

TEST_F(QuickBoxContent, LooksVolumesAndCutMarks) {
  drives_ = {drive_};
  const std::wstring a = make_file(drive_, L"a.txt");
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  view_ptr root = c->root_view();
  view_ptr d = c->find_directory_view(drive_);

  // Box looks: one for all boxes (id 0) changes the root; one for a desktop box does not.
  frame::box_theme look;
  look.mask = frame::box_theme::kColor;
  look.box_color = 0xFF445566u;
  look.id = 12345;
  desk::send_with_pointer(hwnd_, desk::kMsgApplyBoxLook, 0, &look);
  EXPECT_NE(root->category()->color(), 0xFF445566u);
  look.id = 0;
  desk::send_with_pointer(hwnd_, desk::kMsgApplyBoxLook, 0, &look);
  EXPECT_EQ(root->category()->color(), 0xFF445566u);
  EXPECT_EQ(root->element().get_background_color(0), 0xFF445566u);

  // The look lists get the quick box's entries in group 2.
  frame::box_theme_map boxes;
  desk::send_with_pointer(hwnd_, desk::kMsgBoxLooks, 0, &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.at(999).group, frame::kLookGroupQuick);
  EXPECT_EQ(boxes.at(999).box_color, 0xFF445566u);
  frame::icon_theme_map icons;
  desk::send_with_pointer(hwnd_, desk::kMsgIconLooks, 0, &icons);
  ASSERT_EQ(icons.size(), 1u);  // the drive's leader tab
  EXPECT_EQ(icons.begin()->first, leader_of(d)->box_id());
  EXPECT_EQ(icons.begin()->second.group, frame::kLookGroupQuick);
  // An icon look for the leader tab reaches its directory box too.
  frame::icon_theme icon;
  icon.id = leader_of(d)->box_id();
  icon.mask = frame::icon_theme::kLnkArrow;
  icon.lnk_arrow = 0;
  desk::send_with_pointer(hwnd_, desk::kMsgApplyIconLook, 0, &icon);
  EXPECT_EQ(leader_of(d)->category()->lnk_arrow(), 0u);
  EXPECT_EQ(d->category()->lnk_arrow(), 0u);

  // A volume arriving on the drive's letter lists its directory boxes again (the jobs run from here on).
  stop();
  env_.run_jobs = true;
  c = start();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->item_map().empty());
  const DWORD mask = 1u << (towupper(drive_[0]) - L'A');
  win::post_own(hwnd_, desk::kMsgVolume, 0x8000, static_cast<LPARAM>(mask));  // the desk container's
  EXPECT_TRUE(pump_until([&] { return c->item_map().count(path_hash(a)) == 1; }, kWaitMs));

  // Cut marks follow the clipboard.
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  ASSERT_TRUE(test_support::put_files_on_clipboard({a}, DROPEFFECT_MOVE));
  c->send_message(WM_DRAWCLIPBOARD, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !c->reading_clipboard(); }));
  EXPECT_EQ(c->cut_hashes(), std::vector<std::uint64_t>{path_hash(a)});
  ASSERT_TRUE(test_support::empty_clipboard());
  c->send_message(WM_DRAWCLIPBOARD, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !c->reading_clipboard(); }));
  EXPECT_TRUE(c->cut_hashes().empty());
}

}  // namespace

// When no lane can be had for the quick box's looks, nothing is looked at on the window's thread in their place: a
// "quick.cache" not found is not judged (it is held as one that could not be read, never saved over), and the
// stored items of a tab are not known (they stay, their folder is listed again). With its lanes, a refresh looks
// at the tab's files on them.
TEST_F(QuickBoxContent, WithoutALaneForItsLooksNothingIsLookedAtOnTheWindowsThread) {
  drives_ = {drive_};
  const std::wstring a = make_file(drive_, L"a.txt");
  const DWORD ui_thread = GetCurrentThreadId();
  std::atomic<int> looked_here{0}, looked_away{0};
  env_.file_look = [&](const std::wstring& p) {
    ++(GetCurrentThreadId() == ui_thread ? looked_here : looked_away);
    return look_at_path(p);
  };
  env_.run_jobs = true;
  env_.lane_start = test_support::refuse_threads;
  SmartContainer* c = start();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(looked_here, 0) << "the missing quick.cache was judged on the window's thread";
  EXPECT_TRUE(c->store_held());
  EXPECT_FALSE(c->save_cache());
  EXPECT_FALSE(file_exists(cache_file()));
  stop();

  // A quick.cache with a tab that holds the file.
  env_.lane_start = nullptr;
  c = start();
  ASSERT_NE(c, nullptr);
  view_ptr d = c->find_directory_view(drive_);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(list_and_take(d, {a}));
  ASSERT_TRUE(c->save_cache());
  const int away_before = looked_away;
  c->send_message(WM_COMMAND, kCmdRefresh, static_cast<LPARAM>(d->box_id()));
  EXPECT_TRUE(pump_until([&] { return looked_away > away_before && !c->checks_pending(); }, kWaitMs))
      << "the refresh did not look on the lanes";
  stop();

  // Without a lane the file itself is not read on the window's thread either: it is held, nothing saved over it.
  env_.lane_start = test_support::refuse_threads;
  c = start();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(looked_here, 0) << "the stored items were looked for on the window's thread";
  EXPECT_TRUE(c->store_held());
  EXPECT_FALSE(c->save_cache());
}
