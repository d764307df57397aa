// The program's roads with a share that does not answer: nothing on them waits on a UI thread. Each row runs one
// road with the wait guard on (testing/desk/ui_rule_roads.h) and answers the calls noted on a UI thread (none) and
// the longest message the desktop's thread handled meanwhile (far below the share's hold: a look at the share on
// that thread would have waited for it). The figures are printed for each row.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "desk/backup_keeper.h"
#include "desk/cache_files.h"
#include "desk/cache_preload.h"
#include "desk/desk_document.h"
#include "desk/private_messages.h"
#include "frame/configure.h"
#include "testing/desk/ui_rule_roads.h"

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

struct road {
  const char* name;
  void (*run)(road_bench&);
};

const road kRoads[] = {
    {"QuickBoxStartWithItsDriveTabAway", &quick_box_start_with_its_drive_tab_away},
    {"StartWithTheCacheFolderAway", &start_with_the_cache_folder_away},
    {"LayoutApplied", &layout_applied},
    {"BackupImported", &backup_imported},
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
