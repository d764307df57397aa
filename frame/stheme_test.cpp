/*
 * Checks the theme settings against a test registry profile: defaults, stored values, fonts, and
 * the JSON export and import. The fixture replaces both default sources, so the expected values do
 * not depend on the machine's font or Windows version.
 */
#include "frame/stheme.h"
#include "testing/frame/settings_test_fixture.h"

#include <gtest/gtest.h>

#include "frame/json_doc.h"
#include "frame/registry.h"

using namespace frame;

namespace {

class ThemeSettings : public fresh_profile {
 protected:
  void SetUp() override {
    fresh_profile::SetUp();
    stheme::set_default_font_source([] { return font_info{L"Default Face", 9, 0xFEFEFEFE, 2}; });
    // The lambda holds this fixture's address while the source is static and outlives the test, so
    // TearDown has to clear it.
    stheme::set_major_above_10_source([this] { return newer_windows; });
  }
  void TearDown() override {
    stheme::set_default_font_source(nullptr);
    stheme::set_major_above_10_source(nullptr);
  }
  // Reads the registry past the getters, which would hide an absent value behind its default. The
  // tests below expect 0xDEAD for a value that was never written.
  DWORD stored(const wchar_t* name) { return stored_dword(t.key_path(), name); }
  bool newer_windows = false;
  stheme t;
};

}  // namespace

TEST_F(ThemeSettings, Defaults) {
  EXPECT_EQ(t.key_path(), L"Software\\Tessarine\\setting\\theme");
  EXPECT_EQ(t.bk_image(), L"");
  EXPECT_EQ(static_cast<unsigned>(t.box_color()), 0xFF000000u);
  EXPECT_EQ(t.box_alpha(), 50);
  EXPECT_TRUE(t.show_border());
  EXPECT_EQ(t.show_caption(), 1);
  EXPECT_EQ(t.lnk_arrow(), 1);
  EXPECT_EQ(t.only_icon(), 0);
  EXPECT_EQ(t.round_corner(), 0);  // Windows 10 and 11 (major version 10)
  // The source is asked at each read, so flipping the flag changes the next result without a new
  // stheme.
  newer_windows = true;
  EXPECT_EQ(t.round_corner(), 10);
  newer_windows = false;
  t.set_round_corner(10);
  EXPECT_EQ(t.round_corner(), 10);  // a stored value always wins
  // A stored 0 counts as a value and not as unset, so the newer default of 10 does not replace it.
  t.set_round_corner(0);
  newer_windows = true;
  EXPECT_EQ(t.round_corner(), 0);
}

TEST_F(ThemeSettings, FontsStartFromTheDefaultRecord) {
  // Only the size is stored, so face, colour and shadow still come from the default record.
  reg_write_dword(HKEY_CURRENT_USER, t.key_path(), L"titleFontSize", 14);
  EXPECT_EQ(t.title_font(), (font_info{L"Default Face", 14, 0xFEFEFEFE, 2}));
  EXPECT_EQ(t.item_font(), (font_info{L"Default Face", 9, 0xFEFEFEFE, 2}));
  const font_info tab{L"Liberation Sans", 11, 0x80FF0000, 0};
  t.set_tab_font(tab);
  EXPECT_EQ(t.tab_font(), tab);
  EXPECT_EQ(t.title_font().size, 14);  // the fonts are kept apart
  reg_write_string(HKEY_CURRENT_USER, t.key_path(), L"itemFontName", L"");
  EXPECT_EQ(t.item_font().face, L"");  // a stored empty name gives an empty face
}

TEST_F(ThemeSettings, BuiltInDefaultFont) {
  // With no source the icon-title font is used. Its face and size depend on the desktop, so only
  // the fixed colour and the possible ranges are checked.
  stheme::set_default_font_source(nullptr);
  font_info f = stheme::default_font();
  EXPECT_EQ(f.color, 0xFEFEFEFEu);
  EXPECT_GT(f.size, 0);
  EXPECT_TRUE(f.shadow == 0 || f.shadow == 2);
}

TEST_F(ThemeSettings, JsonRoundTrip) {
  Json::Value v;
  EXPECT_TRUE(t.to_json(v));
  EXPECT_EQ(json_text(v),
            json_text(json_value(R"({"box_color": 4278190080, "box_alpha": 50, "show_border": true, "roundCorner": 0,
                         "lnkArrow": 1, "bkImage": ""})")));
  // The export in v still holds the defaults, so the import has to overwrite both changes; its
  // empty bkImage clears the picture.
  t.set_box_color(0x00112233);
  t.set_bk_image(L"C:\\Bilder\\W\u00E4nde.png");
  EXPECT_TRUE(t.from_json(v));
  EXPECT_EQ(static_cast<unsigned>(t.box_color()), 0xFF000000u);
  EXPECT_EQ(t.bk_image(), L"");
  t.set_bk_image(L"C:\\Bilder\\W\u00E4nde.png");
  t.to_json(v);
  t.set_bk_image(L"");
  t.from_json(v);
  EXPECT_EQ(t.bk_image(), L"C:\\Bilder\\W\u00E4nde.png");
}

TEST_F(ThemeSettings, JsonImportCases) {
  // A partial import: both numbers are written, while box_alpha, missing from the object, stays
  // unwritten.
  EXPECT_TRUE(t.from_json(json_value(R"({"lnkArrow": 0, "roundCorner": 10})")));
  EXPECT_EQ(stored(stheme::kLnkArrow), 0u);
  EXPECT_EQ(stored(stheme::kRoundCorner), 10u);
  EXPECT_EQ(stored(stheme::kBoxAlpha), 0xDEADu);

  // The text "true" converts to a boolean here and is stored as 1.
  EXPECT_TRUE(t.from_json(json_value(R"({"show_border": "true"})")));
  EXPECT_EQ(stored(stheme::kShowBorder), 1u);
  t.set_show_border(false);
  // Neither null nor -3 converts: the border keeps its 0 and box_alpha stays unwritten, yet the
  // import reports true.
  EXPECT_TRUE(t.from_json(json_value(R"({"show_border": null, "box_alpha": -3})")));
  EXPECT_EQ(stored(stheme::kShowBorder), 0u);
  EXPECT_EQ(stored(stheme::kBoxAlpha), 0xDEADu);
  EXPECT_FALSE(t.from_json(json_value(R"("theme")")));

  // A background picture on another computer is not taken; a local one, or none, is.
  t.set_bk_image(L"C:\\sky.png");
  // Network paths in both slash styles and a bare file name are refused, and the earlier picture
  // stays.
  for (const char* other : {R"({"bkImage": "\\\\server\\share\\sky.png"})", R"({"bkImage": "//server/share/sky.png"})",
                            R"({"bkImage": "sky.png"})"}) {
    EXPECT_TRUE(t.from_json(json_value(other)));
    EXPECT_EQ(t.bk_image(), L"C:\\sky.png") << other;
  }
  EXPECT_TRUE(t.from_json(json_value(R"({"bkImage": "C:/pictures/sea.png"})")));
  EXPECT_EQ(t.bk_image(), L"C:/pictures/sea.png");
  EXPECT_TRUE(t.from_json(json_value(R"({"bkImage": ""})")));
  EXPECT_EQ(t.bk_image(), L"");
}
