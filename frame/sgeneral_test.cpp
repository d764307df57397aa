/*
 * Checks the general settings on values under HKEY_CURRENT_USER, while hooks replace the
 * executable path, the locale, the service and the analytics. The hooks work on fields of the
 * fixture: a test changes the surroundings by assigning a field, then looks at the recorded
 * commands and events. Each test begins with cleared keys and fresh hooks, and the hooks are taken
 * out again when it ends.
 */
#include "frame/sgeneral.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/json_doc.h"
#include "frame/registry.h"

using namespace frame;

namespace {

// The general settings with the outside world stood in.
class GeneralSettings : public fresh_profile {
 protected:
  void SetUp() override {
    // Needed because this override hides the base version; without the call, values stored by an
    // earlier test would pass for settings of this one.
    fresh_profile::SetUp();
    general_hooks h;
    // The lambdas read the fields when called, so a test can assign exe or service halfway and the
    // next call sees it.
    h.module_path = [this] { return exe; };
    h.chinese_ui = [this] { return chinese; };
    h.service_installed = [this] { return service; };
    h.run_service_command = [this](bool install, HANDLE*) {
      // Records the direction, true for install, before answering, so declined starts are listed
      // too.
      service_commands.push_back(install);
      return shell_accepts;
    };
    h.track_event = [this](const std::wstring& c, const std::wstring& a, const std::wstring& l, int v) {
      // Joined with slashes: switching boot off gives "active/boot/delete/0".
      events.push_back(c + L"/" + a + L"/" + l + L"/" + std::to_wstring(v));
    };
    sgeneral::set_hooks(h);
  }
  // The hooks hold a pointer to this fixture, which is destroyed after the test, so they must not
  // outlive it.
  void TearDown() override { sgeneral::set_hooks(general_hooks{}); }

  std::wstring run_value() {
    // The marker survives a failed read and so tells a missing value from an empty one.
    std::wstring v = L"<none>";
    reg_read_string(HKEY_CURRENT_USER, sgeneral::kRunKey, sgeneral::kRunValue, v);
    return v;
  }

  std::wstring exe = L"C:\\Program Files\\Tessarine\\tessarine.exe";
  bool chinese = false;
  bool service = false;
  bool shell_accepts = true;
  std::vector<bool> service_commands;
  std::vector<std::wstring> events;
  sgeneral g;
};

}  // namespace

// No values are stored at the start, so the getters return their fallbacks. A changed default has
// to be changed here as well.
TEST_F(GeneralSettings, DefaultsAndLanguage) {
  EXPECT_EQ(g.key_path(), L"Software\\Tessarine\\setting\\general");
  EXPECT_EQ(g.tab_vertical(), 0);
  EXPECT_EQ(g.title_vertical(), 0);
  EXPECT_TRUE(g.auto_arrange());
  EXPECT_FALSE(g.auto_expand());
  EXPECT_FALSE(g.auto_tab());
  EXPECT_FALSE(g.d2d());
  EXPECT_TRUE(g.dir_arrange());
  EXPECT_TRUE(g.dynamic_wallpaper());
  EXPECT_TRUE(g.internal_files());
  EXPECT_FALSE(g.lnk_arrange());
  EXPECT_FALSE(g.mapbox_arrange());
  EXPECT_TRUE(g.organize_arrange());
  EXPECT_FALSE(g.organize_hide());
  EXPECT_TRUE(g.other_arrange());
  EXPECT_FALSE(g.realtime_arrange());
  EXPECT_EQ(g.rename_arrange(), 0);

  EXPECT_EQ(g.lang(), L"en-US");
  // The call above stored nothing, so the default follows the new locale.
  chinese = true;
  EXPECT_EQ(g.lang(), L"zh-CN");
  g.set_lang(L"");
  EXPECT_EQ(g.lang(), L"zh-CN");  // an empty stored name counts as none
  g.set_lang(L"ja");
  EXPECT_EQ(g.lang(), L"ja");
}

TEST_F(GeneralSettings, BootCommandAndRunValue) {
  EXPECT_EQ(g.boot_command(), L"\"C:\\Program Files\\Tessarine\\tessarine.exe\" -fboot");
  EXPECT_FALSE(g.boot_enabled());
  g.set_boot(true);
  EXPECT_EQ(run_value(), g.boot_command());
  EXPECT_TRUE(g.boot_enabled());
  // Letter case does not matter.
  reg_write_string(HKEY_CURRENT_USER, sgeneral::kRunKey, sgeneral::kRunValue,
                   L"\"c:\\program files\\TESSARINE\\tessarine.exe\" -FBOOT");
  EXPECT_TRUE(g.boot_enabled());
  g.set_boot(false);
  EXPECT_EQ(run_value(), L"<none>");
  EXPECT_FALSE(g.boot_enabled());
  // Just one event, from switching off; set_boot(true) reported none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], L"active/boot/delete/0");
  g.set_boot(false);  // a missing value is no error
}

// The load step repairs a Run value that names another executable, keeps one that differs only in case, and
// never brings back one the user removed.
TEST_F(GeneralSettings, LoadRepairsButNeverRecreatesTheRunValue) {
  g.load();
  EXPECT_EQ(run_value(), L"<none>");  // switched off (or never on): stays off

  const std::wstring other_case = L"\"C:\\PROGRAM FILES\\Tessarine\\tessarine.exe\" -fboot";
  reg_write_string(HKEY_CURRENT_USER, sgeneral::kRunKey, sgeneral::kRunValue, other_case);
  g.load();
  EXPECT_EQ(run_value(), other_case);  // not rewritten

  // The stored command now names the old path: the value exists but boot_enabled is false, which
  // is the case load rewrites.
  exe = L"D:\\Moved\\tessarine.exe";
  g.load();
  EXPECT_EQ(run_value(), L"\"D:\\Moved\\tessarine.exe\" -fboot");

  g.set_boot(false);
  g.load();
  g.load();
  EXPECT_EQ(run_value(), L"<none>");
}

TEST_F(GeneralSettings, QuickBoxRunValue) {
  EXPECT_FALSE(g.topbox_boot_enabled());
  // Unlike the main Run value, the text does not matter here; a readable string is enough.
  reg_write_string(HKEY_CURRENT_USER, sgeneral::kRunKey, sgeneral::kTopboxRunValue, L"anything at all");
  EXPECT_TRUE(g.topbox_boot_enabled());
  g.set_topbox_boot(false);
  EXPECT_FALSE(g.topbox_boot_enabled());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], L"active/boot/delete_quick/0");
  g.set_topbox_boot(true);
  std::wstring v;
  EXPECT_TRUE(reg_read_string(HKEY_CURRENT_USER, sgeneral::kRunKey, sgeneral::kTopboxRunValue, v));
  EXPECT_EQ(v, L"\"C:\\Program Files\\Tessarine\\tessarine.exe\" -fboot -mquick");
}

TEST_F(GeneralSettings, ServiceSwitch) {
  EXPECT_FALSE(g.schedule_enabled());
  service = true;
  EXPECT_TRUE(g.schedule_enabled());
  // A direct call runs the command whatever the current state is; only from_json compares first.
  EXPECT_TRUE(g.set_schedule(false));
  shell_accepts = false;  // the user declined the elevation
  EXPECT_FALSE(g.set_schedule(true));
  EXPECT_EQ(service_commands, (std::vector<bool>{false, true}));
}

TEST_F(GeneralSettings, JsonExportAndRoundTrip) {
  g.set_boot(true);
  service = true;
  g.set_tab_vertical(3);
  g.set_d2d(true);
  g.set_lang(L"zh-Hant");
  Json::Value v;
  EXPECT_TRUE(g.to_json(v));
  // Both sides pass through json_text, so spacing and line breaks in the literal do not count.
  EXPECT_EQ(json_text(v),
            json_text(json_value(R"({"boot": true, "schedule": true, "lnk_arrow": true, "auto_arrange": true,
    "realtime_arrange": false, "mapbox_arrange": false, "lnk_arrange": false, "dir_arrange": true,
    "other_arrange": true, "tab_vertical": 3, "title_vertical": 0, "auto_expand": false, "auto_tab": false,
    "internal_files": true, "d2d": true, "dynamic_wallpaper": true, "organize_arrange": true,
    "organize_hide": false, "lang": "zh-Hant"})")));
  // This setting has a getter and a setter but no row in the tables that drive the export.
  EXPECT_FALSE(v.isMember("rename_arrange"));

  // Moved away from the exported values, so the expectations below hold only if the import wrote
  // them back.
  g.set_tab_vertical(0);
  g.set_d2d(false);
  g.set_lang(L"en-US");
  EXPECT_TRUE(g.from_json(v));
  EXPECT_EQ(g.tab_vertical(), 3);
  EXPECT_TRUE(g.d2d());
  EXPECT_EQ(g.lang(), L"zh-Hant");
  // The service was already installed: importing "schedule": true starts no elevated copy.
  EXPECT_TRUE(service_commands.empty());
  EXPECT_TRUE(g.boot_enabled());
}

TEST_F(GeneralSettings, JsonImportTouchesOnlyWhatIsThere) {
  g.set_boot(true);
  EXPECT_TRUE(g.from_json(json_value(R"({"d2d": true})")));
  EXPECT_TRUE(g.d2d());
  EXPECT_TRUE(g.boot_enabled());  // no "boot": the Run value stays
  EXPECT_TRUE(service_commands.empty());
  // set_boot(false) would have left an event, so the empty list shows that the import did not
  // touch automatic start.
  EXPECT_TRUE(events.empty());

  // Mixes usable members with unsuitable ones: -1 must not reach tab_vertical, which stays 0, and
  // the null must leave lang() at the locale's default.
  EXPECT_TRUE(g.from_json(json_value(R"({"schedule": true, "boot": false, "tab_vertical": -1, "lang": null})")));
  EXPECT_EQ(service_commands, (std::vector<bool>{true}));  // not installed yet: the switch has to change
  EXPECT_FALSE(g.boot_enabled());
  EXPECT_EQ(g.tab_vertical(), 0);
  EXPECT_EQ(g.lang(), L"en-US");
  // An array is refused before a member is looked up.
  EXPECT_FALSE(g.from_json(json_value("[]")));
}
