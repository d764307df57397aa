#pragma once
// listing_ahead: the desktop listed on a thread of its own while the program starts (the toolkit, the library,
// the windows), so that the container's first listing finds it made. The shell lists the desktop slowly (each
// entry's parsing and shown names), and the container can watch the desktop folders only once it is made.
//
// A listing made before the watch began may miss a change: it is handed over only when the desktop folders hold
// the same entries when it is taken as they held before and after it was made, and every file it lists was
// there. Otherwise (a file came, went or was renamed meanwhile) nothing is handed over and the caller lists the
// desktop anew, as it would have without this.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "items/app_data.h"
#include "items/enum_folder.h"
#include "win/handle.h"

class listing_ahead {
 public:
  // How long the end of the program waits for a listing that has not finished: the thread is then left to end
  // on its own, holding only what it lists.
  static constexpr DWORD kEndWaitMs = 2000;

  listing_ahead() = default;
  ~listing_ahead();
  listing_ahead(const listing_ahead&) = delete;
  listing_ahead& operator=(const listing_ahead&) = delete;

  // Starts listing a task of enum_folder (the desktop, or a folder), once. False when it was started already or
  // the thread could not start.
  bool start(const std::wstring& task);
  // Waits up to `wait_ms` for the listing; true once it is made.
  bool finished(DWORD wait_ms) const;
  // Any thread, once: waits for the listing (asking `cancelled` now and then) and hands it over when it was
  // made for `task` and still holds (see above), its entries' file facts read again as they are now. False
  // otherwise, with `out` untouched.
  bool take(const std::wstring& task, file_list& out, const std::function<bool()>& cancelled = nullptr);

  // The entries of folders as they stand (list_folder_facts of each).
  static folder_listings folder_entries(const std::vector<std::wstring>& folders);
  // Whether a listing made between the snapshots `before` and `after` holds with the folders as they are `now`:
  // all three hold the same entries, and each listed path in the folders is among them.
  static bool still_holds(const file_list& listed, const std::vector<std::wstring>& folders,
                          const folder_listings& before, const folder_listings& after, const folder_listings& now);

  // The program's own (started by the program's start, taken by the desktop's first listing).
  static listing_ahead& program();

 private:
  struct state {
    std::wstring task;
    std::vector<std::wstring> folders;
    folder_listings before, after;
    file_list files;
    bool listed = false;
  };
  static DWORD WINAPI thread_main(void* param);

  // Started on one thread, taken on a listing worker, asked by every other listing: under the lock.
  mutable std::mutex lock_;
  std::shared_ptr<state> state_;
  win::unique_handle thread_;
  bool started_ = false;
  bool taken_ = false;
};
