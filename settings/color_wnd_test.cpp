// The colour window from the program's skin.
#include "settings/color_wnd.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/settings/settings_test_support.h"
#include "ui/box.h"
#include "ui/global_manager.h"

namespace settings {
namespace {

class ColorWnd : public settings_test::settings_window_test {
 protected:
  // A test may end with its colour window still open, as the first one does, so it is destroyed
  // before the base class tears down.
  void TearDown() override {
    if (HWND w = color_wnd::find()) ::DestroyWindow(w);
    settings_window_test::TearDown();
  }
  static ui::Window* window_of(HWND hwnd) { return ui::Window::FromHWND(hwnd); }
  static ui::Box* swatches(HWND hwnd) { return dynamic_cast<ui::Box*>(window_of(hwnd)->FindControl(L"tb_color")); }
  // Lays the window out first, because the position is read straight from the control. The press
  // lands on the centre: left 10 and right 30 give x 20. The messages are sent, not posted, so
  // they have been handled when this returns.
  static void click(HWND hwnd, ui::Control* c) {
    window_of(hwnd)->EnsureLayout();
    const RECT& r = c->GetPos();
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
  }
};

TEST_F(ColorWnd, EverySwatchOfTheSkinNamesAColourOfTheTable) {
  ASSERT_NE(open(), nullptr);
  HWND hwnd = color_wnd::show(driver_.hwnd(), nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(::GetWindow(hwnd, GW_OWNER), driver_.hwnd());
  ui::Box* box = swatches(hwnd);
  ASSERT_NE(box, nullptr);
  ASSERT_GE(box->GetCount(), 8u);
  for (size_t i = 0; i < box->GetCount(); ++i) {
    const std::wstring& name = box->GetItemAt(i)->GetBkColorName();
    std::uint32_t colour = 0;
    // An empty name is ruled out before the lookup; the index in the failure output tells which
    // swatch it was.
    EXPECT_TRUE(!name.empty() && ui::GlobalManager::GetTextColor(name, colour)) << i;
  }
}

TEST_F(ColorWnd, AClickCallsBackWithTheSwatchColourAndCloses) {
  ASSERT_NE(open(), nullptr);
  std::optional<std::uint32_t> first_got, second_got;
  HWND first = color_wnd::show(driver_.hwnd(), [&](std::uint32_t c) { first_got = c; });
  ASSERT_NE(first, nullptr);
  // A second open destroys the first, whose callback never runs.
  HWND second = color_wnd::show(driver_.hwnd(), [&](std::uint32_t c) { second_got = c; });
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_EQ(color_wnd::find(), second);
  ui::Control* swatch = swatches(second)->GetItemAt(4);
  std::uint32_t want = 0;
  // The expected colour is looked up by name, so the test holds whatever colours the skin picks.
  ASSERT_TRUE(ui::GlobalManager::GetTextColor(swatch->GetBkColorName(), want));
  click(second, swatch);
  EXPECT_EQ(second_got, want);
  EXPECT_FALSE(first_got.has_value());
  // The callback's value is checked right after the click, while the window's end is waited for
  // with messages pumped.
  EXPECT_TRUE(test_support::pump_until([&] { return !::IsWindow(second); }));
}

}  // namespace
}  // namespace settings
