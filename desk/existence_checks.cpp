/*
 * Checks on per-folder lanes whether paths exist, optionally reading their facts, and reconciles
 * the results with what a watcher reports meanwhile. Each check waits in done_ under its own id
 * while its parts run; take_part merges them, and the last one calls settle, which answers, looks
 * again or waits out a quiet period. Order is kept by the counter changes_ rather than by a clock:
 * note_change and note_stirred stamp it, and each look remembers its value from when it was sent.
 * A stir must be noted before its settling, since note_settled ignores a folder that is not
 * unsettled.
 */
#include "desk/existence_checks.h"

#include <algorithm>

#include "items/app_data.h"
#include "win/timers.h"

namespace desk {

namespace {

// On a lane: a listed path whose look is not known is there while its folder answers (the listing that returned it
// read its facts from the folder; a look at the file itself may be refused, as a paging file's is).
void take_listed(const std::vector<std::wstring>& paths, const existence_checks::listed_set& listed,
                 const presence_look_fn& look, std::vector<file_presence>& presence) {
  // Keeps each folder's answer, so a folder with many listed paths is looked at once.
  std::map<std::wstring, bool> folder_answers;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Only an unknown can be raised to found here; a found or gone from the direct look stands,
    // and an unknown stays one if its folder does not answer.
    if (presence[i] != file_presence::unknown || !listed.count(path_hash(paths[i]))) continue;
    const std::wstring folder = folder_of_path(paths[i]);
    if (folder.empty()) continue;
    auto [it, fresh] = folder_answers.try_emplace(folder_lanes::lane_of_folder(folder), false);
    if (fresh) it->second = (look ? look(folder) : look_at_folder(folder)) == file_presence::found;
    if (it->second) presence[i] = file_presence::found;
  }
}

}  // namespace

// Jobs copy the shared pointer to the look, so one still running keeps the function alive by
// itself.
existence_checks::existence_checks(presence_look_fn look, folder_lanes::thread_start start)
    : look_(std::make_shared<const presence_look_fn>(std::move(look))), jobs_(ui_jobs::at_end::drop, 0, start) {
  sink_.add(WM_TIMER, [](existence_checks* self, HWND hwnd, UINT, WPARAM id, LPARAM) -> LRESULT {
    if (id != kQuietTimer) return 0;
    win::stop_timer(hwnd, kQuietTimer);
    // Cleared before quiet_passed, which starts a timer for the remaining checks only while this
    // flag is false.
    self->quiet_timer_ = false;
    self->quiet_passed();
    return 0;
  });
}

existence_checks::~existence_checks() { stop(); }

// On false the check is forgotten and its callback does not run; a part already posted finds no
// entry for its id in take_part and is ignored.
bool existence_checks::post(std::vector<std::wstring> paths, bool with_facts, both_done_fn done, listed_set listed) {
  const std::uint64_t id = ++next_;
  waiting& w = done_[id];
  w.done = std::move(done);
  w.with_facts = with_facts;
  if (!listed.empty()) w.listed = std::make_shared<const listed_set>(std::move(listed));
  if (send(id, std::move(paths), with_facts)) return true;
  done_.erase(id);
  return false;
}

bool existence_checks::send(std::uint64_t id, std::vector<std::wstring> paths, bool with_facts) {
  // A part per folder, in the order of the paths.
  std::map<std::wstring, part> parts;
  std::vector<std::wstring> order;
  for (std::wstring& p : paths) {
    const std::wstring lane = folder_lanes::lane_of(p);
    auto [it, fresh] = parts.try_emplace(lane);
    if (fresh) order.push_back(lane);
    it->second.paths.push_back(std::move(p));
  }
  // Without paths, one empty part is still posted, so that the check ends through take_part and
  // its callback runs like any other.
  if (order.empty()) {
    order.push_back(L"");
    parts[L""];
  }
  waiting& w = done_[id];
  w.asked_at = changes_;
  // Set to the number of lanes, not paths: two files in folder A and one in B make two parts, and
  // settle runs when the second is back.
  w.parts_left = order.size();
  for (const std::wstring& lane : order) {
    const ui_jobs::ticket posted = jobs_.post<part>(
        lane,
        [look = look_, with_facts, listed = w.listed, piece = std::move(parts[lane])](
            const ui_jobs::stop_token& stop) mutable {
          std::vector<file_presence> presence = judge_presence(piece.paths, *look);
          if (listed) take_listed(piece.paths, *listed, *look, presence);
          for (size_t i = 0; i < piece.paths.size(); ++i) {
            const std::wstring& p = piece.paths[i];
            piece.found[path_hash(p)] = presence[i];
            if (!with_facts || presence[i] == file_presence::unknown) continue;
            // The presence is already stored, so a stop skips only the slower reading of facts,
            // and the paths after this one get no entry at all.
            if (stop.stop_requested()) break;
            // A gone file gets default facts with found false; an unknown one gets no facts, so
            // the two can be told apart.
            file_facts f = presence[i] == file_presence::found ? read_file_facts_of(p) : file_facts{};
            f.found = presence[i] == file_presence::found;
            piece.facts[path_hash(p)] = f;
          }
          return std::move(piece);
        },
        [this, id](part&& piece) { take_part(id, piece); });
    if (posted == 0) return false;
  }
  return true;
}

// A path can be missing from the answers, because settle drops those the watcher changed; missing
// does not mean gone.
bool existence_checks::check(std::vector<std::wstring> paths, done_fn done, listed_set listed) {
  return post(
      std::move(paths), false,
      [done = std::move(done)](const answers& found, const facts_answers&) {
        if (done) done(found);
      },
      std::move(listed));
}

bool existence_checks::check_facts(std::vector<std::wstring> paths, facts_done_fn done) {
  return post(std::move(paths), true, [done = std::move(done)](const answers&, const facts_answers& facts) {
    if (done) done(facts);
  });
}

void existence_checks::note_change(const std::wstring& path) {
  // With no check pending there is no answer a change could overrule, so nothing is recorded.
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
  // The ids are gathered first because look_again may erase from done_, which would break this
  // loop. A check waiting on folders A and B is not ready when only A settles.
  std::vector<std::uint64_t> ready;
  for (const auto& [id, w] : done_) {
    const bool settled = std::none_of(w.again.begin(), w.again.end(), [this](const std::wstring& p) {
      return unsettled_.count(folder_lanes::lane_of(p)) > 0;
    });
    if (!w.again.empty() && settled) ready.push_back(id);
  }
  for (const std::uint64_t id : ready) look_again(id);
}

void existence_checks::look_again(std::uint64_t id) {
  auto it = done_.find(id);
  if (it == done_.end()) return;
  std::vector<std::wstring> paths = std::move(it->second.again);
  // Answers already held for the other paths stay in the entry; send renews asked_at, so the stir
  // that caused this second look no longer counts against it.
  it->second.again.clear();
  // No lane to look on (stopped meanwhile): the check ends unanswered, as a stopped one does.
  if (!send(id, std::move(paths), it->second.with_facts)) done_.erase(id);
}

void existence_checks::stop() {
  if (quiet_timer_ && sink_.window()) win::stop_timer(sink_.window(), kQuietTimer);
  quiet_timer_ = false;
  jobs_.stop();
  // Dropped without running callbacks; a part that still arrives finds no entry.
  done_.clear();
  changed_at_.clear();
  stirred_at_.clear();
  unsettled_.clear();
}

void existence_checks::take_part(std::uint64_t id, part& piece) {
  auto it = done_.find(id);
  if (it == done_.end()) return;
  waiting& w = it->second;
  for (const auto& [hash, presence] : piece.found) w.found[hash] = presence;
  for (const auto& [hash, facts] : piece.facts) w.facts[hash] = facts;
  for (const std::wstring& p : piece.paths) {
    auto a = piece.found.find(path_hash(p));
    if (a != piece.found.end() && a->second == file_presence::gone) w.gone.push_back(p);
  }
  if (--w.parts_left > 0) return;
  settle(id);
}

void existence_checks::settle(std::uint64_t id) {
  auto it = done_.find(id);
  if (it == done_.end()) return;
  waiting& w = it->second;
  // A path the watcher changed since the check was asked keeps the watcher's word.
  for (const auto& [hash, at] : changed_at_) {
    // A check asked at counter 4 drops a path changed at 5, but keeps one changed at 4, since that
    // look came after the change.
    if (at <= w.asked_at) continue;
    w.found.erase(hash);
    w.facts.erase(hash);
  }
  // A file gone from a folder stirred meanwhile may have been caught between a delete and a rename onto its name.
  bool unsettled = false;
  std::vector<std::wstring> still_gone;
  for (const std::wstring& p : w.gone) {
    // Already dropped above, so the watcher's word replaces this gone as well.
    if (!w.found.count(path_hash(p))) continue;
    auto stirred = stirred_at_.find(folder_lanes::lane_of(p));
    if (stirred == stirred_at_.end() || stirred->second <= w.asked_at) {
      still_gone.push_back(p);
      continue;
    }
    w.found.erase(path_hash(p));
    w.facts.erase(path_hash(p));
    w.again.push_back(p);
    unsettled = unsettled || unsettled_.count(folder_lanes::lane_of(p)) > 0;
  }
  w.gone = std::move(still_gone);
  if (!w.again.empty()) {
    // If a folder is still unsettled, the check stays in done_ until note_settled looks again.
    if (!unsettled) look_again(id);
    return;
  }
  // Gone only once the watcher had a quiet period to read what was done to the folder before the look.
  if (!w.gone.empty() && !w.quiet_waited) {
    // Allows one quiet wait per check; settle then runs again with the same asked_at, so changes
    // noted during the wait still count. If no timer can be started, the answer goes out at once.
    w.quiet_waited = true;
    w.quiet_from = GetTickCount64();
    if (!quiet_timer_ && sink_.window()) quiet_timer_ = win::start_timer(sink_.window(), kQuietTimer, kQuietMs) != 0;
    if (quiet_timer_) return;
  }
  // Moved out and erased before the callback runs, so the callback can start another check without
  // disturbing this entry.
  waiting ready = std::move(w);
  done_.erase(it);
  if (ready.done) ready.done(ready.found, ready.facts);
  if (!pending()) {
    changed_at_.clear();
    stirred_at_.clear();
    unsettled_.clear();
  }
}

bool existence_checks::holds_gone() const {
  return std::any_of(done_.begin(), done_.end(), [](const auto& e) { return e.second.quiet_from != 0; });
}

void existence_checks::quiet_passed() {
  const ULONGLONG now = GetTickCount64();
  // Collected first, as settle may erase entries from done_.
  std::vector<std::uint64_t> ready;
  ULONGLONG next = 0;
  for (const auto& [id, w] : done_) {
    if (!w.quiet_from) continue;
    if (now - w.quiet_from >= kQuietMs) {
      ready.push_back(id);
    } else if (!next || w.quiet_from + kQuietMs - now < next) {
      // The shortest remaining wait wins. With one timer for all checks, one that began waiting 30
      // ms after the first has about 30 ms left when the first is due, and the timer is started
      // again for that.
      next = w.quiet_from + kQuietMs - now;
    }
  }
  for (const std::uint64_t id : ready) {
    auto it = done_.find(id);
    if (it == done_.end()) continue;
    it->second.quiet_from = 0;
    settle(id);
  }
  if (next && !quiet_timer_ && sink_.window()) {
    quiet_timer_ = win::start_timer(sink_.window(), kQuietTimer, static_cast<UINT>(next)) != 0;
  }
}

}  // namespace desk
