/*
 * Translates status codes into text ids and window reactions, carries the worker's reports to the
 * window, and keeps the progress value. An error_tracker can stand in front of another reporter:
 * it notes the first error, then forwards the report unchanged. The progress value is updated
 * without a lock, so several threads may add to it.
 */
#include "setup/setup_status.h"
#include "win/own_messages.h"

#include <algorithm>

namespace setup {

// A new error status needs a case here and in react_to_status, and has to lie within the range
// error_tracker::status tests; otherwise it is shown without a text, ignored, or missing from the
// exit code.
const wchar_t* error_text_id(int status) {
  switch (status) {
    case status_unzip_failed: return L"STRID_DESK_INST_ERROR_UNZIP";
    case status_dir_failed: return L"STRID_DESK_INST_ERROR_CREATE_DIR";
    case status_write_failed: return L"STRID_DESK_INST_ERROR_WRITE_FILE";
    case status_no_payload: return L"STRID_DESK_INST_ERROR_NO_EMBEDDED_FILE";
    case status_bad_payload: return L"STRID_DESK_INST_ERROR_EMBEDDED_FILE";
    case status_put_back_failed: return L"STRID_DESK_INST_ERROR_PUT_BACK";
    case status_foreign_remover: return L"STRID_DESK_INST_ERROR_FOREIGN_REMOVER";
    case status_folder_missing: return L"STRID_DESK_SETUP_FOLDER_MISSING";
    case status_not_installed: return L"STRID_DESK_REMOVE_NOT_INSTALLED";
    case status_busy: return L"STRID_DESK_SETUP_BUSY";
    case status_uninstall_failed:
    case status_app_paths_failed: return L"STRID_DESK_INST_ERROR_REGISTER";
    default: return nullptr;
  }
}

status_reaction react_to_status(int status) {
  switch (status) {
    case status_started: return {status_reaction::show_progress};
    case status_finished: return {status_reaction::finish};
    case status_uninstall_failed:
    case status_app_paths_failed: return {status_reaction::remember_registry, error_text_id(status)};
    case status_unzip_failed:
    case status_dir_failed:
    case status_write_failed:
    case status_no_payload:
    case status_bad_payload:
    case status_put_back_failed:
    case status_foreign_remover:
    case status_folder_missing:
    case status_not_installed:
    case status_busy: return {status_reaction::show_error, error_text_id(status)};
    default: return {};  // 2 (the error came before it) and unknown codes
  }
}

void window_reporter::progress(int value) { win::post_own(window_, k_msg_progress, 0, value); }

void window_reporter::status(int code) { win::post_own(window_, k_msg_status, 0, code); }

void error_tracker::progress(int value) {
  if (next_) next_->progress(value);
}

void error_tracker::status(int code) {
  // The range leaves out started, finished and stopped, which are no errors of their own. Reports
  // of 0, 6, 5, 2 leave 6.
  if (first_error_ == 0 && code >= status_unzip_failed && code <= status_busy) first_error_ = code;
  if (next_) next_->status(code);
}

int progress_counter::add(int n) {
  int now = value_.load();
  // A failed exchange reloads `now`, so the sum is formed again from the current value and no
  // other thread's addition is lost. 95 plus 10 stops at 100; a negative `n` adds nothing.
  while (!value_.compare_exchange_weak(now, std::min(100, now + std::max(0, n)))) {
  }
  return value_.load();
}

int progress_counter::raise_to(int percent) {
  const int target = std::min(100, percent);
  int now = value_.load();
  // Ends as well when another thread has already reached the target. At 40, a call with 30 changes
  // nothing and returns 40.
  while (now < target && !value_.compare_exchange_weak(now, target)) {
  }
  return value_.load();
}

int percent_of(unsigned long long completed, unsigned long long total) {
  if (total == 0) return 0;
  // Multiplying as double keeps large byte counts from overflowing. 2 of 3 gives 66; a `completed`
  // above `total` gives more than 100, which raise_to caps.
  return static_cast<int>(static_cast<double>(completed) * 100.0 / static_cast<double>(total));
}

}  // namespace setup
