// Folder boxes through the desktop container, with the messages sent as box views send them: creating a directory
// box or the recent box (3031, 3083) on each kind of view, opening items (3051: a sub-folder navigates inside the
// box, anything else goes to the shell) and removing boxes (3029, WM_COMMAND 6000 and 10028-10030). The folder
// picker and the shell's opener are injected.
#include "desk/folder_boxes.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "frame/scenter.h"
#include "frame/sgeneral.h"
#include "frame/shell_windows.h"
#include "items/box_menus.h"
#include "items/item_sort.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/held_looks.h"
#include "testing/items/id_texts.h"
#include "testing/test_support.h"
#include "xlib/xbox.h"
#include "xlib/xtip.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;

// Records what would be opened; a shortcut can be "deleted by the user" in the repair step.
class recording_opener : public desk::Iitem_opener {
 public:
  // The link is noted before the optional delete, so a test sees the resolve step even when it
  // leaves no file behind. With delete_links set, the file vanishes inside this step, and the code
  // under test has to notice that before it calls execute.
  void resolve_shortcut(HWND, const std::wstring& link) override {
    resolved.push_back(link);
    if (delete_links) ::DeleteFileW(link.c_str());
  }
  // Starts nothing: it keeps the item's path with the working folder it was given, so a test can
  // check both.
  void execute(HWND, const std::shared_ptr<app_data>& item, const std::wstring& directory) override {
    runs.push_back({item->path(), directory});
  }
  bool delete_links = false;
  std::vector<std::wstring> resolved;
  std::vector<std::pair<std::wstring, std::wstring>> runs;
};

// A null view gives an empty list, so a size check fails instead of crashing. Tests index the
// result and so rely on the order of child_views, as in [0] being the leader of a new directory
// box.
view_list kids_of(const view_ptr& v) {
  view_list out;
  if (v) v->child_views(out);
  return out;
}


// Asks the tab control found by the view's element id, not the view's children, so it catches the
// two falling out of step. -1 stands for a null view or no control, which differs from a box with
// 0 tabs.
int tab_count(const view_ptr& v) {
  auto box = v ? x_find_box(v->element_id()) : nullptr;
  return box ? box->get_tab_count() : -1;
}

// Lets paths be compared without regard to case, since a tag may be spelled differently from the
// path the test built.
std::wstring lower(std::wstring s) {
  for (auto& ch : s) ch = static_cast<wchar_t>(towlower(ch));
  return s;
}

// Packs the point the way the creation messages carry it: x in the low 16 bits, y in the high 16
// bits. (300, 200) becomes 0x00C8012C.
LPARAM screen_point(int x, int y) { return MAKELPARAM(x, y); }


// A folder with a file, a sub-folder and a deeper sub-folder; a container whose picker answers `picked`.
class FolderBoxes : public ::testing::Test {
 protected:
  // Prepares the disk and the rig but starts no container, because some tests set the rig up
  // further before they call start(). A tip left by an earlier test is destroyed so that it cannot
  // be read as this test's own.
  void SetUp() override {
    cache_ = test_support::make_scratch_subdir(L"cache");
    root_ = test_support::make_scratch_subdir(L"mapped");
    sub_ = root_ + L"\\sub";
    deeper_ = sub_ + L"\\deeper";
    ::CreateDirectoryW(sub_.c_str(), nullptr);
    ::CreateDirectoryW(deeper_.c_str(), nullptr);
    file_ = root_ + L"\\notes.txt";
    test_support::write_file(file_, "x");
    picked_ = root_;
    get_xtips().destroy_tip();
    rig_ = std::make_unique<container_rig>(cache_);
  }
  // The picker reads picked_ when it is called, not when the container starts, so a test can
  // change the answer between two creations. The opener is shared with the fixture, which reads
  // its records afterwards.
  std::shared_ptr<desk::desk_container> start() {
    c_ = rig_->start_with([this](desk::container_env& env) {
      env.pick_folder = [this](HWND) { return picked_; };
      env.opener = opener_;
    });
    return c_;
  }
  // Valid only after start(), as it reads the first entry of the running container's list
  // unchecked. The tests also take this view to be the primary monitor's.
  view_ptr desk() const { return c_->desktop_views()[0]; }
  // Sends a creation command and lets the posted save request arrive.
  void create(UINT msg, int view_id, int x = 300, int y = 200) {
    // The timer is stopped first so that the wait below proves this message led to a save request.
    // A timer still running from an earlier creation would end the wait at once.
    c_->kill_timer(desk::desk_container::kSaveTimer);
    c_->send_message(msg, static_cast<WPARAM>(view_id), screen_point(x, y));
    EXPECT_TRUE(desk_test::pump_until([&] { return c_->has_timer(desk::desk_container::kSaveTimer); }))
        << "3053 is posted every time";
  }
  view_ptr directory_box(const std::wstring& path) const { return c_->find_directory_box(path); }
  // A directory box of the mapped folder on the first monitor with its leader listing the folder.
  view_ptr free_directory_box() {
    // Maps root_ only while picked_ still has its value from SetUp; a test that changed picked_
    // gets a null box here.
    create(desk::kMsgNewFolderBox, desk()->element_id());
    view_ptr box = directory_box(root_);
    fill(box);
    return box;
  }
  // Hands the container a listing as if the folder had been read, addressed by the box's tag. Only
  // notes.txt and sub are in it, so item_of finds those two, while other items have to be made
  // with app_data::create.
  void fill(const view_ptr& box) {
    file_list files;
    for (const std::wstring& p : {file_, sub_}) {
      auto f = std::make_shared<file>();
      f->path = p;
      files.push_back(f);
    }
    c_->on_enum_result(box->tag(), files);
  }
  // Items are keyed by the hash of their path; the result is null for a path the container does
  // not know.
  std::shared_ptr<app_data> item_of(const std::wstring& path) const {
    auto it = c_->item_map().find(path_hash(path));
    return it == c_->item_map().end() ? nullptr : it->second;
  }
  // The message carries the address of a local shared_ptr. That holds only because it is sent and
  // handled before this function returns; a posted message would find the pointer gone.
  void open(int box_id, const std::shared_ptr<app_data>& item) {
    std::shared_ptr<app_data> copy = item;
    c_->send_message(desk::kMsgOpenItem, static_cast<WPARAM>(box_id), reinterpret_cast<LPARAM>(&copy));
  }

  std::wstring cache_, root_, sub_, deeper_, file_, picked_;
  std::shared_ptr<recording_opener> opener_ = std::make_shared<recording_opener>();
  // Members are destroyed in reverse order, so c_ lets go of the container before the rig goes.
  // Keep c_ declared after rig_.
  std::unique_ptr<container_rig> rig_;
  std::shared_ptr<desk::desk_container> c_;
  // Gives the two tip texts fixed words, so the tests can compare what a tip shows with a known
  // string.
  desk_test::test_texts texts_{{{L"STRID_DESK_NOT_PERMISSION", L"no permission"},
                                {L"STRID_DESK_DIRECTORY_EXIST", L"mapped already"}}};
};

TEST_F(FolderBoxes, ANewFolderBoxGoesWhereTheMenuWasGiven) {
  start();
  // A multi box with one tab and a single box beside it.
  view_ptr multi = c_->create_view(L"Multi", 0, RECT{600, 100, 900, 400}, desk()->element_id(),
                                   category_data::type_multi, L"", nullptr);
  c_->create_view(L"Tab", 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  view_ptr single = c_->create_view(L"Single", 0, RECT{1000, 100, 1270, 420}, desk()->element_id(),
                                    category_data::type_category, L"", nullptr);
  // Taken before the creation, because the single box becomes a tab later and no longer has this
  // rectangle itself.
  RECT single_rect{};
  single->element().get_window_rect(single_rect, true);

  struct row {
    const char* on;
    int view_id;
  };
  const row rows[] = {{"desktop view", desk()->element_id()},
                      {"multi box", multi->element_id()},
                      {"single box", single->element_id()},
                      {"no view", 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.on);
    // A folder can be mapped by one directory box only, so each row picks a folder of its own; a
    // repeated one would be refused.
    const std::wstring folder = test_support::make_scratch_subdir(L"pick");
    picked_ = folder;
    create(desk::kMsgNewFolderBox, r.view_id, 300, 200);
    view_ptr box = directory_box(folder);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->directory(), folder);
    // A new directory box comes with exactly one tab, the leader, which is the one that later
    // receives the folder's items.
    ASSERT_EQ(kids_of(box).size(), 1u);
    EXPECT_EQ(kids_of(box)[0]->tag(), desk::Ibox_view::kLeaderTag);
    view_ptr parent = parent_of(box);
    if (r.view_id == desk()->element_id()) {
      ASSERT_EQ(parent, desk());
      RECT w{};
      box->element().get_window_rect(w, true);
      EXPECT_EQ(w.left, 300);
      EXPECT_EQ(w.top, 200);
    } else if (r.view_id == multi->element_id()) {
      EXPECT_EQ(parent, multi);
      // The multi box began with one tab, so the new box makes two, and it must also be the tab
      // selected.
      EXPECT_EQ(tab_count(multi), 2);
      EXPECT_EQ(multi->element().get_current_tab(), box->element_id());
    } else if (r.view_id == single->element_id()) {
      // Here the parent is a multi box made by the creation itself. The old box has to come first
      // and the new one second, with the new one selected.
      ASSERT_EQ(parent->category_type(), category_data::type_multi);
      EXPECT_EQ(parent_of(parent), desk());
      ASSERT_EQ(kids_of(parent).size(), 2u);
      EXPECT_EQ(kids_of(parent)[0], single);
      EXPECT_EQ(kids_of(parent)[1], box);
      EXPECT_EQ(parent->element().get_current_tab(), box->element_id());
      RECT w{};
      parent->element().get_window_rect(w, true);
      EXPECT_TRUE(::EqualRect(&w, &single_rect)) << "the multi box takes the single box's place";
    } else {
      EXPECT_EQ(parent, desk()) << "the primary monitor's desktop view";
    }
  }
}

TEST_F(FolderBoxes, AMissingOrMappedFolderIsToldInATipAndNothingIsMade) {
  start();
  // The number of views has to stay the same after each refused pick, which also rules out a
  // leader or a multi box left half made.
  const size_t before = c_->view_map().size();
  struct row {
    const char* what;
    std::wstring picked;
    const wchar_t* tip;
  };
  const std::wstring desktop = user_desktop_path();
  const row rows[] = {{"cancelled", L"", L"no permission"},
                      {"missing", root_ + L"\\gone", L"no permission"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Both rows expect the same words, so without this the second row could pass on the tip of the
    // first.
    get_xtips().destroy_tip();
    picked_ = r.picked;
    create(desk::kMsgNewFolderBox, desk()->element_id());
    EXPECT_EQ(c_->view_map().size(), before);
    EXPECT_EQ(test_support::shown_tip(), r.tip);
  }
  // The desktop folder maps the user's desktop; a second try is told.
  picked_ = desktop + L"\\";
  create(desk::kMsgNewFolderBox, desk()->element_id());
  view_ptr box = directory_box(desktop);
  ASSERT_TRUE(box);
  // The pick ended in a backslash, but the tag must hold the path without it. Otherwise the second
  // try could slip past the check for a folder that is mapped already.
  EXPECT_EQ(lower(box->tag()), lower(desktop));
  const size_t with_desktop = c_->view_map().size();
  get_xtips().destroy_tip();
  create(desk::kMsgNewFolderBox, desk()->element_id());
  EXPECT_EQ(c_->view_map().size(), with_desktop);
  EXPECT_EQ(test_support::shown_tip(), L"mapped already");
}

// The name a folder shows under is asked of the shell on a worker: while the share does not answer, a folder box
// made from the menu, or read at the start without a name (as an imported file may give it), shows its folder's
// last part and the desktop goes on; the shell's name comes once it is answered.
TEST_F(FolderBoxes, AFolderBoxTakesItsTitleWithoutHoldingTheDesktop) {
  // The two names differ on purpose: `last` is what the box shows while the question is open,
  // `shown` what it shows once answered.
  const std::wstring shown = L"Mapped on the share";
  const std::wstring last = ::PathFindFileNameW(root_.c_str());
  // One held look for each of the two runs, both holding only root_, so the wait in the second run
  // cannot be met by the question asked in the first.
  desk_test::held_looks made(desk_test::held_looks::just(root_));
  desk_test::held_looks started(desk_test::held_looks::just(root_));
  // Builds a lookup that waits in the probe until the test calls answer(), then returns the title.
  // It refers to `shown` by reference, so the container using it must be gone before the test's
  // locals are.
  auto title_after = [&shown](desk_test::held_looks& looks) {
    return [look = looks.probe(), &shown](const std::wstring& folder) {
      look(folder);
      return shown;
    };
  };
  auto start_asking = [&](desk_test::held_looks& looks) {
    c_ = rig_->start_with([&](desk::container_env& env) {
      env.pick_folder = [this](HWND) { return picked_; };
      env.folder_title = title_after(looks);
    });
  };
  // The box is a tab of a multi box: its tab shows the title too.
  auto tab_text = [](const view_ptr& box) {
    auto multi = x_find_box(box->element().get_parent_id());
    const tab_bar_btn* tab = multi ? multi->tab_bar().find(box->element_id()) : nullptr;
    return tab ? tab->text : std::wstring(L"(no tab)");
  };
  // The order matters: first the question must have reached the worker, then the provisional title
  // is checked while it is still held, and only then is it answered. The answer comes through the
  // message loop, hence the pumping before the last checks.
  auto title_arrives = [&](desk_test::held_looks& looks, const view_ptr& box) {
    ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
    EXPECT_FALSE(looks.gave_up()) << "the desktop's thread waited for the folder's name";
    c_->send_message(desk::kMsgSaveLater, 0, 0);  // and it still answers
    EXPECT_EQ(box->element().get_name(), last);
    EXPECT_EQ(tab_text(box), last);
    looks.answer();
    EXPECT_TRUE(desk_test::pump_until([&] { return box->category()->name() == shown; }));
    EXPECT_EQ(box->element().get_name(), shown);
    EXPECT_EQ(tab_text(box), shown);
  };

  start_asking(made);
  view_ptr multi = c_->create_view(L"Multi", 0, RECT{600, 100, 900, 400}, desk()->element_id(),
                                   category_data::type_multi, L"", nullptr);
  c_->create_view(L"Tab", 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  create(desk::kMsgNewFolderBox, multi->element_id());
  view_ptr box = directory_box(root_);
  ASSERT_TRUE(box);
  ASSERT_EQ(kids_of(box).size(), 1u);
  title_arrives(made, box);
  EXPECT_EQ(kids_of(box)[0]->category()->name(), shown) << "the leader tab is named with its box";
  EXPECT_EQ(kids_of(box)[0]->element().get_name(), shown);

  // Saves the box without a name, so the second start reads a nameless folder box from the cache
  // and has to ask for the title again.
  box->category()->set_name(L"");
  ASSERT_TRUE(c_->save_cache());
  c_.reset();
  rig_->stop();
  start_asking(started);
  box = directory_box(root_);
  ASSERT_TRUE(box);
  title_arrives(started, box);
  // Ended here rather than left to the fixture, because the lookup uses locals of this test and
  // those go before the fixture's members do.
  c_.reset();
  rig_->stop();
}

TEST_F(FolderBoxes, TheRecentBoxListsSmallIconsWithoutArrowsNewestFirstByTime) {
  const std::wstring recent = frame::get_recent_folder();
  ASSERT_FALSE(recent.empty());
  SHCreateDirectoryExW(nullptr, recent.c_str(), nullptr);  // a fresh prefix may lack it
  start();
  // The desktop menu's entry, chosen on the desktop view: the view is handed the command and asks the container.
  c_->kill_timer(desk::desk_container::kSaveTimer);
  desk()->element().send_message(WM_COMMAND, kCmdRecentBox, screen_point(300, 200));
  EXPECT_TRUE(desk_test::pump_until([&] { return c_->has_timer(desk::desk_container::kSaveTimer); }));
  // The box is looked up by its folder without trailing backslashes, while the recent folder's
  // path may end in one.
  std::wstring path = recent;
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  view_ptr box = directory_box(path);
  ASSERT_TRUE(box);
  ASSERT_EQ(kids_of(box).size(), 1u);
  // The leader is checked with its box, since it has a category of its own that must carry the
  // same starting values.
  for (const view_ptr& v : {box, kids_of(box)[0]}) {
    auto c = v->category();
    EXPECT_EQ(c->icon_size().cx, 16);
    EXPECT_EQ(c->icon_size().cy, 16);
    EXPECT_TRUE(c->list_view());
    EXPECT_EQ(c->lnk_arrow(), 0u);
    EXPECT_EQ(c->sort_type(), kSortGroupByTime);
    EXPECT_FALSE(c->sort_upper());
  }
}

TEST_F(FolderBoxes, ASubFolderOpensAsATabOfANavigationBoxInPlaceOfTheFolderBox) {
  start();
  view_ptr box = free_directory_box();
  ASSERT_TRUE(box);
  RECT before{};
  // The box becomes a page inside the navigation box next, so its free place has to be noted now
  // for the comparison.
  box->element().get_window_rect(before, true);
  open(box->element_id(), item_of(sub_));
  view_ptr nav = parent_of(box);
  ASSERT_TRUE(nav);
  ASSERT_EQ(nav->category_type(), category_data::type_navigation);
  EXPECT_EQ(parent_of(nav), desk());
  RECT at{};
  nav->element().get_window_rect(at, true);
  EXPECT_TRUE(::EqualRect(&at, &before));
  ASSERT_EQ(kids_of(nav).size(), 2u);
  view_ptr sub = kids_of(nav)[1];
  EXPECT_EQ(lower(sub->tag()), lower(sub_));
  EXPECT_EQ(sub->category_type(), category_data::type_folder);
  EXPECT_EQ(nav->element().get_current_tab(), sub->element_id());
  EXPECT_TRUE(opener_->runs.empty());

  // A deeper folder opened in the sub-folder's tab adds a third tab to the same box.
  auto deeper = app_data::create(deeper_);
  // The item is made from its path because the sub-folder's page was given no listing, so the
  // container holds no item for it yet.
  open(sub->element_id(), deeper);
  ASSERT_EQ(kids_of(nav).size(), 3u);
  EXPECT_EQ(lower(kids_of(nav)[2]->tag()), lower(deeper_));
  EXPECT_EQ(nav->element().get_current_tab(), kids_of(nav)[2]->element_id());

  // Back takes the page shown; the navigation box's only page stays.
  c_->send_message(WM_COMMAND, 6000, static_cast<LPARAM>(kids_of(nav)[2]->element_id()));
  EXPECT_EQ(kids_of(nav).size(), 2u);
  EXPECT_FALSE(directory_box(deeper_));
}

TEST_F(FolderBoxes, AFolderBoxThatIsATabHandsItsPlaceToTheNavigationBox) {
  start();
  view_ptr multi = c_->create_view(L"Multi", 0, RECT{600, 100, 900, 400}, desk()->element_id(),
                                   category_data::type_multi, L"", nullptr);
  c_->create_view(L"First", 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  create(desk::kMsgNewFolderBox, multi->element_id());
  // Added after the folder box so that it sits in the middle, at index 1. A navigation box merely
  // appended would land at index 2 and be caught.
  c_->create_view(L"Last", 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  view_ptr box = directory_box(root_);
  fill(box);
  ASSERT_EQ(kids_of(multi).size(), 3u);
  open(box->element_id(), item_of(sub_));
  // Still three tabs: the navigation box replaces the folder box in the multi box, and the folder
  // box moves down to be its first page.
  ASSERT_EQ(kids_of(multi).size(), 3u);
  view_ptr nav = kids_of(multi)[1];
  EXPECT_EQ(nav->category_type(), category_data::type_navigation);
  EXPECT_EQ(multi->element().get_current_tab(), nav->element_id());
  ASSERT_EQ(kids_of(nav).size(), 2u);
  EXPECT_EQ(kids_of(nav)[0], box);
  EXPECT_EQ(tab_count(multi), 3);
}

TEST_F(FolderBoxes, ANavigationBoxThatCannotBeMadeLeavesTheFolderBoxATab) {
  start();
  // A multi box on the second monitor with the folder box as its second tab.
  view_ptr primary = c_->primary_desktop_view();
  // Needs a rig with two monitors. The multi box goes on the second one so that it outlives the
  // primary monitor's desktop view.
  view_ptr second;
  for (const view_ptr& v : c_->desktop_views())
    if (v != primary) second = v;
  ASSERT_TRUE(second);
  view_ptr multi = c_->create_view(L"Multi", 0, RECT{100, 100, 400, 400}, second->element_id(),
                                   category_data::type_multi, L"", nullptr);
  c_->create_view(L"First", 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  create(desk::kMsgNewFolderBox, multi->element_id());
  view_ptr box = directory_box(root_);
  ASSERT_TRUE(box);
  fill(box);
  ASSERT_EQ(tab_count(multi), 2);
  // The primary monitor went, and its desktop view with it: no navigation box can be made.
  rig_->monitors().list = {{L"\\\\.\\DISPLAY2", {1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false}};
  rig_->screens().refresh();
  c_->disband_view(primary);
  ASSERT_FALSE(c_->primary_desktop_view());

  // The item is one that would normally navigate, so a folder box taken out of its tab before the
  // navigation box is known to exist would be lost here.
  open(box->element_id(), item_of(sub_));
  EXPECT_EQ(parent_of(box), multi);
  EXPECT_EQ(tab_count(multi), 2) << "the folder box is still a tab of its multi box";
  EXPECT_EQ(kids_of(multi).size(), 2u);
  // Looks through every view, so a navigation box made but never attached is found as well.
  for (const auto& [id, v] : c_->view_map()) EXPECT_NE(v->category_type(), category_data::type_navigation);
}

TEST_F(FolderBoxes, ARemovedFolderBoxStopsWatchingItsFolderAlsoWhenTheFolderIsGone) {
  rig_->run_jobs = true;  // the folder watch
  start();
  // Compares without regard to case, because the watched path need not be spelled as the test
  // spelled it.
  auto watched = [&](const std::wstring& folder) {
    for (const std::wstring& w : c_->watched_folders())
      if (::lstrcmpiW(w.c_str(), folder.c_str()) == 0) return true;
    return false;
  };
  const struct {
    const char* what;
    bool folder_gone;
  } cases[] = {{"folder there", false}, {"folder moved away", true}};
  for (const auto& k : cases) {
    const std::wstring folder = test_support::make_scratch_subdir(L"watched");
    picked_ = folder;
    create(desk::kMsgNewFolderBox, desk()->element_id());
    view_ptr box = directory_box(folder);
    ASSERT_TRUE(box) << k.what;
    c_->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);  // its first paint
    // The folder is opened for watching on a worker.
    ASSERT_TRUE(desk_test::pump_until([&] { return watched(folder); })) << k.what;
    // Once renamed, the folder cannot be found on disk under the box's path, so the watch has to
    // be dropped by what the container remembers.
    if (k.folder_gone) ASSERT_TRUE(::MoveFileW(folder.c_str(), (folder + L" moved").c_str())) << k.what;
    // This command names the box by its box id, unlike the enumeration message above, which takes
    // the element id. The checks follow without pumping, so the watch must be gone when the
    // command returns.
    c_->send_message(WM_COMMAND, 10029, static_cast<LPARAM>(box->box_id()));
    EXPECT_FALSE(directory_box(folder)) << k.what;
    EXPECT_FALSE(watched(folder)) << k.what;
  }
}

TEST_F(FolderBoxes, OtherItemsOpenThroughTheShell) {
  start();
  view_ptr box = free_directory_box();
  ASSERT_TRUE(box);
  const std::wstring mapped_sub = root_ + L"\\mapped sub";
  ::CreateDirectoryW(mapped_sub.c_str(), nullptr);
  struct row {
    const char* what;
    std::function<void()> arrange;
    int box_id;
    std::shared_ptr<app_data> item;
    std::wstring directory;
  };
  const std::wstring link = root_ + L"\\broken.lnk";
  // The content does not matter, because the recording opener never reads it; the file only has to
  // exist so that its deletion can be noticed.
  test_support::write_file(link, "not a link");
  view_ptr leader = kids_of(box)[0];
  // The rows run in order and share state: the second turns internal_files off and the third turns
  // it on again. The items are fetched while the table is built, before any arrange step. In the
  // last row the sub-folder has a directory box of its own, which sends it to the shell.
  const row rows[] = {
      {"with Ctrl", [] {}, 0, item_of(sub_), root_},
      {"internal_files off", [] { frame::sgeneral().set_internal_files(false); }, box->element_id(), item_of(sub_),
       root_},
      {"a file", [] { frame::sgeneral().set_internal_files(true); }, box->element_id(), item_of(file_), root_},
      {"a mapped sub-folder",
       [&] {
         picked_ = mapped_sub;
         create(desk::kMsgNewFolderBox, desk()->element_id());
       },
       box->element_id(), app_data::create(mapped_sub), root_},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.arrange();
    opener_->runs.clear();
    ASSERT_TRUE(r.item);
    open(r.box_id, r.item);
    ASSERT_EQ(opener_->runs.size(), 1u);
    EXPECT_EQ(opener_->runs[0].first, r.item->path());
    EXPECT_EQ(opener_->runs[0].second, r.directory);
    EXPECT_EQ(parent_of(box), desk()) << "no navigation box";
  }
  // A shortcut the user deletes in the repair step starts nothing.
  opener_->runs.clear();
  // The link was there when the open began and is gone after the resolve step, so one resolve and
  // no run are expected.
  opener_->delete_links = true;
  open(box->element_id(), app_data::create(link));
  EXPECT_EQ(opener_->resolved, std::vector<std::wstring>{link});
  EXPECT_TRUE(opener_->runs.empty());
}

TEST_F(FolderBoxes, RemovedBoxesHandTheirItemsOnAndNothingOnDiskChanges) {
  start();
  // Makes an item from a path alone; no such file is written, so these checks concern only which
  // view holds the item.
  auto item = [&](const wchar_t* name) { return app_data::create(root_ + L"\\" + name); };
  auto holds = [&](const view_ptr& v, const std::shared_ptr<app_data>& i) {
    app_list apps;
    v->category()->get_apps(apps);
    return std::find(apps.begin(), apps.end(), i) != apps.end();
  };
  // This message takes the element id in WPARAM and the menu command in LPARAM, while the
  // WM_COMMAND removals below take the box id in LPARAM.
  auto remove = [&](const view_ptr& v) { c_->send_message(desk::kMsgRemoveBox, static_cast<WPARAM>(v->element_id()), 10028); };

  // A category box: its items go to its desktop view.
  view_ptr cat = c_->create_view(L"Cat", 0, RECT{100, 100, 370, 420}, desk()->element_id(),
                                 category_data::type_category, L"", nullptr);
  auto one = item(L"one.txt");
  c_->add_item_to_view(cat, one);
  remove(cat);
  EXPECT_FALSE(c_->view_by_box_id(cat->box_id()));
  EXPECT_TRUE(holds(desk(), one));
  EXPECT_TRUE(c_->item_map().count(one->hash()));

  // A category tab of a folder box: to the leader. The folder box itself: its items leave, the disk stays.
  view_ptr box = free_directory_box();
  view_ptr leader = kids_of(box)[0];
  view_ptr tab = c_->create_view(L"Tab", 0, RECT{}, box->element_id(), category_data::type_category, L"",
                                 root_.c_str());
  auto notes = item_of(file_);
  ASSERT_TRUE(notes);
  // Taken out of the leader first so that the tab alone holds it; finding it in the leader later
  // then proves that the removal handed it back.
  c_->remove_item_from_view(leader, notes);
  c_->add_item_to_view(tab, notes);
  remove(tab);
  EXPECT_TRUE(holds(leader, notes));
  c_->send_message(WM_COMMAND, 10029, static_cast<LPARAM>(box->box_id()));
  EXPECT_FALSE(directory_box(root_));
  // The mapped folder is not the desktop, so its items have nowhere to go and leave the item map
  // with the box.
  EXPECT_FALSE(c_->item_map().count(notes->hash()));
  EXPECT_FALSE(holds(desk(), notes));
  EXPECT_TRUE(::PathFileExistsW(file_.c_str()));
  EXPECT_TRUE(::PathFileExistsW(sub_.c_str()));

  // A multi box: each tab's items to the desktop view.
  view_ptr multi = c_->create_view(L"Multi", 0, RECT{600, 100, 900, 400}, desk()->element_id(),
                                   category_data::type_multi, L"", nullptr);
  std::vector<std::shared_ptr<app_data>> tab_items;
  for (const wchar_t* n : {L"a.txt", L"b.txt"}) {
    view_ptr t = c_->create_view(n, 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
    tab_items.push_back(item(n));
    c_->add_item_to_view(t, tab_items.back());
  }
  c_->send_message(WM_COMMAND, 10030, static_cast<LPARAM>(multi->box_id()));
  EXPECT_FALSE(c_->view_by_box_id(multi->box_id()));
  for (const auto& i : tab_items) EXPECT_TRUE(holds(desk(), i));

  // The only other tab of a multi box: the last one becomes a free box at the multi box's place.
  multi = c_->create_view(L"Multi", 0, RECT{600, 100, 900, 400}, desk()->element_id(), category_data::type_multi,
                          L"", nullptr);
  view_ptr first = c_->create_view(L"First", 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  view_ptr second = c_->create_view(L"Second", 0, RECT{}, multi->element_id(), category_data::type_category, L"", nullptr);
  RECT place{};
  multi->element().get_window_rect(place, true);
  remove(first);
  // The multi box left with one tab goes later, through the message loop, so the test pumps until
  // its id is unknown before it looks at the freed tab.
  ASSERT_TRUE(desk_test::pump_until([&] { return !c_->view_by_box_id(multi->box_id()); }));
  EXPECT_EQ(parent_of(second), desk());
  RECT at{};
  second->element().get_window_rect(at, true);
  EXPECT_TRUE(::EqualRect(&at, &place));
}

TEST_F(FolderBoxes, AFolderBoxOfTheDesktopLeavesTheDesktopFilesOnTheDesktop) {
  start();
  picked_ = user_desktop_path();
  create(desk::kMsgNewFolderBox, desk()->element_id());
  view_ptr box = directory_box(user_desktop_path());
  ASSERT_TRUE(box);
  view_ptr leader = kids_of(box)[0];
  auto arrived = app_data::create(std::wstring(user_desktop_path()) + L"\\arrived later.txt");
  // Put in the leader, while `sorted` below goes in the other tab. Both ways out are needed, since
  // a removal that rescued only the leader's items would lose the rest.
  c_->add_item_to_view(leader, arrived);
  // A category tab beside the leader (as organising the box makes one), with a desktop file of its own.
  view_ptr tab = c_->create_view(L"Documents", 0, RECT{}, box->element_id(), category_data::type_category,
                                 L"__catg_document_", user_desktop_path());
  ASSERT_TRUE(tab);
  auto sorted = app_data::create(std::wstring(user_desktop_path()) + L"\\sorted earlier.txt");
  c_->add_item_to_view(tab, sorted);
  c_->send_message(WM_COMMAND, 10029, static_cast<LPARAM>(box->box_id()));
  EXPECT_FALSE(directory_box(user_desktop_path()));
  app_list apps;
  desk()->category()->get_apps(apps);
  // Unlike the items of other folders, these belong to the desktop, so they must stay in the item
  // map and also be held by the desktop view.
  for (const auto& item : {arrived, sorted}) {
    EXPECT_TRUE(c_->item_map().count(item->hash())) << "the desktop file stays known: " << item->path();
    EXPECT_NE(std::find(apps.begin(), apps.end(), item), apps.end()) << "and lies on the desktop: " << item->path();
  }
}

}  // namespace
