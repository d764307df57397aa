/*
 * Checks the settings centre against a fresh profile: lazy creation of groups, defaults after a
 * load, forwarders, what reaches the registry, and export and import. The fixture swaps the
 * system-facing hooks of the groups for lambdas that return fixed answers or count calls, so a
 * test can assert that no service command or proxy handover took place. Tests build their own
 * scenter, so group objects are not carried from one to the next, and they tell what was written
 * by listing the keys below the settings key.
 */
#include "frame/scenter.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include "frame/json_doc.h"
#include "frame/registry.h"
#include "win/registry.h"

using namespace frame;

namespace {

std::vector<std::wstring> setting_keys() { return sub_key_names(kSettingsKey); }

class SettingsCentre : public fresh_profile {
 protected:
  // The base set-up runs first, then the hooks go in before a test creates its first group. Some
  // lambdas capture `this`, which is why TearDown has to take them out again before the fixture is
  // destroyed.
  void SetUp() override {
    fresh_profile::SetUp();
    general_hooks h;
    h.module_path = [] { return std::wstring(L"C:\\T\\tessarine.exe"); };
    h.chinese_ui = [] { return false; };
    // Reads the field at call time, so a test may change `service` after set-up.
    h.service_installed = [this] { return service; };
    // Counts the request and reports success without running anything.
    h.run_service_command = [this](bool, HANDLE*) {
      ++elevations;
      return true;
    };
    sgeneral::set_hooks(h);
    stheme::set_major_above_10_source([] { return false; });
    sproxy::set_proxy_sink([this](const std::string&, const std::string&, const std::string&) { ++handovers; });
  }
  void TearDown() override {
    sgeneral::set_hooks(general_hooks{});
    stheme::set_major_above_10_source(nullptr);
    sproxy::set_proxy_sink(nullptr);
  }
  bool service = false;
  int elevations = 0;
  int handovers = 0;
};

}  // namespace

TEST_F(SettingsCentre, GroupsAreCreatedOnceAndShared) {
  scenter c;
  auto g1 = c.general();
  EXPECT_EQ(g1, c.general());
  EXPECT_EQ(c.category(), c.category());
  EXPECT_EQ(&scenter::instance(), &scenter::instance());
  EXPECT_EQ(c.layout()->key_path(), L"Software\\Tessarine\\setting\\layout");
  EXPECT_EQ(c.proxy()->key_path(), L"Software\\Tessarine\\setting\\proxy");
}

TEST_F(SettingsCentre, FreshProfileExport) {
  scenter c;
  EXPECT_TRUE(c.startup());
  EXPECT_TRUE(setting_keys().empty());  // loading a fresh profile writes nothing
  Json::Value v;
  EXPECT_TRUE(c.to_json(v));
  EXPECT_EQ(v.getMemberNames(), (std::vector<std::string>{"category", "general", "layout", "proxy", "theme", "topbox"}));
  EXPECT_TRUE(v["layout"].isNull());
  // The six rules that loading a fresh profile puts in memory; later tests count from this number.
  EXPECT_EQ(v["category"].size(), 6u);
  EXPECT_EQ(json_text(v["topbox"]),
            json_text(json_value(R"({"alt2": true, "auto_tab": false, "autohide": false, "autohideFocus": true,
                                   "topmost": false})")));
  EXPECT_EQ(json_text(v["proxy"]), json_text(json_value(R"({"open": 0, "server": "", "username": ""})")));
  EXPECT_EQ(v["general"]["boot"], Json::Value(false));
  EXPECT_EQ(c.theme_show_border(), 0x32FFFFFFu);
  // Alpha 0x32 in the top byte over colour 0, with no theme value set beforehand.
  EXPECT_EQ(c.theme_box_color(), 0x32000000u);
  // Startup has loaded the proxy group by now, yet with `open` at 0 nothing was passed to the
  // sink.
  EXPECT_EQ(handovers, 0);
}

TEST_F(SettingsCentre, Forwarders) {
  scenter c;
  c.load(scenter::kAll);
  EXPECT_EQ(c.lang(), L"en-US");
  EXPECT_TRUE(c.auto_arrange());
  EXPECT_TRUE(c.internal_files());
  EXPECT_TRUE(c.dynamic_wallpaper());
  EXPECT_TRUE(c.topbox_alt2());
  EXPECT_TRUE(c.topbox_autohide_focus());
  EXPECT_FALSE(c.topbox_topmost());
  EXPECT_TRUE(c.layout_auto_backup());
  EXPECT_EQ(c.layout_auto_load(), 0);
  EXPECT_EQ(c.latest_layout_backup(), L"");
  EXPECT_STREQ(c.category_tag(1002), L"__catg_directory_");
  // An id without a rule gives a null title, not an empty string.
  EXPECT_EQ(c.category_title(77), nullptr);
  int id = 0;
  // The matched id comes back twice, as the return value and through the out parameter, so both
  // are checked.
  EXPECT_EQ(c.match_category(L"C:\\nowhere\\x.png", false, id), 1005);
  EXPECT_EQ(id, 1005);
  c.theme()->set_show_border(false);
  c.theme()->set_box_alpha(0x80);
  // The 0xFF on top must not show in the result; the alpha set above takes its place.
  c.theme()->set_box_color(static_cast<int>(0xFF123456u));
  EXPECT_EQ(c.theme_show_border(), 0u);
  EXPECT_EQ(c.theme_box_color(), 0x80123456u);
  c.general()->set_rename_arrange(2);
  EXPECT_EQ(c.rename_arrange(), 2);
}

TEST_F(SettingsCentre, SaveWritesOnlyTheCategoryKey) {
  scenter c;
  c.save(scenter::kAll);  // no rule in memory yet: nothing
  EXPECT_TRUE(setting_keys().empty());
  // Loading fills in the rules, so the same save now has something to write, and still no other
  // group gets a key.
  c.load(scenter::kCategory);
  c.save(scenter::kAll);
  EXPECT_EQ(setting_keys(), (std::vector<std::wstring>{L"category"}));
  EXPECT_TRUE(c.shutdown());
}

TEST_F(SettingsCentre, ImportTouchesOnlyWhatIsGiven) {
  scenter c;
  c.load(scenter::kAll);
  EXPECT_TRUE(c.from_json(json_value(R"({"general": {"d2d": true}})")));
  EXPECT_TRUE(c.d2d());
  // The import stored the general group by itself, with no save call, and created no key for the
  // groups that got null.
  EXPECT_EQ(setting_keys(), (std::vector<std::wstring>{L"general"}));
  EXPECT_EQ(elevations, 0);
  // A root that is not an object is turned down before a group sees it.
  EXPECT_FALSE(c.from_json(json_value("[1]")));
  EXPECT_FALSE(c.from_json(Json::Value("text")));
  // Members of the wrong kind are refused by their groups.
  EXPECT_TRUE(c.from_json(json_value(R"({"category": {}, "theme": [], "topbox": 5, "proxy": null})")));
  // The empty object given for the category did not wipe the rules.
  EXPECT_EQ(c.category()->rules().size(), 6u);
}

TEST_F(SettingsCentre, BackupRoundTrip) {
  scenter c;
  c.load(scenter::kAll);
  c.general()->set_tab_vertical(2);
  c.theme()->set_round_corner(6);
  c.topbox()->set_topmost(true);
  c.proxy()->set_server(L"p:1");
  // The seventh rule, on top of the six that were loaded.
  c.category()->add_rule(0, 0, L"", L"Mine", L".mine", L"", 1);
  Json::Value backup;
  c.to_json(backup);

  // Moves the exported values away from the backup, so the checks below can pass only if the
  // import really restores them.
  c.general()->set_tab_vertical(0);
  c.theme()->set_round_corner(0);
  c.topbox()->set_topmost(false);
  c.proxy()->set_server(L"");
  c.category()->reset_defaults();
  c.category()->save();

  EXPECT_TRUE(c.from_json(backup));
  EXPECT_EQ(c.tab_vertical(), 2);
  EXPECT_EQ(c.theme_round_corner(), 6);
  EXPECT_TRUE(c.topbox_topmost());
  EXPECT_EQ(c.proxy()->server(), L"p:1");
  EXPECT_EQ(c.category()->rules().size(), 7u);
  Json::Value again;
  c.to_json(again);
  // Comparing whole exports also covers the members that are not checked one by one above.
  EXPECT_EQ(again, backup);
}
