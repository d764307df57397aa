#pragma once
// listing_retry: folders whose listing failed (a share or drive that is away, a folder that does not answer),
// listed again after a growing delay until they answer. A failed listing changes nothing in the boxes: their
// items stay where they are until a listing that worked says otherwise.
//
// The delay doubles with each failure in a row, from the first delay up to kLongestDelayMs; a listing that
// worked (or a folder no longer shown) ends the tries. The tries come on the UI thread, from a timer of a
// hidden window of this class's own.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "items/multi_thread.h"

class listing_retry {
 public:
  static constexpr DWORD kFirstDelayMs = 2000;
  static constexpr DWORD kLongestDelayMs = 60000;
  static constexpr UINT_PTR kTimerId = 1;

  // `relist` is called on the UI thread with a task (a folder, or enum_folder's desktop task) whose next try
  // is due.
  using relist_fn = std::function<void(const std::wstring& task)>;
  explicit listing_retry(relist_fn relist, DWORD first_delay_ms = kFirstDelayMs);
  ~listing_retry();
  listing_retry(const listing_retry&) = delete;
  listing_retry& operator=(const listing_retry&) = delete;

  void set_first_delay(DWORD ms) { first_delay_ms_ = ms ? ms : kFirstDelayMs; }
  // A listing of the task failed: it is tried again after the next delay.
  void failed(const std::wstring& task);
  // A listing of the task worked, or no box shows it any more: no more tries.
  void forget(const std::wstring& task);
  void stop();
  // The tasks waiting for their next try.
  std::vector<std::wstring> waiting() const;

  // The delay before the next try after `failures` failed listings in a row (1 for the first).
  static DWORD delay_after(int failures, DWORD first_delay_ms);

 private:
  struct entry {
    int failures = 0;
    DWORD due = 0;       // tick of the next try
    bool asked = false;  // the try was made and its answer has not come
  };
  struct less_nocase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
  };
  void on_timer();
  void schedule();

  relist_fn relist_;
  DWORD first_delay_ms_;
  bool stopped_ = false;
  std::map<std::wstring, entry, less_nocase> tasks_;
  msg_callback_sink<listing_retry> sink_;
};
