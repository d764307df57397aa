#include "desk/existence_checks.h"

#include <shlwapi.h>

#include "items/app_data.h"

namespace desk {

bool existence_checks::check(std::vector<std::wstring> paths, done_fn done) {
  const std::wstring task = L"check " + std::to_wstring(++next_);
  {
    std::lock_guard<std::mutex> l(lock_);
    requests_[task].paths = std::move(paths);
  }
  done_[task] = std::move(done);
  if (worker_.post_task(this, task.c_str(), false)) return true;
  std::lock_guard<std::mutex> l(lock_);
  requests_.erase(task);
  done_.erase(task);
  return false;
}

void existence_checks::stop() {
  worker_.stop();
  std::lock_guard<std::mutex> l(lock_);
  requests_.clear();
  done_.clear();
}

void existence_checks::run(const wchar_t* task) {
  std::vector<std::wstring> paths;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    paths = it->second.paths;
  }
  answers found;
  for (const std::wstring& p : paths) {
    if (worker_.stop_requested()) return;
    found[path_hash(p)] = exists_ ? exists_(p) : ::PathFileExistsW(p.c_str()) != FALSE;
  }
  std::lock_guard<std::mutex> l(lock_);
  auto it = requests_.find(task);
  if (it == requests_.end()) return;
  it->second.found = std::move(found);
  it->second.complete = true;
}

void existence_checks::finished(const wchar_t* task) {
  answers found;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    const bool complete = it->second.complete;
    found = std::move(it->second.found);
    requests_.erase(it);
    if (!complete) {
      done_.erase(task);
      return;
    }
  }
  auto d = done_.find(task);
  if (d == done_.end()) return;
  const done_fn done = std::move(d->second);
  done_.erase(d);
  if (done) done(found);
}

}  // namespace desk
