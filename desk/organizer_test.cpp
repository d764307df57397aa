// Organising by the category rules on a container with injected monitors: a table of situations, each run on
// the program's own box views, plus the arrange tips and the safety rule of the on-disk move.
#include "desk/organizer.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "desk/cache_files.h"
#include "desk/desk_container.h"
#include "desk/msg_wnd.h"
#include "desk/private_messages.h"
#include "frame/json_doc.h"
#include "frame/module.h"
#include "frame/work_before_end.h"
#include "frame/scategory.h"
#include "frame/scenter.h"
#include "frame/sgeneral.h"
#include "frame/ui_start.h"
#include "items/file_operations.h"
#include "items/move_by_copying.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/held_mover.h"
#include "testing/desk/layout_test_support.h"
#include "testing/desk/organise_test_support.h"
#include "testing/desk/quick_box_test_support.h"
#include "testing/items/held_file_operation.h"
#include "testing/notice_tip_texts.h"
#include "testing/pump.h"
#include "testing/screenshot.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "win/handle.h"
#include "win/timers.h"
#include "xlib/xbox.h"
#include "xlib/xtip.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;

struct organise_world {
  organise_world()
      : cache(test_support::make_scratch_subdir(L"cache")),
        rig(cache),
        texts(std::map<std::wstring, std::wstring>{{L"STRID_DESK_MULTI_BOX", L"My boxes"},
                                                   {L"STRID_DESK_ORGANIZE_STAYED", L"%d stayed:"},
                                                   {L"STRID_DESK_STAYED_NAME_TAKEN", L"taken"},
                                                   {L"STRID_DESK_STAYED_FOLDER_AWAY", L"away"},
                                                   {L"STRID_DESK_STAYED_SHOWN_FOLDER", L"shown"},
                                                   {L"STRID_DESK_STAYED_MOVE_FAILED", L"failed"},
                                                   {L"STRID_DESK_STAYED_NOT_ON_DESKTOP", L"elsewhere"},
                                                   {L"STRID_DESK_STAYED_IN_USE", L"in use"},
                                                   {L"STRID_DESK_STAYED_BOXES_UNREAD", L"unread"},
                                                   {L"STRID_DESK_STAYED_ONE_MORE", L"%s and 1 more"},
                                                   {L"STRID_DESK_STAYED_MORE", L"%s and %d more"}}),
        files(test_support::make_scratch_subdir(L"files")),
        mover(std::make_shared<desk_test::held_mover>()) {
    rules().load();  // as the program's start-up does: a new user gets the default rules
    start();
  }
  ~organise_world() {
    rig.stop();
    for (const std::wstring& path : on_desktop_) desk_test::remove_tree(path);
  }
  // A path directly in the user's Desktop folder, of this process alone (the folder is the prefix's, shared by
  // the tests running at the same time); removed with what it holds when the test ends.
  std::wstring on_desktop(const std::wstring& name) {
    const std::wstring path = desk_test::on_desktop_path(name);
    if (std::find(on_desktop_.begin(), on_desktop_.end(), path) == on_desktop_.end()) on_desktop_.push_back(path);
    return path;
  }
  // Another path removed with what it holds when the test ends.
  void removed_at_end(const std::wstring& path) { on_desktop_.push_back(path); }
  // A file on the desktop with its item on a desktop view.
  std::shared_ptr<app_data> desktop_file(const wchar_t* name, size_t view = 0) {
    const std::wstring path = on_desktop(name);
    test_support::write_file(path, "x");
    auto item = app_data::create(path);
    c->add_item_to_view(d(view), item);
    return item;
  }
  void start() {
    c = rig.start_with([this](desk::container_env& e) {
      e.mover = other_mover ? other_mover : mover;
      e.move_end_limit_ms = move_end_limit_ms;
      e.reach = reach;
      e.settle_clock = [this] { return clock; };
      e.tip_seed = [] { return 7u; };
      e.start_reason = reason.c_str();
      e.backup_ui = ui;
    });
  }
  view_ptr d(size_t i) const { return c->desktop_views()[i]; }
  std::shared_ptr<app_data> loose(const wchar_t* name, size_t view = 0, DWORD attributes = 0) {
    const std::wstring path = files + L"\\" + name;
    test_support::write_file(path, "x");
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
    auto item = app_data::create(path);
    c->add_item_to_view(d(view), item);
    return item;
  }
  // Organises the view; the bound moves are made on a worker: their answer is waited for unless the mover holds.
  void organise(const view_ptr& v, bool by_user = true) {
    c->send_message(desk::kMsgOrganize, v->box_id(), by_user);
    if (!mover->held()) {
      EXPECT_TRUE(test_support::pump_until([&] { return !c->organiser().moving(); }));
    }
  }
  view_ptr box_of(const std::shared_ptr<app_data>& item) const { return c->view_by_box_id(item->category_id()); }
  std::set<std::uint32_t> tabs_of(const view_ptr& v) const {
    view_list kids;
    v->child_views(kids);
    std::set<std::uint32_t> ids;
    for (const auto& k : kids) ids.insert(k->box_id());
    return ids;
  }
  frame::scategory& rules() { return *frame::scenter::instance().category(); }

  std::wstring cache;
  container_rig rig;
  desk_test::test_texts texts;
  std::wstring files;
  std::wstring reason = L"boot";
  DWORD move_end_limit_ms = 0;
  desk::path_reach reach;
  std::shared_ptr<desk_test::held_mover> mover;
  std::shared_ptr<desk::Iitem_mover> other_mover;  // when set, in place of `mover`
  ULONGLONG clock = 1000000;  // the clock real-time moves wait by
  std::shared_ptr<desk_test::recording_backup_ui> ui = std::make_shared<desk_test::recording_backup_ui>();
  std::shared_ptr<desk::desk_container> c;
  std::vector<std::wstring> on_desktop_;
  win::unique_handle held;  // a file the test holds open, as another program would
  std::unique_ptr<desk_test::quick_box_window> quick_box;  // a quick box of the test's own
};

struct organise_case {
  const char* name;
  std::function<void(organise_world&)> run;
};

// A directory box on the first monitor mapping `folder`, with a category tab bound to a new rule for ".log".
view_ptr bound_tab(organise_world& w, const std::wstring& folder, view_ptr* dir_box = nullptr) {
  return desk_test::bound_tab(*w.c, w.d(0), folder, dir_box);
}

// A folder on another drive than the desktop's (the prefix's drive; the host's root is another), removed with what
// it holds when the test ends; empty when there is none.
std::wstring other_drive_folder(organise_world& w) {
  w.removed_at_end(desk_test::other_drive_folder_path());
  return desk_test::other_drive_folder();
}

// Links stood in (Wine makes none that the system follows): a path inside `link` reaches the same path inside
// `target`, any other path itself.
desk::path_reach linked(const std::wstring& link, const std::wstring& target) {
  return [=](const std::wstring& path, desk::reached_entry& out) {
    const bool inside = path.size() >= link.size() && _wcsnicmp(path.c_str(), link.c_str(), link.size()) == 0 &&
                        (path.size() == link.size() || path[link.size()] == L'\\');
    return desk::reach_path(inside ? target + path.substr(link.size()) : path, out);
  };
}

// The user selects the items of `first` and `second` in a box and renames `first` to `text`: the group is renamed.
void rename_as_group(organise_world& w, const view_ptr& box, const std::wstring& first, const std::wstring& second,
                     std::wstring text) {
  folder_view& view = desk_test::box_of(box);
  const auto entry = [&](const std::wstring& path) { return view.entry_of(w.c->item_map().at(path_hash(path))); };
  view.select_item(nullptr, false, false);
  for (const std::wstring& path : {first, second}) view.select_item(entry(path), true, false);
  view.request_rename(entry(first), false);
  view.send_message(desk::kMsgBoxRename, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

const organise_case kCases[] = {
    {"an item whose file was not looked at yet stays where it is (a desktop away at the start)",
     [](organise_world& w) {
       // The cache's item of a folder not looked at during the start: no facts yet, and the organise asks the disk
       // nothing for it (it is there, as a document, but only the lanes may say so).
       const std::wstring stored_path = w.files + L"\\plans.pdf";
       ASSERT_TRUE(test_support::write_file(stored_path, "x"));
       app_record record;
       record.path = stored_path;
       record.name = L"plans.pdf";
       auto stored = app_data::from_record(std::move(record), false);
       w.c->add_item_to_view(w.d(0), stored);
       auto doc = w.loose(L"report.docx");
       test_support::wait_guard_on guard;
       w.organise(w.d(0), false);
       EXPECT_EQ(doc->category_id(), 1003u);
       EXPECT_EQ(stored->category_id(), w.d(0)->box_id());
       EXPECT_FALSE(stored->found_on_disk());
       EXPECT_TRUE(guard.notes().empty()) << guard.described();
       std::printf("the start's organise, a stored item not looked at: %zu waits on the desktop's thread, longest "
                   "message %.1f ms\n",
                   guard.notes().size(), guard.longest_ms());
     }},
    {"the first organise makes My boxes with one tab per category met",
     [](organise_world& w) {
       auto doc = w.loose(L"report.docx");
       auto pic = w.loose(L"photo.png");
       auto other = w.loose(L"README");
       auto link = w.loose(L"site.url");
       w.organise(w.d(0), false);
       view_ptr m = w.c->view_by_box_id(1000);
       ASSERT_TRUE(m);
       EXPECT_EQ(m->category_type(), category_data::type_multi);
       EXPECT_EQ(m->category()->name(), L"My boxes");
       EXPECT_EQ(m->element().get_parent_id(), w.d(0)->element_id());
       RECT r{};
       m->element().get_window_rect(r, true);
       EXPECT_EQ(r.right, 1920 - 5);
       EXPECT_EQ(r.top, 5);
       EXPECT_EQ(r.right - r.left, 270);
       EXPECT_EQ(r.bottom - r.top, 320);
       EXPECT_EQ(w.tabs_of(m), (std::set<std::uint32_t>{1003, 1005, 1006}));
       auto box = x_find_box(m->element_id());
       ASSERT_TRUE(box);
       EXPECT_EQ(box->get_tab_count(), 3);
       EXPECT_TRUE(box->tab_bar().is_active());
       EXPECT_EQ(box->get_current_tab(), w.c->view_by_box_id(1006)->element_id());  // the last file's tab shows
       EXPECT_EQ(doc->category_id(), 1003u);
       EXPECT_EQ(pic->category_id(), 1005u);
       EXPECT_EQ(other->category_id(), 1006u);
       EXPECT_EQ(link->category_id(), w.d(0)->box_id());  // the shortcut rule is off
       view_ptr docs = w.c->view_by_box_id(1003);
       EXPECT_EQ(docs->element().get_name(), L"Documents");
       EXPECT_EQ(docs->tag(), L"__catg_document_");
     }},
    {"a restart after organising moves nothing",
     [](organise_world& w) {
       auto doc = w.loose(L"a.txt");
       auto pic = w.loose(L"b.png");
       w.organise(w.d(0));
       const auto places = [&] {
         std::map<std::uint32_t, std::string> out;
         for (const auto& [id, v] : w.c->view_map()) {
           RECT r{};
           v->element().get_window_rect(r, true);
           view_ptr parent = desk::find_view(v->element().get_parent_id());
           out[id] = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                     std::to_string(r.bottom) + " in " + std::to_string(parent ? parent->box_id() : 0);
         }
         return out;
       };
       const auto before = places();
       const int pa = doc->position(), pb = pic->position();
       w.rig.stop();
       w.start();
       EXPECT_EQ(places(), before);
       auto doc2 = w.c->item_map().at(doc->hash());
       auto pic2 = w.c->item_map().at(pic->hash());
       EXPECT_EQ(doc2->category_id(), 1003u);
       EXPECT_EQ(doc2->position(), pa);
       EXPECT_EQ(pic2->category_id(), 1005u);
       EXPECT_EQ(pic2->position(), pb);
     }},
    {"a hidden file stays unless organize_hide is on",
     [](organise_world& w) {
       auto hidden = w.loose(L"hidden.txt", 0, FILE_ATTRIBUTE_HIDDEN);
       ASSERT_TRUE(hidden->is_hidden());
       w.organise(w.d(0));
       EXPECT_EQ(hidden->category_id(), w.d(0)->box_id());
       frame::scenter::instance().general()->set_organize_hide(true);
       w.organise(w.d(0));
       EXPECT_EQ(hidden->category_id(), 1003u);
     }},
    {"two rules sharing an arrangement id fill one box titled by the rule that matched first",
     [](organise_world& w) {
       w.rules().add_rule(60, 1003, L"", L"Notes", L".md", L"*", 1);
       w.rules().move_rule(60, true);
       auto md = w.loose(L"a.md");
       auto txt = w.loose(L"b.txt");
       w.organise(w.d(0));
       EXPECT_EQ(md->category_id(), 1003u);
       EXPECT_EQ(txt->category_id(), 1003u);
       EXPECT_EQ(w.c->view_by_box_id(1003)->element().get_name(), L"Notes");
     }},
    {"a disbanded My boxes is made again",
     [](organise_world& w) {
       w.loose(L"a.txt");
       w.organise(w.d(0));
       w.c->disband_view(w.c->view_by_box_id(1000));
       ASSERT_FALSE(w.c->view_by_box_id(1000));
       auto again = w.loose(L"b.png");
       w.organise(w.d(0));
       ASSERT_TRUE(w.c->view_by_box_id(1000));
       EXPECT_EQ(again->category_id(), 1005u);
     }},
    {"organising twice moves nothing the second time",
     [](organise_world& w) {
       auto a = w.loose(L"a.txt");
       auto b = w.loose(L"b.txt");
       w.organise(w.d(0));
       const int pa = a->position(), pb = b->position();
       w.organise(w.d(0));
       w.organise(w.c->view_by_box_id(1003));
       EXPECT_EQ(a->category_id(), 1003u);
       EXPECT_EQ(a->position(), pa);
       EXPECT_EQ(b->position(), pb);
       EXPECT_EQ(w.c->view_by_box_id(1000)->category()->id(), 1000u);
     }},
    {"organising a directory box's leader tab makes category tabs in it and moves nothing on disk",
     [](organise_world& w) {
       const std::wstring folder = test_support::make_scratch_subdir(L"mapped");
       view_ptr d = w.c->create_view(L"", 0, RECT{10, 10, 280, 330}, w.d(1)->element_id(),
                                     category_data::type_folder, folder, folder.c_str());
       view_ptr leader = w.c->find_tab_by_tag(d, desk::Ibox_view::kLeaderTag);
       ASSERT_TRUE(leader);
       test_support::write_file(folder + L"\\in.txt", "x");
       auto item = app_data::create(folder + L"\\in.txt");
       w.c->add_item_to_view(leader, item);
       w.organise(leader);
       view_ptr tab = w.c->find_tab_by_tag(d, L"__catg_document_");
       ASSERT_TRUE(tab);
       EXPECT_EQ(tab->element().get_name(), L"Documents");
       EXPECT_EQ(tab->directory(), folder);
       EXPECT_EQ(item->category_id(), tab->box_id());
       EXPECT_FALSE(w.c->view_by_box_id(1000));
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_EQ(GetFileAttributesW((folder + L"\\in.txt").c_str()) != INVALID_FILE_ATTRIBUTES, true);
     }},
    {"a rule bound to a directory box's tab moves the desktop's file into its local folder",
     [](organise_world& w) {
       const std::wstring folder = test_support::make_scratch_subdir(L"logs");
       view_ptr dir_box;
       view_ptr tab = bound_tab(w, folder, &dir_box);
       auto log = w.desktop_file(L"x.log");
       const std::wstring old_path = log->path();
       const std::wstring new_path = folder + L"\\" + PathFindFileNameW(old_path.c_str());
       w.organise(w.d(0));
       // Within one drive the move is a rename, made on a worker: judging it looks at the folder as it is reached.
       ASSERT_EQ(w.mover->asked().size(), 1u);
       EXPECT_EQ(w.mover->asked()[0], folder);
       EXPECT_NE(w.mover->threads()[0], GetCurrentThreadId());
       EXPECT_EQ(w.mover->across_ended(), 0);
       // The watch reports the move: the file leaves the desktop and arrives in the directory box.
       w.c->on_file_removed(old_path);
       w.c->on_file_added(new_path);
       auto arrived = w.c->item_map().at(path_hash(new_path));
       view_ptr holder = w.box_of(arrived);
       ASSERT_TRUE(holder);
       EXPECT_EQ(holder->element().get_parent_id(), dir_box->element_id());
     }},
    {"a rule bound to a folder on another drive moves off the desktop's thread, which answers meanwhile, and tells a "
     "failure",
     [](organise_world& w) {
       const std::wstring folder = other_drive_folder(w);
       ASSERT_FALSE(folder.empty()) << "the test needs two drives";
       bound_tab(w, folder);
       auto log = w.desktop_file(L"far.log");
       const std::wstring moved = folder + L"\\" + PathFindFileNameW(log->path().c_str());

       w.mover->hold();
       EXPECT_TRUE(test_support::answers_while(
           w.c->get_host(), [&] { w.organise(w.d(0)); }, [&] { return w.mover->across_began(); }))
           << "the desktop's thread waited for the copy";
       // Organised again while it is under way: the file is on its way, not moved twice.
       w.organise(w.d(0));
       w.mover->answer();
       ASSERT_TRUE(test_support::pump_until([&] { return w.mover->across_ended() == 1; }));
       EXPECT_EQ(w.mover->asked(), std::vector<std::wstring>{folder});
       EXPECT_NE(w.mover->threads()[0], GetCurrentThreadId());
       EXPECT_NE(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
       EXPECT_EQ(GetFileAttributesW(log->path().c_str()), INVALID_FILE_ATTRIBUTES);
       w.c->on_file_removed(log->path());  // as the desktop's watch reports it

       // A copy that fails leaves the file and says so.
       w.mover->fail_across(true);
       auto kept = w.desktop_file(L"kept.log");
       w.organise(w.d(0));
       ASSERT_TRUE(test_support::pump_until([&] { return w.mover->across_ended() == 2; }));
       ASSERT_TRUE(test_support::pump_until([&] { return !w.c->organiser().last_stayed_tip().empty(); }));
       EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 stayed: failed");
       EXPECT_NE(GetFileAttributesW(kept->path().c_str()), INVALID_FILE_ATTRIBUTES);
     }},
    {"a bound folder that is a link onto another drive takes the files as a copy off the desktop's thread",
     [](organise_world& w) {
       const std::wstring drive = other_drive_folder(w);
       ASSERT_FALSE(drive.empty()) << "the test needs two drives";
       const std::wstring link = test_support::make_scratch_subdir(L"far link");
       w.rig.stop();
       w.reach = linked(link, drive);
       w.start();
       EXPECT_FALSE(desk::on_one_volume(w.on_desktop(L"x.log"), link, w.reach));
       EXPECT_TRUE(desk::on_one_volume(w.on_desktop(L"x.log"), link));  // as a plain folder it would be one drive
       bound_tab(w, link);
       w.desktop_file(L"x.log");
       w.organise(w.d(0));
       ASSERT_EQ(w.mover->asked(), std::vector<std::wstring>{link});
       EXPECT_EQ(w.mover->across_ended(), 1) << "moved as a rename";
       EXPECT_NE(w.mover->threads()[0], GetCurrentThreadId());
     }},
    {"a file of another folder on a desktop view is no desktop file: a bound rule moves it nowhere, and says so",
     [](organise_world& w) {
       // Such a file comes to a desktop view when its folder's changes reach no box (a folder box whose tag is
       // not its folder, from elsewhere).
       const std::wstring folder = test_support::make_scratch_subdir(L"logs");
       bound_tab(w, folder);
       auto log = w.loose(L"x.log");
       const std::wstring where = log->path();
       w.organise(w.d(0), false);
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_NE(GetFileAttributesW(where.c_str()), INVALID_FILE_ATTRIBUTES);
       EXPECT_EQ(GetFileAttributesW((folder + L"\\x.log").c_str()), INVALID_FILE_ATTRIBUTES);
       EXPECT_EQ(log->category_id(), w.d(0)->box_id());
       EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 stayed: elsewhere");
     }},
    {"a name that exists in the folder stops the move",
     [](organise_world& w) {
       const std::wstring folder = test_support::make_scratch_subdir(L"logs");
       bound_tab(w, folder);
       auto log = w.desktop_file(L"x.log");
       test_support::write_file(folder + L"\\" + PathFindFileNameW(log->path().c_str()), "theirs");
       w.organise(w.d(0));
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_EQ(log->category_id(), w.d(0)->box_id());
       std::string kept;
       test_support::read_file(folder + L"\\" + PathFindFileNameW(log->path().c_str()), kept);
       EXPECT_EQ(kept, "theirs");
     }},
    {"no move into a network folder or the Startup folder",
     [](organise_world& w) {
       bound_tab(w, L"\\\\server\\share\\drop");
       auto log = w.loose(L"x.log");
       w.organise(w.d(0));
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_EQ(log->category_id(), w.d(0)->box_id());
       wchar_t startup[MAX_PATH]{};
       ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, 0, startup)));
       w.rules().remove_rule(50);
       bound_tab(w, startup);
       w.organise(w.d(0));
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_EQ(log->category_id(), w.d(0)->box_id());
       EXPECT_EQ(GetFileAttributesW((std::wstring(startup) + L"\\x.log").c_str()), INVALID_FILE_ATTRIBUTES);
     }},
    {"real-time placement takes a pending drop placement of the desktop view to the tab",
     [](organise_world& w) {
       frame::scenter::instance().general()->set_realtime_arrange(true);
       desk_test::box_of(w.d(0)).add_drop_placements(1, nullptr, 1);
       const std::wstring elsewhere = test_support::make_scratch_subdir(L"new");
       test_support::write_file(elsewhere + L"\\setup.zip", "x");
       w.c->on_file_added(elsewhere + L"\\setup.zip");
       auto zip = w.c->item_map().at(path_hash(elsewhere + L"\\setup.zip"));
       EXPECT_EQ(zip->category_id(), 1004u);
       EXPECT_FALSE(w.d(0)->awaits_drop());
       EXPECT_EQ(w.tabs_of(w.c->view_by_box_id(1000)), (std::set<std::uint32_t>{1004}));
     }},
    {"a rename from outside is placed again, one made in a box stays",
     [](organise_world& w) {
       frame::scenter::instance().general()->set_rename_arrange(1);
       auto item = w.loose(L"draft");
       w.organise(w.d(0));
       ASSERT_EQ(item->category_id(), 1006u);
       const std::wstring renamed = w.files + L"\\draft.png";
       MoveFileW(item->path().c_str(), renamed.c_str());
       w.c->on_file_renamed(w.files + L"\\draft", renamed);
       EXPECT_EQ(item->category_id(), 1005u);
       // The user renames it in its box (the box announced the rename): it stays in Pictures.
       const std::wstring again = w.files + L"\\draft.txt";
       MoveFileW(renamed.c_str(), again.c_str());
       const std::vector<std::wstring> by_user{renamed};
       w.c->send_message(desk::kMsgExpectRenames, 0, reinterpret_cast<LPARAM>(&by_user));
       w.c->on_file_renamed(renamed, again);
       EXPECT_EQ(item->category_id(), 1005u);
     }},
    {"two renames of the user in one batch keep their box, a download's in the same batch is placed",
     [](organise_world& w) {
       frame::scenter::instance().general()->set_rename_arrange(1);
       view_ptr box = w.c->create_view(L"Work", 0, RECT{10, 10, 280, 330}, w.d(0)->element_id(),
                                       category_data::type_category, L"", nullptr);
       const std::wstring a = w.files + L"\\a.txt", b = w.files + L"\\b.pdf";
       for (const std::wstring& path : {a, b}) {
         test_support::write_file(path, "x");
         w.c->add_item_to_view(box, app_data::create(path));
       }
       const std::wstring partial = w.loose(L"photo.png.part")->path();
       // The user renames both in the box, as a group.
       rename_as_group(w, box, a, b, L"notes.txt");
       const std::wstring a2 = w.files + L"\\notes.txt", b2 = w.files + L"\\notes.pdf";
       for (const std::wstring& path : {a2, b2}) ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
       // The download is finished meanwhile; the watcher reports all three in one batch.
       const std::wstring photo = w.files + L"\\photo.png";
       ASSERT_TRUE(MoveFileW(partial.c_str(), photo.c_str()));
       w.c->batch_begins();
       w.c->on_file_renamed(a, a2);
       w.c->on_file_renamed(partial, photo);
       w.c->on_file_renamed(b, b2);
       w.c->batch_ends();
       EXPECT_EQ(w.c->item_map().at(path_hash(a2))->category_id(), box->box_id());
       EXPECT_EQ(w.c->item_map().at(path_hash(b2))->category_id(), box->box_id());
       EXPECT_EQ(w.c->item_map().at(path_hash(photo))->category_id(), 1005u);
     }},
    {"a group rename's notices that come while the shell's operation still runs keep their box",
     [](organise_world& w) {
       frame::scenter::instance().general()->set_rename_arrange(1);
       view_ptr box = w.c->create_view(L"Work", 0, RECT{10, 10, 280, 330}, w.d(0)->element_id(),
                                       category_data::type_category, L"", nullptr);
       const std::wstring a = w.files + L"\\a.txt", b = w.files + L"\\b.pdf";
       const std::wstring a2 = w.files + L"\\notes.txt", b2 = w.files + L"\\notes.pdf";
       for (const std::wstring& path : {a, b}) {
         test_support::write_file(path, "x");
         w.c->add_item_to_view(box, app_data::create(path));
       }
       // The shell's operation of the second file shows a dialog ("file in use"), whose message loop hands the
       // desktop the watcher's notice of the first file, renamed already.
       file_engine engine = shell_file_engine();
       engine.make_operation = [](IFileOperation**) { return E_NOTIMPL; };
       int operations = 0;
       engine.run_fallback = [&](SHFILEOPSTRUCTW& op) {
         if (++operations == 2) w.c->on_file_renamed(a, a2);
         return SHFileOperationW(&op);
       };
       set_item_rename_engine(&engine);
       rename_as_group(w, box, a, b, L"notes.txt");
       set_item_rename_engine(nullptr);
       ASSERT_EQ(operations, 2);
       w.c->on_file_renamed(b, b2);
       EXPECT_EQ(w.c->item_map().at(path_hash(a2))->category_id(), box->box_id());
       EXPECT_EQ(w.c->item_map().at(path_hash(b2))->category_id(), box->box_id());
       EXPECT_EQ(w.c->expected_renames(), 0u);
     }},
};

void PrintTo(const organise_case& c, std::ostream* os) { *os << c.name; }

class OrganiseCases : public ::testing::TestWithParam<organise_case> {};

TEST_P(OrganiseCases, ByTheCategoryRules) {
  organise_world w;
  GetParam().run(w);
}

INSTANTIATE_TEST_SUITE_P(Organise, OrganiseCases, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// Rule bindings live as long as the box they name. Rule 1005 is "Pictures".
constexpr int kPictures = 1005;

int arrange_id_of(organise_world& w, int rule) {
  for (const auto& r : w.rules().rules()) {
    if (r.id == rule) return r.arrangeid;
  }
  return 0;
}

// A folder box of `folder` on the first monitor; answers its leader tab.
// A folder box of `folder` in the quick box (its root made first); false when either cannot be made.
bool show_in_quick_box(desk::SmartContainer& content, const std::wstring& folder) {
  const view_ptr root = content.ensure_root_view();
  return root && content.create_view(L"", 0, RECT{}, root->element_id(), category_data::type_folder, folder,
                                     folder.c_str()) != nullptr;
}

view_ptr folder_box_leader(organise_world& w, const std::wstring& folder, view_ptr* box = nullptr) {
  view_ptr d = w.c->create_view(L"", 0, RECT{10, 10, 280, 330}, w.d(0)->element_id(), category_data::type_folder,
                                folder, folder.c_str());
  if (box) *box = d;
  return d ? w.c->find_tab_by_tag(d, desk::Ibox_view::kLeaderTag) : nullptr;
}

// The user binds a rule to a box on the category page.
void bind(organise_world& w, int rule, std::uint32_t box_id) {
  w.rules().set_arrange_id(rule, static_cast<int>(box_id));
  w.rules().save();
}

// A folder box of `folder` with the pictures' rule bound to its leader tab; the tab's box id (0: none was made).
std::uint32_t bound_folder_box(organise_world& w, const std::wstring& folder) {
  const view_ptr leader = folder_box_leader(w, folder);
  if (!leader) return 0;
  bind(w, kPictures, leader->box_id());
  return leader->box_id();
}

// Changes every JSON object (depth first) with `change`.
void each_object(Json::Value& v, const std::function<void(Json::Value&)>& change) {
  if (v.isObject()) {
    change(v);
    for (const auto& name : v.getMemberNames()) each_object(v[name], change);
  } else if (v.isArray()) {
    for (auto& k : v) each_object(k, change);
  }
}

std::string ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A layout whose boxes map `to` wherever they mapped `from` (the same ids).
void moved_folder(Json::Value& layout, const std::wstring& from, const std::wstring& to) {
  each_object(layout, [&](Json::Value& v) {
    for (const auto& name : v.getMemberNames()) {
      if (!v[name].isString()) continue;
      std::string t = v[name].asString();
      for (size_t at = 0; (at = t.find(ascii(from), at)) != std::string::npos;) t.replace(at, from.size(), ascii(to));
      v[name] = t;
    }
  });
}

// Gives the box of id `from` in the saved desk.cache the id `to` (as a later run hands ids out again).
void renumber_in_cache(organise_world& w, std::uint32_t from, std::uint32_t to) {
  const std::wstring path = w.c->cache_folder() + L"\\" + desk::kDeskCacheFile;
  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(path, doc, frame::cache_document_key()));
  each_object(doc, [&](Json::Value& v) {
    if (v.isMember("category") && v["category"].isObject() && v["category"]["id"].asUInt() == from) {
      v["category"]["id"] = to;
    }
  });
  ASSERT_TRUE(frame::save_json_file(path, doc, frame::cache_document_key()));
}

// The automatic organise of the start (the message the start's listing posts).
void organise_at_start(organise_world& w) { w.organise(w.d(0), false); }

bool on_disk(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Desktop folders Sorted, Work, Misc and Twice (Sorted holds a Twice too); folder boxes show Sorted and Work, and
// the "Folders" rule is bound to Sorted's box. False when a box was not made.
bool folders_bound_to_a_folder_box(organise_world& w) {
  const auto folder = [&](const wchar_t* name) {
    const std::wstring path = w.on_desktop(name);
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
  };
  const std::wstring sorted = folder(L"Sorted");
  const std::wstring work = folder(L"Work");
  const std::wstring misc = folder(L"Misc");
  const std::wstring twice = folder(L"Twice");
  CreateDirectoryW((sorted + L"\\" + PathFindFileNameW(twice.c_str())).c_str(), nullptr);
  view_ptr target = folder_box_leader(w, sorted);
  if (!target || !folder_box_leader(w, work)) return false;
  bind(w, 1002, target->box_id());  // "Folders"
  for (const std::wstring& path : {sorted, work, misc, twice}) w.c->add_item_to_view(w.d(0), app_data::create(path));
  return true;
}

const organise_case kBindingCases[] = {
    {"a removed folder box takes its binding along: a later box of its id takes no file",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       const std::wstring work = test_support::make_scratch_subdir(L"work");
       view_ptr box;
       view_ptr leader = folder_box_leader(w, photos, &box);
       ASSERT_TRUE(leader);
       const std::uint32_t bound = leader->box_id();
       bind(w, kPictures, bound);
       w.c->send_message(WM_COMMAND, 10029, static_cast<LPARAM>(box->box_id()));  // "Remove folder box"
       ASSERT_FALSE(w.c->view_by_box_id(bound));
       view_ptr later = folder_box_leader(w, work);
       ASSERT_TRUE(later);
       const std::uint32_t later_id = later->box_id();
       w.rig.stop();
       renumber_in_cache(w, later_id, bound);
       w.start();
       view_ptr reused = w.c->view_by_box_id(bound);
       ASSERT_TRUE(reused);
       ASSERT_EQ(reused->directory(), work);
       auto pic = w.loose(L"holiday.png");
       const std::wstring where = pic->path();
       organise_at_start(w);
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_TRUE(on_disk(where));
       EXPECT_FALSE(on_disk(work + L"\\holiday.png"));
       EXPECT_EQ(arrange_id_of(w, kPictures), kPictures);
       EXPECT_EQ(pic->category_id(), static_cast<std::uint32_t>(kPictures));
     }},
    {"a binding to a box that is gone at start is dropped",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       view_ptr leader = folder_box_leader(w, photos);
       ASSERT_TRUE(leader);
       bind(w, kPictures, leader->box_id());
       bind(w, 1003, 69999990);  // "Documents", bound to no box of this desk
       w.rig.stop();
       w.start();
       EXPECT_EQ(arrange_id_of(w, kPictures), static_cast<int>(leader->box_id()));
       EXPECT_EQ(arrange_id_of(w, 1003), 1003);
     }},
    {"a desk cache another program holds at start keeps its bindings until it is read, once free",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       const std::uint32_t bound = bound_folder_box(w, photos);
       ASSERT_NE(bound, 0u);
       const std::wstring cache = w.c->cache_folder() + L"\\" + desk::kDeskCacheFile;
       w.rig.stop();
       win::unique_handle held(CreateFileW(cache.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
       ASSERT_TRUE(held);
       w.rig.cache_retry.attempts = 1;
       w.start();
       EXPECT_FALSE(w.c->view_by_box_id(bound));
       EXPECT_EQ(arrange_id_of(w, kPictures), static_cast<int>(bound));
       EXPECT_EQ(w.ui->told, std::vector<std::wstring>{desk::kCacheUnreadText});
       // The file is read again on a worker: each try is waited for.
       const auto retry = [&] {
         w.c->send_message(WM_TIMER, desk::desk_container::kCacheRetryTimer, 0);
         EXPECT_TRUE(test_support::pump_until([&] { return !w.c->cache_reread_pending(); }));
       };
       retry();
       EXPECT_FALSE(w.c->view_by_box_id(bound));
       EXPECT_TRUE(w.c->has_timer(desk::desk_container::kCacheRetryTimer));
       held.reset();
       retry();
       EXPECT_FALSE(w.c->has_timer(desk::desk_container::kCacheRetryTimer));
       view_ptr back = w.c->view_by_box_id(bound);
       ASSERT_TRUE(back);
       EXPECT_EQ(back->directory(), photos);
       EXPECT_EQ(arrange_id_of(w, kPictures), static_cast<int>(bound));
       EXPECT_EQ(w.ui->told.size(), 1u);
       // Read now, the file is saved again.
       EXPECT_TRUE(w.c->save_cache());
       EXPECT_FALSE(w.c->last_load().desk_untouched);
     }},
    {"a damaged desk cache is set aside and told, and no binding is judged against it",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       const std::uint32_t bound = bound_folder_box(w, photos);
       ASSERT_NE(bound, 0u);
       const std::wstring cache = w.c->cache_folder() + L"\\" + desk::kDeskCacheFile;
       w.rig.stop();
       ASSERT_TRUE(test_support::write_file(cache, "no cache at all"));
       w.start();
       EXPECT_FALSE(w.c->last_load().desk_set_aside.empty());
       EXPECT_EQ(w.ui->told, std::vector<std::wstring>{desk::kCacheSetAsideText});
       EXPECT_EQ(arrange_id_of(w, kPictures), static_cast<int>(bound));
     }},
    {"a layout applied while the desk cache is held waits for it: the bindings stay and the layout comes after it",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       const std::wstring other = test_support::make_scratch_subdir(L"other");
       const std::uint32_t bound = bound_folder_box(w, photos);
       ASSERT_NE(bound, 0u);
       // A layout whose box of that id maps another folder.
       Json::Value layout(Json::objectValue);
       ASSERT_TRUE(desk::fence_to_json(w.c->desktop_views(), layout[desk::kFenceMember]));
       moved_folder(layout, photos, other);
       const std::wstring file = w.files + L"\\elsewhere.backup";
       ASSERT_TRUE(frame::save_json_file(file, layout, frame::cache_document_key()));
       const std::wstring cache = w.c->cache_folder() + L"\\" + desk::kDeskCacheFile;
       w.rig.stop();
       win::unique_handle held(CreateFileW(cache.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
       ASSERT_TRUE(held);
       w.rig.cache_retry.attempts = 1;
       w.start();
       ASSERT_TRUE(w.c->last_load().desk_unread);
       EXPECT_EQ(w.c->send_message(desk::kMsgApplyLayout, 0, reinterpret_cast<LPARAM>(file.c_str())),
                 frame::kLayoutApplyStarted);
       EXPECT_TRUE(test_support::pump_until([&] { return !w.c->layouts().busy(); }));
       EXPECT_EQ(arrange_id_of(w, kPictures), static_cast<int>(bound)) << "the stand-in boxes unbound the rule";
       held.reset();
       w.c->send_message(WM_TIMER, desk::desk_container::kCacheRetryTimer, 0);
       EXPECT_TRUE(test_support::pump_until([&] { return !w.c->cache_reread_pending(); }));
       // The file's boxes were read, then the layout came over them: its box of that id maps the other folder, and
       // the binding is judged against the file's boxes.
       EXPECT_FALSE(w.c->last_load().desk_unread);
       view_ptr box = w.c->view_by_box_id(bound);
       ASSERT_TRUE(box);
       EXPECT_EQ(box->directory(), other) << "the layout was lost";
       EXPECT_EQ(arrange_id_of(w, kPictures), kPictures);
     }},
    {"a layout keeps a binding only where its box of that id maps the same folder",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       const std::wstring other = test_support::make_scratch_subdir(L"other");
       const std::uint32_t bound = bound_folder_box(w, photos);
       ASSERT_NE(bound, 0u);
       Json::Value layout(Json::objectValue);
       ASSERT_TRUE(desk::fence_to_json(w.c->desktop_views(), layout[desk::kFenceMember]));
       const std::wstring same = w.files + L"\\same.backup";
       ASSERT_TRUE(frame::save_json_file(same, layout, frame::cache_document_key()));
       // As the layout page applies one: read on the layouts' worker, applied when it answers.
       const auto apply = [&](const std::wstring& file) {
         EXPECT_EQ(w.c->send_message(desk::kMsgApplyLayout, 0, reinterpret_cast<LPARAM>(file.c_str())),
                   frame::kLayoutApplyStarted);
         EXPECT_TRUE(test_support::pump_until([&] { return !w.c->layouts().busy(); }));
       };
       apply(same);
       EXPECT_EQ(arrange_id_of(w, kPictures), static_cast<int>(bound));
       // The same ids, the folder box of another folder.
       Json::Value moved = layout;
       moved_folder(moved, photos, other);
       const std::wstring elsewhere = w.files + L"\\elsewhere.backup";
       ASSERT_TRUE(frame::save_json_file(elsewhere, moved, frame::cache_document_key()));
       apply(elsewhere);
       ASSERT_EQ(w.c->view_by_box_id(bound)->directory(), other);
       EXPECT_EQ(arrange_id_of(w, kPictures), kPictures);
       auto pic = w.loose(L"holiday.png");
       w.organise(w.d(0));
       EXPECT_TRUE(w.mover->asked().empty());
       // A layout without the box unbinds as well.
       bind(w, kPictures, bound);
       Json::Value empty(Json::objectValue);
       empty[desk::kFenceMember] = Json::Value(Json::arrayValue);
       const std::wstring bare = w.files + L"\\bare.backup";
       ASSERT_TRUE(frame::save_json_file(bare, empty, frame::cache_document_key()));
       apply(bare);
       EXPECT_EQ(arrange_id_of(w, kPictures), kPictures);
     }},
    {"a box 1000 that is no multi box on a desktop view takes no category tab and no file",
     [](organise_world& w) {
       // A layout from elsewhere whose folder box has the id of My boxes.
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       view_ptr box = w.c->create_view(L"", desk::organizer::kMultiBoxId, RECT{10, 10, 280, 330},
                                       w.d(0)->element_id(), category_data::type_folder, photos, photos.c_str());
       ASSERT_TRUE(box);
       ASSERT_EQ(w.tabs_of(box).size(), 1u);
       auto pic = w.loose(L"holiday.png");
       bind(w, 1003, kPictures);  // "Documents" bound to the Pictures box, wherever it is made
       auto doc = w.loose(L"letter.txt");
       w.organise(w.d(0));
       EXPECT_EQ(w.tabs_of(box).size(), 1u) << "only its leader";
       EXPECT_EQ(pic->category_id(), w.d(0)->box_id());
       EXPECT_EQ(doc->category_id(), w.d(0)->box_id());
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_TRUE(on_disk(doc->path()));
     }},
    {"a bound tab whose record names another folder than its box moves nothing",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       const std::wstring other = test_support::make_scratch_subdir(L"other");
       view_ptr box;
       ASSERT_TRUE(folder_box_leader(w, photos, &box));
       view_ptr tab = w.c->create_view(L"Elsewhere", 0, RECT{}, box->element_id(), category_data::type_category,
                                       L"__elsewhere_", other.c_str());
       ASSERT_TRUE(tab);
       bind(w, kPictures, tab->box_id());
       auto pic = w.loose(L"holiday.png");
       w.organise(w.d(0));
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_TRUE(on_disk(pic->path()));
       EXPECT_FALSE(on_disk(other + L"\\holiday.png"));
     }},
    {"a bound Folders rule moves no folder a box shows nor the bound one, and one tip says what stayed and why",
     [](organise_world& w) {
       const std::wstring sorted = w.on_desktop(L"Sorted"), work = w.on_desktop(L"Work"),
                          twice = w.on_desktop(L"Twice"), misc = w.on_desktop(L"Misc");
       ASSERT_TRUE(folders_bound_to_a_folder_box(w));
       organise_at_start(w);
       EXPECT_EQ(w.mover->asked(), std::vector<std::wstring>{sorted});
       EXPECT_TRUE(on_disk(sorted + L"\\" + PathFindFileNameW(misc.c_str())));
       EXPECT_TRUE(on_disk(work));
       EXPECT_TRUE(on_disk(twice));
       EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"3 stayed: shown and 1 more") << "two shown, one taken";
     }},
    {"a bound Folders rule moves no folder that a folder box of the quick box shows",
     [](organise_world& w) {
       const std::wstring sorted = w.on_desktop(L"Sorted"), quick = w.on_desktop(L"In the quick box");
       for (const std::wstring& path : {sorted, quick}) ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
       view_ptr target = folder_box_leader(w, sorted);
       ASSERT_TRUE(target);
       bind(w, 1002, target->box_id());  // "Folders"
       desk_test::quick_box_window quick_box(test_support::make_scratch_subdir(L"quick"));
       desk::SmartContainer* content = quick_box.content();
       ASSERT_TRUE(content);
       // Its boxes are known once its cache was looked for (none: a first start).
       ASSERT_TRUE(test_support::pump_until([&] { return !content->store_held(); }));
       ASSERT_TRUE(show_in_quick_box(*content, quick));
       auto item = app_data::create(quick);
       w.c->add_item_to_view(w.d(0), item);
       organise_at_start(w);
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_TRUE(on_disk(quick));
       EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 stayed: shown");
     }},
    {"at the start, before the quick box's window is made, a bound Folders rule moves no folder it shows",
     [](organise_world& w) {
       const std::wstring sorted = w.on_desktop(L"Sorted"), quick = w.on_desktop(L"In the quick box"),
                          misc = w.on_desktop(L"Misc");
       for (const std::wstring& path : {sorted, quick, misc}) ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
       view_ptr target = folder_box_leader(w, sorted);
       ASSERT_TRUE(target);
       const std::uint32_t bound = target->box_id();
       bind(w, 1002, bound);  // "Folders"
       ASSERT_TRUE(w.c->save_cache());
       {
         // A run whose quick box showed the folder, saved in its cache.
         desk_test::quick_box_window quick_box(w.cache);
         desk::SmartContainer* content = quick_box.content();
         ASSERT_TRUE(content && show_in_quick_box(*content, quick));
         ASSERT_TRUE(content->save_cache());
       }
       w.rig.stop();
       w.start();  // the quick box's window comes later
       ASSERT_FALSE(w.c->quick_hwnd());
       ASSERT_TRUE(w.c->view_by_box_id(bound));
       for (const std::wstring& path : {quick, misc}) w.c->add_item_to_view(w.d(0), app_data::create(path));
       organise_at_start(w);
       EXPECT_EQ(w.mover->asked(), std::vector<std::wstring>{sorted}) << "the rule moved no folder";
       EXPECT_TRUE(on_disk(quick));
       EXPECT_TRUE(on_disk(sorted + L"\\" + PathFindFileNameW(misc.c_str())));
       EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 stayed: shown");
     }},
    {"a rule's own category standing as a tab of a folder box moves nothing",
     [](organise_world& w) {
       const std::wstring photos = test_support::make_scratch_subdir(L"photos");
       view_ptr box;
       ASSERT_TRUE(folder_box_leader(w, photos, &box));
       ASSERT_TRUE(w.c->create_view(L"Pictures", kPictures, RECT{}, box->element_id(), category_data::type_category,
                                    L"__catg_picture_", photos.c_str()));
       auto pic = w.loose(L"holiday.png");
       w.organise(w.d(0));
       EXPECT_TRUE(w.mover->asked().empty());
       EXPECT_EQ(pic->category_id(), w.d(0)->box_id());
       EXPECT_FALSE(on_disk(photos + L"\\holiday.png"));
     }},
};

class RuleBindings : public ::testing::TestWithParam<organise_case> {};

TEST_P(RuleBindings, NeverMoveFilesThroughABindingWhoseBoxIsGone) {
  organise_world w;
  GetParam().run(w);
}

INSTANTIATE_TEST_SUITE_P(Organise, RuleBindings, ::testing::ValuesIn(kBindingCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// The tip of an organise that left files where they were, in the program's own English texts: the picture
// docs/shots/organise_stayed.png (written to TESSARINE_SHOT_DIR when it is set).
// A bound rule's move onto another drive under way when the program ends, on each road that ends it: the end
// waits for it while the desktop's thread answers what is sent to its windows (a program that sends waits for
// them), no longer than its limit, once, and then gives it up (the mover's operation is cancelled, which removes
// its partial copy); the roads that may end the process as soon as they are answered give it up at once.
struct end_road {
  const char* name;
  DWORD limit_ms;       // the end's limit; 0: the program's ten minutes
  bool move_answered;   // the held move is let go once the end was seen answering
  // Ends the program's side on this road; `msg` is a message window of the program.
  std::function<void(organise_world&, HWND msg)> end;
  bool finished;        // the file was moved (else given up: it stays on the desktop)
};

// The program's restart (after an import, after the shell restarted), up to its hand-over to the new copy, which
// starts nothing and ends nothing here.
void restart_program() {
  frame::module_options options;
  options.hand_over = [](const std::wstring&) {};
  frame::app_module().set_options(options);
  frame::app_module().restart(std::wstring(L"-f") + frame::start_reason::restart);
  frame::app_module().set_options({});
}

const end_road kEndRoads[] = {
    {"Exit waits for the move and answers meanwhile", 0, true,
     [](organise_world& w, HWND) { w.rig.stop(); }, true},
    {"Exit gives up a move that outlasts its limit, waiting once", 1500, false,
     [](organise_world& w, HWND) { w.rig.stop(); }, false},
    {"a restart waits for the move", 0, true, [](organise_world&, HWND) { restart_program(); }, true},
    {"a restart gives up a move that outlasts the end's limit", 1500, false,
     [](organise_world&, HWND) { restart_program(); }, false},
    {"an installer's request to end gives the move up at once", 0, false,
     [](organise_world&, HWND msg) {
       // As the system asks a program it must close: the question, then the end.
       test_support::run_on_another_thread([msg] {
         SendMessageW(msg, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP);
         SendMessageW(msg, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
       });
     },
     false},
    // Anybody can post the end, or send it without the system's question: the session goes on, and so do the moves.
    {"another program's posted end gives nothing up", 0, true,
     [](organise_world& w, HWND msg) {
       PostMessageW(msg, WM_ENDSESSION, FALSE, 0);
       PostMessageW(msg, WM_ENDSESSION, TRUE, 0);
       test_support::pump_pending();
       w.rig.stop();
     },
     true},
    {"another program's end sent without the question gives nothing up", 0, true,
     [](organise_world& w, HWND msg) {
       test_support::run_on_another_thread([msg] { SendMessageW(msg, WM_ENDSESSION, FALSE, 0); });
       w.rig.stop();
     },
     true},
    {"a log-off called off gives nothing up", 0, true,
     [](organise_world& w, HWND msg) {
       SendMessageW(msg, WM_QUERYENDSESSION, 0, 0);
       SendMessageW(msg, WM_ENDSESSION, FALSE, 0);
       w.rig.stop();
     },
     true},
    {"the end of the session gives the move up at once", 0, false,
     [](organise_world&, HWND msg) {
       SendMessageW(msg, WM_QUERYENDSESSION, 0, 0);
       SendMessageW(msg, WM_ENDSESSION, TRUE, 0);
     },
     false},
};

void PrintTo(const end_road& r, std::ostream* os) { *os << r.name; }

class MoveAcrossEnds : public ::testing::TestWithParam<end_road> {};

TEST_P(MoveAcrossEnds, NoEndCutsAMoveOntoAnotherDriveShort) {
  const end_road& road = GetParam();
  organise_world w;
  w.rig.stop();
  w.move_end_limit_ms = road.limit_ms;
  w.start();
  const std::wstring folder = other_drive_folder(w);
  ASSERT_FALSE(folder.empty()) << "the test needs two drives";
  bound_tab(w, folder);
  auto log = w.desktop_file(L"far.log");
  const std::wstring from = log->path();
  const std::wstring moved = folder + L"\\" + PathFindFileNameW(from.c_str());
  ASSERT_TRUE(desk::msg_wnd::create_instance(L"test_cls_msg_" + std::to_wstring(GetCurrentProcessId())));
  HWND msg = frame::app_module().msg_hwnd();
  w.mover->hold();
  w.organise(w.d(0));
  ASSERT_TRUE(test_support::wait_until([&] { return w.mover->across_began(); }));

  // Another program sends to the desktop's windows while the end waits (a broadcast, the shell).
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};
  HWND host = w.rig.host();
  std::thread other([&] {
    while (!done) {
      DWORD_PTR r = 0;
      if (!SendMessageTimeoutW(host, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r)) break;
      ++answered;
      if (road.move_answered && answered == 3) w.mover->answer();
      Sleep(50);
    }
  });
  const ULONGLONG began = GetTickCount64();
  road.end(w, msg);
  const ULONGLONG took = GetTickCount64() - began;
  const int answered_meanwhile = answered;
  done = true;
  other.join();
  DestroyWindow(msg);

  EXPECT_EQ(w.mover->across_ended(), 1) << "the end came back before the move did";
  EXPECT_EQ(w.mover->across_given_up(), road.finished ? 0 : 1);
  EXPECT_EQ(GetFileAttributesW(moved.c_str()) != INVALID_FILE_ATTRIBUTES, road.finished);
  EXPECT_EQ(GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES, !road.finished);
  if (road.limit_ms) {
    EXPECT_GE(answered_meanwhile, 2) << "the desktop's thread did not answer while the end waited";
    EXPECT_LT(took, 2 * road.limit_ms) << "the end waited more than once";
  }
  if (road.move_answered) {
    EXPECT_GE(answered_meanwhile, 3) << "the desktop's thread did not answer while the end waited";
  }
}

INSTANTIATE_TEST_SUITE_P(Organise, MoveAcrossEnds, ::testing::ValuesIn(kEndRoads), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

TEST(OrganiseTips, AFolderWhoseMoveOntoAnotherDriveEndedHalfWayIsToldAsSuch) {
  organise_world w;
  w.texts.set(L"STRID_DESK_MOVED_IN_PART", L"%d in part");
  const std::wstring folder = other_drive_folder(w);
  ASSERT_FALSE(folder.empty()) << "the test needs two drives";
  bound_tab(w, folder);
  auto log = w.desktop_file(L"far.log");
  w.mover->fail_half_way(true);
  w.organise(w.d(0));
  ASSERT_TRUE(test_support::pump_until([&] { return !w.c->organiser().last_stayed_tip().empty(); }));
  EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 in part");
  // With another that stayed whole.
  desk::organizer::moves_result left;
  left.stayed[static_cast<size_t>(desk::organizer::stay_reason::move_failed)] = 1;
  left.in_part = 2;
  EXPECT_EQ(desk::organizer::moves_tip(left), L"2 in part 1 stayed: failed");
}

// A folder copied onto another drive while a program adds a file to it (a download lands there): only what was
// copied goes; the new file stays where it was, in its folder, and the tip says the folder went only in part.
TEST(MovedFiles, WhatAProgramAddsToAFolderWhileItIsCopiedStaysWhereItWas) {
  organise_world w;
  const std::wstring drive = other_drive_folder(w);
  ASSERT_FALSE(drive.empty()) << "the test needs two drives";
  w.texts.set(L"STRID_DESK_MOVED_IN_PART", L"%d in part");
  const std::wstring album = w.on_desktop(L"Album");
  ASSERT_TRUE(CreateDirectoryW(album.c_str(), nullptr));
  for (const wchar_t* name : {L"a.jpg", L"b.jpg"}) test_support::write_file(album + L"\\" + name, "picture");
  const view_ptr target = folder_box_leader(w, drive);
  ASSERT_TRUE(target);
  bind(w, 1002, target->box_id());  // "Folders"
  w.c->add_item_to_view(w.d(0), app_data::create(album));
  // A download lands in the folder while it is copied.
  const std::wstring name = PathFindFileNameW(album.c_str()), late = album + L"\\late.jpg";
  const std::wstring moved = drive + L"\\" + name;
  w.mover->copy_as_the_program([&] {
    if (!on_disk(late) && on_disk(moved + kMovingSuffix)) test_support::write_file(late, "downloaded");
  });
  w.organise(w.d(0));  // until its moves answered
  std::string kept;
  EXPECT_TRUE(test_support::read_file(late, kept) && kept == "downloaded") << "the download was deleted";
  EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 in part");
  EXPECT_FALSE(on_disk(album + L"\\a.jpg"));
  EXPECT_TRUE(on_disk(moved + L"\\a.jpg") && on_disk(moved + L"\\b.jpg"));
  EXPECT_FALSE(on_disk(moved + L"\\late.jpg"));
}

TEST(OrganiseShots, TheTipOfTheFilesThatStayed) {
  frame::init_ui(L"en-US");
  struct ui_end {
    ~ui_end() { frame::uninit_ui(); }
  } end;
  organise_world w;
  std::map<std::wstring, std::wstring> english;
  for (const wchar_t* id : {L"STRID_DESK_MULTI_BOX", L"STRID_DESK_ORGANIZE_STAYED", L"STRID_DESK_STAYED_NAME_TAKEN",
                            L"STRID_DESK_STAYED_SHOWN_FOLDER", L"STRID_DESK_STAYED_ONE_MORE"}) {
    english[id] = frame::lang_string(id);
    ASSERT_FALSE(english[id].empty()) << id;
  }
  desk_test::test_texts texts(english);
  ASSERT_TRUE(folders_bound_to_a_folder_box(w));
  organise_at_start(w);
  HWND tip = get_xtips().hwnd();
  ASSERT_TRUE(tip && IsWindowVisible(tip));
  EXPECT_EQ(w.c->organiser().last_stayed_tip().rfind(L"3 ", 0), 0u);
  const wchar_t* shots = _wgetenv(L"TESSARINE_SHOT_DIR");
  const std::wstring folder = shots && *shots ? std::wstring(shots) : test_support::scratch_dir();
  // A translucent window: taken from the screen, over what lies under it.
  test_support::pump_pending();
  RECT rc{};
  GetWindowRect(tip, &rc);
  HDC screen = GetDC(nullptr);
  HDC canvas = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, rc.right - rc.left, rc.bottom - rc.top);
  HGDIOBJ old = SelectObject(canvas, picture);
  BitBlt(canvas, 0, 0, rc.right - rc.left, rc.bottom - rc.top, screen, rc.left, rc.top, SRCCOPY);
  SelectObject(canvas, old);
  EXPECT_TRUE(test_support::save_png(picture, folder + L"\\organise_stayed.png"));
  DeleteObject(picture);
  DeleteDC(canvas);
  ReleaseDC(nullptr, screen);
}

// The tip after an organise that left files where they were is one line at most 600 wide, a wider text cut by an
// ellipsis. With any reasons at once and the largest counts it fits and names how many stayed and why, in each
// of the program's languages.
TEST(OrganiseTips, TheTipOfTheFilesThatStayedFitsOnTheTipsOneLineInEveryLanguage) {
  using counts = desk::organizer::stay_counts;
  const wchar_t* const reasons[] = {L"STRID_DESK_STAYED_NAME_TAKEN", L"STRID_DESK_STAYED_FOLDER_AWAY",
                                    L"STRID_DESK_STAYED_SHOWN_FOLDER", L"STRID_DESK_STAYED_MOVE_FAILED",
                                    L"STRID_DESK_STAYED_NOT_ON_DESKTOP", L"STRID_DESK_STAYED_IN_USE",
                                    L"STRID_DESK_STAYED_BOXES_UNREAD"};
  static_assert(std::size(reasons) == std::tuple_size_v<counts>);
  constexpr int kMost = 999999;  // files that stayed for one reason: more than any desktop holds
  const std::vector<std::string> cut = test_support::notice_tip_texts_cut([&] {
    std::map<std::wstring, std::wstring> table;
    for (const wchar_t* id : {L"STRID_DESK_ORGANIZE_STAYED", L"STRID_DESK_STAYED_ONE_MORE", L"STRID_DESK_STAYED_MORE",
                              L"STRID_DESK_MOVED_IN_PART"})
      table[id] = frame::lang_string(id);
    for (const wchar_t* id : reasons) table[id] = frame::lang_string(id);
    desk_test::test_texts texts(table);
    test_support::notice_tip_texts tips;
    // Each set of reasons (a bit each), each of its reasons the one most files stayed for.
    for (unsigned set = 1; set < (1u << std::size(reasons)); ++set) {
      for (size_t main = 0; main < std::size(reasons); ++main) {
        if (!(set & (1u << main))) continue;
        counts stayed{};
        int total = 0;
        for (size_t i = 0; i < stayed.size(); ++i) {
          if (set & (1u << i)) total += stayed[i] = i == main ? kMost : kMost - 1;
        }
        const std::wstring tip = desk::organizer::stayed_tip(stayed);
        EXPECT_NE(tip.find(std::to_wstring(total)), std::wstring::npos) << "how many: " << set << " " << main;
        EXPECT_NE(tip.find(table[reasons[main]]), std::wstring::npos) << "why: " << set << " " << main;
        tips.emplace_back("reasons " + std::to_string(set) + " mostly " + std::to_string(main), tip);
      }
    }
    // After a copy onto another drive: folders moved only in part, alone and with files whose move failed.
    for (int failed : {0, kMost}) {
      desk::organizer::moves_result left;
      left.in_part = kMost;
      left.stayed[static_cast<size_t>(desk::organizer::stay_reason::move_failed)] = failed;
      const std::wstring tip = desk::organizer::moves_tip(left);
      EXPECT_NE(tip.find(std::to_wstring(kMost)), std::wstring::npos) << "in part";
      tips.emplace_back("in part, failed " + std::to_string(failed), tip);
    }
    return tips;
  });
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

TEST(ArrangeTips, AUsersOrganiseOfADesktopViewShowsOneABoxesNoneAnAutomaticOneOnlyAfterSetup) {
  organise_world w;
  w.texts.set(L"STRID_DESK_ARRANGE_TIPS", L"one|two|three");
  w.loose(L"a.txt");
  w.organise(w.d(0), true);
  EXPECT_EQ(w.c->organiser().tips_shown(), 1);
  w.organise(w.c->view_by_box_id(1003), true);
  w.organise(w.d(1), false);
  EXPECT_EQ(w.c->organiser().tips_shown(), 1);
  w.rig.stop();
  w.reason = L"setup";
  w.start();
  w.organise(w.d(1), false);
  EXPECT_EQ(w.c->organiser().tips_shown(), 1);
}

TEST(ArrangeTips, CycleFromARandomFirstOneAndWithoutTipsNothingIsShown) {
  std::uint32_t seed = 0;
  std::set<std::wstring> firsts;
  for (seed = 1; seed < 40; ++seed) {
    desk::arrange_tips tips([&] { return seed; });
    const std::wstring first = tips.next(L"one|two|three");
    firsts.insert(first);
    const std::vector<std::wstring> order{L"one", L"two", L"three"};
    size_t at = std::find(order.begin(), order.end(), first) - order.begin();
    ASSERT_LT(at, order.size());
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(tips.next(L"one|two|three"), order[(at + i) % 3]);
  }
  EXPECT_EQ(firsts.size(), 3u);  // the first tip is drawn, not fixed
  desk::arrange_tips none;
  EXPECT_EQ(none.next(L""), L"");
  EXPECT_EQ(none.next(L"|"), L"");
  organise_world w;  // the language table has no tips
  w.loose(L"a.txt");
  w.organise(w.d(0), true);
  EXPECT_EQ(w.c->organiser().tips_shown(), 0);
}

TEST(MovedFiles, OnlyIntoAnExistingLocalFolderThatIsNoStartupFolder) {
  const std::wstring local = test_support::make_scratch_subdir(L"local");
  EXPECT_TRUE(desk::folder_takes_moved_files(local));
  EXPECT_TRUE(desk::folder_takes_moved_files(local + L"\\"));
  EXPECT_FALSE(desk::folder_takes_moved_files(local + L"\\missing"));
  EXPECT_FALSE(desk::folder_takes_moved_files(L"\\\\server\\share"));
  EXPECT_FALSE(desk::folder_takes_moved_files(L"\\\\?\\UNC\\server\\share"));
  EXPECT_FALSE(desk::folder_takes_moved_files(L""));
  for (int csidl : {CSIDL_STARTUP, CSIDL_COMMON_STARTUP}) {
    wchar_t path[MAX_PATH]{};
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path))) continue;
    EXPECT_FALSE(desk::folder_takes_moved_files(path)) << csidl;
    EXPECT_FALSE(desk::folder_takes_moved_files(std::wstring(path) + L"\\.")) << csidl;
    // Through another path that reaches it, as the profile's old junction "Start Menu" does.
    const std::wstring junction = test_support::make_scratch_subdir(L"Start Menu " + std::to_wstring(csidl));
    EXPECT_TRUE(desk::folder_takes_moved_files(junction)) << csidl;
    EXPECT_FALSE(desk::folder_takes_moved_files(junction, linked(junction, path))) << csidl;
  }
}


// ---------------------------------------------------------------------------------------------------------------
// A folder that another folder box shows under another name than its own, or while the boxes that may show it are
// not known: the Folders rule bound to a folder box never moves it, and the desktop's thread looks at no disk.

// The entries of a folder (its own name, the ones above it, left out).
std::vector<std::wstring> entries_of(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") out.push_back(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return out;
}

// The organiser's timer ticks now, as it would once due (nothing when no move waits).
void settle_tick_now(organise_world& w) {
  HWND timer = w.c->organiser().settle_window();
  if (win::make_timer_due(timer, desk::organizer::kSettleTimer)) {
    SendMessageW(timer, WM_TIMER, desk::organizer::kSettleTimer, 0);
  }
}

// The clock of the moves that wait goes on by `ms`, the timer ticks, and the moves it made are answered.
void time_passes(organise_world& w, ULONGLONG ms) {
  w.clock += ms;
  settle_tick_now(w);
  EXPECT_TRUE(test_support::pump_until([&] { return !w.c->organiser().moving(); }));
}

std::wstring quick_cache_of(organise_world& w) { return w.cache + L"\\" + desk::kQuickCacheFile; }

struct shown_case {
  const char* name;
  // After the Folders rule was bound to the box of "Sorted": a folder box shows `work` under another name, or the
  // boxes that show it are not known at the start (the world may start again); false when that could not be made.
  std::function<bool(organise_world&, const std::wstring& work)> show;
  // The boxes that show it are not known at the organise (their cache could not be read).
  bool unknown;
  // Then the cache's file is let go and read again (null: it stays held).
  std::function<void(organise_world&)> let_go;
};

const shown_case kShownCases[] = {
    {"through a link onto it",
     [](organise_world& w, const std::wstring& work) {
       const std::wstring link = test_support::make_scratch_subdir(L"work link");
       w.rig.stop();
       w.reach = linked(link, work);
       w.start();
       return folder_box_leader(w, link) != nullptr;
     },
     false, nullptr},
    {"on a mapped drive letter",
     [](organise_world& w, const std::wstring& work) {
       w.rig.stop();
       w.reach = linked(L"M:", user_desktop_path());
       w.start();
       return folder_box_leader(w, std::wstring(L"M:\\") + PathFindFileNameW(work.c_str())) != nullptr;
     },
     false, nullptr},
    {"by its short name",
     [](organise_world& w, const std::wstring& work) {
       wchar_t short_name[MAX_PATH]{};
       const DWORD n = GetShortPathNameW(work.c_str(), short_name, MAX_PATH);
       if (n == 0 || n >= MAX_PATH || _wcsicmp(short_name, work.c_str()) == 0) return false;
       return folder_box_leader(w, short_name) != nullptr;
     },
     false, nullptr},
    {"in the quick box, whose cache another program holds at the start",
     [](organise_world& w, const std::wstring& work) {
       if (!w.c->save_cache()) return false;
       {
         desk_test::quick_box_window quick_box(w.cache);
         desk::SmartContainer* content = quick_box.content();
         if (!content || !test_support::pump_until([&] { return !content->store_held(); }) ||
             !show_in_quick_box(*content, work) || !content->save_cache()) {
           return false;
         }
       }
       w.rig.stop();
       w.held.reset(CreateFileW(quick_cache_of(w).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
       w.start();  // the quick box's window comes later
       return w.held && !w.c->quick_hwnd() && w.c->last_load().quick_unread;
     },
     true,
     [](organise_world& w) {
       w.held.reset();
       w.c->send_message(WM_TIMER, desk::desk_container::kCacheRetryTimer, 0);
       EXPECT_TRUE(test_support::pump_until([&] { return !w.c->last_load().quick_unread; }));
     }},
    {"in a quick box whose own cache another program holds",
     [](organise_world& w, const std::wstring& work) {
       {
         desk_test::quick_box_window quick_box(w.cache);
         desk::SmartContainer* content = quick_box.content();
         if (!content || !test_support::pump_until([&] { return !content->store_held(); }) ||
             !show_in_quick_box(*content, work) || !content->save_cache()) {
           return false;
         }
       }
       w.held.reset(CreateFileW(quick_cache_of(w).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
       w.quick_box = std::make_unique<desk_test::quick_box_window>(w.cache);
       return w.held && w.quick_box->content() && w.quick_box->content()->store_held();
     },
     true, nullptr},
};

void PrintTo(const shown_case& c, std::ostream* os) { *os << c.name; }

class FolderShown : public ::testing::TestWithParam<shown_case> {};

TEST_P(FolderShown, ByAFolderBoxIsNeverMovedByTheFoldersRule) {
  const shown_case& shown = GetParam();
  organise_world w;
  const std::wstring sorted = w.on_desktop(L"Sorted"), work = w.on_desktop(L"Work"), misc = w.on_desktop(L"Misc");
  for (const std::wstring& path : {sorted, work, misc}) ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  const view_ptr target = folder_box_leader(w, sorted);
  ASSERT_TRUE(target);
  bind(w, 1002, target->box_id());  // "Folders"
  ASSERT_TRUE(shown.show(w, work)) << "could not be made";
  const bool held = shown.unknown;
  for (const std::wstring& path : {work, misc}) w.c->add_item_to_view(w.d(0), app_data::create(path));
  const std::wstring misc_moved = sorted + L"\\" + PathFindFileNameW(misc.c_str());

  test_support::wait_guard_on guard;
  organise_at_start(w);
  // Read before the test looks at the disk itself.
  EXPECT_TRUE(guard.notes().empty()) << guard.described();
  EXPECT_TRUE(on_disk(work)) << "the rule moved a folder a box shows";
  EXPECT_FALSE(on_disk(sorted + L"\\" + PathFindFileNameW(work.c_str())));
  // While the boxes are not known no folder goes, and the user is told why.
  EXPECT_EQ(on_disk(misc_moved), !held);
  EXPECT_EQ(w.c->organiser().last_stayed_tip(), held ? L"2 stayed: unread" : L"1 stayed: shown");
  if (!shown.let_go) return;

  // Read at last, the folders the quick box shows stay and the others go.
  win::wait_guard::clear();  // the test's own looks above
  shown.let_go(w);
  time_passes(w, 0);
  EXPECT_TRUE(guard.notes().empty()) << guard.described();
  EXPECT_TRUE(on_disk(misc_moved));
  EXPECT_TRUE(on_disk(work));
  EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 stayed: shown");
}

INSTANTIATE_TEST_SUITE_P(Organise, FolderShown, ::testing::ValuesIn(kShownCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// ---------------------------------------------------------------------------------------------------------------
// Real-time arranging: a rule's move on disk waits until the file has settled.

// Real-time arranging on the desktop, its files coming through the watcher, with the catch-all rule ("Others",
// every type) bound to a folder box; the rule is kept to this process's files (the process id ends their name
// before its extensions: the Desktop folder is shared by the tests running at once). Answers the box's folder; empty
// when it could not be made.
std::wstring real_time_bound_to_a_folder_box(organise_world& w) {
  w.rig.stop();
  w.rig.run_jobs = true;
  w.start();
  const auto desktop_watched = [&] {
    const std::vector<std::wstring> folders = w.c->watched_folders();
    return std::any_of(folders.begin(), folders.end(),
                       [](const std::wstring& f) { return _wcsicmp(f.c_str(), user_desktop_path()) == 0; });
  };
  if (!test_support::pump_until([&] { return w.c->desktop_listed() && desktop_watched(); })) return {};
  const std::wstring bound = test_support::make_scratch_subdir(L"bound");
  const view_ptr leader = folder_box_leader(w, bound);
  if (!leader) return {};
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  w.rules().set_keywords(1006, L"* " + pid + L";* " + pid + L".*");
  bind(w, 1006, leader->box_id());
  frame::scenter::instance().general()->set_realtime_arrange(true);
  return bound;
}

// An editor's safe save of a document on the desktop: it writes a temporary file, deletes the document or renames
// it aside, and renames the temporary file onto the document's name, with a gap between its steps (each step taken
// in by the watcher before the gap; without a gap the steps follow at once). The temporary file ("doc.txt.tmp") is
// one the bound rule would move; the document is in Documents.
struct editor_save {
  const char* name;
  ULONGLONG gap_ms;
  bool aside;  // the document is renamed aside, not deleted
};

const editor_save kEditorSaves[] = {
    {"deleted without a gap", 0, false},       {"deleted 0_2 s apart", 200, false},
    {"deleted 1 s apart", 1000, false},        {"deleted 3 s apart", 3000, false},
    {"renamed aside without a gap", 0, true},  {"renamed aside 0_2 s apart", 200, true},
    {"renamed aside 1 s apart", 1000, true},   {"renamed aside 3 s apart", 3000, true},
};

void PrintTo(const editor_save& s, std::ostream* os) { *os << s.name; }

class EditorSaves : public ::testing::TestWithParam<editor_save> {};

TEST_P(EditorSaves, KeepTheDocumentOnTheDesktopInItsTabAndMoveNothingBeforeTheSaveEnds) {
  const editor_save& save = GetParam();
  organise_world w;
  const std::wstring bound = real_time_bound_to_a_folder_box(w);
  ASSERT_FALSE(bound.empty());
  const std::wstring doc = w.on_desktop(L"doc.txt"), temp = w.on_desktop(L"doc.txt.tmp");
  // The document renamed aside is a file of its own from then on: the watch may tell it as a new one (a rename
  // whose two names come in different reads), and a new file the bound rule takes goes once it settled, which the
  // last step reaches. Named outside the bound rule, the bound folder shows the save's own files only.
  const std::wstring aside =
      std::wstring(user_desktop_path()) + L"\\backup-" + std::to_wstring(GetCurrentProcessId()) + L".bak";
  w.removed_at_end(aside);
  const auto known = [&](const std::wstring& path) { return w.c->item_map().count(path_hash(path)) == 1; };
  const auto in_its_tab = [&] { return known(doc) && w.c->item_map().at(path_hash(doc))->category_id() == 1003u; };
  ASSERT_TRUE(test_support::write_file(doc, "old"));
  ASSERT_TRUE(test_support::pump_until(in_its_tab)) << "real-time arranging put the document into Documents\n"
                                                    << desk_test::describe_views(*w.c);

  const auto step_taken = [&](const std::function<bool()>& taken) {
    if (save.gap_ms == 0) return;
    ASSERT_TRUE(test_support::pump_until(taken)) << desk_test::describe_views(*w.c);
    time_passes(w, save.gap_ms);
    EXPECT_EQ(entries_of(bound), std::vector<std::wstring>{}) << "moved while the save was under way";
  };
  ASSERT_TRUE(test_support::write_file(temp, "new"));
  step_taken([&] { return known(temp); });
  ASSERT_TRUE(save.aside ? MoveFileW(doc.c_str(), aside.c_str()) : DeleteFileW(doc.c_str())) << GetLastError();
  step_taken([&] { return !known(doc); });
  ASSERT_TRUE(MoveFileW(temp.c_str(), doc.c_str())) << GetLastError() << ": the editor's save failed";
  ASSERT_TRUE(test_support::pump_until([&] { return known(doc) && !known(temp); })) << desk_test::describe_views(*w.c);
  time_passes(w, desk::organizer::kSettleMs);

  EXPECT_EQ(entries_of(bound), std::vector<std::wstring>{});
  std::string content;
  EXPECT_TRUE(test_support::read_file(doc, content));
  EXPECT_EQ(content, "new");
  EXPECT_TRUE(in_its_tab()) << "the saved document left its tab\n" << desk_test::describe_views(*w.c);
}

INSTANTIATE_TEST_SUITE_P(Organise, EditorSaves, ::testing::ValuesIn(kEditorSaves), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(RealTimeMoves, ANewFileIsMovedOnceItSettledAndNeverWhileAnotherProgramHoldsIt) {
  organise_world w;
  const std::wstring bound = real_time_bound_to_a_folder_box(w);
  ASSERT_FALSE(bound.empty());
  const std::wstring file = w.on_desktop(L"notes.dat");
  const std::wstring moved = bound + L"\\" + PathFindFileNameW(file.c_str());
  ASSERT_TRUE(test_support::write_file(file, "x"));
  ASSERT_TRUE(test_support::pump_until([&] { return w.c->item_map().count(path_hash(file)) == 1; }));
  time_passes(w, desk::organizer::kSettleMs - 1);
  EXPECT_EQ(entries_of(bound), std::vector<std::wstring>{}) << "moved before it settled";

  // Another program opens it: it waits again.
  win::unique_handle held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  time_passes(w, 1);
  EXPECT_EQ(entries_of(bound), std::vector<std::wstring>{}) << "moved while another program held it";
  EXPECT_EQ(w.c->organiser().waiting_moves(), 1u);

  // Let go and quiet, it goes.
  held.reset();
  EXPECT_TRUE(test_support::pump_until([&] {
    w.clock += desk::organizer::kSettleMs;
    settle_tick_now(w);
    return on_disk(moved);
  }));
  EXPECT_FALSE(on_disk(file));
}

// ---------------------------------------------------------------------------------------------------------------
// A rule's move onto another drive through the shell's engine: while it copies, the process may be ended at any
// moment (an installer ends it a few seconds after asking, whatever the cancel is doing), so no copy is ever under
// the file's own name before it is whole.
TEST(OrganiseMoveAcross, NoCopyLiesUnderTheFilesOwnNameBeforeItIsWhole) {
  items_test::held_file_operation engine;
  organise_world w;
  w.rig.stop();
  w.other_mover = desk::shell_item_mover(engine.engine());
  w.start();
  const std::wstring folder = other_drive_folder(w);
  ASSERT_FALSE(folder.empty()) << "the test needs two drives";
  bound_tab(w, folder);
  const std::string content(64 * 1024, 'x');
  const auto far_file = [&](const wchar_t* name) {
    const std::wstring path = w.on_desktop(name);
    EXPECT_TRUE(test_support::write_file(path, content));
    w.c->add_item_to_view(w.d(0), app_data::create(path));
    return path;
  };
  const auto own_name = [&](const std::wstring& path) { return folder + L"\\" + PathFindFileNameW(path.c_str()); };
  const auto organise = [&] {
    w.c->send_message(desk::kMsgOrganize, w.d(0)->box_id(), 1);
    EXPECT_TRUE(test_support::pump_until([&] { return !w.c->organiser().moving(); }));
  };

  const std::wstring whole = far_file(L"far.log");
  engine.hold();
  w.c->send_message(desk::kMsgOrganize, w.d(0)->box_id(), 1);
  ASSERT_TRUE(test_support::pump_until([&] { return engine.half_way(); }));
  EXPECT_FALSE(on_disk(own_name(whole))) << "a copy cut short lies under the file's own name";
  engine.let_go();
  ASSERT_TRUE(test_support::pump_until([&] { return !w.c->organiser().moving(); }));
  std::string moved;
  EXPECT_TRUE(test_support::read_file(own_name(whole), moved));
  EXPECT_EQ(moved, content);
  EXPECT_FALSE(on_disk(whole));
  EXPECT_EQ(entries_of(folder), std::vector<std::wstring>{PathFindFileNameW(whole.c_str())}) << "a passing name stayed";
  w.c->on_file_removed(whole);  // as the desktop's watch reports it

  // An engine that fails half-way leaves no copy cut short in the folder; the file stays, and the user is told.
  const std::wstring cut = far_file(L"cut.log");
  engine.hold();
  engine.fail_half_way();
  organise();
  EXPECT_TRUE(on_disk(cut));
  EXPECT_EQ(entries_of(folder), std::vector<std::wstring>{PathFindFileNameW(whole.c_str())});
  EXPECT_EQ(w.c->organiser().last_stayed_tip(), L"1 stayed: failed");
}

}  // namespace
