#include "win/outside_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/pump.h"
#include "win/module.h"
#include "win/own_messages.h"
#include "win/window.h"

namespace {

constexpr UINT kSentOnly = WM_APP + 1;
constexpr UINT kPostedOnly = WM_APP + 2;
constexpr UINT kNotListed = WM_APP + 3;
// Taken sent from outside: its handler sends kNotListed to itself (the window's own send), then asks the window of
// another thread in wParam, which sends kNotListed back while this one waits.
constexpr UINT kAnswersOutside = WM_APP + 4;

// Notes every message of the test range it gets, with where it came from as the program sees it.
class listed_window : public win::window_impl {
 public:
  WIN_DECLARE_WND_CLASS(L"win_test_outside_listed")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(listed_window)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_NCCREATE, on_create)
    WIN_MESSAGE_HANDLER(kAnswersOutside, on_answers_outside)
    WIN_MESSAGE_RANGE_HANDLER(kSentOnly, kNotListed, on_listed)
  WIN_END_MSG_MAP()

  std::vector<std::string> got;
  int creations = 0;

 protected:
  win::outside_table outside_messages() const override {
    static const win::outside_row rows[] = {
        {kSentOnly, kSentOnly, win::from::sent},
        {kPostedOnly, kPostedOnly, win::from::posted},
        {kAnswersOutside, kAnswersOutside, win::from::sent},
    };
    return rows;
  }

 private:
  LRESULT on_create(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
    if (msg == WM_CREATE) ++creations;
    return default_window_proc(msg, wparam, lparam);
  }
  LRESULT on_listed(UINT msg, WPARAM wparam, LPARAM, bool&) {
    got.push_back(std::to_string(msg - WM_APP) + ":" + std::to_string(wparam));
    return 1;
  }
  LRESULT on_answers_outside(UINT, WPARAM wparam, LPARAM, bool&) {
    SendMessageW(hwnd(), kNotListed, 100, 0);
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(reinterpret_cast<HWND>(wparam), WM_APP, reinterpret_cast<WPARAM>(hwnd()), 0, SMTO_NORMAL,
                        test_support::kWaitLimitMs, &answer);
    return 1;
  }
};

// Another thread sends, sends as a notice and posts each message; this thread posts each one plainly and as its
// own, and sends each one. A message comes from outside as a send of another thread or as a plain post, and the
// window takes it so only where its table says so; the program's own posts and this thread's sends always reach it.
TEST(OutsideMessages, AWindowTakesFromOutsideOnlyWhatItsTableLists) {
  listed_window w;
  HWND h = w.create(nullptr);
  ASSERT_NE(h, nullptr);
  const UINT messages[] = {kSentOnly, kPostedOnly, kNotListed};
  ASSERT_TRUE(test_support::run_on_another_thread([&] {
    for (UINT m : messages) {
      SendMessageW(h, m, 1, 0);
      SendNotifyMessageW(h, m, 2, 0);
      PostMessageW(h, m, 3, 0);
    }
  }));
  for (UINT m : messages) {
    PostMessageW(h, m, 4, 0);
    win::post_own(h, m, 5, 0);
    SendMessageW(h, m, 6, 0);
  }
  test_support::pump_pending();
  std::vector<std::string> got = w.got;
  std::sort(got.begin(), got.end());
  const std::vector<std::string> expected = {"1:1", "1:2", "1:5", "1:6", "2:3", "2:4",
                                             "2:5", "2:6", "3:5", "3:6"};
  EXPECT_EQ(got, expected);
}

// While a window answers a send from outside, what the program sends meanwhile (to itself, through the system) is
// its own, and a send of another thread that comes in while it waits is still another thread's.
TEST(OutsideMessages, WhileAnsweringAnOutsideSendTheThreadStillTellsItsOwnSendsFromOthers) {
  listed_window w;
  HWND h = w.create(nullptr);
  ASSERT_NE(h, nullptr);
  // The window of a third thread, which sends kNotListed back to `h` when asked.
  std::atomic<HWND> third{nullptr};
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    class echo : public win::window_impl {
     public:
      WIN_DECLARE_WND_CLASS(L"win_test_outside_echo")
      WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
      WIN_BEGIN_MSG_MAP(echo)
        WIN_MESSAGE_HANDLER(WM_APP, on_ask)
      WIN_END_MSG_MAP()
     protected:
      win::outside_table outside_messages() const override {
        static const win::outside_row rows[] = {{WM_APP, WM_APP, win::from::sent}};
        return rows;
      }
     private:
      LRESULT on_ask(UINT, WPARAM wparam, LPARAM, bool&) {
        return SendMessageW(reinterpret_cast<HWND>(wparam), kNotListed, 200, 0);
      }
    } e;
    third = e.create(nullptr);
    while (!stop) test_support::pump_pending();
  });
  ASSERT_TRUE(test_support::wait_until([&] { return third.load() != nullptr; }));
  ASSERT_TRUE(test_support::run_on_another_thread(
      [&] { SendMessageW(h, kAnswersOutside, reinterpret_cast<WPARAM>(third.load()), 0); }));
  stop = true;
  asker.join();
  EXPECT_EQ(w.got, (std::vector<std::string>{"3:100"}));
}

// CreateWindowEx's own WM_NCCREATE and WM_CREATE reach the window once; a copy later, from this thread, another
// thread or a post, would make its parts anew over the live ones and reaches nothing.
TEST(OutsideMessages, OnlyCreateWindowExsOwnCreationMessagesReachAWindow) {
  listed_window w;
  HWND h = w.create(nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(w.creations, 1);
  CREATESTRUCTW cs{};
  ASSERT_TRUE(test_support::run_on_another_thread([&] {
    SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs));
  }));
  SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  PostMessageW(h, WM_CREATE, 0, 0);
  test_support::pump_pending();
  EXPECT_EQ(w.creations, 1);
}

// The thread's loop ends only with the program's own quit and its code: another program's WM_QUIT, to the thread or
// to one of its windows, turns into nothing.
TEST(OutsideMessages, OnlyTheProgramsOwnQuitEndsTheLoopWithItsCode) {
  constexpr UINT kQuit = WM_APP + 9;
  class quitting_window : public win::window_impl {
   public:
    WIN_DECLARE_WND_CLASS(L"win_test_outside_quitting")
    WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
    WIN_BEGIN_MSG_MAP(quitting_window)
      WIN_MESSAGE_HANDLER(kQuit, on_quit)
    WIN_END_MSG_MAP()
   protected:
    win::outside_table outside_messages() const override {
      static const win::outside_row rows[] = {{kQuit, kQuit, win::from::sent}};
      return rows;
    }
   private:
    LRESULT on_quit(UINT, WPARAM, LPARAM, bool&) {
      win::post_quit(3);
      return 0;
    }
  };
  std::atomic<DWORD> loop_thread{0};
  std::atomic<HWND> window{nullptr};
  std::atomic<int> code{-1};
  std::thread looping([&] {
    quitting_window w;
    HWND h = w.create(nullptr);
    loop_thread = GetCurrentThreadId();
    window = h;
    win::message_loop loop;
    code = loop.run();
  });
  ASSERT_TRUE(test_support::wait_until([&] { return window.load() != nullptr; }));
  ASSERT_TRUE(PostThreadMessageW(loop_thread, WM_QUIT, 7, 0));
  ASSERT_TRUE(PostMessageW(window, WM_QUIT, 8, 0));
  DWORD_PTR answer = 0;
  // A send is answered once the loop has taken the posts before it.
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, test_support::kWaitLimitMs, &answer));
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, test_support::kWaitLimitMs, &answer));
  EXPECT_EQ(code.load(), -1) << "another program's quit ended the loop";
  SendMessageTimeoutW(window, kQuit, 0, 0, SMTO_NORMAL, test_support::kWaitLimitMs, &answer);
  looping.join();
  EXPECT_EQ(code.load(), 3);
}

}  // namespace
