/*
 * Waits in rounds for the event, a sent message or the time left, whichever comes first; the end
 * is fixed at entry, so answered messages do not restart the limit.
 */
#include "win/send_wait.h"

namespace win {

bool wait_answering_sends(HANDLE event, DWORD limit_ms) {
  const ULONGLONG end = ::GetTickCount64() + limit_ms;
  const DWORD count = event ? 1 : 0;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
    const DWORD woke = ::MsgWaitForMultipleObjectsEx(count, event ? &event : nullptr, left, QS_SENDMESSAGE, 0);
    if (event && woke == WAIT_OBJECT_0) return true;
    // With a null event, count is 0 and this value is WAIT_OBJECT_0 itself, hence the event test
    // above.
    if (woke == WAIT_OBJECT_0 + count) {
      MSG msg;
      ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // delivers the sent ones
      continue;
    }
    // The event may have been set since the wait ended, so it is asked once more.
    if (woke == WAIT_TIMEOUT || left == 0) return event && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    if (woke == WAIT_FAILED) ::Sleep(left < 10 ? left : 10);  // no busy spin on a failed call
  }
}

}  // namespace win
