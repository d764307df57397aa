#include "desk/quick_box_host.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <vector>

#include "desk/private_messages.h"
#include "testing/pump.h"
#include "testing/test_window.h"
#include "win/own_messages.h"

namespace {

std::vector<UINT> g_taken;
LRESULT CALLBACK taking_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= desk::kFirstPrivateMessage && m <= desk::kLastPrivateMessage) {
    g_taken.push_back(m);
    return 0;
  }
  return ::DefWindowProcW(h, m, w, l);
}

// What the container posts on to the quick box window arrives; only what changes what the user made (a drive's
// watches, 3092) goes as the program's own, whose mark the quick box takes. A show or hide request (3057), which
// the quick box takes from anybody, leaves no mark waiting for nobody.
TEST(QuickBoxHost, PostsOnlyWhatOnlyTheProgramMayGiveAsItsOwn) {
  HWND window = test_support::make_plain_window(L"quick_box_host_test", taking_proc);
  ASSERT_NE(window, nullptr);
  desk::quick_box_host host([window](int) { return window; });
  ASSERT_TRUE(host.open(static_cast<int>(desk::kQuickCreateHidden)));
  g_taken.clear();
  for (int i = 0; i < 3; ++i) host.post(desk::kMsgQuickBox, desk::kQuickToggle, 0);
  host.post(desk::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, 1 << 2);
  test_support::pump_pending();
  EXPECT_EQ(g_taken, (std::vector<UINT>{desk::kMsgQuickBox, desk::kMsgQuickBox, desk::kMsgQuickBox, desk::kMsgVolume}));
  EXPECT_EQ(win::own_posts_waiting(window), 1u) << "only the drive's notice is marked";
  EXPECT_TRUE(win::is_own_message(window, desk::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, 1 << 2));
  EXPECT_EQ(win::own_posts_waiting(window), 0u);
  host.close();
}

}  // namespace
