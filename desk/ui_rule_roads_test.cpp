// The program's roads with a share that does not answer: nothing on them waits on a UI thread. Each row runs one
// road with the wait guard on (testing/desk/ui_rule_roads.h) and answers the calls noted on a UI thread (none) and
// the longest message the desktop's thread handled meanwhile (far below the share's hold: a look at the share on
// that thread would have waited for it). The figures are printed for each row.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desk/backup_keeper.h"
#include "desk/cache_files.h"
#include "desk/cache_preload.h"
#include "desk/desk_document.h"
#include "desk/desk_root.h"
#include "desk/desk_wnd.h"
#include "desk/private_messages.h"
#include "frame/configure.h"
#include "frame/registry.h"
#include "frame/scategory.h"
#include "frame/scenter.h"
#include "frame/sgeneral.h"
#include "items/item_sort.h"
#include "testing/clipboard.h"
#include "testing/desk/held_mover.h"
#include "testing/desk/organise_test_support.h"
#include "testing/desk/slow_clipboard_owner.h"
#include "testing/desk/ui_rule_roads.h"
#include "testing/desk/wallpaper_test_support.h"
#include "testing/popup_driver.h"
#include "testing/xlib/xtest_canvas.h"
#include "xlib/xutil.h"

namespace {

using desk_test::road_bench;
using test_support::pump_until;

// The start with the quick box on: its stored drive tab is a folder of the share (a mapped drive away), its leader
// tab holding an item there.
void quick_box_start_with_its_drive_tab_away(road_bench& b) {
  Json::Value doc(Json::objectValue);
  doc[desk::kQuickMember] = desk_test::quick_part(b.share);
  // As the quick box saves it: its items with their names.
  doc[desk::kQuickMember]["folders"][0u]["folders"][0u]["category"]["apps"][0u]["name"] = "drive";
  ASSERT_TRUE(desk_test::save_document(b.cache + L"\\" + desk::kQuickCacheFile, doc, frame::cache_document_key()));
  frame::configure::instance().set_show_quick(true);
  b.watch();
  auto c = b.start();
  ASSERT_TRUE(pump_until([&] {
    desk::SmartContainer* q = road_bench::quick_content(*c);
    return q && !q->store_held() && q->find_directory_view(b.share);
  })) << "the quick box never showed its stored content";
}

// The start with the cache folder on the share, and a read ahead that got no thread.
void start_with_the_cache_folder_away(road_bench& b) {
  desk::cache_preload no_thread;  // never started: as one whose thread could not start
  b.watch();
  auto c = b.start([&](desk::container_env& env) {
    env.cache_folder = b.share + L"\\cache";
    env.preload = &no_thread;
  });
  EXPECT_TRUE(c->last_load().desk_unread) << "a cache folder that does not answer was taken for a first start";
}

// A layout applied: its desktop part holds a folder box of the share, its quick box part a drive tab of it; the
// quick box is open.
void layout_applied(road_bench& b) {
  auto c = b.start();
  ASSERT_TRUE(c->open_quick_box(static_cast<int>(desk::kQuickCreateHidden)));
  ASSERT_TRUE(pump_until([&] {
    desk::SmartContainer* q = road_bench::quick_content(*c);
    return q && !q->start_looks_pending();
  }));
  Json::Value fence;
  ASSERT_TRUE(desk::fence_to_json(c->desktop_views(), fence));
  fence[0u]["folders"].append(desk_test::quick_part(b.share)["folders"][0u]);
  Json::Value doc(Json::objectValue);
  doc[desk::kFenceMember] = fence;
  doc[desk::kQuickMember] = desk_test::quick_part(b.share);
  const std::wstring file = b.files + L"\\road.layout";
  ASSERT_TRUE(desk_test::save_document(file, doc, frame::cache_document_key()));
  const std::size_t views_before = c->view_map().size();
  b.watch();
  c->send_message(desk::kMsgApplyLayout, 1, reinterpret_cast<LPARAM>(file.c_str()));
  ASSERT_TRUE(pump_until([&] { return !c->layouts().busy() && c->view_map().size() > views_before; }))
      << "the layout was not applied";
}

// A backup imported: its desktop part and its quick box part hold a folder box of the share.
void backup_imported(road_bench& b) {
  auto ui = std::make_shared<desk_test::recording_backup_ui>();
  auto c = b.start([&](desk::container_env& env) { env.backup_ui = ui; });
  Json::Value doc = c->backups().build_document();
  doc[desk::kContainerMember][desk::kFenceMember][0u]["folders"].append(desk_test::quick_part(b.share)["folders"][0u]);
  doc[desk::kQuickMember] = desk_test::quick_part(b.share);
  const std::wstring file = b.files + L"\\road.backup";
  ASSERT_TRUE(desk_test::save_document(file, doc, frame::backup_document_key()));
  ui->import_choice = file;
  b.watch();
  c->send_message(desk::kMsgBackup, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !ui->restarts.empty(); })) << "the import did not restart the program";
}

// The user sorts a folder box of the share by type (the box menu's Sort by type, its command sent to the box): the
// types came with the listing, and neither the box's paint nor the sort asks the share anything. Nothing here asks
// an item for its type before the sort does.
void sort_by_type_in_a_share_box(road_bench& b) {
  for (const wchar_t* name : {L"a.txt", L"b.zip", L"c.txt", L"d.bmp"}) {
    ASSERT_TRUE(test_support::write_file(b.share + L"\\" + name, "x"));
  }
  auto c = b.start();
  const desk::view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[1]->element_id(),
                                            category_data::type_folder, b.share, b.share.c_str());
  ASSERT_TRUE(box);
  const desk::view_ptr leader = desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag);
  ASSERT_TRUE(leader);
  const auto& apps = leader->category()->apps();
  c->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);  // as its first paint does
  ASSERT_TRUE(pump_until([&] { return apps.size() == 4; })) << "the box's folder was not listed";
  const auto order = [&] {
    std::vector<std::wstring> paths;
    for (const auto& a : apps) paths.push_back(a->path());
    return paths;
  };
  const std::vector<std::wstring> listed = order();
  b.watch();
  ::RedrawWindow(b.rig().host(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  desk_test::box_of(leader).send_message(WM_COMMAND, MAKEWPARAM(kCmdSortBase + kSortType, 0), 0);
  ASSERT_TRUE(pump_until([&] { return leader->category()->sort_type() == kSortType; }))
      << "the box was not sorted by type";
  EXPECT_NE(order(), listed) << "the sort did not change the order";
  for (std::size_t i = 1; i < apps.size(); ++i) {
    EXPECT_LE(StrCmpLogicalW(apps[i - 1]->type_name(), apps[i]->type_name()), 0) << "not in the types' order";
  }
}

// The start organises the desktop by the category rules (auto arrange on, the default rules) while the desktop's
// folder (a redirected desktop) lies on the share: the cache's item there was not looked at (it stays where it
// is), a document listed since goes into its category box.
void start_organise_with_the_desktop_away(road_bench& b) {
  frame::scenter::instance().general()->set_auto_arrange(true);
  frame::scenter::instance().category()->load();  // as the program's start does
  const std::wstring stored_path = desk_test::on_desktop_path(L"plans.pdf");
  const std::wstring listed_path = desk_test::on_desktop_path(L"report.docx");
  for (const std::wstring& path : {stored_path, listed_path}) {
    b.removed_at_end(path);
    ASSERT_TRUE(test_support::write_file(path, "x"));
  }
  {  // an earlier run stored the desktop's item
    desk_test::container_rig earlier(b.cache);
    auto c = earlier.start();
    ASSERT_TRUE(c->add_item_to_view(c->primary_desktop_view(), app_data::create(stored_path)));
    ASSERT_TRUE(c->save_cache());
  }
  b.also_on_the_share(user_desktop_path());
  b.watch();
  auto c = b.start([](desk::container_env& env) {
    env.local_folder = [](const std::wstring& folder) { return !is_desktop_folder(folder.c_str()); };
  });
  const auto item = [&](const std::wstring& path) {
    auto it = c->item_map().find(path_hash(path));
    return it == c->item_map().end() ? nullptr : it->second;
  };
  constexpr std::uint32_t kDocuments = 1003;
  ASSERT_TRUE(pump_until([&] { return item(listed_path) && item(listed_path)->category_id() == kDocuments; }))
      << "the start did not organise the listed document";
  // The stored item takes its facts from the desktop's listing, read on the listing's thread (no look here), and
  // is organised with the rest.
  ASSERT_TRUE(item(stored_path));
  EXPECT_EQ(item(stored_path)->category_id(), kDocuments);
}

// The clipboard changes (the desktop's window, a viewer of the clipboard, posts the container its notice) and the
// new owner renders its cut files only when asked, and hangs: the clipboard is read on a lane, the marks come when
// the owner answers.
void clipboard_owner_not_answering(road_bench& b) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  auto c = b.start();
  const desk::view_ptr box =
      desk_test::box_of_files(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, b.share, {L"c1.txt", L"c2.txt"});
  ASSERT_TRUE(desk_test::entry_at(box, 0) && desk_test::entry_at(box, 1));
  desk_test::slow_clipboard_owner owner({b.share + L"\\c2.txt"});
  ASSERT_TRUE(owner.owns()) << test_support::clipboard_report();
  b.watch();
  c->post_message(desk::kMsgCutMarks, 0, 0);
  ASSERT_TRUE(pump_until([&] { return owner.asked(); })) << "the clipboard was not read";
  EXPECT_FALSE(owner.answered());
  owner.answer();
  ASSERT_TRUE(pump_until([&] { return desk_test::entry_at(box, 1)->cut; })) << "the cut file was not marked";
  EXPECT_FALSE(desk_test::entry_at(box, 0)->cut);
}

// Exit (the desktop's window destroyed, the container's end with it) while a rule bound to a folder on another
// drive copies a desktop file there: the end waits for the copy, answering another program's sends meanwhile.
void exit_during_a_move_onto_another_drive(road_bench& b) {
  b.removed_at_end(desk_test::other_drive_folder_path());
  const std::wstring folder = desk_test::other_drive_folder();
  ASSERT_FALSE(folder.empty()) << "the road needs two drives";
  auto mover = std::make_shared<desk_test::held_mover>();
  auto c = b.start([&](desk::container_env& env) { env.mover = mover; });
  const desk::view_ptr desktop = c->desktop_views()[0];
  desk_test::bound_tab(*c, desktop, folder);
  const std::wstring from = desk_test::on_desktop_path(L"far.log");
  const std::wstring moved = folder + L"\\" + PathFindFileNameW(from.c_str());
  b.removed_at_end(from);
  ASSERT_TRUE(test_support::write_file(from, "x"));
  ASSERT_TRUE(c->add_item_to_view(desktop, app_data::create(from)));
  b.watch();
  mover->hold();
  c->send_message(desk::kMsgOrganize, desktop->box_id(), 1);
  ASSERT_TRUE(pump_until([&] { return mover->across_began(); })) << "the bound move did not begin";
  // Another program sends to the desktop's window while the end waits (a broadcast, the shell); the copy ends
  // once it was answered a few times.
  const HWND host = b.rig().host();
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) {
      DWORD_PTR r = 0;
      if (!SendMessageTimeoutW(host, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r)) break;
      if (++answered == 20) mover->answer();
      Sleep(20);
    }
  });
  ::DestroyWindow(host);
  done = true;
  other.join();
  EXPECT_GE(answered.load(), 20) << "the end did not answer while it waited";
  EXPECT_EQ(mover->across_ended(), 1) << "the end came back before the move did";
  EXPECT_EQ(mover->across_given_up(), 0);
  EXPECT_NE(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The desktop's wallpaper lies on the share (the user's picture there): the desktop's window paints it under blurred
// box backgrounds, first at its first paint; the wallpaper is read and decoded where no window waits for it.
void wallpaper_on_the_share(road_bench& b) {
  wchar_t session[MAX_PATH + 1] = {};
  ::SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, session, 0);
  ASSERT_FALSE(desk::wallpaper_file_exists(session)) << "this Wine prefix shows a wallpaper of its own";
  const std::wstring picture = b.share + L"\\wallpaper.bmp";
  ASSERT_TRUE(desk_test::write_bmp(picture, 64, 48, [](int, int) { return RGB(0x20, 0x60, 0xA0); }));
  ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", picture));
  frame::configure::instance().set_effect_type(1);  // blurred box backgrounds: the root paints the wallpaper
  struct effect_back {
    ~effect_back() { frame::configure::instance().set_effect_type(0); }
  } back;
  b.watch();
  const HWND h = b.start_desk_window();
  ASSERT_NE(h, nullptr);
  auto root = static_cast<desk::desk_wnd*>(xhost::from_hwnd(h))->desk_root_element();
  ASSERT_TRUE(root);
  // The root's paint, as the desk window paints it (Wine does not show the window itself here).
  xtest::canvas canvas(200, 150, 0);
  const RECT all{0, 0, 200, 150};
  root->send_message(WM_PAINT, reinterpret_cast<WPARAM>(canvas.dc()), reinterpret_cast<LPARAM>(&all));
  ASSERT_TRUE(pump_until([&] {
    root->send_message(WM_PAINT, reinterpret_cast<WPARAM>(canvas.dc()), reinterpret_cast<LPARAM>(&all));
    return root->wallpaper().wallpaper().path == picture && !root->wallpaper().pieces().empty();
  })) << "the wallpaper on the share was never painted";
}

// The user organises the desktop while a folder box shows a folder of the share: the "Folders" rule, bound to a
// folder box of a local folder, moves a desktop folder there; whether a box shows that folder is judged where no
// window waits for the share's folders.
void organise_with_a_folder_box_of_the_share(road_bench& b) {
  frame::scenter::instance().category()->load();  // as the program's start does
  auto c = b.start();
  const desk::view_ptr desktop = c->desktop_views()[0];
  const desk::view_ptr local = c->create_view(L"", 0, RECT{10, 10, 280, 330}, desktop->element_id(),
                                              category_data::type_folder, b.files, b.files.c_str());
  ASSERT_TRUE(local);
  const desk::view_ptr leader = desk::find_child_by_tag(local, desk::Ibox_view::kLeaderTag);
  ASSERT_TRUE(leader);
  constexpr int kFolders = 1002;
  frame::scenter::instance().category()->set_arrange_id(kFolders, static_cast<int>(leader->box_id()));
  ASSERT_TRUE(c->create_view(L"", 0, RECT{300, 10, 570, 330}, desktop->element_id(), category_data::type_folder,
                             b.share, b.share.c_str()));
  const std::wstring from = desk_test::on_desktop_path(L"Road folder");
  const std::wstring moved = b.files + L"\\" + PathFindFileNameW(from.c_str());
  b.removed_at_end(from);
  ASSERT_TRUE(CreateDirectoryW(from.c_str(), nullptr));
  ASSERT_TRUE(c->add_item_to_view(desktop, app_data::create(from)));
  b.watch();
  c->send_message(desk::kMsgOrganize, desktop->box_id(), 1);
  ASSERT_TRUE(pump_until([&] { return GetFileAttributesW(moved.c_str()) != INVALID_FILE_ATTRIBUTES; }))
      << "the bound rule did not move the desktop folder";
}

// The user's Desktop is redirected onto the share, which stops answering, and the user applies a layout: where the
// desktop's folders are is asked without a look at them on the desktop's thread.
void layout_applied_with_the_desktop_away(road_bench& b) {
  auto c = b.start();
  Json::Value fence;
  ASSERT_TRUE(desk::fence_to_json(c->desktop_views(), fence));
  Json::Value doc(Json::objectValue);
  doc[desk::kFenceMember] = fence;
  const std::wstring file = b.files + L"\\away.layout";
  ASSERT_TRUE(desk_test::save_document(file, doc, frame::cache_document_key()));
  b.also_on_the_share(user_desktop_path());
  b.watch();
  c->send_message(desk::kMsgApplyLayout, 1, reinterpret_cast<LPARAM>(file.c_str()));
  ASSERT_TRUE(pump_until([&] { return !c->layouts().busy(); })) << "the layout was not applied";
}

// The user right-clicks a box's empty area (its folder's background menu) while the clipboard's owner, another
// program, renders its cut files only when asked and hangs: the menu opens without waiting for it.
void right_click_on_a_box_while_the_clipboard_owner_hangs(road_bench& b) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  auto c = b.start();
  const desk::view_ptr box = c->create_view(L"", 0, RECT{10, 10, 280, 330}, c->desktop_views()[0]->element_id(),
                                            category_data::type_folder, b.files, b.files.c_str());
  ASSERT_TRUE(box);
  const desk::view_ptr leader = desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag);
  ASSERT_TRUE(leader);
  desk_test::slow_clipboard_owner owner({b.files + L"\\cut.txt"});
  ASSERT_TRUE(owner.owns()) << test_support::clipboard_report();
  b.watch();
  auto driver = test_support::popup_driver::dismiss();
  desk_test::box_of(leader).send_message(WM_RBUTTONUP, 0, x_pack_point(200, 250));
  ASSERT_TRUE(pump_until([&] { return driver.seen() != nullptr; })) << "the box's menu did not open";
  owner.answer();
}

struct road {
  const char* name;
  void (*run)(road_bench&);
};

const road kRoads[] = {
    {"QuickBoxStartWithItsDriveTabAway", &quick_box_start_with_its_drive_tab_away},
    {"StartWithTheCacheFolderAway", &start_with_the_cache_folder_away},
    {"LayoutApplied", &layout_applied},
    {"BackupImported", &backup_imported},
    {"SortByTypeInAShareBox", &sort_by_type_in_a_share_box},
    {"StartOrganiseWithTheDesktopAway", &start_organise_with_the_desktop_away},
    {"ClipboardOwnerNotAnswering", &clipboard_owner_not_answering},
    {"ExitDuringAMoveOntoAnotherDrive", &exit_during_a_move_onto_another_drive},
    {"WallpaperOnTheShare", &wallpaper_on_the_share},
    {"OrganiseWithAFolderBoxOfTheShare", &organise_with_a_folder_box_of_the_share},
    {"LayoutAppliedWithTheDesktopAway", &layout_applied_with_the_desktop_away},
    {"RightClickOnABoxWhileTheClipboardOwnerHangs", &right_click_on_a_box_while_the_clipboard_owner_hangs},
};

class UiRuleRoads : public ::testing::TestWithParam<road> {};

TEST_P(UiRuleRoads, NothingWaitsOnAUiThread) {
  road_bench bench;
  GetParam().run(bench);
  const auto looks = bench.looks();
  const double longest = bench.longest_ms();
  std::printf("road %s: looks on a UI thread %zu, longest message %.0f ms (message 0x%04X)\n", GetParam().name,
              looks.size(), longest, bench.longest_message());
  const std::wstring described = win::wait_guard::describe(looks);
  EXPECT_TRUE(looks.empty()) << "looks on a UI thread:\n" << std::string(described.begin(), described.end());
  EXPECT_LT(longest, road_bench::kShareHoldMs / 2) << "the desktop's thread waited";
}

INSTANTIATE_TEST_SUITE_P(Roads, UiRuleRoads, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
