#include "desk/existence_checks.h"

#include <shlwapi.h>

#include "items/app_data.h"

namespace desk {

bool existence_checks::post(std::vector<std::wstring> paths, bool with_facts, both_done_fn done) {
  const std::wstring task = L"check " + std::to_wstring(++next_);
  done_[task] = waiting{std::move(done), changes_};
  {
    std::lock_guard<std::mutex> l(lock_);
    request& r = requests_[task];
    r.paths = std::move(paths);
    r.with_facts = with_facts;
  }
  if (worker_.post_task(this, task.c_str(), false)) return true;
  std::lock_guard<std::mutex> l(lock_);
  requests_.erase(task);
  done_.erase(task);
  return false;
}

bool existence_checks::check(std::vector<std::wstring> paths, done_fn done) {
  return post(std::move(paths), false, [done = std::move(done)](const answers& found, const facts_answers&) {
    if (done) done(found);
  });
}

bool existence_checks::check_facts(std::vector<std::wstring> paths, facts_done_fn done) {
  return post(std::move(paths), true, [done = std::move(done)](const answers&, const facts_answers& facts) {
    if (done) done(facts);
  });
}

void existence_checks::note_change(const std::wstring& path) {
  if (pending()) changed_at_[path_hash(path)] = ++changes_;
}

void existence_checks::stop() {
  worker_.stop();
  std::lock_guard<std::mutex> l(lock_);
  requests_.clear();
  done_.clear();
  changed_at_.clear();
}

void existence_checks::run(const wchar_t* task) {
  std::vector<std::wstring> paths;
  bool with_facts = false;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    paths = it->second.paths;
    with_facts = it->second.with_facts;
  }
  answers found;
  facts_answers facts;
  for (const std::wstring& p : paths) {
    if (worker_.stop_requested()) return;
    const bool there = exists_ ? exists_(p) : ::PathFileExistsW(p.c_str()) != FALSE;
    found[path_hash(p)] = there;
    if (with_facts) {
      file_facts f = there ? read_file_facts_of(p) : file_facts{};
      f.found = there;
      facts[path_hash(p)] = f;
    }
  }
  std::lock_guard<std::mutex> l(lock_);
  auto it = requests_.find(task);
  if (it == requests_.end()) return;
  it->second.found = std::move(found);
  it->second.facts = std::move(facts);
  it->second.complete = true;
}

void existence_checks::finished(const wchar_t* task) {
  answers found;
  facts_answers facts;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = requests_.find(task);
    if (it == requests_.end()) return;
    const bool complete = it->second.complete;
    found = std::move(it->second.found);
    facts = std::move(it->second.facts);
    requests_.erase(it);
    if (!complete) {
      done_.erase(task);
      return;
    }
  }
  auto d = done_.find(task);
  if (d == done_.end()) return;
  const waiting w = std::move(d->second);
  done_.erase(d);
  // A path the watcher changed since the check was asked keeps the watcher's word.
  for (const auto& [hash, at] : changed_at_) {
    if (at <= w.asked_at) continue;
    found.erase(hash);
    facts.erase(hash);
  }
  if (w.done) w.done(found, facts);
  if (!pending()) changed_at_.clear();
}

}  // namespace desk
