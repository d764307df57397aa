#include "desk/quick_box_host.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <vector>

#include "desk/private_messages.h"
#include "testing/pump.h"
#include "testing/test_window.h"
#include "win/outside_messages.h"
#include "win/own_messages.h"

namespace {

// Each private message the quick box gets, and whether it was the program's own.
std::vector<std::pair<UINT, bool>> g_taken;
LRESULT CALLBACK taking_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= desk::kFirstPrivateMessage && m <= desk::kLastPrivateMessage) {
    g_taken.emplace_back(m, win::is_own_message(h, m, w, l));
    return 0;
  }
  return ::DefWindowProcW(h, m, w, l);
}

// Like the quick box, a window whose posts are judged; it takes the private messages from outside too, so that
// what reaches it shows whether it came as the program's own.
const win::outside_row kAnyPrivate[] = {{desk::kFirstPrivateMessage, desk::kLastPrivateMessage, win::from::posted}};
const win::table_judge g_any_private{kAnyPrivate};

// What the container posts on to the quick box window arrives as the program's own, and leaves no mark waiting.
TEST(QuickBoxHost, PostsArriveAsTheProgramsOwn) {
  HWND window = test_support::make_plain_window(L"quick_box_host_test", taking_proc);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(win::guard_posts(window, &g_any_private));
  desk::quick_box_host host([window](int) { return window; });
  ASSERT_TRUE(host.open(static_cast<int>(desk::kQuickCreateHidden)));
  g_taken.clear();
  host.post(desk::kMsgQuickBox, desk::kQuickToggle, 0);
  host.post(desk::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, 1 << 2);
  test_support::pump_pending();
  EXPECT_EQ(g_taken, (std::vector<std::pair<UINT, bool>>{{desk::kMsgQuickBox, true}, {desk::kMsgVolume, true}}));
  EXPECT_EQ(win::own_posts_waiting(window), 0u);
  win::unguard_posts(window);
  host.close();
}

}  // namespace
