#include "win/wait_guard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/pump.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "testing/wait_hooks.h"
#include "win/handle.h"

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
    {
      const win::user_wait_allowed own;  // the test's join
      worker.join();
    }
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
    {
      const win::user_wait_allowed own;
      quick_thread.join();
    }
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

// A container marks its own work only: while it is made, its messages and its end; the host's own steps between
// its messages (a test's) are not its.
TEST(WaitGuard, AContainersMarkCountsItsOwnWorkOnly) {
  test_support::wait_guard_on on(ui_thread::none);
  {
    win::ui_thread_mark mark(ui_thread::quick_box, win::ui_thread_mark::scope::own_work);
    win::note_wait("while made");
    mark.settled();
    win::note_wait("between messages");
    {
      const win::message_span message(WM_APP);
      win::note_wait("in a message");
    }
    mark.ending();
    win::note_wait("at its end");
  }
  win::note_wait("after it");
  std::vector<std::string> noted;
  for (const auto& n : on.notes()) noted.push_back(n.what);
  EXPECT_EQ(noted, (std::vector<std::string>{"while made", "in a message", "at its end"})) << on.described();
}

// The system's calls that can wait are noted by the guard itself, at the test executable's imports
// (testing/wait_hooks.h): code that never calls note_wait makes each of them. On a marked thread a call is noted
// by what its argument says (a share's path, a known folder asked with its verify, a long wait on another thread,
// another program's window), also through an address taken with GetProcAddress; the same call with a harmless
// argument is not, nor is any call on an unmarked thread.
TEST(WaitGuard, TheSystemsCallsThatCanWaitAreNotedOnAMarkedThreadWhoeverMakesThem) {
  const std::wstring share_folder = test_support::make_scratch_subdir(L"share");
  const std::wstring on_share = test_support::make_file(share_folder, L"plans.txt");
  test_support::wait_hooks::stand_in_share share;
  share.add(share_folder);
  share.hold();
  share.answer();  // a share that answers: its calls still can wait
  wchar_t data_folder[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(
      SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, data_folder)));
  const std::wstring own_file = std::wstring(data_folder) + L"\\Tessarine\\cache\\desk.cache";
  win::unique_handle ended(CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr));
  ASSERT_TRUE(ended);
  ASSERT_EQ(WaitForSingleObject(ended.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);
  HWND own = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  using attributes_fn = DWORD(WINAPI*)(LPCWSTR);
  const auto asked_for = reinterpret_cast<attributes_fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileAttributesW")));
  ASSERT_NE(asked_for, nullptr);

  struct system_call {
    const char* what;
    std::function<void()> make;
    bool can_wait;
  };
  const system_call calls[] = {
      {"GetFileAttributesW", [&] { GetFileAttributesW(on_share.c_str()); }, true},
      {"CreateFileW",
       [&] {
         CloseHandle(CreateFileW(on_share.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
       },
       true},
      {"GetFileAttributesW", [&] { asked_for(on_share.c_str()); }, true},
      {"GetFileAttributesW", [&] { GetFileAttributesW(own_file.c_str()); }, false},
      {"SHGetFolderPathW",
       [] {
         wchar_t path[MAX_PATH];
         SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
       },
       true},
      {"SHGetFolderPathW",
       [] {
         wchar_t path[MAX_PATH];
         SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path);
       },
       false},
      {"WaitForSingleObject", [&] { WaitForSingleObject(ended.get(), guard::kMessageBudgetMs * 5); }, true},
      {"WaitForSingleObject", [&] { WaitForSingleObject(ended.get(), guard::kMessageBudgetMs / 2); }, false},
      {"SendMessageW", [] { SendMessageW(GetDesktopWindow(), WM_NULL, 0, 0); }, true},
      {"SendMessageW", [&] { SendMessageW(own, WM_NULL, 0, 0); }, false},
  };
  for (const system_call& call : calls) {
    SCOPED_TRACE(std::string(call.what) + (call.can_wait ? " that can wait" : " that cannot wait"));
    {
      test_support::wait_guard_on on;
      call.make();
      const auto notes = on.notes();
      if (call.can_wait) {
        ASSERT_EQ(notes.size(), 1u) << on.described();
        EXPECT_EQ(notes[0].what, call.what);
      } else {
        EXPECT_TRUE(notes.empty()) << on.described();
      }
    }
    {
      test_support::wait_guard_on on(ui_thread::none);
      EXPECT_TRUE(test_support::run_on_another_thread(call.make));
      EXPECT_TRUE(on.notes().empty()) << on.described();
    }
  }
  DestroyWindow(own);
}

// A lock taken on a marked thread is not a wait: its holder never waits inside it.
TEST(WaitGuard, ALockTakenOnAMarkedThreadIsNotNoted) {
  std::mutex lock;
  win::unique_handle holding(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread holder([&] {
    const std::lock_guard<std::mutex> l(lock);
    SetEvent(holding.get());
    Sleep(200);
  });
  test_support::wait_guard_on on;
  ASSERT_EQ(WaitForSingleObject(holding.get(), guard::kMessageBudgetMs), WAIT_OBJECT_0);
  { const std::lock_guard<std::mutex> l(lock); }
  {
    const win::user_wait_allowed own;
    holder.join();
  }
  EXPECT_TRUE(on.notes().empty()) << on.described();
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
