/*
 * Checks the settings store from both sides: what the getters return and which DWORD lies in the
 * registry. Values are changed through setters, direct registry writes and JSON import and then
 * read back, which shows that nothing is remembered between calls. The cases need the values to be
 * missing at the start and leave that to the fresh_profile fixture.
 */
#include "frame/configure.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include "frame/json_doc.h"
#include "frame/registry.h"

using namespace frame;

class Configure : public fresh_profile {};

namespace {

// Reads past the getters, so a default cannot hide a missing value; the import case expects 0xDEAD
// for one that was never written.
DWORD stored(const wchar_t* name) { return stored_dword(configure::key_path(), name); }

}  // namespace

TEST_F(Configure, DefaultsOnAFreshProfile) {
  const configure& c = configure::instance();
  EXPECT_EQ(configure::key_path(), L"Software\\Tessarine\\config");
  EXPECT_TRUE(c.auto_update());
  EXPECT_EQ(c.box_animation(), 1);
  EXPECT_TRUE(c.dclick());
  EXPECT_TRUE(c.dclicktip());
  EXPECT_EQ(c.display_change(), 0);
  EXPECT_EQ(c.effect_degree(), 30);
  EXPECT_EQ(c.effect_type(), 0);
  EXPECT_EQ(c.exit_popup_not_show(), 0);
  EXPECT_EQ(c.live_wallpaper(), 0);
  EXPECT_EQ(c.menu_entry(), 1);
  EXPECT_EQ(c.organize_hotkey(), 0);
  EXPECT_EQ(c.peek_hotkey(), 0);
  EXPECT_EQ(c.quick_hotkey(), 0);
  EXPECT_EQ(c.quick_mode(), 0);
  EXPECT_FALSE(c.show_quick());
  RECT rc = c.quick_rect();
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right, 800);
  EXPECT_EQ(rc.bottom, 500);
}

TEST_F(Configure, ValuesGoStraightToTheRegistry) {
  configure c;
  c.set_dclick(false);
  EXPECT_EQ(stored(configure::kDclick), 0u);
  EXPECT_FALSE(c.dclick());
  // A change made elsewhere is seen at the next read; any non-zero value is on.
  reg_write_dword(HKEY_CURRENT_USER, configure::key_path(), configure::kDclick, 2);
  EXPECT_TRUE(c.dclick());
  // Set through one object and read through another: both work on the same registry value.
  c.set_quick_hotkey(0x0241);  // Ctrl+A
  EXPECT_EQ(configure::instance().quick_hotkey(), 0x0241);
  // No range is enforced, so a negative degree comes back as it was set.
  c.set_effect_degree(-5);
  EXPECT_EQ(c.effect_degree(), -5);
  // A value of the wrong type reads as the default.
  reg_write_string(HKEY_CURRENT_USER, configure::key_path(), configure::kEffectDegree, L"45");
  EXPECT_EQ(c.effect_degree(), 30);
}

TEST_F(Configure, QuickRectMembersDefaultOnTheirOwn) {
  configure c;
  reg_write_dword(HKEY_CURRENT_USER, configure::key_path(), configure::kQuickRight, 1000);
  RECT rc = c.quick_rect();
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right, 1000);
  EXPECT_EQ(rc.bottom, 500);
  // Negative sides must survive the trip through an unsigned DWORD.
  c.set_quick_rect(RECT{-10, 20, 300, 400});
  rc = c.quick_rect();
  EXPECT_EQ(rc.left, -10);
  EXPECT_EQ(rc.top, 20);
  EXPECT_EQ(rc.right, 300);
  EXPECT_EQ(rc.bottom, 400);
}

TEST_F(Configure, JsonExportOfAFreshProfile) {
  Json::Value v;
  EXPECT_TRUE(configure::instance().to_json(v));
  // Both sides go through the same writer, and jsoncpp keeps object members sorted by name, so the
  // order in the literal does not matter.
  EXPECT_EQ(json_text(v),
            json_text(json_value(R"({"autoUpdate": true, "dclick": true, "dclicktip": true, "effectDegree": 30,
                         "effectType": 0, "organizeHotkey": 0, "peekHotkey": 0, "quickHotkey": 0,
                         "quickMode": 0, "showQuick": false})")));
  // A negative stored value is written as its 32-bit unsigned form.
  configure::instance().set_effect_type(-1);
  configure::instance().to_json(v);
  EXPECT_EQ(v["effectType"].asUInt(), 4294967295u);
}

TEST_F(Configure, JsonImport) {
  configure c;
  // Stored first, to show that an import without quickMode leaves it alone.
  c.set_quick_mode(3);
  // Text that reads as a boolean or a number is converted: "true" is stored as 1 and "45" as 45.
  EXPECT_TRUE(c.from_json(json_value(R"({"dclick": "true", "effectDegree": "45"})")));
  EXPECT_EQ(stored(configure::kDclick), 1u);
  EXPECT_EQ(stored(configure::kEffectDegree), 45u);
  EXPECT_EQ(stored(configure::kAutoUpdate), 0xDEADu);  // nothing else written
  EXPECT_EQ(c.quick_mode(), 3);

  c.set_dclick(true);
  // Each text holds one member that does not convert; 4294967296 is one more than 32 bits can
  // hold. The import still returns true, and the values stored before must stay.
  for (const char* text : {R"({"dclick": null})", R"({"dclick": "off"})", R"({"quickMode": -1})",
                           R"({"quickMode": 4294967296})", R"({"effectDegree": "99999999999"})"}) {
    EXPECT_TRUE(c.from_json(json_value(text))) << text;
  }
  EXPECT_TRUE(c.dclick());
  EXPECT_EQ(c.quick_mode(), 3);
  EXPECT_EQ(c.effect_degree(), 45);

  EXPECT_FALSE(c.from_json(json_value("[1, 2]")));
  EXPECT_FALSE(c.from_json(Json::Value("text")));

  // Round trip through JSON.
  c.set_show_quick(true);
  // High byte 4 is Alt and low byte 0x70 is F1, a code the import accepts.
  c.set_peek_hotkey(0x0470);
  Json::Value out;
  c.to_json(out);
  // Both values are changed after the export, so the final checks can pass only if the import
  // wrote them back.
  c.set_show_quick(false);
  c.set_peek_hotkey(0);
  EXPECT_TRUE(c.from_json(out));
  EXPECT_TRUE(c.show_quick());
  EXPECT_EQ(c.peek_hotkey(), 0x0470);
}
