/*
 * Checks the quick box settings in a test registry profile: the export of an untouched profile,
 * the separation of auto_tab between groups, and the import rules.
 */
#include "frame/stopbox.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include "frame/json_doc.h"
#include "frame/registry.h"
#include "frame/sgeneral.h"

using namespace frame;

class QuickBoxSettings : public fresh_profile {};

TEST_F(QuickBoxSettings, FreshExport) {
  stopbox t;
  EXPECT_EQ(t.key_path(), L"Software\\Tessarine\\setting\\topbox");
  Json::Value v;
  EXPECT_TRUE(t.to_json(v));
  EXPECT_EQ(json_text(v),
            json_text(json_value(R"({"alt2": true, "auto_tab": false, "autohide": false, "autohideFocus": true,
                         "topmost": false})")));
}

// Both groups use the same value name under different keys, so setting one must not show in the
// other, in either direction.
TEST_F(QuickBoxSettings, AutoTabIsKeptPerGroup) {
  stopbox t;
  sgeneral g;
  t.set_auto_tab(true);
  EXPECT_TRUE(t.auto_tab());
  EXPECT_FALSE(g.auto_tab());
  g.set_auto_tab(true);
  t.set_auto_tab(false);
  EXPECT_TRUE(g.auto_tab());
  EXPECT_FALSE(t.auto_tab());
}

TEST_F(QuickBoxSettings, ImportAndRoundTrip) {
  stopbox t;
  EXPECT_TRUE(t.from_json(json_value(R"({"topmost": 1, "alt2": "false"})")));
  // A marker no boolean would store, so the 1 read back must come from the import.
  DWORD v = 0xDEAD;
  EXPECT_TRUE(reg_read_dword(HKEY_CURRENT_USER, t.key_path(), stopbox::kTopmost, v));
  EXPECT_EQ(v, 1u);
  v = 0xDEAD;
  EXPECT_FALSE(reg_read_dword(HKEY_CURRENT_USER, t.key_path(), stopbox::kAlt2, v));  // "false" does not convert
  EXPECT_FALSE(t.from_json(json_value("[]")));

  t.set_autohide(true);
  t.set_alt2(false);
  t.set_autohide_focus(false);
  Json::Value out;
  t.to_json(out);
  // Both objects read the same key, so what this one resets and imports is seen through t. The
  // topmost expected below is the 1 imported at the start, carried along in the export.
  stopbox fresh_values;  // the same key: reset, then import
  fresh_values.set_autohide(false);
  fresh_values.set_alt2(true);
  fresh_values.set_autohide_focus(true);
  fresh_values.set_topmost(false);
  EXPECT_TRUE(fresh_values.from_json(out));
  EXPECT_TRUE(t.topmost());
  EXPECT_TRUE(t.autohide());
  EXPECT_FALSE(t.alt2());
  EXPECT_FALSE(t.autohide_focus());
}
