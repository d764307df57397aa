#include "items/folder_lanes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "items/multi_thread.h"

struct folder_lanes::state {
  std::mutex lock;
  std::map<std::wstring, std::deque<job>> queued;  // a folder's entry exists while its lane's thread runs
  bool stopped = false;
  DWORD linger_ms = 0;
  std::condition_variable posted;  // a lingering lane's next job, or the stop
};

namespace {

struct lane_start {
  std::shared_ptr<void> keep;  // the lanes' state
  std::wstring folder;
};

}  // namespace

folder_lanes::folder_lanes(thread_start start, DWORD linger_ms) : start_(start), state_(std::make_shared<state>()) {
  state_->linger_ms = linger_ms;
}

folder_lanes::~folder_lanes() { stop(); }

std::wstring folder_lanes::lane_of(const std::wstring& path) {
  std::wstring folder = path;
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const size_t cut = folder.find_last_of(L"\\/");
  folder = cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut);
  if (!folder.empty()) CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
  return folder;
}

std::wstring folder_lanes::lane_of_folder(const std::wstring& folder) {
  std::wstring f = folder;
  while (!f.empty() && (f.back() == L'\\' || f.back() == L'/')) f.pop_back();
  return lane_of(f + L"\\x");
}

bool folder_lanes::post(const std::wstring& folder, job work) {
  if (!work) return false;
  std::wstring key = folder;
  if (!key.empty()) CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
  {
    std::lock_guard<std::mutex> l(state_->lock);
    if (state_->stopped) return false;
    auto [it, fresh] = state_->queued.try_emplace(key);
    it->second.push_back(std::move(work));
    if (!fresh) {
      state_->posted.notify_all();
      return true;  // its lane's thread takes it
    }
  }
  auto* start = new lane_start{state_, key};
  HANDLE thread = start_ ? start_(&folder_lanes::lane_main, start)
                         : CreateThread(nullptr, 0, &folder_lanes::lane_main, start, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
    return true;
  }
  // No thread: the job is dropped rather than run by the poster (the UI thread must never wait on a folder). Jobs
  // posted to the lane meanwhile go with it; their posters were told true and hear nothing, as after a stop.
  delete start;
  std::deque<job> dropped;
  {
    std::lock_guard<std::mutex> l(state_->lock);
    auto it = state_->queued.find(key);
    if (it != state_->queued.end()) {
      dropped.swap(it->second);
      state_->queued.erase(it);
    }
  }
  return false;
}

void folder_lanes::stop() {
  {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->stopped = true;
    // A running lane finds its queue empty and ends; the entries of running lanes stay until then.
    for (auto& [folder, jobs] : state_->queued) jobs.clear();
  }
  state_->posted.notify_all();
}

DWORD WINAPI folder_lanes::lane_main(void* param) {
  std::unique_ptr<lane_start> start(static_cast<lane_start*>(param));
  auto& s = *static_cast<state*>(start->keep.get());
  for (;;) {
    job work;
    {
      std::unique_lock<std::mutex> l(s.lock);
      auto it = s.queued.find(start->folder);
      if (it == s.queued.end()) return 0;
      if (!s.stopped && it->second.empty() && s.linger_ms) {
        s.posted.wait_for(l, std::chrono::milliseconds(s.linger_ms),
                          [&] { return s.stopped || !it->second.empty(); });
      }
      if (s.stopped || it->second.empty()) {
        s.queued.erase(it);
        return 0;
      }
      work = std::move(it->second.front());
      it->second.pop_front();
    }
    multi_thread::task_began();
    work();
    multi_thread::task_ended();
  }
}
