#include "desk/item_sync.h"

#include <map>
#include <unordered_set>
#include <utility>

#include "win/clock.h"
#include "win/timers.h"

namespace desk {

namespace {

bool same_path(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && path_hash(a) == path_hash(b);
}

}  // namespace

item_sync::item_sync(view_registry& views, Iitem_rules& rules, unsigned icon_workers, bool run_jobs, bool batches,
                     folder_lanes::thread_start lane_start, drive_type_fn drive_type)
    : views_(views),
      rules_(rules),
      icons_(icon_workers, std::move(drive_type)),
      run_jobs_(run_jobs),
      batches_(batches),
      facts_([this](std::uint64_t ticket, change_facts::answers& found) { facts_read(ticket, found); }, lane_start) {
  sink_.add(WM_TIMER, [](item_sync* self, HWND hwnd, UINT, WPARAM id, LPARAM) -> LRESULT {
    if (id != kSliceTimer) return 0;
    win::stop_timer(hwnd, kSliceTimer);
    self->slice_due_ = false;
    self->take_slice();
    return 0;
  });
}

void item_sync::stop() {
  retry_.stop();
  enumerator_.stop();
  watcher_.stop();
  icons_.stop();
  facts_.stop();
  queue_.clear();
  if (slice_due_ && sink_.window()) win::stop_timer(sink_.window(), kSliceTimer);
  slice_due_ = false;
  stopped_ = true;
  release_boxes();
}

bool item_sync::list(const wchar_t* task) {
  if (!run_jobs_ || stopped_) return false;
  enumerator_.start(this, task);
  return true;
}

bool item_sync::ask_icon(icon_request& request) {
  icons_.give_placeholder(request);
  if (!run_jobs_) return false;
  icons_.request(this, request);
  return true;
}

void item_sync::enumerated(const wchar_t* task, file_list& files, bool listed) {
  if (stopped_ || !task) return;
  // A folder that could not be listed is not an empty one: nothing leaves its boxes, and it is tried again.
  if (!listed) {
    retry_.failed(task);
    return;
  }
  retry_.forget(task);
  rules_.take_listing(task, files);
}

void item_sync::enqueue(DWORD action, const wchar_t* path, const wchar_t* old_path) {
  if (stopped_ || !path || !*path) return;
  queued_change c;
  c.action = action;
  c.path = path;
  if (old_path) c.old_path = old_path;
  c.exists = watcher_.checked(c.path);
  if (!c.old_path.empty()) c.old_exists = watcher_.checked(c.old_path);
  c.folder = listing_key_of(c.path);
  if (action != folder_change::rescan) {
    // The watcher's word is news for every answer asked before it.
    rules_.change_comes(c.path);
    if (!c.old_path.empty()) rules_.change_comes(c.old_path);
  }
  queue_.push_back(std::move(c));
}

void item_sync::batch_ends() {
  if (stopped_) return;
  // The new, renamed and changed files of the batch, by folder: their facts and names (a renamed or changed
  // file's tip too) are read on the folder's worker.
  std::map<std::wstring, std::vector<queued_change*>> wanted;
  for (queued_change& c : queue_) {
    if (c.ticket || c.facts || c.folder.empty() || c.exists == false) continue;
    if (c.action == folder_change::added) {
      if (views_.item(c.path)) continue;
    } else if (c.action != folder_change::modified && c.action != folder_change::rename) {
      continue;
    }
    wanted[c.folder].push_back(&c);
  }
  for (auto& [folder, changes] : wanted) {
    std::vector<std::wstring> paths;
    std::unordered_set<std::uint64_t> asked, tips;
    for (const queued_change* c : changes) {
      const std::uint64_t hash = path_hash(c->path);
      if (asked.insert(hash).second) paths.push_back(c->path);
      if (c->action != folder_change::added) tips.insert(hash);
    }
    // Without the jobs the facts are read where the change is applied.
    if (!run_jobs_) continue;
    const std::uint64_t ticket = facts_.read(folder, std::move(paths), std::move(tips));
    for (queued_change* c : changes) {
      if (ticket) {
        c->ticket = ticket;
      } else {
        // No lane took the read: the files are not judged here (a share's would hold the desktop), their folder is
        // listed again.
        c->facts.emplace().known = false;
      }
    }
  }
  take_slice();
}

void item_sync::facts_read(std::uint64_t ticket, change_facts::answers& found) {
  if (stopped_) return;
  for (queued_change& c : queue_) {
    if (c.ticket != ticket) continue;
    c.ticket = 0;
    if (auto it = found.find(path_hash(c.path)); it != found.end()) c.facts = it->second;
  }
  take_slice();
}

void item_sync::slice_later() {
  if (slice_due_ || !sink_.window()) return;
  // A timer, not a posted message: paints and input come first.
  slice_due_ = win::start_timer(sink_.window(), kSliceTimer, USER_TIMER_MINIMUM) != 0;
}

void item_sync::take_slice() {
  if (stopped_) return;
  if (slice_due_) return;  // the timer's slice comes
  if (slicing_) {
    // Called from inside a change being applied (a message loop of the shell's, such as a file operation's): the
    // slice under way goes on afterwards.
    slice_later();
    return;
  }
  slicing_ = true;
  struct done_guard {
    bool& flag;
    ~done_guard() { flag = false; }
  } guard{slicing_};
  const double start = win::now_ms();
  std::size_t taken = 0;
  // A folder whose earlier change still waits for its facts keeps its later changes waiting too.
  std::unordered_set<std::wstring> waiting;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->ticket || waiting.count(it->folder)) {
      waiting.insert(it->folder);
      ++it;
      continue;
    }
    if (taken >= kSliceChanges || win::now_ms() - start >= kSliceMs) {
      slice_later();
      return;
    }
    hold_boxes();
    const queued_change c = std::move(*it);
    it = queue_.erase(it);
    apply(c);
    ++taken;
    if (stopped_) return;
  }
  // Nothing more to apply now: the boxes sort, in a message of their own when this one applied changes.
  if (!holding_) return;
  if (taken) {
    slice_later();
  } else {
    release_boxes();
  }
}

void item_sync::apply(const queued_change& c) {
  // A file its worker could not judge (its folder stopped answering) is neither there nor gone: the folder is listed
  // again, once it answers, instead of the change being taken for a removal.
  if (c.facts && !c.facts->known) {
    rules_.relist(folder_of_path(c.path));
    return;
  }
  applying_ = &c;
  switch (c.action) {
    case folder_change::added:
      add_file(c.path, c.facts ? &*c.facts : nullptr);
      break;
    case folder_change::removed:
      file_removed(c.path);
      break;
    case folder_change::modified:
      modify_file(c.path, c.facts ? &*c.facts : nullptr);
      break;
    case folder_change::rename:
      rename_file(c.old_path, c.path, c.facts ? &*c.facts : nullptr);
      break;
    case folder_change::rescan:
      // Changes were lost: the folder is listed again; new files come in, items whose files are gone leave.
      rules_.relist(c.path);
      break;
    default:
      break;
  }
  applying_ = nullptr;
}

bool item_sync::exists(const std::wstring& path) {
  if (const queued_change* c = applying_) {
    // A new file's facts are newer than the watcher's word.
    if (same_path(path, c->path)) {
      if (c->facts) return c->facts->facts.found;
      if (c->exists) return *c->exists;
    } else if (!c->old_path.empty() && same_path(path, c->old_path) && c->old_exists) {
      return *c->old_exists;
    }
  }
  return rules_.item_exists(path);
}

void item_sync::file_added(const std::wstring& path) { add_file(path, nullptr); }

void item_sync::add_file(const std::wstring& path, const file_arrival* facts) {
  rules_.change_comes(path);
  if (!exists(path) || views_.item(path)) return;
  auto item = facts ? app_data::create(path, facts->facts, facts->display_name, facts->type_name)
                    : app_data::create(path);
  if (!item) return;
  // A file back under a name whose item left a moment ago (a save that deleted it and renamed another onto it)
  // takes that item's box and place again.
  if (views_.maps().take_back_departed(item)) {
    rules_.item_came(item);
    views_.save_soon();
    return;
  }
  bool by_rules = false;
  view_ptr target = rules_.target_for(item, by_rules);
  if (!target) return;
  if (!(by_rules && rules_.place_by_rules(target, item))) views_.add_item(target, item);
  if (item->hash() == pending_new_hash_) {
    pending_new_hash_ = 0;
    // Inside a batch the box sorts at its end: the name editor opens on the item where it ends up.
    if (holding_) {
      rename_after_batch_ = item;
    } else if (view_ptr box = views_.view(item->category_id())) {
      box->begin_rename_app(item);
    }
  }
  rules_.item_came(item);
  views_.save_soon();
}

void item_sync::file_removed(const std::wstring& path) {
  rules_.change_comes(path);
  if (exists(path)) return;
  auto item = views_.item(path);
  if (!item) return;
  rules_.item_went(item);
  views_.maps().note_departed(item);
  if (view_ptr box = views_.view(item->category_id())) {
    views_.remove_item(box, item);
  } else {
    views_.maps().items.erase(item->hash());
  }
  views_.save_soon();
}

void item_sync::modify_file(const std::wstring& path, const file_arrival* facts) {
  rules_.change_comes(path);
  if (!exists(path)) {
    file_removed(path);
    return;
  }
  if (auto item = views_.item(path)) show_change(item, facts);
}

void item_sync::show_change(const std::shared_ptr<app_data>& item, const file_arrival* facts) {
  view_ptr box = views_.view(item->category_id());
  if (!box) return;
  if (!facts) {
    box->update_app(item);
    return;
  }
  item->refresh(facts->facts, facts->info_tip);
  // A name the shell did not give keeps the one the item has.
  if (!facts->display_name.empty()) item->set_name(facts->display_name);
  if (!facts->type_name.empty()) item->set_type_name(facts->type_name);
  box->show_app_update(item);
}

void item_sync::rename_file(const std::wstring& old_path, const std::wstring& new_path, const file_arrival* facts) {
  rules_.change_comes(old_path);
  rules_.change_comes(new_path);
  bool by_user = false;
  if (auto it = expected_renames_.find(path_hash(old_path)); it != expected_renames_.end()) {
    expected_renames_.erase(it);
    by_user = true;
  }
  if (exists(new_path)) {
    if (auto kept = views_.item(new_path)) {
      // The file took the name of one that has an item (it replaced that file): that item shows it now, and
      // the item of the old name, whose file is gone, leaves its box.
      show_change(kept, facts);
      if (!exists(old_path)) file_removed(old_path);
      return;
    }
    if (auto item = views_.item(old_path)) {
      view_ptr box = views_.view(item->category_id());
      // Renamed aside by another program (an editor's save that renames the document to a backup name, then its
      // temporary file onto the document's name): a file that comes under the old name a moment later takes the
      // box and place the name had.
      if (!by_user) views_.maps().note_departed(item);
      if (!facts) {
        views_.rename_item(box, item, new_path);
      } else if (box) {
        const std::uint64_t old_hash = item->hash();
        item->set_path(new_path, facts->facts, facts->display_name, facts->type_name, facts->info_tip);
        views_.renamed_item(box, item, old_hash);
      }
      // Renamed onto a name whose item left a moment ago (an editor's temporary file saved over its document): the
      // item goes back to that box and place.
      std::int32_t place = -1;
      if (view_ptr back = views_.maps().departed_box(new_path, &place); back && box && views_.item(new_path) == item) {
        views_.remove_item(box, item);
        views_.maps().take_back(back, item, place);
        views_.save_soon();
        return;
      }
      rules_.renamed(box, item, by_user);
      views_.save_soon();
    } else {
      add_file(new_path, facts);
    }
    return;
  }
  if (!exists(old_path)) file_removed(old_path);
}

void item_sync::icon_extracted(icon_request& r) {
  rules_.icon_answered(r);
  if (!views_.maps().deliver_icon(r)) return;
  rules_.icon_delivered(r);
  if (run_jobs_) icons_.second_pass(this, r);
}

void item_sync::hold_boxes() {
  if (holding_ || !batches_) return;
  holding_ = true;
  for (const auto& [id, v] : views_.maps().views) {
    v->begin_changes();
    batch_views_.push_back(v);
  }
}

void item_sync::release_boxes() {
  holding_ = false;
  const view_list held = std::move(batch_views_);
  batch_views_.clear();
  for (const view_ptr& v : held) {
    // A view dissolved during the batch is only let go.
    const view_ptr now = views_.view(v->box_id());
    v->end_changes(now == v && !stopped_);
  }
  if (const std::shared_ptr<app_data> item = std::exchange(rename_after_batch_, nullptr); item && !stopped_) {
    if (views_.item(item->path()) != item) return;  // gone again within the batch
    if (view_ptr box = views_.view(item->category_id())) box->begin_rename_app(item);
  }
}

}  // namespace desk
