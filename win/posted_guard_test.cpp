#include "win/posted_guard.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "testing/pump.h"

namespace {

// A plain window that notes every message it gets, with its parameters.
struct noted {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<noted> g_seen;

LRESULT CALLBACK note_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_USER || m == WM_NOTIFY || m == WM_DPICHANGED || m == WM_DRAWITEM || m == WM_DEVICECHANGE ||
      m == WM_SETTINGCHANGE || m == WM_GETMINMAXINFO || m == WM_NULL) {
    g_seen.push_back({m, w, l});
    return 0;
  }
  return ::DefWindowProcW(h, m, w, l);
}

HWND make_window() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = note_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"posted_guard_test";
  ::RegisterClassW(&wc);
  return ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

bool seen(UINT msg, LPARAM lparam) {
  for (const noted& n : g_seen) {
    if (n.msg == msg && n.lparam == lparam) return true;
  }
  return false;
}

TEST(PostedMessageGuard, PostedSystemMessagesLoseTheirAddressesWhileSentOnesArrive) {
  HWND w = make_window();
  ASSERT_NE(w, nullptr);
  g_seen.clear();
  // Unguarded, a posted address reaches the window procedure.
  ASSERT_TRUE(::PostMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), 0x20));
  ASSERT_TRUE(::PostMessageW(w, WM_USER + 2, 0, 0));
  ASSERT_TRUE(test_support::pump_until([] { return seen(WM_USER + 2, 0); }));
  EXPECT_TRUE(seen(WM_DPICHANGED, 0x20));

  win::posted_message_guard guard;
  ASSERT_TRUE(guard.active());
  g_seen.clear();
  // Addresses no one handed out, posted as another program would (the system refuses to post some of them at
  // all); a private message of ours marks the end.
  const LPARAM bogus = 0x10;
  struct posted_case {
    UINT msg;
    WPARAM wparam;
    bool kept;  // the message still arrives (without its address)
  };
  const posted_case cases[] = {
      {WM_NOTIFY, 1, false},         {WM_DPICHANGED, MAKEWPARAM(144, 144), false},
      {WM_DRAWITEM, 1, false},       {WM_GETMINMAXINFO, 0, false},
      {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, true}, {WM_SETTINGCHANGE, SPI_SETWORKAREA, true},
  };
  std::vector<bool> posted;
  for (const posted_case& c : cases) posted.push_back(::PostMessageW(w, c.msg, c.wparam, bogus) != FALSE);
  ASSERT_TRUE(posted[1]);  // WM_DPICHANGED
  ASSERT_TRUE(::PostMessageW(w, WM_USER + 1, 0, 0));
  ASSERT_TRUE(test_support::pump_until([] { return seen(WM_USER + 1, 0); }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const posted_case& c = cases[i];
    EXPECT_FALSE(seen(c.msg, bogus)) << "message " << c.msg << " reached the window with its posted address";
    if (c.kept && posted[i]) EXPECT_TRUE(seen(c.msg, 0)) << "message " << c.msg << " lost its event";
  }
  // The same messages sent (as the system sends them) arrive as they are.
  RECT suggested{0, 0, 10, 10};
  ::SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_TRUE(seen(WM_DPICHANGED, reinterpret_cast<LPARAM>(&suggested)));
  ::DestroyWindow(w);
}

}  // namespace
