/*
 * Reads a folder's cache files ahead on a thread of its own, and reads them again later as a
 * queued job. start() fills a state block shared with the thread, thread_main writes the contents
 * into it, and take() moves them out. No lock guards the contents: the ended thread is the signal
 * that they may be touched. cache_reread keeps one read pending at a time and passes its result to
 * a callback.
 */
#include "desk/cache_preload.h"

#include <exception>
#include <utility>

#include "desk/bench_probe.h"

namespace desk {

cache_preload::~cache_preload() {
  // The thread holds its own share of what it reads: a read that hangs keeps nothing of this object.
  if (thread_) ::WaitForSingleObject(thread_.get(), kEndWaitMs);
}

cache_preload& cache_preload::program() {
  static cache_preload preload;
  return preload;
}

bool cache_preload::start(std::wstring folder, cache_read_retry retry, cache_list_ahead list_ahead,
                          local_folder_fn local, presence_look_fn look, std::function<void()> without_cache) {
  if (started_ || folder.empty()) return false;
  state_ = std::make_shared<read_state>();
  state_->folder = std::move(folder);
  state_->retry = std::move(retry);
  state_->list_ahead = std::move(list_ahead);
  state_->local = std::move(local);
  state_->look = std::move(look);
  state_->without_cache = std::move(without_cache);
  bench_probe::mark("cache read ahead");
  state_->running.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // CreateThread passes a single pointer, so the thread's counted reference travels on the heap.
  // thread_main deletes it; when no thread was created, the code below must.
  auto* share = new std::shared_ptr<read_state>(state_);
  thread_.reset(::CreateThread(nullptr, 0, &cache_preload::thread_main, share, 0, nullptr));
  if (!thread_) delete share;
  started_ = static_cast<bool>(thread_);
  // A new thread begins only when no library is being loaded; the start's next steps load several, so the
  // thread is let begin first (a moment, unless the system is very busy: then the start goes on).
  if (started_ && state_->running) ::WaitForSingleObject(state_->running.get(), 1000);
  return started_;
}

DWORD WINAPI cache_preload::thread_main(void* param) {
  std::unique_ptr<std::shared_ptr<read_state>> share(static_cast<std::shared_ptr<read_state>*>(param));
  read_state& state = **share;
  if (state.running) ::SetEvent(state.running.get());
  if (state.without_cache && !has_desk_cache(state.folder)) state.without_cache();
  state.contents = read_cache_contents(state.folder, state.retry, state.list_ahead, state.local, state.look);
  return 0;
}

bool cache_preload::take(const std::wstring& folder, cache_contents& out, DWORD wait_ms) {
  if (!started_ || taken_ || ::lstrcmpiW(folder.c_str(), state_->folder.c_str()) != 0) return false;
  if (::WaitForSingleObject(thread_.get(), wait_ms) != WAIT_OBJECT_0) {
    out = cache_contents{};
    out.desk_read = frame::document_load::locked;
    out.mirror_read = frame::document_load::locked;
    // True here means only that the folder matched; read_under_way tells the caller that the
    // contents are still to come. taken_ stays false, so a later take can succeed.
    out.read_under_way = true;
    return true;
  }
  // The thread has ended, so its writes to the contents are visible here. With the handle closed,
  // the destructor has nothing to wait for.
  thread_.reset();
  taken_ = true;
  out = std::move(state_->contents);
  return true;
}

bool cache_preload::under_way() const {
  return started_ && !taken_ && thread_ && ::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

bool start_reading_ahead(cache_preload& preload, listing_ahead& listing, const std::wstring& folder,
                         cache_list_ahead list_ahead) {
  if (folder.empty()) return false;
  // The callback holds `listing` by reference and runs on the read's thread, so `listing` must
  // outlive that call.
  return preload.start(folder, {}, std::move(list_ahead), {}, {},
                       [&listing] { listing.start(enum_folder::kDesktopTask); });
}

bool cache_reread::start(const std::wstring& folder, const local_folder_fn& local, const presence_look_fn& look) {
  // A read already out counts as success, and the arguments of this call are then dropped, even
  // for another folder.
  if (pending_) return true;
  const ui_jobs::ticket posted = jobs_.post<cache_contents>(
      folder_lanes::lane_of_folder(folder),
      [folder, local, look](const ui_jobs::stop_token&) {
        cache_read_retry once;
        once.attempts = 1;
        return read_cache_contents(folder, once, {}, local, look);
      },
      [this](cache_contents&& read) {
        // Cleared before the callback, so that done_ can itself start the next read.
        pending_ = false;
        if (done_) done_(read);
      });
  pending_ = posted != 0;
  return pending_;
}

void cache_reread::stop() {
  jobs_.stop();
  // A dropped answer never runs the callback that clears this, and start() would then refuse to
  // post again.
  pending_ = false;
}

}  // namespace desk
