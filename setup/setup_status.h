#pragma once
// What the setup programs' workers tell their window: progress (0 to 100) and status codes, posted as two private
// messages, and how the window reacts to each status. In silent mode there is no window: the reporter keeps the
// first error for the exit code instead.
#include <windows.h>

#include <atomic>

namespace setup {

// Posted by the worker: wParam 0, lParam the progress value / the status code.
inline constexpr UINT k_msg_progress = WM_USER + 1000;
inline constexpr UINT k_msg_status = WM_USER + 1001;

enum setup_status : int {
  status_started = 0,            // the work started
  status_finished = 1,           // the work is over
  status_stopped = 2,            // the installation stopped after an error (sent after the error)
  status_unzip_failed = 3,       // an item of the payload is unsafe or did not unpack
  status_dir_failed = 4,         // the install folder could not be made (or is too long)
  status_write_failed = 5,       // a file could not be replaced or created
  status_uninstall_failed = 6,   // the Uninstall entry is incomplete
  status_app_paths_failed = 7,   // the App Paths entry or the Run value is missing
  status_no_payload = 8,         // the program holds no payload
  status_bad_payload = 9,        // the payload is not an archive that opens
  status_put_back_failed = 10,   // an update failed and a file could not be put back: old and new files are mixed
  status_foreign_remover = 11,   // the install folder holds another program's remover.exe: nothing was written
  // Refusals: nothing was done.
  status_folder_missing = 12,    // the folder named with -i is not there (or cannot be reached now)
  status_not_installed = 13,     // the folder named to the remover holds no installation of the product
  status_busy = 14,              // another installation or removal of the folder runs
};

// What the window does on a status.
struct status_reaction {
  enum kind {
    none,              // nothing (unknown codes too)
    show_progress,     // select the progress page, disable the close button
    finish,            // the work is over: close, after the notice of an incomplete registration or removal
    remember_registry, // registration incomplete: noted for the notice at the end, the page stays
    show_error,        // the error box with `text_id`, then close
  };
  kind what = none;
  const wchar_t* text_id = nullptr;
};
status_reaction react_to_status(int status);

// The error text of a status (STRID_DESK_INST_ERROR_...); null for a code without one.
const wchar_t* error_text_id(int status);

// Receives the worker's reports. Called on the worker thread.
class Isetup_reporter {
 public:
  virtual ~Isetup_reporter() = default;
  virtual void progress(int value) = 0;
  virtual void status(int code) = 0;
};

// Posts both to a window (the window of the process that started the worker); posting to a window that is gone
// is harmless.
class window_reporter : public Isetup_reporter {
 public:
  explicit window_reporter(HWND window) : window_(window) {}
  void progress(int value) override;
  void status(int code) override;

 private:
  HWND window_;
};

// Remembers the first error status (3 to 14) and passes every report on to `next` when there is one
// (none in silent mode, where the first error becomes the exit code).
class error_tracker : public Isetup_reporter {
 public:
  explicit error_tracker(Isetup_reporter* next = nullptr) : next_(next) {}
  void progress(int value) override;
  void status(int code) override;
  // 0 when no error was reported, else the first error status.
  int first_error() const { return first_error_; }

 private:
  Isetup_reporter* next_;
  int first_error_ = 0;
};

// The progress of one run: item counts and percentages add into one value that never goes down and stops at 100.
class progress_counter {
 public:
  int value() const { return value_.load(); }
  // Adds `n`; returns the new value.
  int add(int n = 1);
  // Raises the value to `percent` when it is below it; returns the new value.
  int raise_to(int percent);
  void reset() { value_ = 0; }

 private:
  std::atomic<int> value_{0};
};

// completed × 100 / total, truncated; 0 for a total of 0.
int percent_of(unsigned long long completed, unsigned long long total);

}  // namespace setup
