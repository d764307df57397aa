/*
 * Writes Explorer's values under HKEY_CURRENT_USER and checks what the queries make of them. The
 * second test expects "IconUnderline" and "ListviewShadow" to be absent when it starts.
 */
#include "frame/shell_settings.h"

#include <gtest/gtest.h>

#include "win/registry.h"

namespace {

TEST(ShellSettings, IconSpacingFromTwips) {
  const struct {
    const wchar_t* h;  // null: value missing
    const wchar_t* v;
    int expect_h, expect_v;
  } cases[] = {
      {L"-1125", L"-1125", 75, 75},
      {L"-1130", L"-1500", 75, 100},  // truncated toward zero
      {nullptr, L"-900", -1, 60},     // a missing value leaves its output unchanged
      {L"junk", nullptr, 0, -1},      // no digits read as 0
  };
  for (const auto& c : cases) {
    win::reg_key key;
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, frame::k_window_metrics_key));
    // Both values go first, so that a null in the table means missing and not left over from the
    // previous case.
    key.delete_value(L"IconSpacing");
    key.delete_value(L"IconVerticalSpacing");
    if (c.h) key.set_string(L"IconSpacing", c.h);
    if (c.v) key.set_string(L"IconVerticalSpacing", c.v);
    // No stored text in the table converts to -1, so finding it afterwards shows an output that
    // was not written.
    int h = -1, v = -1;
    frame::desktop_icon_spacing(h, v);
    EXPECT_EQ(h, c.expect_h) << (c.h ? c.h : L"(none)");
    EXPECT_EQ(v, c.expect_v) << (c.v ? c.v : L"(none)");
  }
}

TEST(ShellSettings, UnderlineAndShadowDefaultsAndTypes) {
  EXPECT_EQ(frame::icon_underline(), 0u);
  EXPECT_TRUE(frame::listview_shadow());
  win::reg_key explorer, advanced;
  ASSERT_TRUE(explorer.create(HKEY_CURRENT_USER, frame::k_explorer_key));
  ASSERT_TRUE(advanced.create(HKEY_CURRENT_USER, frame::k_explorer_advanced_key));
  explorer.set_dword(L"IconUnderline", 3);
  advanced.set_dword(L"ListviewShadow", 0);
  EXPECT_EQ(frame::icon_underline(), 3u);
  EXPECT_FALSE(frame::listview_shadow());
  // A value of another type is no value.
  explorer.set_string(L"IconUnderline", L"2");
  // Read as a number, this text would switch the shadow off; the expected true shows that the
  // default was used.
  advanced.set_string(L"ListviewShadow", L"0");
  EXPECT_EQ(frame::icon_underline(), 0u);
  EXPECT_TRUE(frame::listview_shadow());
}

}  // namespace
