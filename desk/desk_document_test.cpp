// The one checker of layouts and backups: what the program writes passes, every hostile file is refused; the
// stored-path rule; the layout names of saves in one second.
#include "desk/desk_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>

#include "desk/cache_files.h"
#include "frame/slayout.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/layout_test_support.h"
#include "testing/test_support.h"

namespace {

using desk::check_backup_document;
using desk::check_layout_document;
using desk::view_list;

TEST(StoredPath, OnlyEmptyAbsoluteAndShellNamesPass) {
  const struct {
    const wchar_t* path;
    bool safe;
  } cases[] = {
      {L"", true},
      {L"C:\\Users\\me\\Desktop\\a.txt", true},
      {L"d:/data/x", true},
      {L"\\\\server\\share\\folder", true},
      {L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", true},
      {L"\\\\?\\C:\\Windows", false},
      {L"\\\\.\\PhysicalDrive0", false},
      {L"\\\\.\\pipe\\x", false},
      {L"..\\secret.txt", false},
      {L"notes.txt", false},
      {L"C:notes.txt", false},
      {L"\\Windows\\system32", false},
      {L"C:\\a.txt:stream", false},
      {L"C:\\a|b", false},
      {L"\\\\\\server", false},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::is_safe_stored_path(c.path), c.safe) << std::string(c.path, c.path + wcslen(c.path));
}

// A backup the program itself wrote from a rich arrangement, with the quick box's part.
class DeskDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = test_support::make_scratch_subdir(L"files");
    rig_ = std::make_unique<desk_test::container_rig>(test_support::make_scratch_subdir(L"cache"));
    auto c = rig_->start();
    boxes_ = desk_test::make_rich_arrangement(*c, files_);
    ASSERT_TRUE(boxes_.plain && boxes_.multi && boxes_.navigation && boxes_.directory && boxes_.folder_box);
    backup_ = c->backups().build_document();
    backup_[desk::kQuickMember] = desk_test::quick_part(files_);
  }
  Json::Value& fence() { return backup_[desk::kContainerMember][desk::kFenceMember]; }
  // The entry of the primary desktop view in the fence and the JSON of its n-th box.
  Json::Value& box(int n) { return fence()[0u]["folders"][n]; }
  std::uint32_t id_of(const Json::Value& view) { return view["category"]["id"].asUInt(); }

  std::wstring files_;
  std::unique_ptr<desk_test::container_rig> rig_;
  desk_test::rich_boxes boxes_;
  Json::Value backup_;
};

TEST_F(DeskDocument, WhatTheProgramWritesPasses) {
  ASSERT_TRUE(fence().isArray());
  ASSERT_EQ(fence().size(), 2u);
  EXPECT_TRUE(check_backup_document(backup_)) << backup_.toStyledString();
  Json::Value layout(Json::objectValue);
  layout[desk::kFenceMember] = fence();
  layout[desk::kQuickMember] = backup_[desk::kQuickMember];
  EXPECT_TRUE(check_layout_document(layout));
  // The quick box's part may be absent or null; a backup without its boxes still passes; 6 is the old multi box.
  const std::function<void(Json::Value&)> accepted[] = {
      [](Json::Value& d) { d.removeMember(desk::kQuickMember); },
      [](Json::Value& d) { d[desk::kQuickMember] = Json::Value(); },
      [](Json::Value& d) { d.removeMember(desk::kContainerMember); },
      [](Json::Value& d) { d[desk::kQuickMember]["category"]["category_type"] = 6; },
      [](Json::Value& d) { d[desk::kSettingMember]["layout"] = Json::Value(Json::arrayValue); },
  };
  for (const auto& change : accepted) {
    Json::Value d = backup_;
    change(d);
    EXPECT_TRUE(check_backup_document(d));
  }
}

TEST_F(DeskDocument, HostileFilesAreRefusedWhole) {
  // The tree the program writes: desktop view -> multi box -> navigation box -> directory box -> leader tab.
  ASSERT_EQ(box(1)["category"]["category_type"].asInt(), category_data::type_multi);
  const std::uint32_t plain = id_of(box(0));
  const struct {
    const char* what;
    std::function<void(Json::Value&)> change;
  } cases[] = {
      {"not an object", [](Json::Value& d) { d = Json::Value(Json::arrayValue); }},
      {"configure of the wrong kind", [](Json::Value& d) { d["configure"] = 5; }},
      {"setting of the wrong kind", [](Json::Value& d) { d["setting"] = Json::Value(Json::arrayValue); }},
      {"a group of the wrong kind", [](Json::Value& d) { d["setting"]["general"] = "on"; }},
      {"rules that are no list", [](Json::Value& d) { d["setting"]["category"] = Json::Value(Json::objectValue); }},
      {"layout group of the wrong kind", [](Json::Value& d) { d["setting"]["layout"] = 3; }},
      {"theme picture relative", [](Json::Value& d) { d["setting"]["theme"]["bkImage"] = "..\\x.png"; }},
      {"container no object", [](Json::Value& d) { d["container"] = Json::Value(Json::arrayValue); }},
      {"container without fence", [](Json::Value& d) { d["container"].removeMember("fence"); }},
      {"fence not an array", [](Json::Value& d) { d["container"]["fence"] = Json::Value(Json::objectValue); }},
      {"top entry no object", [](Json::Value& d) { d["container"]["fence"][0u] = "view"; }},
      {"top entry no desktop view",
       [](Json::Value& d) { d["container"]["fence"][0u]["category"]["category_type"] = 1; }},
      {"a desktop view below the top",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["category"]["category_type"] = 3; }},
      {"a box of no kind",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["category"]["category_type"] = 9; }},
      {"a box without id",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["category"].removeMember("id"); }},
      {"children that are no list",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["folders"] = 1; }},
      {"nesting too deep",
       [](Json::Value& d) {
         // One more level under the leader tab of the directory box in the navigation box.
         Json::Value& leader = d["container"]["fence"][0u]["folders"][1u]["folders"][2u]["folders"][0u]["folders"][0u];
         Json::Value extra = d["container"]["fence"][0u]["folders"][0u];
         extra["category"]["id"] = 4242;
         extra["category"]["apps"] = Json::Value(Json::arrayValue);
         leader["folders"].append(extra);
       }},
      {"duplicate box ids",
       [plain](Json::Value& d) { d["container"]["fence"][0u]["folders"][1u]["category"]["id"] = plain; }},
      {"a desktop view with a box's id",
       [plain](Json::Value& d) { d["container"]["fence"][1u]["category"]["id"] = plain; }},
      {"999 in the fence",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["category"]["id"] = 999; }},
      {"quick part no multi box", [](Json::Value& d) { d["mfolder"]["category"]["category_type"] = 1; }},
      {"quick part of another id", [](Json::Value& d) { d["mfolder"]["category"]["id"] = 1000; }},
      {"quick part no object", [](Json::Value& d) { d["mfolder"] = 5; }},
      {"duplicate ids in the quick part",
       [](Json::Value& d) { d["mfolder"]["folders"][0u]["category"]["id"] = 999; }},
      {"device path as mapped folder",
       [](Json::Value& d) {
         d["container"]["fence"][0u]["folders"][2u]["category"]["directory"] = "\\\\?\\C:\\Windows\\System32";
       }},
      {"pipe as mapped folder",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][2u]["category"]["directory"] = "\\\\.\\pipe\\p"; }},
      {"relative item path",
       [](Json::Value& d) {
         d["container"]["fence"][0u]["folders"][0u]["category"]["apps"][0u]["file_path"] = "..\\..\\evil.exe";
       }},
      {"item path of the wrong kind",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["category"]["apps"][0u]["file_path"] = 5; }},
      {"relative background picture",
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["category"]["bkImage"] = "paper.png"; }},
      {"item path in the quick part",
       [](Json::Value& d) { d["mfolder"]["folders"][0u]["category"]["apps"][0u]["file_path"] = "\\\\.\\C:"; }},
  };
  for (const auto& c : cases) {
    Json::Value d = backup_;
    c.change(d);
    EXPECT_FALSE(check_backup_document(d)) << c.what;
  }
  // Layouts take the same checks, and need their "fence".
  Json::Value layout(Json::objectValue);
  layout["fence"] = fence();
  layout["fence"][0u]["folders"][0u]["category"]["id"] = 999;
  EXPECT_FALSE(check_layout_document(layout));
  EXPECT_FALSE(check_layout_document(Json::Value(Json::objectValue)));
  layout["fence"] = "views";
  EXPECT_FALSE(check_layout_document(layout));
}

TEST_F(DeskDocument, TabsOfDirectoryBoxesAreFound) {
  const std::set<std::uint32_t> tabs = desk::directory_tab_ids(fence());
  view_list leaders;
  boxes_.directory->child_views(leaders);
  view_list mapped;
  boxes_.folder_box->child_views(mapped);
  ASSERT_EQ(leaders.size(), 1u);
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(tabs, (std::set<std::uint32_t>{leaders[0]->box_id(), mapped[0]->box_id()}));
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// A view of a document ({"category", "folders"}) of a type and folder, with items.
Json::Value doc_view(int type, const std::string& folder, std::initializer_list<const char*> items = {}) {
  Json::Value v(Json::objectValue);
  v["category"]["category_type"] = type;
  v["category"]["directory"] = folder;
  v["category"]["apps"] = Json::Value(Json::arrayValue);
  for (const char* path : items) {
    Json::Value item(Json::objectValue);
    item["file_path"] = path;
    item["name"] = "Report.pdf";
    v["category"]["apps"].append(item);
  }
  v["folders"] = Json::Value(Json::arrayValue);
  return v;
}

// The quick box's part of a document from elsewhere: a box that shows a share or a folder that is not here goes
// with its tabs, and a navigation or multi box left without tabs goes too; the root stays, even empty; a box tab of a
// multi box holds the files of its own folder, the desktop folders standing for each other.
TEST(QuickPartFromElsewhere, BoxesOfSharesAndMissingFoldersGoAndTheirHoldersWithThem) {
  const std::vector<std::wstring> desktops = {L"C:\\Users\\me\\Desktop", L"C:\\Users\\Public\\Desktop"};
  const desk::folder_check here = [](const std::wstring& f) { return f == L"D:\\" || f == L"D:\\Work"; };
  const int folder = category_data::type_folder, tab = category_data::type_category;
  const int multi = category_data::type_multi, navigation = category_data::type_navigation;
  Json::Value root = doc_view(multi, "");
  Json::Value drive = doc_view(folder, "D:\\");
  drive["folders"].append(doc_view(tab, "D:\\", {"D:\\a.txt", "D:\\Work\\b.txt", "\\\\server\\share\\c.txt"}));
  root["folders"].append(drive);
  Json::Value nav = doc_view(navigation, "C:\\Users\\me\\Desktop");  // holds only a folder that is not here
  nav["folders"].append(doc_view(folder, "E:\\Gone"));
  root["folders"].append(nav);
  Json::Value box_multi = doc_view(multi, "C:\\Users\\me\\Desktop");
  box_multi["folders"].append(doc_view(tab, "C:\\Users\\me\\Desktop",
                                       {"C:\\Users\\Public\\Desktop\\d.txt", "C:\\Windows\\e.exe"}));
  box_multi["folders"].append(doc_view(folder, "\\\\server\\share"));
  root["folders"].append(box_multi);
  Json::Value nav_kept = doc_view(navigation, "C:\\Users\\me\\Desktop");
  nav_kept["folders"].append(doc_view(folder, "D:\\Work"));
  root["folders"].append(nav_kept);

  EXPECT_EQ(desk::confine_outside_quick_part(root, desktops, here), 5u);  // 3 items, the share's and the gone box
  ASSERT_EQ(root["folders"].size(), 3u) << root.toStyledString();
  EXPECT_EQ(root["folders"][0u]["category"]["directory"].asString(), "D:\\");
  const Json::Value& drive_items = root["folders"][0u]["folders"][0u]["category"]["apps"];
  ASSERT_EQ(drive_items.size(), 1u);
  EXPECT_EQ(drive_items[0u]["file_path"].asString(), "D:\\a.txt");
  EXPECT_FALSE(drive_items[0u].isMember("name"));
  ASSERT_EQ(root["folders"][1u]["folders"].size(), 1u) << "the share's box goes, the multi box stays";
  const Json::Value& desk_items = root["folders"][1u]["folders"][0u]["category"]["apps"];
  ASSERT_EQ(desk_items.size(), 1u);
  EXPECT_EQ(desk_items[0u]["file_path"].asString(), "C:\\Users\\Public\\Desktop\\d.txt");
  EXPECT_EQ(root["folders"][2u]["folders"][0u]["category"]["directory"].asString(), "D:\\Work");

  Json::Value lone = doc_view(multi, "\\\\server\\share");
  lone["folders"].append(doc_view(folder, "\\\\server\\share"));
  EXPECT_EQ(desk::confine_outside_quick_part(lone, desktops, here), 1u);
  EXPECT_TRUE(lone.isObject() && lone["folders"].empty()) << "the root stays, empty";
  EXPECT_EQ(lone["category"]["directory"].asString(), "") << "and follows no share";
}

TEST(LayoutName, ASecondThatHasALayoutGivesTheNextFreeOne) {
  const struct {
    std::time_t now;
    std::set<std::wstring> taken;
    const wchar_t* name;
  } cases[] = {
      {local_time(2024, 1, 31, 23, 59, 59), {}, L"20240131235959"},
      {local_time(2024, 5, 6, 7, 8, 9), {L"20240506070809"}, L"20240506070810"},
      {local_time(2024, 5, 6, 7, 8, 9), {L"20240506070809", L"20240506070810"}, L"20240506070811"},
      {local_time(2024, 5, 6, 7, 59, 59), {L"20240506075959"}, L"20240506080000"},
      {local_time(2024, 12, 31, 23, 59, 59), {L"20241231235959"}, L"20250101000000"},
      {local_time(2024, 12, 31, 23, 59, 58), {L"20241231235958", L"20241231235959"}, L"20250101000000"},
  };
  // The names are local times: a failure tells which time zone the C library saw.
  const char* tz = std::getenv("TZ");
  for (const auto& c : cases) {
    EXPECT_EQ(desk::free_layout_name(c.now, [&](const std::wstring& n) { return c.taken.count(n) > 0; }), c.name)
        << "TZ=" << (tz ? tz : "(none)") << " timezone=" << _timezone << " daylight=" << _daylight
        << " dstbias=" << _dstbias << " name of the start: " << frame::slayout::name_of_time(c.now);
  }
}

}  // namespace
