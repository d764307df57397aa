#include "desk/cache_preload.h"

#include <exception>
#include <utility>

#include "desk/bench_probe.h"

namespace desk {

cache_preload::~cache_preload() {
  if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
}

cache_preload& cache_preload::program() {
  static cache_preload preload;
  return preload;
}

bool cache_preload::start(std::wstring folder, cache_read_retry retry, cache_list_ahead list_ahead) {
  if (started_ || folder.empty()) return false;
  folder_ = std::move(folder);
  retry_ = std::move(retry);
  list_ahead_ = std::move(list_ahead);
  bench_probe::mark("cache read ahead");
  running_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread_.reset(::CreateThread(nullptr, 0, &cache_preload::thread_main, this, 0, nullptr));
  started_ = static_cast<bool>(thread_);
  // A new thread begins only when no library is being loaded; the start's next steps load several, so the
  // thread is let begin first (a moment, unless the system is very busy: then the start goes on).
  if (started_ && running_) ::WaitForSingleObject(running_.get(), 1000);
  return started_;
}

DWORD WINAPI cache_preload::thread_main(void* param) {
  auto* self = static_cast<cache_preload*>(param);
  if (self->running_) ::SetEvent(self->running_.get());
  self->contents_ = read_cache_contents(self->folder_, self->retry_, self->list_ahead_);
  return 0;
}

bool cache_preload::take(const std::wstring& folder, cache_contents& out) {
  if (!started_ || taken_ || ::lstrcmpiW(folder.c_str(), folder_.c_str()) != 0) return false;
  ::WaitForSingleObject(thread_.get(), INFINITE);
  thread_.reset();
  taken_ = true;
  out = std::move(contents_);
  return true;
}

}  // namespace desk
