#pragma once
// cache_preload: reads the desk caches on a thread of its own while the program starts (the toolkit, the
// library, the message window), so that the container finds them read, deciphered and parsed, with the file facts
// of their items, when it is made. The program starts it as early as its start allows; the container takes the
// result once, waiting for the thread a limited time if it is not done yet. A container for another folder, or a second one,
// reads the files itself.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "desk/cache_files.h"
#include "items/folder_lanes.h"
#include "items/listing_ahead.h"
#include "items/ui_jobs.h"
#include "win/handle.h"
#include "win/wait_guard.h"

namespace desk {

class cache_preload {
 public:
  // How long the end of the program waits for a read that has not finished (a desktop folder on a share that
  // stops answering): the thread is then left to end on its own, holding only what it reads.
  static constexpr DWORD kEndWaitMs = 2000;

  cache_preload() = default;
  ~cache_preload();  // waits for the thread at most kEndWaitMs
  cache_preload(const cache_preload&) = delete;
  cache_preload& operator=(const cache_preload&) = delete;

  // Starts reading the files of a folder, once (`list_ahead` as read_cache_contents takes it), and returns once
  // the thread runs. False when it was started already or the thread could not start.
  // `local` and `look` as read_cache_contents takes them. `without_cache` runs on the thread first when the folder
  // holds no "desk.cache" (a first start): the start's work that only such a start needs.
  bool start(std::wstring folder, cache_read_retry retry = {}, cache_list_ahead list_ahead = {},
             local_folder_fn local = {}, presence_look_fn look = {}, std::function<void()> without_cache = {});
  // How long the start waits for the read at most (a cache folder, or a folder of its items, that does not
  // answer): no longer than a message of the desktop's thread may wait; then it goes on without it, and the
  // cache's boxes come once the read ended. (A read of 10,000 items takes a few hundred milliseconds.)
  static constexpr DWORD kTakeWaitMs = win::wait_guard::kMessageBudgetMs;

  // Waits for the read, at most `wait_ms` (the start's wait), and hands its result over, once, when it was started for `folder` (letter
  // case ignored); false otherwise (`out` untouched). A read that did not end in time gives files that could not
  // be read (nothing is saved over them) and is handed over by a later take once it ended.
  bool take(const std::wstring& folder, cache_contents& out) { return take(folder, out, take_wait_ms_); }
  bool take(const std::wstring& folder, cache_contents& out, DWORD wait_ms);
  // The start's wait (kTakeWaitMs; tests set a shorter one).
  void set_take_wait(DWORD ms) { take_wait_ms_ = ms; }
  // Started and neither ended nor taken yet.
  bool under_way() const;

  // The program's own (started by the program's start, taken by its container).
  static cache_preload& program();

 private:
  // What the thread reads and writes: shared with it, so that it outlives this object when the thread does.
  struct read_state {
    std::wstring folder;
    cache_read_retry retry;
    cache_list_ahead list_ahead;
    local_folder_fn local;
    presence_look_fn look;
    std::function<void()> without_cache;
    cache_contents contents;
    win::unique_handle running;
  };
  static DWORD WINAPI thread_main(void* param);

  std::shared_ptr<read_state> state_;
  win::unique_handle thread_;
  DWORD take_wait_ms_ = kTakeWaitMs;
  bool started_ = false;
  bool taken_ = false;
};

// The program's start: the caches of `folder` read ahead by `preload`, and when the folder holds no "desk.cache" (a
// first start: asked on the read ahead's thread, as the cache folder may not answer) the desktop listed ahead by
// `listing`. False when the read ahead could not start.
bool start_reading_ahead(cache_preload& preload, listing_ahead& listing, const std::wstring& folder,
                         cache_list_ahead list_ahead);

// cache_reread: reads the cache files of a folder again, once, away from the UI thread (the folder's lane, ui_jobs),
// while "desk.cache" could not be read: a cache folder on a share that does not answer never holds the desktop. One
// read at a time; its result is handed to the UI thread (never after stop()).
class cache_reread {
 public:
  using done_fn = std::function<void(cache_contents& read)>;

  explicit cache_reread(done_fn done) : done_(std::move(done)) {}
  ~cache_reread() { stop(); }
  cache_reread(const cache_reread&) = delete;
  cache_reread& operator=(const cache_reread&) = delete;

  // UI thread. Starts a read unless one is out (as read_cache_contents with one attempt); false when none could
  // start.
  bool start(const std::wstring& folder, const local_folder_fn& local, const presence_look_fn& look);
  bool pending() const { return pending_; }
  void stop();

 private:
  done_fn done_;
  bool pending_ = false;
  ui_jobs jobs_;  // last: goes first, so no answer comes while the members above go
};

}  // namespace desk
