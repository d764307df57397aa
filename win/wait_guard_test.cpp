#include "win/wait_guard.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/pump.h"
#include "testing/wait_guard_on.h"

namespace {

using win::ui_thread;
namespace guard = win::wait_guard;

// A call that can wait is noted on a marked thread only, while the guard is on, and not inside a user's own
// action; the notes say which thread, what and where.
TEST(WaitGuard, AWaitOnAMarkedThreadIsNotedAndNoneElsewhere) {
  win::note_wait("before", L"C:\\off");  // the guard is off
  {
    test_support::wait_guard_on on;
    EXPECT_EQ(win::current_ui_thread(), ui_thread::desktop);
    win::note_wait("look", L"Z:\\share\\a.txt");
    std::thread worker([] { win::note_wait("worker look", L"Z:\\share\\b.txt"); });
    worker.join();
    {
      win::user_wait_allowed allowed;
      win::note_wait("the user's own", L"Z:\\share\\c.txt");
    }
    {
      win::ui_thread_mark quick(ui_thread::quick_box);
      EXPECT_EQ(win::current_ui_thread(), ui_thread::desktop) << "the desktop's mark wins on one thread";
    }
    std::thread quick_thread([] {
      win::ui_thread_mark quick(ui_thread::quick_box);
      win::note_wait("quick look", L"Y:\\d.txt");
    });
    quick_thread.join();
    const auto notes = on.notes();
    ASSERT_EQ(notes.size(), 2u) << on.described();
    EXPECT_EQ(notes[0].thread, ui_thread::desktop);
    EXPECT_EQ(notes[0].what, "look");
    EXPECT_EQ(notes[0].path, L"Z:\\share\\a.txt");
    EXPECT_EQ(notes[1].thread, ui_thread::quick_box);
    EXPECT_EQ(notes[1].path, L"Y:\\d.txt");
    on.clear();
    EXPECT_TRUE(on.notes().empty());
  }
  EXPECT_EQ(win::current_ui_thread(), ui_thread::none);
  win::note_wait("after", L"C:\\off");
  EXPECT_TRUE(guard::notes().empty());
}

// The longest message of a marked thread is its longest stretch without an answer: a message that waits holds
// the thread for the whole wait, while one that answers a nested message meanwhile counts its stretches apart.
constexpr UINT kHold = WM_APP + 1, kNested = WM_APP + 2, kHoldAnswering = WM_APP + 3;
DWORD g_hold_ms = 0;

LRESULT CALLBACK timed_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const win::message_span span(m);
  if (m == kHold || m == kHoldAnswering) {
    const ULONGLONG until = GetTickCount64() + g_hold_ms;
    if (m == kHoldAnswering) {
      // Answers a message every few milliseconds while it waits.
      while (GetTickCount64() < until) {
        SendMessageW(h, kNested, 0, 0);
        Sleep(5);
      }
    } else {
      Sleep(g_hold_ms);
    }
    return 0;
  }
  if (m == kNested) return 0;
  return DefWindowProcW(h, m, w, l);
}

TEST(WaitGuard, TheLongestMessageIsTimedOnAMarkedThread) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = timed_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"wait_guard_test";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(w, nullptr);

  g_hold_ms = 300;
  SendMessageW(w, kHold, 0, 0);  // unmarked, off
  EXPECT_EQ(guard::longest_message().ms, 0);
  {
    test_support::wait_guard_on on;
    SendMessageW(w, kHoldAnswering, 0, 0);
    EXPECT_LT(on.longest_ms(), 200) << "a wait that answers is timed by its stretches";
    SendMessageW(w, kHold, 0, 0);
    EXPECT_GE(on.longest_ms(), 250);
    EXPECT_EQ(guard::longest_message().message, kHold);
    on.clear();
    EXPECT_EQ(on.longest_ms(), 0);
  }
  {
    // Switched on, an unmarked thread's messages are not timed.
    test_support::wait_guard_on on(ui_thread::none);
    SendMessageW(w, kHold, 0, 0);
    EXPECT_EQ(on.longest_ms(), 0);
  }
  DestroyWindow(w);
}

}  // namespace
