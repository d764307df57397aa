#include "desk/bench_probe.h"

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace bench_probe {

namespace {

// The breakdown's file, opened on the first mark; null outside a benchmark run.
struct trace_file {
  std::mutex lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  ULONGLONG created = 0;  // the process's creation, in 100 ns units

  trace_file() {
    wchar_t name[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(k_trace_variable, name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    file = ::CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME c{}, e{}, k{}, u{};
    if (::GetProcessTimes(::GetCurrentProcess(), &c, &e, &k, &u)) {
      created = (static_cast<ULONGLONG>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
    }
  }
};

trace_file& trace() {
  static trace_file t;
  return t;
}

}  // namespace

void mark_all_painted() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  mark("all painted");
  wchar_t name[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(k_event_variable, name, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return;
  ::SetEvent(event);
  ::CloseHandle(event);
}

void mark(const char* point) {
  trace_file& t = trace();
  if (t.file == INVALID_HANDLE_VALUE || !point) return;
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof(pmc);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc));
  char line[256];
  const int len = std::snprintf(line, sizeof(line), "%s\t%.1f\t%llu\r\n", point,
                                ticks > t.created ? (ticks - t.created) / 10000.0 : 0.0,
                                static_cast<unsigned long long>(pmc.PrivateUsage > pmc.PagefileUsage ? pmc.PrivateUsage
                                                                                                : pmc.PagefileUsage));
  if (len <= 0) return;
  std::lock_guard<std::mutex> l(t.lock);
  DWORD written = 0;
  ::WriteFile(t.file, line, static_cast<DWORD>(len < static_cast<int>(sizeof(line)) ? len : sizeof(line) - 1),
              &written, nullptr);
}

}  // namespace bench_probe
