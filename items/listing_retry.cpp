/*
 * Keeps one entry per failed folder and serves them all with a single window timer. failed() sets
 * an entry's due tick, schedule() arms the timer for the soonest one, and on_timer() hands the due
 * tasks to relist_. A task handed over is skipped until failed() reports it again or forget()
 * drops it. After stop(), failures are ignored.
 */
#include "items/listing_retry.h"
#include "win/timers.h"

#include <algorithm>

listing_retry::listing_retry(relist_fn relist, DWORD first_delay_ms)
    : relist_(std::move(relist)), first_delay_ms_(first_delay_ms ? first_delay_ms : kFirstDelayMs), sink_(this) {
  sink_.add(WM_TIMER, [](listing_retry* self, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    self->on_timer();
    return 0;
  });
}

listing_retry::~listing_retry() { stop(); }

DWORD listing_retry::delay_after(int failures, DWORD first_delay_ms) {
  DWORD delay = first_delay_ms;
  // With a first delay of 2000, failures 1, 2 and 3 give 2000, 4000 and 8000; the sixth reaches
  // 64000 and is cut to 60000. A first delay above the limit is kept as it is.
  for (int i = 1; i < failures && delay < kLongestDelayMs; ++i) delay *= 2;
  return std::min(delay, std::max(kLongestDelayMs, first_delay_ms));
}

void listing_retry::failed(const std::wstring& task) {
  if (task.empty() || stopped_) return;
  entry& e = tasks_[task];
  ++e.failures;
  e.asked = false;
  e.due = GetTickCount() + delay_after(e.failures, first_delay_ms_);
  schedule();
}

void listing_retry::forget(const std::wstring& task) {
  if (tasks_.erase(task)) schedule();
}

void listing_retry::stop() {
  stopped_ = true;
  tasks_.clear();
  if (sink_.window()) win::stop_timer(sink_.window(), kTimerId);
}

std::vector<std::wstring> listing_retry::waiting() const {
  std::vector<std::wstring> out;
  for (const auto& [task, e] : tasks_) out.push_back(task);
  return out;
}

void listing_retry::schedule() {
  HWND window = sink_.window();
  if (!window) return;
  const DWORD now = GetTickCount();
  bool any = false;
  DWORD wait = 0;
  for (const auto& [task, e] : tasks_) {
    if (e.asked) continue;
    // The signed difference stays right when the tick count wraps: due 0x100 and now 0xFFFFFF00
    // leave 512 ms.
    const LONG left = static_cast<LONG>(e.due - now);
    const DWORD ms = left > 0 ? static_cast<DWORD>(left) : 0;
    if (!any || ms < wait) wait = ms;
    any = true;
  }
  if (!any) {
    win::stop_timer(window, kTimerId);
    return;
  }
  win::start_timer(window, kTimerId, std::max<DWORD>(wait, USER_TIMER_MINIMUM));
}

void listing_retry::on_timer() {
  if (stopped_) return;
  const DWORD now = GetTickCount();
  std::vector<std::wstring> due;
  for (auto& [task, e] : tasks_) {
    if (!e.asked && static_cast<LONG>(e.due - now) <= 0) {
      e.asked = true;
      due.push_back(task);
    }
  }
  // Runs after the due entries are marked, so the timer is armed only for the others.
  schedule();
  // The call may fail or forget tasks at once (a listing without a worker): the map is not walked meanwhile.
  for (const std::wstring& task : due) {
    if (relist_) relist_(task);
  }
}
