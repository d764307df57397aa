#include "desk/existence_checks.h"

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
  w.done = std::move(done);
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
    if (!posted) {
      done_.erase(name);
      return false;
    }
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
    w.found.insert(piece.found.begin(), piece.found.end());
    w.facts.insert(piece.facts.begin(), piece.facts.end());
    if (--w.parts_left > 0) continue;
    waiting ready = std::move(w);
    done_.erase(it);
    // A path the watcher changed since the check was asked keeps the watcher's word.
    for (const auto& [hash, at] : changed_at_) {
      if (at <= ready.asked_at) continue;
      ready.found.erase(hash);
      ready.facts.erase(hash);
    }
    if (ready.done) ready.done(ready.found, ready.facts);
    if (!pending()) changed_at_.clear();
  }
}

}  // namespace desk
