/*
 * Reports a benchmarked start through named kernel objects and a tab-separated file, each switched
 * on by its own environment variable. Marks and the idle figure both end in write_line, which
 * shares one lazily opened file. The first full paint writes its mark, starts the idle watch and
 * then sets the event; later full paints do nothing, while each newly painted item writes a mark
 * and releases a semaphore.
 */
#include "desk/bench_probe.h"

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cwchar>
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
    // Zero means unset or empty; MAX_PATH or more means the name did not fit and the buffer is
    // unusable.
    if (n == 0 || n >= MAX_PATH) return;
    // Append access puts each write at the end, so lines already in the file stay, and read
    // sharing lets another process read while this handle is open.
    file = ::CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME c{}, e{}, k{}, u{};
    if (::GetProcessTimes(::GetCurrentProcess(), &c, &e, &k, &u)) {
      created = (static_cast<ULONGLONG>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
    }
  }
};

// The local static opens the file once, even when several threads make the first call.
trace_file& trace() {
  static trace_file t;
  return t;
}

// The process's processor time so far (user and kernel, all threads), in milliseconds.
double cpu_ms() {
  FILETIME c{}, e{}, k{}, u{};
  if (!::GetProcessTimes(::GetCurrentProcess(), &c, &e, &k, &u)) return 0;
  auto value = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // Times are in 100 ns units, so 25000 becomes 2.5 ms.
  return (value(k) + value(u)) / 10000.0;
}

void write_line(const char* line, int len) {
  trace_file& t = trace();
  if (t.file == INVALID_HANDLE_VALUE || len <= 0) return;
  std::lock_guard<std::mutex> l(t.lock);
  DWORD written = 0;
  ::WriteFile(t.file, line, static_cast<DWORD>(len), &written, nullptr);
}

// The idle figure's watch, on a thread of its own that sleeps all the while.
DWORD WINAPI watch_idle(void* param) {
  const DWORD ms = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(param));
  ::Sleep(k_idle_delay_ms);
  // Sampling after the delay keeps the start's processor time out of the difference.
  const double before = cpu_ms();
  ::Sleep(ms);
  const double used = cpu_ms() - before;
  char line[128];
  const int len = std::snprintf(line, sizeof(line), "idle cpu\t%lu\t0\t%.1f\r\n", static_cast<unsigned long>(ms), used);
  if (len > 0 && len < static_cast<int>(sizeof(line))) write_line(line, len);
  return 0;
}

void start_idle_watch() {
  wchar_t text[32];
  const DWORD n = ::GetEnvironmentVariableW(k_idle_variable, text, 32);
  if (n == 0 || n >= 32) return;
  const unsigned long ms = std::wcstoul(text, nullptr, 10);
  // Text that is not a number parses as 0 and starts no watch; the longest watch is one hour.
  if (ms == 0 || ms > 3600000) return;
  if (HANDLE thread = ::CreateThread(nullptr, 0, &watch_idle, reinterpret_cast<void*>(static_cast<ULONG_PTR>(ms)), 0,
                                     nullptr)) {
    ::CloseHandle(thread);
  }
}

}  // namespace

void mark_all_painted() {
  static std::atomic<bool> done{false};
  // The exchange lets exactly one caller through, even if threads race.
  if (done.exchange(true)) return;
  // Written before the event is set, so the line precedes the waiter's wake-up.
  mark("all painted");
  start_idle_watch();
  wchar_t name[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(k_event_variable, name, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return;
  ::SetEvent(event);
  ::CloseHandle(event);
}

void mark_item_painted() {
  mark("new item painted");
  wchar_t name[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(k_items_variable, name, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE semaphore = ::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name);
  if (!semaphore) return;
  ::ReleaseSemaphore(semaphore, 1, nullptr);
  ::CloseHandle(semaphore);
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
  // snprintf returns the untruncated length, so a 300-character line is written as the 255
  // characters the buffer holds, without its line end.
  write_line(line, len < static_cast<int>(sizeof(line)) ? len : static_cast<int>(sizeof(line)) - 1);
}

}  // namespace bench_probe
