#include "win/own_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include "testing/pump.h"
#include "win/window.h"

namespace {

constexpr UINT kOwnOnly = WM_APP + 7;
// Asks the window to send itself kOwnOnly (wParam, 5) as the program's own.
constexpr UINT kSendOwnInside = WM_APP + 8;

// Notes, for each message it takes, whether it was the program's own with these values, and whether it came
// from no other thread.
class checking_window : public win::window_impl {
 public:
  WIN_DECLARE_WND_CLASS(L"win_test_own_messages")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(checking_window)
    WIN_MESSAGE_HANDLER(kOwnOnly, on_own_only)
    WIN_MESSAGE_HANDLER(kSendOwnInside, on_send_own_inside)
  WIN_END_MSG_MAP()

  // Both come from outside too, so that what another thread sends shows here as not the program's own.
  win::outside_table outside_messages() const override {
    static const win::outside_row rows[] = {{kOwnOnly, kOwnOnly, win::from::sent_or_posted},
                                            {kSendOwnInside, kSendOwnInside, win::from::sent}};
    return rows;
  }

  struct seen {
    WPARAM wparam;
    bool own;
    bool own_thread;
    bool operator==(const seen&) const = default;
    friend void PrintTo(const seen& s, std::ostream* os) {
      *os << "{" << s.wparam << (s.own ? ", own" : ", not own") << (s.own_thread ? ", this thread}" : ", another thread}");
    }
  };
  std::vector<seen> got;

 private:
  LRESULT on_own_only(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
    const bool own_thread = win::sent_from_own_thread();
    got.push_back({wparam, win::is_own_message(hwnd(), msg, wparam, lparam), own_thread});
    // A second look at the same message finds the mark used.
    if (win::is_own_message(hwnd(), msg, wparam, lparam)) got.push_back({wparam, true, true});
    return 0;
  }
  LRESULT on_send_own_inside(UINT, WPARAM wparam, LPARAM, bool&) {
    win::send_own(hwnd(), kOwnOnly, wparam, 5);
    return 0;
  }
};

// The program's own send or post, marked by window, number and parameters, passes once; a plain send or post, one
// with other values, one to another window and any send of another thread (SendNotifyMessage included) do not.
TEST(OwnMessages, OnlyTheProgramsOwnSendOrPostWithTheseValuesPasses) {
  checking_window w, other_window;
  HWND h = w.create(nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(other_window.create(nullptr), nullptr);
  win::send_own(h, kOwnOnly, 1, 5);
  SendMessageW(h, kOwnOnly, 2, 5);
  ASSERT_TRUE(win::post_own(h, kOwnOnly, 3, 5));
  ASSERT_TRUE(PostMessageW(h, kOwnOnly, 4, 5));
  ASSERT_TRUE(win::post_own(other_window.hwnd(), kOwnOnly, 5, 5));  // marked for the other window
  ASSERT_TRUE(PostMessageW(h, kOwnOnly, 5, 5));
  test_support::pump_pending();
  std::atomic<bool> done{false};
  std::thread other([&] {
    SendMessageW(h, kOwnOnly, 6, 5);
    SendNotifyMessageW(h, kOwnOnly, 7, 5);
    done = true;
  });
  EXPECT_TRUE(test_support::pump_until([&] { return done.load() && w.got.size() >= 7; }));
  other.join();
  using seen = checking_window::seen;
  const std::vector<seen> expected = {{1, true, true},   {2, false, true}, {3, true, true},  {4, false, true},
                                      {5, false, true},  {6, false, false}, {7, false, false}};
  EXPECT_EQ(w.got, expected);
  // The other window's mark is its own, once.
  test_support::pump_pending();
  ASSERT_EQ(other_window.got.size(), 1u);
  EXPECT_TRUE(other_window.got[0].own);

  // Another thread's notice with the values of an own post not taken yet (a sent message comes before the posts)
  // does not take its mark.
  w.got.clear();
  ASSERT_TRUE(win::post_own(h, kOwnOnly, 8, 5));
  std::thread notifier([&] { SendNotifyMessageW(h, kOwnOnly, 8, 5); });
  notifier.join();
  test_support::pump_pending();
  EXPECT_EQ(w.got, (std::vector<seen>{{8, false, false}, {8, true, true}}));
}

// Handling another thread's send (another program's request the program answers), the program's own send is still
// its own, though the thread is inside a send from elsewhere.
TEST(OwnMessages, TheProgramsOwnSendInsideAnotherThreadsSendIsItsOwn) {
  checking_window w;
  HWND h = w.create(nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(test_support::run_on_another_thread([&] { SendMessageW(h, kSendOwnInside, 9, 0); }));
  using seen = checking_window::seen;
  EXPECT_EQ(w.got, (std::vector<seen>{{9, true, false}}));
}

// The marks of posts a window never took go with the window: a new window with its handle finds none.
TEST(OwnMessages, APostMarkGoesWithItsWindow) {
  checking_window w;
  HWND h = w.create(nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(win::post_own(h, kOwnOnly, 1, 0));
  DestroyWindow(h);
  EXPECT_FALSE(win::is_own_message(h, kOwnOnly, 1, 0));
}

}  // namespace
