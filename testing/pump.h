#pragma once
// Message pumping for tests that wait on windows, timers or posted work of their own thread.
#include <windows.h>

#include <functional>

namespace test_support {

// Runs the thread's message loop until `done` holds; true when it did within `timeout_ms`.
inline bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 20000) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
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

}  // namespace test_support
