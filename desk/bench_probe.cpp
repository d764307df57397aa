#include "desk/bench_probe.h"

#include <windows.h>

#include <atomic>

namespace bench_probe {

void mark_all_painted() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  wchar_t name[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(k_event_variable, name, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return;
  ::SetEvent(event);
  ::CloseHandle(event);
}

}  // namespace bench_probe
