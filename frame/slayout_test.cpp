#include "frame/slayout.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "frame/app_paths.h"
#include "frame/registry.h"
#include "testing/test_support.h"
#include "win/registry.h"

using namespace frame;

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool has_sub_key(const slayout& l, const std::wstring& name) {
  win::reg_key key;
  return key.open(HKEY_CURRENT_USER, l.key_path() + L"\\" + name, KEY_READ);
}

// Layouts in a scratch folder chosen as the layout path.
class LayoutSettings : public fresh_profile {
 protected:
  void SetUp() override {
    fresh_profile::SetUp();
    base = test_support::make_scratch_subdir(L"layouts");
    layouts.set_path(base);
    CreateDirectoryW((base + L"\\layout").c_str(), nullptr);
  }
  void make_files(const std::wstring& name) {
    for (const auto& p : {layouts.backup_path(name), layouts.image_path(name), layouts.thumb_path(name)}) {
      ASSERT_TRUE(test_support::write_file(p, "x"));
    }
  }
  bool any_file(const std::wstring& name) {
    return exists(layouts.backup_path(name)) || exists(layouts.image_path(name)) || exists(layouts.thumb_path(name));
  }
  std::wstring base;
  slayout layouts;
};

}  // namespace

TEST_F(LayoutSettings, DefaultsAndPaths) {
  slayout l;
  EXPECT_EQ(l.key_path(), L"Software\\Tessarine\\setting\\layout");
  EXPECT_EQ(l.auto_load(), 0);
  EXPECT_TRUE(l.auto_backup());
  const std::wstring n = L"20240131235959";
  EXPECT_EQ(l.backup_path(n), base + L"\\layout\\" + n + L".backup");
  EXPECT_EQ(l.image_path(n), base + L"\\layout\\" + n + L".png");
  EXPECT_EQ(l.thumb_path(n), base + L"\\layout\\" + n + L"-thumb.png");
  EXPECT_EQ(l.folder(), base + L"\\layout");
  EXPECT_FALSE(l.folder_away());
  // A chosen folder that is not there stays the folder (away), never replaced by another one.
  l.set_path(base + L"\\gone");
  EXPECT_EQ(l.backup_path(n), base + L"\\gone\\layout\\" + n + L".backup");
  EXPECT_TRUE(l.folder_away());
  l.set_path(L"");
  EXPECT_EQ(l.base_folder(), app_cache_path());
  EXPECT_FALSE(l.folder_away());
  // Only layout names become file names.
  for (const wchar_t* bad : {L"", L"2024013123595", L"202401312359590", L"..\\..\\evil.ex", L"2024013123595a"}) {
    EXPECT_FALSE(slayout::valid_name(bad)) << bad;
    EXPECT_EQ(l.backup_path(bad), L"") << bad;
    EXPECT_EQ(l.thumb_path(bad), L"") << bad;
  }
  EXPECT_EQ(slayout::name_of_time(0).size(), 14u);
}

TEST_F(LayoutSettings, AddRemoveAndLatest) {
  EXPECT_EQ(layouts.latest_backup(), L"");
  const std::wstring recent = slayout::name_of_time(std::time(nullptr) - 60);  // automatic ones are purged when old
  EXPECT_TRUE(layouts.add(L"20240101120000", L"first", true));
  EXPECT_TRUE(layouts.add(recent, L"second", false));
  EXPECT_FALSE(layouts.add(L"..\\x", L"bad", true));
  EXPECT_EQ(layouts.latest_backup(), layouts.backup_path(recent));
  std::wstring id;
  EXPECT_TRUE(reg_read_string(HKEY_CURRENT_USER, layouts.key_path() + L"\\20240101120000", L"id", id));
  EXPECT_EQ(id, L"20240101120000");

  slayout again;  // what the next start reads
  again.load();
  std::list<layout_entry> copy;
  again.copy_to(copy);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.front(), (layout_entry{L"20240101120000", L"first", true}));
  EXPECT_EQ(copy.back(), (layout_entry{recent, L"second", false}));

  make_files(L"20240101120000");
  EXPECT_TRUE(layouts.remove(L"20240101120000"));
  EXPECT_FALSE(has_sub_key(layouts, L"20240101120000"));
  EXPECT_TRUE(exists(layouts.backup_path(L"20240101120000")));  // files stay
  EXPECT_FALSE(layouts.remove(L"20240101120000"));
  EXPECT_FALSE(layouts.remove(L"nope"));
}

// The automatic layouts older than seven days have expired (the desktop purges them at its start, on a worker);
// reading the layouts at the start deletes nothing.
TEST_F(LayoutSettings, OnlyOldAutomaticLayoutsExpireAndTheLoadDeletesNothing) {
  const std::time_t now = std::time(nullptr);
  const std::wstring old_auto = slayout::name_of_time(now - 8 * 86400);
  const std::wstring old_manual = slayout::name_of_time(now - 8 * 86400 - 60);
  const std::wstring young_auto = slayout::name_of_time(now - 6 * 86400);
  layouts.add(old_auto, old_auto, false);
  layouts.add(old_manual, old_manual, true);
  layouts.add(young_auto, young_auto, false);
  for (const auto& n : {old_auto, old_manual, young_auto}) make_files(n);

  slayout at_start;
  at_start.load();
  ASSERT_EQ(at_start.entries().size(), 3u);
  EXPECT_EQ(at_start.expired(now), std::vector<std::wstring>{old_auto});
  EXPECT_TRUE(any_file(old_auto));
  EXPECT_TRUE(has_sub_key(at_start, old_auto));
}

// A registered name that is not a layout name is never used as a file name: such an entry is not loaded and no
// file is deleted for it (the older rule deleted ".backup", ".png" and "-thumb.png" for an empty name).
TEST_F(LayoutSettings, ForeignNamesAreNotUsedAsFileNames) {
  const std::wstring victim = base + L"\\victim.backup";
  ASSERT_TRUE(test_support::write_file(victim, "keep me"));
  ASSERT_TRUE(test_support::write_file(base + L"\\layout\\.backup", "keep me too"));
  const std::wstring sub = layouts.key_path();
  reg_write_string(HKEY_CURRENT_USER, sub + L"\\20200101000000", L"id", L"..\\victim");
  reg_write_dword(HKEY_CURRENT_USER, sub + L"\\20200101000000", L"manual", 0);
  reg_write_dword(HKEY_CURRENT_USER, sub + L"\\20200101000001", L"manual", 0);  // no id at all
  slayout at_start;
  at_start.load();
  EXPECT_TRUE(at_start.entries().empty());
  EXPECT_TRUE(exists(victim));
  EXPECT_TRUE(exists(base + L"\\layout\\.backup"));
  EXPECT_FALSE(at_start.from_json(Json::Value()));
  EXPECT_TRUE(at_start.from_json(Json::Value(Json::arrayValue)));
}
