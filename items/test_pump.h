#pragma once
// Test aid: runs the thread's message loop until a condition holds or a generous time-out passes.
#include <windows.h>

#include <functional>

namespace items_test {

// True when `done` became true within `timeout_ms`; messages of the thread are dispatched meanwhile.
inline bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 20000) {
  DWORD start = GetTickCount();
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

}  // namespace items_test
