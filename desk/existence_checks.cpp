#include "desk/existence_checks.h"

#include <algorithm>

#include "items/app_data.h"

namespace desk {

existence_checks::existence_checks(presence_look_fn look) : shared_(std::make_shared<shared>()) {
  shared_->look = std::move(look);
  shared_->sink = sink_.window();
  sink_.add(kAnsweredMessage, [](existence_checks* self, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    self->take_answers();
    return 0;
  });
}

existence_checks::~existence_checks() { stop(); }

bool existence_checks::post(std::vector<std::wstring> paths, bool with_facts, both_done_fn done) {
  if (!shared_->sink) return false;
  const std::wstring name = L"check " + std::to_wstring(++next_);
  waiting& w = done_[name];
  w.done = std::move(done);
  w.with_facts = with_facts;
  if (send(name, std::move(paths), with_facts)) return true;
  done_.erase(name);
  return false;
}

bool existence_checks::send(const std::wstring& name, std::vector<std::wstring> paths, bool with_facts) {
  // A part per folder, in the order of the paths.
  std::map<std::wstring, part> parts;
  std::vector<std::wstring> order;
  for (std::wstring& p : paths) {
    const std::wstring lane = folder_lanes::lane_of(p);
    auto [it, fresh] = parts.try_emplace(lane);
    if (fresh) order.push_back(lane);
    it->second.paths.push_back(std::move(p));
  }
  if (order.empty()) {
    order.push_back(L"");
    parts[L""];
  }
  waiting& w = done_[name];
  w.asked_at = changes_;
  w.parts_left = order.size();
  const std::shared_ptr<shared> s = shared_;
  for (const std::wstring& lane : order) {
    part piece = std::move(parts[lane]);
    piece.check = name;
    piece.with_facts = with_facts;
    const bool posted = lanes_.post(lane, [s, piece = std::move(piece)]() mutable {
      auto stopped = [&s] {
        std::lock_guard<std::mutex> l(s->lock);
        return s->stopped;
      };
      if (stopped()) return;
      const std::vector<file_presence> presence = judge_presence(piece.paths, s->look);
      for (size_t i = 0; i < piece.paths.size(); ++i) {
        const std::wstring& p = piece.paths[i];
        piece.found[path_hash(p)] = presence[i];
        if (!piece.with_facts || presence[i] == file_presence::unknown) continue;
        if (stopped()) return;
        file_facts f = presence[i] == file_presence::found ? read_file_facts_of(p) : file_facts{};
        f.found = presence[i] == file_presence::found;
        piece.facts[path_hash(p)] = f;
      }
      HWND sink = nullptr;
      {
        std::lock_guard<std::mutex> l(s->lock);
        if (s->stopped) return;
        s->answered.push_back(std::move(piece));
        sink = s->sink;
      }
      if (sink) PostMessageW(sink, kAnsweredMessage, 0, 0);
    });
    if (!posted) return false;
  }
  return true;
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

void existence_checks::note_stirred(const std::wstring& folder) {
  if (!pending()) return;
  const std::wstring lane = folder_lanes::lane_of_folder(folder);
  stirred_at_[lane] = ++changes_;
  unsettled_.insert(lane);
}

void existence_checks::note_settled(const std::wstring& folder) {
  if (unsettled_.erase(folder_lanes::lane_of_folder(folder)) == 0) return;
  std::vector<std::wstring> ready;
  for (const auto& [name, w] : done_) {
    const bool settled = std::none_of(w.again.begin(), w.again.end(), [this](const std::wstring& p) {
      return unsettled_.count(folder_lanes::lane_of(p)) > 0;
    });
    if (!w.again.empty() && settled) ready.push_back(name);
  }
  for (const std::wstring& name : ready) look_again(name);
}

void existence_checks::look_again(const std::wstring& name) {
  auto it = done_.find(name);
  if (it == done_.end()) return;
  std::vector<std::wstring> paths = std::move(it->second.again);
  it->second.again.clear();
  // No lane to look on (stopped meanwhile): the check ends unanswered, as a stopped one does.
  if (!send(name, std::move(paths), it->second.with_facts)) done_.erase(name);
}

void existence_checks::stop() {
  {
    std::lock_guard<std::mutex> l(shared_->lock);
    shared_->stopped = true;
    shared_->sink = nullptr;
    shared_->answered.clear();
  }
  lanes_.stop();
  done_.clear();
  changed_at_.clear();
  stirred_at_.clear();
  unsettled_.clear();
}

void existence_checks::take_answers() {
  std::deque<part> answered;
  {
    std::lock_guard<std::mutex> l(shared_->lock);
    answered.swap(shared_->answered);
  }
  for (part& piece : answered) {
    auto it = done_.find(piece.check);
    if (it == done_.end()) continue;
    waiting& w = it->second;
    for (const auto& [hash, presence] : piece.found) w.found[hash] = presence;
    for (const auto& [hash, facts] : piece.facts) w.facts[hash] = facts;
    for (const std::wstring& p : piece.paths) {
      auto a = piece.found.find(path_hash(p));
      if (a != piece.found.end() && a->second == file_presence::gone) w.gone.push_back(p);
    }
    if (--w.parts_left > 0) continue;
    // A path the watcher changed since the check was asked keeps the watcher's word.
    for (const auto& [hash, at] : changed_at_) {
      if (at <= w.asked_at) continue;
      w.found.erase(hash);
      w.facts.erase(hash);
    }
    // A file gone from a folder stirred meanwhile may have been caught between a delete and a rename onto its name.
    bool unsettled = false;
    for (const std::wstring& p : w.gone) {
      auto stirred = stirred_at_.find(folder_lanes::lane_of(p));
      if (stirred == stirred_at_.end() || stirred->second <= w.asked_at || !w.found.count(path_hash(p))) continue;
      w.found.erase(path_hash(p));
      w.facts.erase(path_hash(p));
      w.again.push_back(p);
      unsettled = unsettled || unsettled_.count(folder_lanes::lane_of(p)) > 0;
    }
    w.gone.clear();
    if (!w.again.empty()) {
      if (!unsettled) look_again(piece.check);
      continue;
    }
    waiting ready = std::move(w);
    done_.erase(it);
    if (ready.done) ready.done(ready.found, ready.facts);
    if (!pending()) {
      changed_at_.clear();
      stirred_at_.clear();
      unsettled_.clear();
    }
  }
}

}  // namespace desk
