// The shell's folders the program names lie on a share that does not answer: the user's application data (which
// holds the program's data folder) and the Desktop are redirected there. The program asks the system for them
// without its look at the folder, so the start, the quick box and a layout applied go on, and nothing on the
// desktop's thread waits for the share. Each road runs with the wait guard on; it answers the calls noted on a UI
// thread (none) and the longest message the desktop's thread handled meanwhile.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "desk/cache_files.h"
#include "desk/cache_preload.h"
#include "frame/app_paths.h"
#include "frame/configure.h"
#include "items/listing_ahead.h"
#include "testing/desk/ui_rule_roads.h"
#include "testing/frame/away_shell_folders.h"

namespace {

using desk_test::road_bench;
using test_support::pump_until;

void expect_no_wait(const road_bench& b) {
  const std::wstring looks = win::wait_guard::describe(b.looks());
  EXPECT_TRUE(looks.empty()) << "looks on a UI thread:\n" << std::string(looks.begin(), looks.end());
  EXPECT_LT(b.longest_ms(), road_bench::kShareHoldMs / 2)
      << "the desktop's thread waited (message 0x" << std::hex << b.longest_message() << ")";
}

// The program's start as wWinMain makes it, with the quick box on: its data folder is named, the caches are read
// ahead from it, the desktop and the quick box start, and the desktop's cache is saved there.
TEST(FoldersAway, TheStartNamesTheRedirectedDataFolderAndDesktopWithoutALook) {
  test_support::away_shell_folders folders;
  const std::wstring appdata = test_support::make_scratch_subdir(L"redirected appdata");
  folders.redirect(CSIDL_APPDATA, appdata);
  folders.redirect(CSIDL_DESKTOPDIRECTORY);
  folders.redirect(CSIDL_COMMON_DESKTOPDIRECTORY);
  desk::cache_preload preload;  // outlives the container that takes it
  listing_ahead listing;
  road_bench b;
  frame::configure::instance().set_show_quick(true);
  b.watch();
  folders.hold();
  const std::wstring data_folder = frame::app_cache_path();
  EXPECT_EQ(data_folder, appdata + L"\\Tessarine\\cache");
  ASSERT_TRUE(desk::start_reading_ahead(preload, listing, data_folder, &desktop_folders_now));
  auto c = b.start([&](desk::container_env& env) {
    env.cache_folder.clear();  // the program's own: the data folder
    env.preload = &preload;
  });
  ASSERT_TRUE(pump_until([&] {
    desk::SmartContainer* q = road_bench::quick_content(*c);
    return c->desktop_listed() && q && !q->start_looks_pending();
  })) << "the start did not come to its end";
  EXPECT_TRUE(c->save_cache());
  EXPECT_NE(GetFileAttributesW((data_folder + L"\\" + desk::kDeskCacheFile).c_str()), INVALID_FILE_ATTRIBUTES)
      << "the desktop's cache was not saved into the data folder";
  expect_no_wait(b);
}

// A layout applied (the settings' layout page sends the desktop 3063): the items it may take are those of the
// desktop folders as the system names them now.
TEST(FoldersAway, ALayoutAppliedNamesTheDesktopFoldersWithoutALook) {
  test_support::away_shell_folders folders;
  folders.redirect(CSIDL_DESKTOPDIRECTORY);
  folders.redirect(CSIDL_COMMON_DESKTOPDIRECTORY);
  road_bench b;
  auto c = b.start();
  Json::Value fence;
  ASSERT_TRUE(desk::fence_to_json(c->desktop_views(), fence));
  fence[0u]["folders"].append(desk_test::quick_part(b.files)["folders"][0u]);  // a folder box more
  Json::Value doc(Json::objectValue);
  doc[desk::kFenceMember] = fence;
  const std::wstring file = b.files + L"\\away.layout";
  ASSERT_TRUE(desk_test::save_document(file, doc, frame::cache_document_key()));
  const std::size_t views_before = c->view_map().size();
  b.watch();
  folders.hold();
  c->send_message(desk::kMsgApplyLayout, 1, reinterpret_cast<LPARAM>(file.c_str()));
  ASSERT_TRUE(pump_until([&] { return !c->layouts().busy() && c->view_map().size() > views_before; }))
      << "the layout was not applied";
  expect_no_wait(b);
}

}  // namespace
