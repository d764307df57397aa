// The advanced page on the real settings window, with a stand-in desk window.
#include "settings/advanced_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame/config_copies.h"
#include "frame/configure.h"
#include "testing/settings/settings_test_support.h"
#include "ui/slider.h"

namespace settings {
namespace {

// A test stores its starting values before show(), which brings up the page; sent() gives a
// running total, so later checks compare with an earlier count.
class AdvancedPage : public settings_test::settings_window_test {
 protected:
  void show() {
    ASSERT_NE(open(), nullptr);
    driver_.show_page(L"advanced");
  }
  int sent(UINT msg) { return static_cast<int>(desk_.of(msg).size()); }
  const frame::configure& config() { return frame::configure::instance(); }
};

TEST_F(AdvancedPage, BuildingShowsTheStoredValuesAndSendsNothing) {
  config().set_effect_type(5);
  config().set_effect_degree(64);
  config().set_box_animation(0);
  config().set_menu_entry(1);
  config().set_display_change(1);
  config().set_live_wallpaper(0);
  show();
  EXPECT_TRUE(driver_.ticked(L"cb_blur"));  // any value but 0 is on
  EXPECT_EQ(driver_.find_as<ui::Slider>(L"sr_blur")->GetValue(), 64);
  EXPECT_FALSE(driver_.ticked(L"cb_animation"));
  EXPECT_TRUE(driver_.ticked(L"cb_menu_tessarine"));
  EXPECT_TRUE(driver_.ticked(L"cb_display"));
  EXPECT_FALSE(driver_.ticked(L"cb_live_wallpaper"));
  // Filling the controls must not run their change handlers, or opening the page would already
  // message the desk.
  EXPECT_EQ(sent(frame::kMsgBlurChanged), 0);
  EXPECT_EQ(sent(frame::kMsgAnimation), 0);
}

TEST_F(AdvancedPage, EachSwitchStoresItsValueItsCopyAndTellsTheDesk) {
  config().set_effect_type(5);
  show();
  const struct Case {
    const wchar_t* control;
    std::function<int()> stored;
    std::function<int()> copy;  // null: none
    UINT message;               // 0: none
  } cases[] = {
      {L"cb_blur", [this] { return config().effect_type(); }, [] { return frame::cached_effect_type(); },
       frame::kMsgBlurChanged},
      {L"cb_animation", [this] { return config().box_animation(); }, nullptr, frame::kMsgAnimation},
      {L"cb_menu_tessarine", [this] { return config().menu_entry(); }, nullptr, 0},
      {L"cb_display", [this] { return config().display_change(); },
       [] { return frame::cached_display_change() ? 1 : 0; }, 0},
      {L"cb_live_wallpaper", [this] { return config().live_wallpaper(); },
       [] { return frame::cached_live_wallpaper(); }, 0},
  };
  for (const Case& c : cases) {
    // Two clicks cover both directions, whatever state the switch started in. Blur starts ticked
    // at 5: the first click stores 0, the second 1, so the 5 does not come back.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(c.control, c.control + wcslen(c.control)));
      const int before = c.message ? sent(c.message) : 0;
      driver_.click(c.control);
      const int want = driver_.ticked(c.control) ? 1 : 0;  // 1, not the earlier 5
      EXPECT_EQ(c.stored(), want);
      if (c.copy) EXPECT_EQ(c.copy(), want);
      if (c.message) EXPECT_EQ(sent(c.message), before + 1);
    }
  }
  // The copies belong to the whole process and would outlive this test, so they are switched off
  // for whatever runs next.
  frame::set_cached_effect_type(0);
  frame::set_cached_display_change(false);
  frame::set_cached_live_wallpaper(0);
}

TEST_F(AdvancedPage, TheBlurStrengthIsStoredTruncatedAndTold) {
  show();
  auto* slider = driver_.find_as<ui::Slider>(L"sr_blur");
  ASSERT_NE(slider, nullptr);
  // A value set from code reaches the handler too: 42.7 is cast to 42 and one message goes out.
  slider->SetValue(42.7);
  EXPECT_EQ(config().effect_degree(), 42);
  EXPECT_EQ(sent(frame::kMsgBlurChanged), 1);
  // The user's drag: a click on the track.
  const RECT r = slider->GetPos();
  // Three quarters along the slider, at half its height: with edges at 100 and 300 the click lands
  // at 250.
  const LPARAM at = MAKELPARAM(r.left + (r.right - r.left) * 3 / 4, (r.top + r.bottom) / 2);
  ::SendMessageW(driver_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(driver_.hwnd(), WM_LBUTTONUP, 0, at);
  EXPECT_EQ(config().effect_degree(), static_cast<int>(slider->GetValue()));
  // The click must have moved the value up from 42; the bound is loose because the exact value
  // depends on the slider's layout.
  EXPECT_GT(config().effect_degree(), 50);
  // One message from SetValue and one for the whole press and release.
  EXPECT_EQ(sent(frame::kMsgBlurChanged), 2);
}

}  // namespace
}  // namespace settings
