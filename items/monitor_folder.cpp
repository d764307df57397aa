#include "items/monitor_folder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

bool same_prefix2(const std::wstring& a, const std::wstring& b) {
  if (a.size() < 2 || b.size() < 2) return false;
  return CompareStringOrdinal(a.c_str(), 2, b.c_str(), 2, TRUE) == CSTR_EQUAL;
}

std::wstring without_trailing_slash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// The folder holding `path` ("C:\\a" -> "C:\\"); empty for a root or a bare name.
std::wstring parent_of(const std::wstring& path) {
  const std::wstring p = without_trailing_slash(path);
  const size_t cut = p.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 >= p.size()) return {};
  std::wstring parent = p.substr(0, cut);
  if (parent.size() == 2 && parent[1] == L':') parent.push_back(L'\\');
  if (parent.empty() || parent == L"\\") return {};
  return parent;
}

// The task that opens the parent of a deleted folder (the folder's own path is the task of its watch).
constexpr wchar_t kParentTask = L'?';

// The key of the wake-up a lane posts to the port when it found that a folder lost changes (never a generation).
constexpr ULONG_PTR kLaneKey = ~ULONG_PTR{0};

std::wstring combine(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  std::wstring path = folder;
  if (path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
  return path + name;
}

}  // namespace

// ---- folder_change_list ----

std::vector<folder_change> folder_change_list::take() {
  std::vector<folder_change> out(std::make_move_iterator(changes_.begin()), std::make_move_iterator(changes_.end()));
  changes_.clear();
  return out;
}

void folder_change_list::on_added(const std::wstring& p) {
  if (p.empty()) return;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (it->action == folder_change::added && same_path(it->path, p)) return;
    if (it->action == folder_change::removed && same_path(it->path, p)) {
      // Removal and re-creation cancel out.
      changes_.erase(std::next(it).base());
      return;
    }
    if (it->action == folder_change::rename && same_path(it->old_path, p)) {
      std::wstring moved_to = it->path;
      changes_.erase(std::next(it).base());
      on_added(moved_to);
      return;
    }
  }
  changes_.push_back({p, L"", folder_change::added});
}

void folder_change_list::on_removed(const std::wstring& p) {
  if (p.empty()) return;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (it->action == folder_change::added && same_path(it->path, p)) {
      // Creation and removal cancel out.
      changes_.erase(std::next(it).base());
      return;
    }
    if (it->action == folder_change::modified && same_path(it->path, p)) {
      changes_.erase(std::next(it).base());
      on_removed(p);
      return;
    }
  }
  changes_.push_back({p, L"", folder_change::removed});
}

void folder_change_list::on_modified(const std::wstring& p) {
  if (p.empty()) return;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if ((it->action == folder_change::added || it->action == folder_change::modified) && same_path(it->path, p)) {
      return;
    }
  }
  changes_.push_back({p, L"", folder_change::modified});
}

void folder_change_list::on_rename(const std::wstring& new_path, const std::wstring& old_path) {
  if (new_path.empty() || old_path.empty()) return;
  // A name that ends where it began (A -> B -> A, merged below into A -> A) changes nothing.
  if (new_path == old_path) return;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (it->action == folder_change::added && same_path(it->path, old_path)) {
      changes_.erase(std::next(it).base());
      on_added(new_path);
      return;
    }
    if (it->action == folder_change::removed && same_path(it->path, new_path)) {
      changes_.erase(std::next(it).base());
      on_removed(old_path);
      return;
    }
    if (it->action == folder_change::rename && same_path(it->path, old_path)) {
      // A chain E.old -> old -> new.
      std::wstring first = it->old_path;
      changes_.erase(std::next(it).base());
      on_rename(new_path, first);
      return;
    }
    if (it->action == folder_change::rename && same_path(it->old_path, new_path)) {
      // The new name takes back a name that E moved away.
      std::wstring moved_to = it->path;
      changes_.erase(std::next(it).base());
      on_rename(moved_to, old_path);
      on_modified(new_path);
      return;
    }
  }
  changes_.push_back({new_path, old_path, folder_change::rename});
}

void folder_change_list::on_rescan(const std::wstring& folder) {
  if (folder.empty()) return;
  for (const folder_change& c : changes_) {
    if (c.action == folder_change::rescan && same_path(c.path, folder)) return;
  }
  changes_.push_back({folder, L"", folder_change::rescan});
}

// ---- records ----

bool read_notify_records(const std::wstring& folder, const void* buffer, DWORD bytes, std::wstring& old_name,
                         folder_change_list& list) {
  const BYTE* base = static_cast<const BYTE*>(buffer);
  const DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  if (!base || bytes < header) return false;
  DWORD offset = 0;
  bool any = false;
  for (;;) {
    if (offset > bytes || bytes - offset < header) break;
    // Records are copied out, not read in place: some systems do not align them to 4 bytes.
    FILE_NOTIFY_INFORMATION record;
    std::memcpy(&record, base + offset, header);
    if (record.FileNameLength > bytes - offset - header) break;
    std::wstring name(record.FileNameLength / sizeof(wchar_t), L'\0');
    if (!name.empty()) std::memcpy(name.data(), base + offset + header, name.size() * sizeof(wchar_t));
    any = true;
    std::wstring path = name.empty() ? std::wstring() : combine(folder, name);
    switch (record.Action) {
      case FILE_ACTION_ADDED:
        list.on_added(path);
        break;
      case FILE_ACTION_REMOVED:
        list.on_removed(path);
        break;
      case FILE_ACTION_MODIFIED:
        list.on_modified(path);
        break;
      case FILE_ACTION_RENAMED_OLD_NAME:
        if (!path.empty()) old_name = path;
        break;
      case FILE_ACTION_RENAMED_NEW_NAME:
        // Compared exactly: a new name that differs only in letter case is a rename too.
        if (path != old_name) list.on_rename(path, old_name);
        old_name.clear();
        break;
      default:
        break;
    }
    if (record.NextEntryOffset == 0) break;
    offset += record.NextEntryOffset;
  }
  return any;
}

bool take_watch_completion(const std::wstring& folder, const void* buffer, DWORD bytes,
                           const std::function<bool()>& rearm, std::wstring& old_name, folder_change_list& list) {
  if (!read_notify_records(folder, buffer, bytes, old_name, list)) list.on_rescan(folder);
  return rearm && rearm();
}

wchar_t drive_letter_from_mask(DWORD unit_mask) {
  for (int i = 0; i < 26; ++i) {
    if (unit_mask & (1u << i)) return static_cast<wchar_t>(L'A' + i);
  }
  return 0;
}

// ---- monitor_folder ----

struct monitor_folder::folder_watch {
  OVERLAPPED overlapped{};
  alignas(8) BYTE buffer[kBufferSize]{};
  std::wstring path;
  DWORD filter = 0;
  win::unique_handle handle;
  // Guarded by watch_table::lock.
  bool pending = false;  // a read was issued and its completion was not taken from the port yet
  bool retired = false;  // removed: no further read is issued
  // Handed to its lane after a completion, which uses the handle outside the lock (a read issued, the handle asked
  // whether its folder is being deleted): a watch retired meanwhile leaves its handle to the lane, which closes it
  // when done.
  bool busy = false;
  // Busy when the watcher ended: the lane frees it when done (or leaves it allocated while its read is pending).
  bool orphaned = false;
  // The watch ended: its folder is being deleted, or its read failed or could not be issued again (a share or a
  // drive that went away). The UI thread retires it; a deleted folder's parent is watched for its return, and a
  // folder whose watch failed is listed again (and so watched again once it answers).
  std::atomic<bool> dead{false};
  std::atomic<bool> deleted{false};
  std::wstring awaited;  // for a parent's watch: the deleted folder whose return it waits for
  win::unique_device_notify notice;  // UI thread: the window hears of its device's removal
};

struct monitor_folder::watch_shared {
  std::mutex lock;
  HWND sink = nullptr;    // the UI thread's wake-up; null while stopped
  HANDLE port = nullptr;  // the worker's wake-up; null once the port is closed
  std::vector<std::wstring> rescans;  // folders whose lost changes a lane confirmed, for the worker's pending list
};

// A watch handed to its folder's lane after a completion (busy meanwhile). Run there, it makes the calls that go to
// the folder's device; dropped unrun (the watcher stopped, or no thread for the lane), the watch ends. Either way it
// lets the watch go once: a retired watch's handle is closed, an orphaned one freed, and the UI thread woken for a
// watch that was retired or ended.
struct monitor_folder::lane_read {
  std::shared_ptr<watch_shared> shared;
  folder_watch* watch = nullptr;
  read_end how = read_end::rearm;
  gone_fn gone;
  read_fn read;
  bool ran = false;

  lane_read() = default;
  lane_read(const lane_read&) = delete;
  lane_read& operator=(const lane_read&) = delete;
  ~lane_read() {
    if (!ran) let_go(true);
  }

  void run() {
    ran = true;
    bool dead = false;
    switch (how) {
      case read_end::rearm:
        dead = !watch_table::arm(*watch, *shared, read);
        break;
      case read_end::overflowed:
        if (folder_gone()) {
          watch->deleted = dead = true;
          break;
        }
        ask_rescan();
        dead = !watch_table::arm(*watch, *shared, read);
        break;
      case read_end::failed:
      case read_end::end:
        dead = true;
        break;
    }
    // A folder being deleted ends the read (with an error, or empty) and refuses the next one.
    if (dead && how != read_end::end && watch->awaited.empty() && !watch->deleted && folder_gone()) {
      watch->deleted = true;
    }
    let_go(dead);
  }

 private:
  bool folder_gone() {
    return gone ? gone(watch->handle.get(), watch->path) : being_deleted(watch->handle.get());
  }
  // The folder lost changes: the worker puts its rescan into the pending list.
  void ask_rescan() {
    std::lock_guard<std::mutex> l(shared->lock);
    if (!shared->port) return;
    shared->rescans.push_back(watch->path);
    PostQueuedCompletionStatus(shared->port, 0, kLaneKey, nullptr);
  }
  void let_go(bool dead) {
    if (dead) watch->dead = true;
    win::unique_handle left;  // the handle of a watch retired meanwhile
    bool cancel = false, retired = false, orphaned = false, free_it = false;
    HWND sink = nullptr;
    {
      std::lock_guard<std::mutex> l(shared->lock);
      watch->busy = false;
      retired = watch->retired;
      if (retired) {
        left = std::move(watch->handle);
        cancel = watch->pending;
      }
      orphaned = watch->orphaned;
      free_it = orphaned && !watch->pending;
      sink = shared->sink;
    }
    if (left && cancel) CancelIoEx(left.get(), &watch->overlapped);
    left.reset();
    if (orphaned) {
      // Nobody takes its completions any more: a watch whose read is still pending stays allocated.
      if (free_it) delete watch;
      return;
    }
    // The UI thread frees a retired watch once its read is over, and retires an ended one.
    if ((retired || dead) && sink) PostMessageW(sink, kChangesMessage, 0, 0);
  }
};

monitor_folder::monitor_folder() : sink_(this) {
  sink_.add(kChangesMessage, [](monitor_folder* self, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    self->deliver_changes();
    return 0;
  });
  sink_.add(WM_DEVICECHANGE, [](monitor_folder* self, HWND, UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
    self->on_device_notice(wparam, lparam);
    return TRUE;  // never refuses a removal
  });
  sink_.add(WM_TIMER, [](monitor_folder* self, HWND window, UINT, WPARAM id, LPARAM) -> LRESULT {
    if (id == removal_notices::kTimer) {
      for (removal_notices::closed& c : self->removals_.take_overdue(window)) self->watch_again(c);
    }
    return 0;
  });
}

monitor_folder::~monitor_folder() {
  stop();
  // worker_ (declared last) is destroyed first and waits for the worker; table_ then cancels and drains.
}

bool monitor_folder::start(Imonitor_folder_event* listener) {
  if (!listener) return false;
  if (!table_.port) {
    table_.port.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0));
    if (!table_.port) return false;
  }
  listener_ = listener;
  ++generation_;
  stop_ = false;
  {
    std::lock_guard<std::mutex> l(table_.shared->lock);
    table_.shared->sink = sink_.window();
    table_.shared->port = table_.port.get();
  }
  // A busy folder's next read finds its lane's thread waiting: changes that come meanwhile wait in the system's
  // buffer, which a slow start of the read would let overflow.
  read_lanes_ = std::make_shared<folder_lanes>(nullptr, multi_thread::kIdleExitMs);
  looks_ = std::make_unique<ui_jobs>(ui_jobs::at_end::drop, 0, look_start_);
  opens_ = std::make_unique<ui_jobs>();
  return worker_.post_task(this, L"monitor_folder", false);
}

HANDLE monitor_folder::open_for_watching(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
}

bool monitor_folder::add_folder(const std::wstring& path) {
  if (path.empty() || !table_.port) return false;
  retire_dead();
  table_.sweep();
  for (const auto& w : table_.active) {
    if (same_path(w->path, path)) return true;
  }
  return watch_handle(path, judged(win::unique_handle(open_for_watching(path)), may_go_));
}

monitor_folder::opened_folder monitor_folder::judged(win::unique_handle handle, const may_go_fn& may_go) {
  opened_folder opened{std::move(handle)};
  if (opened.handle) opened.may_go = may_go ? may_go(opened.handle.get()) : removal_notices::may_go(opened.handle.get());
  return opened;
}

void monitor_folder::set_opener(open_fn open) { open_ = std::move(open); }

void monitor_folder::set_removable_probe(may_go_fn may_go) { may_go_ = std::move(may_go); }

void monitor_folder::set_gone_probe(gone_fn gone) { gone_ = std::move(gone); }

bool monitor_folder::being_deleted(HANDLE folder) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(folder, FileStandardInfo, &info, sizeof(info)) && info.DeletePending;
}

void monitor_folder::set_reader(read_fn read) { read_ = std::move(read); }

bool monitor_folder::issue_read(HANDLE folder, const std::wstring&, void* buffer, DWORD size, OVERLAPPED* overlapped) {
  return ReadDirectoryChangesW(folder, buffer, size, FALSE, kNotifyFilter, nullptr, overlapped, nullptr) != FALSE;
}

void monitor_folder::set_look(presence_look_fn look) { look_ = std::move(look); }

std::optional<bool> monitor_folder::checked(const std::wstring& path) const {
  if (!delivering_ || path.empty()) return std::nullopt;
  if (same_path(delivering_->path, path)) return delivering_->exists;
  if (!delivering_->old_path.empty() && same_path(delivering_->old_path, path)) return delivering_->old_exists;
  return std::nullopt;
}

void monitor_folder::add_folder_then(const std::wstring& path, watched_fn then) {
  if (path.empty() || !table_.port) {
    if (then) then(false);
    return;
  }
  retire_dead();
  for (const auto& w : table_.active) {
    if (same_path(w->path, path)) {
      if (then) then(true);
      return;
    }
  }
  dropped_opens_.erase(path);  // asked again after a removal: the open under way counts
  auto& callers = awaiting_open_[path];
  callers.push_back(std::move(then));
  // One opening per path at a time; later callers wait for its outcome.
  if (callers.size() == 1 && !open_later(path)) take_opened(path, {});
}

void monitor_folder::take_opened(const std::wstring& path, opened_folder opened) {
  auto it = awaiting_open_.find(path);
  if (it == awaiting_open_.end()) return;  // stopped meanwhile: the handle closes here
  std::vector<watched_fn> callers = std::move(it->second);
  awaiting_open_.erase(it);
  // Removed while it was being opened: the folder is not watched (the handle closes here).
  const bool dropped = dropped_opens_.erase(path) != 0;
  bool watched = false;
  if (table_.port && !dropped) {
    watched = std::any_of(table_.active.begin(), table_.active.end(),
                          [&](const auto& w) { return same_path(w->path, path); }) ||
              watch_handle(path, std::move(opened));
  }
  for (watched_fn& then : callers) {
    if (then) then(watched);
  }
}

bool monitor_folder::open_later(const std::wstring& task) {
  if (!opens_ || task.empty()) return false;
  const bool parent = task[0] == kParentTask;
  const std::wstring folder = parent ? parent_of(task.substr(1)) : task;
  if (folder.empty()) return false;
  const open_fn open = open_;
  const may_go_fn may_go = may_go_;
  // On the lane of the folder itself: a share whose opening hangs holds no other folder's.
  return opens_->post<opened_folder>(
             folder_lanes::lane_of_folder(folder),
             [open, may_go, folder](const ui_jobs::stop_token&) {
               return judged(win::unique_handle(open ? open(folder) : open_for_watching(folder)), may_go);
             },
             [this, task, parent](opened_folder&& opened) {
               if (parent) {
                 take_opened_parent(task, std::move(opened));
               } else {
                 take_opened(task, std::move(opened));
               }
             }) != 0;
}

bool monitor_folder::watch_handle(const std::wstring& path, opened_folder opened) {
  if (!opened.handle || !table_.port) return false;
  auto watch = std::make_unique<folder_watch>();
  watch->path = path;
  watch->handle = std::move(opened.handle);
  if (!CreateIoCompletionPort(watch->handle.get(), table_.port.get(), 0, 0)) return false;
  if (!watch_table::arm(*watch, *table_.shared, read_)) return false;
  if (opened.may_go) watch->notice = removal_notices::listen(sink_.window(), watch->handle.get());
  table_.active.push_back(std::move(watch));
  stop_awaiting(path);  // a deleted folder is back
  return true;
}

void monitor_folder::retire_dead() {
  if (!table_.port) return;
  std::vector<std::wstring> deleted, failed;
  for (auto* list : {&table_.active, &table_.parents}) {
    for (auto it = list->begin(); it != list->end();) {
      if (!(*it)->dead) {
        ++it;
        continue;
      }
      std::unique_ptr<folder_watch> watch = std::move(*it);
      it = list->erase(it);
      if (list == &table_.parents) {
        failed.push_back(watch->awaited);  // a parent whose watch failed: the folder is looked for by listing
      } else if (watch->deleted) {
        deleted.push_back(watch->path);
      } else {
        failed.push_back(watch->path);
      }
      table_.retire(std::move(watch));  // closes the handle: the folder's name is free again
    }
  }
  table_.sweep();
  // A folder whose watch failed is listed again: the listing (tried again until the folder answers) watches it
  // anew, and catches up with the changes the watch missed.
  for (const std::wstring& folder : failed) queue_rescan(folder);
  // Each deleted folder: its parent is opened away from this thread and watched for the folder's return.
  for (const std::wstring& folder : deleted) {
    const std::wstring task = kParentTask + folder;
    if (parent_of(folder).empty() || awaiting_parent_.count(task)) continue;
    awaiting_parent_[task] = folder;
    if (!open_later(task)) take_opened_parent(task, {});
  }
}

void monitor_folder::take_opened_parent(const std::wstring& task, opened_folder opened) {
  auto it = awaiting_parent_.find(task);
  if (it == awaiting_parent_.end()) return;  // back or stopped meanwhile: the handle closes here
  const std::wstring folder = it->second;
  awaiting_parent_.erase(it);
  if (!table_.port) return;
  if (opened.handle && CreateIoCompletionPort(opened.handle.get(), table_.port.get(), 0, 0)) {
    auto watch = std::make_unique<folder_watch>();
    watch->path = parent_of(folder);
    watch->awaited = folder;
    watch->handle = std::move(opened.handle);
    if (watch_table::arm(*watch, *table_.shared, read_)) {
      if (opened.may_go) watch->notice = removal_notices::listen(sink_.window(), watch->handle.get());
      table_.parents.push_back(std::move(watch));
    }
  }
  // It may be back already: the owner's listing adds it again when it is.
  queue_rescan(folder);
}

bool monitor_folder::stop_awaiting(const std::wstring& folder) {
  bool stopped = awaiting_parent_.erase(kParentTask + folder) != 0;
  for (auto it = table_.parents.begin(); it != table_.parents.end();) {
    if (same_path((*it)->awaited, folder)) {
      stopped = true;
      std::unique_ptr<folder_watch> watch = std::move(*it);
      it = table_.parents.erase(it);
      table_.retire(std::move(watch));
    } else {
      ++it;
    }
  }
  table_.sweep();
  return stopped;
}

void monitor_folder::on_device_notice(WPARAM event, LPARAM data) {
  const removal_notices::notice n = removal_notices::read(event, data);
  if (n.what == removal_notices::step::answered) {
    for (removal_notices::closed& c : removals_.take(n)) watch_again(c);
    return;
  }
  if (n.what != removal_notices::step::close || !n.handle || !n.notify) return;
  for (auto* list : {&table_.active, &table_.parents}) {
    for (auto it = list->begin(); it != list->end();) {
      // Anybody can send the question naming a watched handle; the system's names the registration it gave that
      // very watch too, which no other program knows.
      if ((*it)->handle.get() != n.handle || !(*it)->notice || (*it)->notice.get() != n.notify) {
        ++it;
        continue;
      }
      std::unique_ptr<folder_watch> watch = std::move(*it);
      it = list->erase(it);
      const bool parent = list == &table_.parents;
      removals_.add(sink_.window(), {parent ? watch->awaited : watch->path, parent, n.handle, std::move(watch->notice)});
      table_.retire(std::move(watch));  // closes the handle
    }
  }
  table_.sweep();
}

void monitor_folder::watch_again(const removal_notices::closed& c) {
  if (!table_.port) return;
  if (!c.parent) {
    queue_rescan(c.folder);  // the owner's listing watches it again once it answers
    return;
  }
  const std::wstring task = kParentTask + c.folder;
  if (awaiting_parent_.count(task)) return;
  awaiting_parent_[task] = c.folder;
  if (!open_later(task)) take_opened_parent(task, {});
}

void monitor_folder::queue_rescan(const std::wstring& folder) {
  {
    std::lock_guard<std::mutex> l(batch_lock_);
    batches_.push_back({{folder_change{folder, L"", folder_change::rescan}}, false});
  }
  sink_.post(kChangesMessage);
}

std::vector<std::wstring> monitor_folder::awaited_folders() const {
  std::vector<std::wstring> out;
  for (const auto& w : table_.parents) out.push_back(w->awaited);
  for (const auto& [task, folder] : awaiting_parent_) out.push_back(folder);
  return out;
}

bool monitor_folder::remove_folder(const std::wstring& path) {
  if (path.empty()) return false;
  // A folder still being opened is not watched once its open comes back.
  bool dropped = false;
  for (const auto& [opening, callers] : awaiting_open_) {
    if (same_path(opening, path)) {
      dropped_opens_.insert(opening);
      dropped = true;
    }
  }
  if (stop_awaiting(path)) return true;
  for (auto it = table_.active.begin(); it != table_.active.end(); ++it) {
    if (same_path((*it)->path, path)) {
      std::unique_ptr<folder_watch> watch = std::move(*it);
      table_.active.erase(it);
      table_.retire(std::move(watch));
      table_.sweep();
      return true;
    }
  }
  return dropped;
}

bool monitor_folder::remove_drive(const std::wstring& path, const std::function<bool(const std::wstring&)>& keep) {
  if (path.empty()) return false;
  auto kept = [&](const std::wstring& folder) { return keep && keep(folder); };
  for (auto* list : {&table_.active, &table_.parents}) {
    for (auto it = list->begin(); it != list->end();) {
      const std::wstring& folder = list == &table_.active ? (*it)->path : (*it)->awaited;
      if (same_prefix2((*it)->path, path) && !kept(folder)) {
        std::unique_ptr<folder_watch> watch = std::move(*it);
        it = list->erase(it);
        table_.retire(std::move(watch));
      } else {
        ++it;
      }
    }
  }
  for (auto it = awaiting_parent_.begin(); it != awaiting_parent_.end();) {
    it = same_prefix2(it->second, path) && !kept(it->second) ? awaiting_parent_.erase(it) : std::next(it);
  }
  table_.sweep();
  return true;
}

bool monitor_folder::stop() {
  listener_ = nullptr;
  {
    std::lock_guard<std::mutex> l(table_.shared->lock);
    table_.shared->sink = nullptr;
  }
  // A lane still settling a read lets its watch go when it comes back; the reads not settled yet end their watches.
  if (read_lanes_) read_lanes_->stop();
  // A lane still looking at a folder leaves once its look comes back; nothing it finds is delivered.
  if (looks_) looks_->stop();
  awaiting_open_.clear();
  dropped_opens_.clear();
  awaiting_parent_.clear();
  removals_.clear(sink_.window());
  // An opening still under way closes its handle when it comes back; one that came back is closed here.
  if (opens_) opens_->stop();
  stop_ = true;
  if (table_.port) PostQueuedCompletionStatus(table_.port.get(), 0, generation_.load(), nullptr);
  worker_.stop();
  return true;
}

std::vector<std::wstring> monitor_folder::folders() const {
  std::vector<std::wstring> out;
  for (const auto& w : table_.active) {
    if (!w->dead) out.push_back(w->path);
  }
  return out;
}

size_t monitor_folder::retired_count() const { return table_.retired.size(); }

HDEVNOTIFY monitor_folder::removal_registration(HANDLE handle) const {
  for (const auto* list : {&table_.active, &table_.parents}) {
    for (const auto& w : *list) {
      if (w->handle.get() == handle) return w->notice.get();
    }
  }
  return nullptr;
}

size_t monitor_folder::removal_listeners() const {
  size_t n = 0;
  for (const auto* list : {&table_.active, &table_.parents}) {
    for (const auto& w : *list) n += w->notice ? 1 : 0;
  }
  return n;
}

void monitor_folder::run(const wchar_t* task) {
  if (!task || CompareStringOrdinal(task, -1, L"monitor_folder", -1, TRUE) != CSTR_EQUAL) return;
  HANDLE port = table_.port.get();
  if (!port) return;
  const ULONG_PTR generation = generation_.load();
  const std::shared_ptr<folder_lanes> lanes = read_lanes_;
  if (!lanes) return;
  DWORD wait = INFINITE;
  std::wstring old_name;
  while (!stop_) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    BOOL ok = GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, wait);
    DWORD error = ok ? 0 : GetLastError();
    if (!overlapped) {
      if (ok) {
        if (key == generation) break;  // the wake-up of stop()
        if (key == kLaneKey) {
          take_lane_rescans();
          wait = pending_.empty() && unsettled_.empty() ? INFINITE : kPollMs;
        }
        continue;  // else one left over from an earlier run
      }
      if (error != WAIT_TIMEOUT) break;
      if (GetTickCount() - last_event_tick_ <= kQuietMs) continue;
      flush_pending();
      wait = INFINITE;
      continue;
    }
    auto* watch = CONTAINING_RECORD(overlapped, folder_watch, overlapped);
    on_completion(*lanes, watch, ok, bytes, error, old_name);
    wait = pending_.empty() && unsettled_.empty() ? INFINITE : kPollMs;
  }
}

void monitor_folder::on_completion(folder_lanes& lanes, folder_watch* watch, BOOL ok, DWORD bytes, DWORD error,
                                   std::wstring& old_name) {
  {
    std::lock_guard<std::mutex> l(table_.shared->lock);
    watch->pending = false;
    if (watch->retired) {
      // The UI thread frees it now that its read is over.
      sink_.post(kChangesMessage);
      return;
    }
    // From here its lane has it: the calls that follow may wait on a share that does not answer.
    watch->busy = true;
  }
  // A read that came back without records, or with the system's word that its buffer overflowed, lost changes;
  // any other error ends the read.
  const bool overflowed = ok ? bytes == 0 : error == ERROR_NOTIFY_ENUM_DIR;
  const bool failed = !ok && !overflowed;
  if (!watch->awaited.empty()) {
    // A parent watched for a deleted folder: any sign of the name (or lost changes) asks for a rescan of it;
    // the watch goes on until the folder is watched again.
    folder_change_list seen;
    std::wstring seen_old_name;
    const bool read = ok && read_notify_records(watch->path, watch->buffer, bytes, seen_old_name, seen);
    const std::wstring awaited = without_trailing_slash(watch->awaited);
    bool back = !read && !failed;
    for (const folder_change& c : seen.changes()) {
      if (c.action != folder_change::removed && same_path(c.path, awaited)) back = true;
    }
    if (back) {
      last_event_tick_ = GetTickCount();
      pending_.on_rescan(watch->awaited);
    }
    settle_on_lane(lanes, watch, failed ? read_end::end : read_end::rearm);
    return;
  }
  last_event_tick_ = GetTickCount();
  if (failed) {
    settle_on_lane(lanes, watch, read_end::failed);
    return;
  }
  if (overflowed) {
    // Whether the folder is gone is the lane's to ask: the rescan comes from there when it is not.
    settle_on_lane(lanes, watch, read_end::overflowed);
  } else {
    take_watch_completion(watch->path, watch->buffer, bytes,
                          [&] { return settle_on_lane(lanes, watch, read_end::rearm); }, old_name, pending_);
  }
  stir(watch->path);
}

bool monitor_folder::settle_on_lane(folder_lanes& lanes, folder_watch* watch, read_end how) {
  auto job = std::make_shared<lane_read>();
  job->shared = table_.shared;
  job->watch = watch;
  job->how = how;
  job->gone = gone_;
  job->read = read_;
  // Refused (stopped, or no thread for the lane): the job goes unrun and ends the watch.
  return lanes.post(folder_lanes::lane_of_folder(watch->path), [job] { job->run(); });
}

void monitor_folder::take_lane_rescans() {
  std::vector<std::wstring> rescans;
  {
    std::lock_guard<std::mutex> l(table_.shared->lock);
    rescans.swap(table_.shared->rescans);
  }
  if (rescans.empty()) return;
  last_event_tick_ = GetTickCount();
  for (const std::wstring& folder : rescans) {
    pending_.on_rescan(folder);
    stir(folder);  // its settled mark closes the batch the rescan goes into
  }
}

bool monitor_folder::watch_table::arm(folder_watch& watch, watch_shared& shared, const read_fn& read) {
  {
    std::lock_guard<std::mutex> l(shared.lock);
    if (watch.retired) return false;
    // Marked first: the read's completion may be taken before the call returns.
    watch.pending = true;
  }
  std::memset(&watch.overlapped, 0, sizeof(watch.overlapped));
  std::memset(watch.buffer, 0, sizeof(watch.buffer));
  watch.filter = kNotifyFilter;
  if (read ? read(watch.handle.get(), watch.path, watch.buffer, kBufferSize, &watch.overlapped)
           : issue_read(watch.handle.get(), watch.path, watch.buffer, kBufferSize, &watch.overlapped)) {
    return true;
  }
  std::lock_guard<std::mutex> l(shared.lock);
  watch.pending = false;
  return false;
}

void monitor_folder::stir(const std::wstring& folder) {
  unsettled_.insert(folder);
  bool fresh = false;
  {
    std::lock_guard<std::mutex> l(batch_lock_);
    fresh = stirred_.insert(folder).second;
  }
  if (fresh) sink_.post(kChangesMessage);
}

void monitor_folder::flush_pending() {
  if (pending_.empty() && unsettled_.empty()) return;
  // Each stirred folder's part ends with its settled mark, also when its changes cancelled out.
  std::vector<folder_change> changes = pending_.take();
  for (const std::wstring& folder : unsettled_) changes.push_back({folder, L"", folder_change::settled});
  unsettled_.clear();
  {
    std::lock_guard<std::mutex> l(batch_lock_);
    batches_.push_back({std::move(changes), true});
  }
  sink_.post(kChangesMessage);
}

namespace {

bool of_folder(const folder_change& c) {
  return c.action == folder_change::rescan || c.action == folder_change::settled;
}

// The paths a folder's part asks about: each change's path, and a rename's old path after it.
std::vector<std::wstring> paths_to_look_at(const std::vector<folder_change>& part) {
  std::vector<std::wstring> paths;
  for (const folder_change& c : part) {
    if (of_folder(c)) continue;
    paths.push_back(c.path);
    if (c.action == folder_change::rename) paths.push_back(c.old_path);
  }
  return paths;
}

// The part with what the looks said (in the order of paths_to_look_at): a change whose file is not known is neither
// there nor gone, and becomes a rescan of its folder (once per folder), which lists it again once it answers.
std::vector<folder_change> judged_part(std::vector<folder_change> part, const std::vector<file_presence>& seen) {
  size_t next = 0;
  std::vector<folder_change> judged;
  std::set<std::wstring> rescanned;
  for (folder_change& c : part) {
    if (!of_folder(c)) {
      const file_presence now = seen[next++];
      const file_presence before = c.action == folder_change::rename ? seen[next++] : file_presence::found;
      c.exists = now == file_presence::found;
      c.old_exists = before == file_presence::found;
      if (now == file_presence::unknown || before == file_presence::unknown) {
        c = folder_change{folder_of_path(c.path), L"", folder_change::rescan};
      }
    }
    if (c.action == folder_change::rescan && !rescanned.insert(folder_lanes::lane_of_folder(c.path)).second) continue;
    judged.push_back(std::move(c));
  }
  return judged;
}

}  // namespace

void monitor_folder::look_at(std::vector<folder_change> batch) {
  // Split by the folder each change lies in, in the order the folders first come.
  std::map<std::wstring, std::vector<folder_change>> parts;
  std::vector<std::wstring> order;
  for (folder_change& c : batch) {
    std::wstring folder = of_folder(c) ? folder_lanes::lane_of_folder(c.path) : folder_lanes::lane_of(c.path);
    auto [it, fresh] = parts.try_emplace(folder);
    if (fresh) order.push_back(folder);
    it->second.push_back(std::move(c));
  }
  for (const std::wstring& folder : order) {
    std::vector<folder_change>& part = parts[folder];
    // Every path of the part, then the folders of those not found (file_presence's rule), on the folder's lane.
    const ui_jobs::ticket posted = looks_ ? looks_->post<std::vector<folder_change>>(
        folder,
        [look = look_, part](const ui_jobs::stop_token&) mutable {
          const std::vector<file_presence> seen = judge_presence(paths_to_look_at(part), look);
          return judged_part(std::move(part), seen);
        },
        [this](std::vector<folder_change>&& judged) { deliver(judged); }) : 0;
    if (posted) continue;
    // No lane took the look: nothing is known of those files, so the folder is listed again, and its settled mark
    // still comes for whoever waits on it.
    if (!listener_) return;
    const std::vector<file_presence> unknown(paths_to_look_at(part).size(), file_presence::unknown);
    deliver(judged_part(std::move(part), unknown));
  }
}

void monitor_folder::deliver_changes() {
  retire_dead();
  table_.sweep();
  std::deque<batch> batches;
  std::set<std::wstring> stirred;
  {
    std::lock_guard<std::mutex> l(batch_lock_);
    batches.swap(batches_);
    stirred.swap(stirred_);
  }
  for (const std::wstring& folder : stirred) {
    if (!listener_) return;
    listener_->folder_stirred(folder.c_str());
  }
  for (batch& b : batches) {
    if (!listener_) return;
    if (b.look) {
      look_at(std::move(b.changes));
    } else {
      deliver(b.changes);
    }
  }
}

void monitor_folder::deliver(const std::vector<folder_change>& batch) {
  Imonitor_folder_event* owner = listener_;
  if (!owner) return;
  owner->batch_begins();
  for (const folder_change& c : batch) {
    // The listener may stop the watcher from inside a call.
    Imonitor_folder_event* listener = listener_;
    if (!listener) break;
    delivering_ = &c;
    switch (c.action) {
      case folder_change::added:
        listener->added(c.path.c_str());
        break;
      case folder_change::removed:
        listener->removed(c.path.c_str());
        break;
      case folder_change::modified:
        listener->modified(c.path.c_str());
        break;
      case folder_change::rename:
        listener->name_changed(c.old_path.c_str(), c.path.c_str());
        break;
      case folder_change::rescan:
        listener->rescan(c.path.c_str());
        break;
      case folder_change::settled:
        listener->folder_settled(c.path.c_str());
        break;
      default:
        break;
    }
    delivering_ = nullptr;
  }
  owner->batch_ends();
}

void monitor_folder::finished(const wchar_t* task) {
  if (!task || CompareStringOrdinal(task, -1, L"monitor_folder", -1, TRUE) != CSTR_EQUAL) return;
  // Started again before this arrived: the new run uses the port and the watches.
  if (!stop_ || worker_.has_worker()) return;
  table_.close_all();
}

// ---- watch_table ----

void monitor_folder::watch_table::retire(std::unique_ptr<folder_watch> watch) {
  watch->notice.reset();
  win::unique_handle handle;
  bool cancel = false;
  {
    std::lock_guard<std::mutex> l(shared->lock);
    watch->retired = true;
    // A worker using the handle closes it when done; otherwise it is closed here, after the lock.
    if (!watch->busy) {
      handle = std::move(watch->handle);
      cancel = watch->pending;
    }
  }
  // The read may have been issued by the worker: CancelIoEx reaches it from here.
  if (handle && cancel) CancelIoEx(handle.get(), &watch->overlapped);
  handle.reset();
  retired.push_back(std::move(watch));
}

void monitor_folder::watch_table::sweep() {
  std::lock_guard<std::mutex> l(shared->lock);
  for (auto it = retired.begin(); it != retired.end();) {
    if (!(*it)->pending && !(*it)->busy) {
      it = retired.erase(it);
    } else {
      ++it;
    }
  }
}

void monitor_folder::watch_table::close_all() {
  while (!parents.empty()) {
    std::unique_ptr<folder_watch> watch = std::move(parents.back());
    parents.pop_back();
    retire(std::move(watch));
  }
  while (!active.empty()) {
    std::unique_ptr<folder_watch> watch = std::move(active.back());
    active.pop_back();
    retire(std::move(watch));
  }
  sweep();
  {
    std::lock_guard<std::mutex> l(shared->lock);
    // A watch its lane still has (held by a share) is the lane's to free when it comes back: not waited for.
    for (auto it = retired.begin(); it != retired.end();) {
      if ((*it)->busy) {
        (*it)->orphaned = true;
        it->release();
        it = retired.erase(it);
      } else {
        ++it;
      }
    }
    shared->port = nullptr;
  }
  // No worker takes completions any more: take the ones of the cancelled reads here.
  if (port) {
    DWORD start = GetTickCount();
    while (!retired.empty() && GetTickCount() - start < kDrainWaitMs) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      BOOL ok = GetQueuedCompletionStatus(port.get(), &bytes, &key, &overlapped, 100);
      if (overlapped) {
        std::lock_guard<std::mutex> l(shared->lock);
        CONTAINING_RECORD(overlapped, folder_watch, overlapped)->pending = false;
      } else if (!ok && GetLastError() != WAIT_TIMEOUT) {
        break;
      }
      sweep();
    }
  }
  if (retired.empty()) {
    port.reset();
  } else {
    // A read whose completion never came: its buffer may still be written. Keep the watches and the port
    // for the life of the process instead of freeing memory under the system.
    for (auto& w : retired) w.release();
    retired.clear();
    port.release();
  }
}

monitor_folder::watch_table::watch_table() : shared(std::make_shared<watch_shared>()) {}

monitor_folder::watch_table::~watch_table() { close_all(); }
