#pragma once
// Shared pieces of the toolkit's tests: the toolkit started on the tests' own archive, message pumping and
// mouse clicks on controls.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/focus_guard.h"
#include "testing/held_key.h"
#include "testing/pump.h"
#include "ui/control.h"
#include "ui/global_manager.h"
#include "ui/markup.h"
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

// A left double click at the control's centre, as the system delivers it.
inline void DoubleClick(HWND hwnd, const ui::Control* c) {
  const LPARAM at = ClientPoint(CenterOf(c));
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
  ::SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

// A key pressed and released on the window, as WM_KEYDOWN (and the character it makes, when given).
inline void Key(HWND hwnd, UINT vk, wchar_t ch = 0) {
  ::SendMessageW(hwnd, WM_KEYDOWN, vk, 0);
  if (ch) ::SendMessageW(hwnd, WM_CHAR, ch, 0);
  ::SendMessageW(hwnd, WM_KEYUP, vk, 0);
}

// Characters typed on the window.
inline void Type(HWND hwnd, const std::wstring& text) {
  for (wchar_t c : text) ::SendMessageW(hwnd, WM_CHAR, c, 0);
}

// Holds a modifier key down in this thread's keyboard state while it lives.
using HeldKey = test_support::held_key;

// A plain visible window of the toolkit holding the controls of a layout text.
class LayoutHost : public ui::Window {
 public:
  // The tests send the window their clicks and keys: what other test processes do with the foreground is kept
  // from it.
  bool Open(const std::string& xml, SIZE size = SIZE{400, 300}) {
    const RECT rc{100, 100, 100 + size.cx, 100 + size.cy};
    if (!Create(nullptr, L"layout host", WS_POPUP | WS_VISIBLE, 0, false, rc)) return false;
    focus_guard_.attach(GetHWND());
    ui::Control* root = ui::WindowBuilder().CreateFromString(xml, {}, this);
    if (!root) return false;
    AttachRoot(root);
    EnsureLayout();
    return true;
  }
  // Ends the window and its controls (before the toolkit stops).
  void Destroy() {
    if (GetHWND()) ::DestroyWindow(GetHWND());
    delete DetachRoot();
  }
  template <class T>
  T* Find(const wchar_t* name) {
    EnsureLayout();
    return dynamic_cast<T*>(FindControl(name));
  }

 private:
  test_support::focus_guard focus_guard_;
};

}  // namespace ui_test
