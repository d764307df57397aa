#pragma once
// Waiting in tests: message pumping for tests that wait on windows, timers or posted work of their own thread, and
// condition waits for what other threads and processes do.
//
// A test waits for a condition, never for a fixed time: the waits below return as soon as the condition holds, and
// their limit only bounds a test that fails. The machine may be busy (several builds and test runs at once), so
// the limit is generous; it stays well below the time-out ctest gives a whole test.
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

namespace test_support {

// How long a test waits for something that is bound to happen.
constexpr DWORD kWaitLimitMs = 60000;

// Runs the thread's message loop until `done` holds, calling `after` after each message it dispatches (a test that
// looks at what one message did); true when it did within `timeout_ms`.
inline bool pump_each_until(const std::function<bool()>& done, const std::function<void()>& after,
                            DWORD timeout_ms = kWaitLimitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      after();
    }
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Runs the thread's message loop until `done` holds; true when it did within `timeout_ms`.
inline bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = kWaitLimitMs) {
  return pump_each_until(done, [] {}, timeout_ms);
}

// Checks `done` until it holds; true when it did within `timeout_ms`. Leaves the thread's posted messages in its
// queue (a test may look for them afterwards), but answers messages that other threads and processes send to its
// windows meanwhile, so they cannot hang on this thread.
inline bool wait_until(const std::function<bool()>& done, DWORD timeout_ms = kWaitLimitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
  }
}

// Dispatches what is queued now and what arrives within `ms` (to show that something does NOT happen).
inline void pump_for(DWORD ms) {
  pump_until([] { return false; }, ms);
}

// Dispatches the messages waiting now, at most 1000 of them (a window that keeps posting cannot hold the test).
inline void pump_pending() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Runs `act` on another thread while this thread pumps its messages (so that what `act` sends to this thread's
// windows is answered), until `act` has returned. True when it returned within the limit.
inline bool run_on_another_thread(const std::function<void()>& act, DWORD timeout_ms = kWaitLimitMs) {
  std::atomic<bool> done{false};
  std::thread other([&] {
    act();
    done = true;
  });
  const bool ended = pump_until([&] { return done.load(); }, timeout_ms);
  other.join();
  return ended;
}

// Whether the window `w` of this thread answers another thread while `act` runs here: the other thread sends it a
// message once `begun` holds (the slow work has started elsewhere); this thread does `act`, then pumps until the
// send came back. True when it was answered within 5 s.
inline bool answers_while(HWND w, const std::function<void()>& act, const std::function<bool()>& begun) {
  std::atomic<int> answered{-1};
  std::thread other([&] {
    if (!wait_until(begun)) {
      answered = 0;
      return;
    }
    DWORD_PTR r = 0;
    answered = ::SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r) != 0 ? 1 : 0;
  });
  act();
  pump_until([&] { return answered.load() != -1; });
  other.join();
  return answered.load() == 1;
}

}  // namespace test_support
