#pragma once
// Shared pieces of the toolkit's tests: the toolkit started on the tests' own archive, message pumping and
// mouse clicks on controls.
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/pump.h"
#include "ui/control.h"
#include "ui/global_manager.h"
#include "ui/window.h"

namespace ui_test {

// The toolkit on the test archive (resource 129 of this test program), DPI adaptation off (scale 100).
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::GlobalManager::OpenResZip(129, L"UI", UI_TEST_ARCHIVE_PASSWORD));
    ui::GlobalManager::Startup(L"ui\\", nullptr, false, L"themes\\default", L"lang\\en-US");
  }
  void TearDown() override { ui::GlobalManager::Shutdown(); }
};

// Dispatches every message waiting for this thread.
inline void Pump() { test_support::pump_pending(); }

inline LPARAM ClientPoint(POINT pt) { return MAKELPARAM(pt.x, pt.y); }

inline POINT CenterOf(const ui::Control* c) {
  const RECT& r = c->GetPos();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A left click at the control's centre, delivered as the window's mouse messages.
inline void Click(HWND hwnd, const ui::Control* c) {
  const LPARAM at = ClientPoint(CenterOf(c));
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

}  // namespace ui_test
