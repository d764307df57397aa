#include "win/timers.h"

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace win {

namespace {

struct booking {
  ULONGLONG due = 0;  // ms of the steady clock
  ULONGLONG period = 0;
};

// The system's timers and our clock both run on the monotonic clock of the machine.
ULONGLONG now_ms() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// A window's timers are started, stopped and taken on its own thread; the lock keeps the windows of the program's
// other threads from corrupting the book.
std::mutex g_lock;
std::map<std::pair<HWND, UINT_PTR>, booking>& book() {
  static auto* timers = new std::map<std::pair<HWND, UINT_PTR>, booking>;  // lives to the end of the process
  return *timers;
}

void note(HWND hwnd, UINT_PTR id, UINT ms, ULONGLONG now) {
  std::lock_guard<std::mutex> lock(g_lock);
  book()[{hwnd, id}] = booking{now + ms, ms};
}

}  // namespace

UINT_PTR start_timer(HWND hwnd, UINT_PTR id, UINT ms) {
  // Taken before the system starts it: the system's due time is never earlier than the one noted.
  const ULONGLONG now = now_ms();
  const UINT_PTR started = ::SetTimer(hwnd, id, ms, nullptr);
  if (started) {
    note(hwnd, id, ms < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : ms, now);
  } else {
    forget_timer(hwnd, id);
  }
  return started;
}

bool stop_timer(HWND hwnd, UINT_PTR id) {
  forget_timer(hwnd, id);
  return ::KillTimer(hwnd, id) != FALSE;
}

void note_timer(HWND hwnd, UINT_PTR id, UINT ms) { note(hwnd, id, ms, now_ms()); }

void forget_timer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> lock(g_lock);
  book().erase({hwnd, id});
}

bool timer_is_set(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> lock(g_lock);
  return book().count({hwnd, id}) != 0;
}

bool take_timer_tick(HWND hwnd, UINT_PTR id) {
  const ULONGLONG now = now_ms();
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = book().find({hwnd, id});
  if (it == book().end()) return false;
  booking& b = it->second;
  if (now + kTimerTickLeadMs < b.due) return false;
  const ULONGLONG period = b.period ? b.period : 1;
  do {
    b.due += period;
  } while (b.due <= now);
  return true;
}

void forget_timers(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto& timers = book();
  for (auto it = timers.lower_bound({hwnd, 0}); it != timers.end() && it->first.first == hwnd;) it = timers.erase(it);
}

bool make_timer_due(HWND hwnd, UINT_PTR id) {
  const ULONGLONG now = now_ms();
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = book().find({hwnd, id});
  if (it == book().end()) return false;
  it->second.due = now;
  return true;
}

}  // namespace win
