#include "desk/smart_container.h"

#include <shlwapi.h>

#include <algorithm>
#include <set>

#include "desk/box_messages.h"
#include "desk/desk_util.h"
#include "desk/folder_box.h"
#include "desk/private_messages.h"
#include "desk/relayout.h"
#include "frame/app_paths.h"
#include "frame/atomic_file.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "items/box_menus.h"
#include "items/shell_helpers.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"
#include "win/com.h"
#include "win/wait_guard.h"

namespace desk {

namespace {

std::wstring folder_of(const std::wstring& path) {
  std::wstring f = path;
  trim_path_separators(f);
  const size_t cut = f.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return std::wstring();
  f.resize(cut);
  if (f.size() == 2 && f[1] == L':') f.push_back(L'\\');
  return f;
}

std::wstring last_component(const std::wstring& path) {
  const wchar_t* name = ::PathFindFileNameW(path.c_str());
  return name && *name ? name : path;
}

// On a lane: whether a drive or folder is there, by the one rule (`look` null: the system's).
// The computer folder's drives (the source a test gave, else the shell's listing, which asks every drive): a look,
// noted as one.
bool list_the_drives(const std::function<bool(std::vector<std::wstring>&)>& source, std::vector<std::wstring>& out) {
  win::note_wait("computer folder");
  if (source) return source(out);
  const win::com_init com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  return list_computer_folders(out);
}

bool looked_there(const presence_look_fn& look, const std::wstring& path) {
  if (path.empty() || is_namespace_path(path)) return false;
  return judge_presence(path, look) == file_presence::found;
}

}  // namespace

SmartContainer::SmartContainer(quick_env env) : env_(std::move(env)) { ui_mark_.settled(); }

refresh_files SmartContainer::refresh_setup() {
  refresh_files f;
  // The files are looked at on the lanes; the shell's items have no place in the quick box.
  if (env_.run_jobs) {
    f.read_later = [this](std::vector<std::wstring> paths, std::function<void(const refresh_files::facts_answers&)> done) {
      return listing_.read_facts_later(std::move(paths), std::move(done));
    };
  }
  f.exists = [this](const std::wstring& path) { return item_exists(path); };
  return f;
}

SmartContainer::~SmartContainer() { ui_mark_.ending(); }

std::function<std::shared_ptr<xwnd>()> smart_container_factory(quick_env env) {
  return [env]() -> std::shared_ptr<xwnd> { return std::make_shared<SmartContainer>(env); };
}

std::wstring SmartContainer::folder() const {
  return env_.cache_folder.empty() ? frame::app_cache_path() : env_.cache_folder;
}

std::wstring SmartContainer::cache_path() const { return folder() + L"\\" + kQuickCacheFile; }

void SmartContainer::add_view(const std::shared_ptr<folder_view>& view, int parent_id) {
  views_.add_view(folder_box::of(view), parent_id);
}

void SmartContainer::view_removed(const std::shared_ptr<folder_view>& view) { view_removed(folder_box::of(view)); }

// ---------------------------------------------------------------------------------------------------------------
// Start-up and shut-down

LRESULT SmartContainer::on_create(UINT, WPARAM, LPARAM, bool& handled) {
  set_buffered(false);
  set_paint_parts(XPART_CONTENT);
  load_cache();
  handled = false;
  return 0;
}

LRESULT SmartContainer::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  // As at the program's end: the stops wait for no worker held by a folder, and only this container's own keep it.
  multi_thread::quick_stops quick_stops;
  organizer_.end_moves();  // first, while everything still stands (it answers what is sent meanwhile)
  kill_timer(kSaveTimer);
  kill_timer(kStoreRetryTimer);
  save_cache();
  disk_looks_.stop();
  listing_.stop();
  cuts_.stop();
  sync_.stop();
  // A worker of this container still held by a folder that does not answer returns into it (a write of its cache
  // too): it stays until the end.
  if (writer_.writing()) multi_thread::quick_stops::note_held();
  quick_stops.keep_if_held(shared_from_this());
  destroyed_ = true;
  handled = false;
  return 0;
}

LRESULT SmartContainer::on_timer(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (wparam == kSaveTimer) {
    kill_timer(kSaveTimer);
    save_cache_later();
  } else if (wparam == kStoreRetryTimer) {
    read_held_store();
  }
  handled = false;
  return 0;
}

LRESULT SmartContainer::on_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  if (view_ptr root = root_view()) root->element().send_message(msg, wparam, lparam);
  handled = false;
  return 0;
}

LRESULT SmartContainer::on_title_hit(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  HWND host = get_host();
  return host ? ::SendMessageW(host, msg, wparam, lparam) : 0;
}

LRESULT SmartContainer::on_clipboard(UINT, WPARAM, LPARAM, bool&) {
  cuts_.changed();
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// "quick.cache"

bool SmartContainer::read_root(const Json::Value& value) {
  std::set<std::uint32_t> views_before;
  for (const auto& [id, v] : maps_.views) views_before.insert(id);
  std::set<std::uint64_t> items_before;
  for (const auto& [h, item] : maps_.items) items_before.insert(h);
  view_ptr read;
  if (view_from_json(value, read, get_id(), get_id()) && read && read->element_id() != 0 &&
      read->box_id() == kQuickRootId) {
    views_.top_views() = {read};
    return true;
  }
  // Whatever the failed read registered goes again: no view or item may stay behind in the maps, where an
  // item would keep its file out of every drive tab.
  std::vector<view_ptr> added;
  for (const auto& [id, v] : maps_.views) {
    if (!views_before.count(id)) added.push_back(v);
  }
  for (const view_ptr& v : added) {
    if (v->element_id() != 0 && v->element().get_parent_id() == get_id()) v->element().destroy_window();
  }
  if (read && read->element_id() != 0) read->element().destroy_window();
  std::erase_if(maps_.views, [&](const auto& e) { return !views_before.count(e.first); });
  std::erase_if(maps_.items, [&](const auto& e) { return !items_before.count(e.first); });
  return false;
}

bool SmartContainer::load_cache() {
  if (env_.file_look) sync_.set_look(env_.file_look);
  if (env_.list_retry_ms) sync_.set_retry_delay(env_.list_retry_ms);
  if (env_.run_jobs) {
    if (env_.open_watch) watcher_.set_opener(env_.open_watch);
    watcher_.start(&sync_);
  }
  // Read on its folder's lane: a cache folder on a share that does not answer holds no window. Until the read
  // answered the file is one that could not be read yet: nothing is saved over it, and the defaults come when it
  // has not answered by the first retry.
  writable_ = false;
  store_held_ = true;
  store_unread_ = true;
  set_timer(kStoreRetryTimer, kStoreRetryMs);
  read_store_later(env_.cache_retry);
  return true;
}

namespace {

// One read of "quick.cache", made on its folder's lane.
struct store_read {
  frame::document_load outcome = frame::document_load::failed;
  Json::Value doc;
};

}  // namespace

void SmartContainer::read_store_later(const cache_read_retry& retry) {
  if (store_reading_) return;
  const std::wstring path = cache_path();
  store_reading_ = disk_looks_.post<store_read>(
                       folder_lanes::lane_of(path),
                       [path, retry](const ui_jobs::stop_token&) {
                         store_read read;
                         read.outcome = read_cache_document(path, read.doc, retry);
                         return read;
                       },
                       [this](store_read&& read) {
                         store_reading_ = false;
                         take_store(read.outcome, read.doc);
                       }) != 0;
  // No lane: not known, read again at the next tick.
}

void SmartContainer::take_store(frame::document_load outcome, const Json::Value& doc) {
  if (destroyed_ || !store_held_) return;
  // Still held or unreadable: the defaults are shown meanwhile, and the file is read again at the next tick.
  if (outcome == frame::document_load::locked || outcome == frame::document_load::failed) {
    store_unread_ = outcome == frame::document_load::failed;
    if (!root_view()) create_drive_tabs();
    return;
  }
  if (outcome == frame::document_load::missing) {
    if (!root_view()) create_drive_tabs();
    judge_missing_store();
    return;
  }
  kill_timer(kStoreRetryTimer);
  store_held_ = false;
  store_unread_ = false;
  const Json::Value* member = outcome == frame::document_load::ok && doc.isObject()
                                  ? frame::find_member(doc, kQuickMember)
                                  : nullptr;
  // A file without the member, or with null (saved without a root view), is a cache that holds no quick box.
  bool read = false;
  if (member && member->isObject()) {
    // The stored quick box replaces the defaults shown meanwhile.
    const Json::Value copy = *member;
    clear_content();
    read = read_root(copy);
  }
  if (!root_view()) create_drive_tabs();
  const bool has_content = read || (member && member->isNull());
  const cache_file_decision plan = decide_cache_file(outcome, has_content);
  writable_ = plan.writable;
  if (plan.set_aside) writable_ = set_cache_file_aside(cache_path(), set_aside_);
}

void SmartContainer::judge_missing_store() {
  // Not found: never saved yet (a first start), or in a folder that does not answer (a stick not put in). That is
  // judged on the folder's lane; until it answered, and when no lane can be had, it is a file that could not be read.
  writable_ = false;
  store_held_ = true;
  store_unread_ = true;
  if (store_judging_) return;
  const std::wstring path = cache_path();
  store_judging_ = disk_looks_.post<file_presence>(
                       folder_lanes::lane_of(path),
                       [path, look = env_.file_look](const ui_jobs::stop_token&) { return judge_kept_file(path, look); },
                       [this](file_presence&& there) { store_judged(there); }) != 0;
  if (!store_judging_) set_timer(kStoreRetryTimer, kStoreRetryMs);
}

void SmartContainer::store_judged(file_presence there) {
  store_judging_ = false;
  if (destroyed_ || !store_held_) return;
  if (there != file_presence::gone) {
    set_timer(kStoreRetryTimer, kStoreRetryMs);  // read again until it can be
    return;
  }
  // Never saved: the first start's defaults are the user's from now on.
  kill_timer(kStoreRetryTimer);
  store_held_ = false;
  store_unread_ = false;
  writable_ = true;
}

void SmartContainer::read_held_store() {
  if (!store_held_ || destroyed_) {
    kill_timer(kStoreRetryTimer);
    return;
  }
  // Not read by now (a cache folder that does not answer, or no lane for the read): the defaults are shown
  // meanwhile, and the file is read again unless a read or a judging is still out.
  if (!root_view()) create_drive_tabs();
  if (!store_reading_ && !store_judging_) read_store_later(cache_read_retry{1, [] {}});
}

void SmartContainer::write_document(Json::Value& doc) const {
  // The defaults shown are no part of the user's; nor are drive tabs still waiting for their drives.
  if (store_held_ || drive_tabs_pending()) return;
  Json::Value& member = doc[kQuickMember];
  member = Json::Value();
  // An item that left its tab a moment ago is kept in it (box_maps::keep_departed), as on the desktop.
  std::vector<view_record> records;
  if (view_ptr root = root_view(); root && fence_records({root}, records, &maps_)) records.front().to_json(member);
}

bool SmartContainer::take_document(Json::Value& doc) {
  if (!writable_) {
    if (store_held_ && !told_store_held_ && !destroyed_) {
      told_store_held_ = true;
      RECT r{};
      HWND host = get_host();
      POINT at{};
      if (host && ::GetWindowRect(host, &r)) at = POINT{(r.left + r.right) / 2, r.top};
      get_xtips().show_tip(host, host ? &at : nullptr,
                           lang_text(store_unread_ ? kQuickStoreUnreadText : kQuickStoreHeldText));
    }
    return false;
  }
  // Saved once the drive tabs are made (each made tab asks for a save): a file written before would hold the
  // quick box without them for good.
  if (drive_tabs_pending()) return false;
  doc = Json::Value(Json::objectValue);
  write_document(doc);
  // A root view that could not write itself would replace the whole quick box by nothing: keep the file.
  return !(root_view() && doc[kQuickMember].isNull());
}

bool SmartContainer::save_cache() {
  Json::Value doc;
  if (!take_document(doc)) return false;
  return writer_.write_now(cache_writer::document_job(cache_path(), std::move(doc), frame::cache_document_key()));
}

void SmartContainer::save_cache_later() {
  Json::Value doc;
  if (take_document(doc)) {
    writer_.write_later(cache_writer::document_job(cache_path(), std::move(doc), frame::cache_document_key()));
  }
}

void SmartContainer::clear_content() {
  // Drive tabs still waiting for their looks are no part of the content that replaces this one.
  ++drive_round_;
  drives_listing_ = false;
  drive_looks_.clear();
  drive_tabs_made_ = 0;
  if (view_ptr root = root_view()) remove_view(root);
}

void SmartContainer::read_document(WPARAM reason, const Json::Value* doc) {
  if (!doc) return;
  const Json::Value* member = doc->isObject() ? frame::find_member(*doc, kQuickMember) : nullptr;
  if (reason == kMsgApplyLayout) {
    // A layout saved while the quick box did not exist has no part for it: the content stays.
    if (!member) return;
    const Json::Value copy = *member;
    clear_content();
    if (copy.isObject()) read_root(copy);
    if (!root_view()) create_drive_tabs();
    post_save_later();
    return;
  }
  // An imported backup: the quick box's own part becomes "quick.cache" (read at the restart that follows); the
  // rest of the backup (settings, configuration) has no place in the cache. No save of this run comes after it.
  if (!member || !member->isObject()) return;
  Json::Value out(Json::objectValue);
  out[kQuickMember] = *member;
  writer_.write_now(cache_writer::document_job(cache_path(), std::move(out), frame::cache_document_key()));
  kill_timer(kSaveTimer);
  writable_ = false;
  organizer_.hold_rules(true);  // the rules of the file wait for the restart
}

// ---------------------------------------------------------------------------------------------------------------
// Views

view_ptr SmartContainer::ensure_root_view() {
  if (!root_view()) {
    create_view(kQuickRootName, kQuickRootId, get_client_size(), get_id(), category_data::type_multi, L"", L"");
  }
  return root_view();
}

bool SmartContainer::create_drive_tabs() {
  const std::uint64_t round = ++drive_round_;
  drive_looks_.clear();
  drive_tabs_made_ = 0;
  // The computer folder is listed on a lane of its own: the shell asks every drive there, a mapped one too.
  using listing = std::pair<bool, std::vector<std::wstring>>;
  std::function<listing(const ui_jobs::stop_token&)> list = [source = env_.drives.list](const ui_jobs::stop_token&) {
    listing drives;
    drives.first = list_the_drives(source, drives.second);
    return drives;
  };
  drives_listing_ = disk_looks_.post<listing>(
                        kDrivesLane, std::move(list),
                        [this, round](listing&& drives) { take_drives(round, drives.first, drives.second); }) != 0;
  return drives_listing_;
}

void SmartContainer::take_drives(std::uint64_t round, bool listed, const std::vector<std::wstring>& drives) {
  if (destroyed_ || round != drive_round_) return;
  drives_listing_ = false;
  if (!listed) return;  // the quick box stays as it is until a layout gives it content
  for (const std::wstring& path : drives) {
    if (!path.empty() && path.size() < MAX_PATH) drive_looks_.push_back({path});
  }
  // Whether a drive is there, and on which bus, is asked on the drive's lane: a mapped share that does not
  // answer holds its own tab (and those after it), never the window.
  for (size_t i = 0; i < drive_looks_.size(); ++i) {
    const std::wstring path = drive_looks_[i].path;
    std::function<bool(const ui_jobs::stop_token&)> look = [path, seen = env_.file_look,
                                                             external = env_.drives.is_external](
                                                                const ui_jobs::stop_token&) {
      if (!looked_there(seen, path)) return false;
      return !(external ? external(path[0]) : is_external_drive(path[0]));
    };
    const ui_jobs::ticket posted = disk_looks_.post<bool>(
        folder_lanes::lane_of_folder(path), std::move(look),
        [this, round, i](bool&& shown) { take_drive_look(round, i, shown); });
    if (!posted) drive_looks_[i].state = drive_state::skipped;  // no thread for its look: no tab
  }
  take_drive_look(round, drive_looks_.size(), false);  // the drives skipped at once
}

void SmartContainer::take_drive_look(std::uint64_t round, size_t index, bool shown) {
  if (destroyed_ || round != drive_round_) return;
  if (index < drive_looks_.size()) drive_looks_[index].state = shown ? drive_state::shown : drive_state::skipped;
  // The tabs come in the listing's order: each once the drives before it have answered.
  while (drive_tabs_made_ < drive_looks_.size() && drive_looks_[drive_tabs_made_].state != drive_state::waiting) {
    const drive_look d = drive_looks_[drive_tabs_made_++];
    if (d.state != drive_state::shown || find_directory_view(d.path)) continue;
    view_ptr root = ensure_root_view();
    if (!root) break;
    create_view(last_component(d.path), 0, RECT{}, root->element_id(), category_data::type_folder, d.path,
                d.path.c_str());
  }
}

view_ptr SmartContainer::create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect, int parent_id,
                                     int category_type, const std::wstring& tag, const wchar_t* directory,
                                     const std::function<void(category_data&)>& init) {
  return views_.create_view(name, box_id, rect, parent_id, category_type, tag, directory, init);
}

void SmartContainer::prepare_record(category_data& c, const view_ptr& parent) {
  c.set_arrange_type(3);
  if (c.id() == kQuickRootId) {
    const SIZE icon = frame::app_module().icon_size();
    if (icon.cx > 0) c.set_icon_size(icon);
    return;
  }
  if (view_ptr root = ensure_root_view()) {
    if (auto rc = root->category()) c.set_icon_size(rc->icon_size());
  }
  inherit_parent_look(c, parent);
}

bool SmartContainer::auto_tab() const { return frame::scenter::instance().topbox()->auto_tab(); }

void SmartContainer::prepare_element(const view_ptr& v, const view_ptr&, RECT& rect) {
  if (v->box_id() == kQuickRootId) rect = get_client_size();
}

int SmartContainer::scale_of(const view_ptr&, const view_ptr& q) { return q ? q->element().get_dpi() : get_dpi(); }

void SmartContainer::element_made(const view_ptr& v) {
  if (v->box_id() != kQuickRootId) return;
  // Locked, so that its title strip moves the quick box window and never the box inside it.
  xwnd& e = v->element();
  e.set_anchor(15);
  e.set_locked(true);
  if (auto* fv = dynamic_cast<folder_view*>(&e)) fv->set_title_buttons(false, true, false, true);
}

void SmartContainer::take_stored(const view_ptr& v) {
  // Taken without a look on this thread (one per item, on a stick that is not there, would hold the window): they
  // are looked for on the worker afterwards.
  std::vector<std::wstring> paths;
  maps_.take_stored_items(v, [this, &paths](const app_data& item) {
    if (item.path().empty() || is_namespace_path(item.path()) || maps_.items.count(item.hash())) return false;
    paths.push_back(item.path());
    return true;
  });
  listing_.check_stored(std::move(paths));
}

void SmartContainer::view_removed(const view_ptr&) {}

void SmartContainer::view_gone(const view_ptr& v) {
  // A folder's watch ends with the last tab that shows it. Asked once the box has left the map: a leader tab
  // goes before its directory box, which still shows the folder then.
  if (!v || !env_.run_jobs) return;
  if (v->category_type() != category_data::type_folder && !same_name(v->tag(), Ibox_view::kLeaderTag)) return;
  const std::wstring dir = v->directory();
  if (dir.empty() || find_directory_view(dir)) return;
  watcher_.remove_folder(dir);
  sync_.forget_listing(dir);
}

view_ptr SmartContainer::receiver_of(const view_ptr& v, const view_ptr& p) {
  // The items of a tab of a directory box go to its leader tab; all others leave the quick box.
  if (!p || p->category_type() != category_data::type_folder) return nullptr;
  return find_child_by_tag(p, Ibox_view::kLeaderTag);
}

bool SmartContainer::remove_view(const view_ptr& v) { return views_.disband_top(v); }

// ---------------------------------------------------------------------------------------------------------------
// Messages and commands

LRESULT SmartContainer::on_command(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  const WORD id = LOWORD(wparam);
  if (route_box_command(members(), id, lparam)) return 0;
  switch (id) {
    case kCmdSetting:
      if (env_.open_settings) env_.open_settings(get_host());
      return 0;
    case kCmdExit:
      if (HWND host = get_host()) ::ShowWindow(host, SW_HIDE);
      return 0;
    default:
      handled = false;
      return 0;
  }
}

LRESULT SmartContainer::on_private(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  switch (msg) {
    case kMsgIconRequest:
      if (auto* request = reinterpret_cast<icon_request*>(lparam)) {
        sync_.ask_icon(*request);
      }
      return 0;
    case kMsgSaveLater:
      kill_timer(kSaveTimer);
      set_timer(kSaveTimer, kSaveDelayMs);
      return 0;
    case kMsgSessionEnd:
      kill_timer(kSaveTimer);
      save_cache();
      return 0;
    case kMsgAutoTab:
      if (view_ptr root = root_view()) root->element().set_auto_tab(frame::scenter::instance().topbox()->auto_tab());
      return 0;
    case kMsgEnumFolderBox: {
      view_ptr v = find_view(static_cast<int>(wparam));
      if (!v || !env_.run_jobs) return 0;
      const std::wstring dir = v->directory();
      if (!dir.empty()) listing_.list_found({dir});
      return 0;
    }
    case kMsgVolume:
      follow_volume_change(maps_, wparam, lparam, watcher_, [this](std::vector<std::wstring> folders) {
        if (env_.run_jobs) listing_.list_found(folders);
      });
      return 0;
    case kMsgShellState:
      refresh_.refresh(0);
      return 0;
    case kMsgNewItem:
      if (const auto* path = reinterpret_cast<const wchar_t*>(lparam)) sync_.expect_new_item(path_hash(path));
      return 0;
    case kMsgQuickSave:
      if (auto* doc = reinterpret_cast<Json::Value*>(lparam)) write_document(*doc);
      return 0;
    case kMsgQuickLoad:
      read_document(wparam, reinterpret_cast<const Json::Value*>(lparam));
      return 0;
    default:
      handled = route_box_message(members(), msg, wparam, lparam);
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Job events

void SmartContainer::relist(const std::wstring& folder) {
  const bool desktop = same_name(folder, enum_folder::kDesktopTask);
  const std::wstring dir = desktop ? std::wstring(user_desktop_path()) : folder;
  if (find_directory_view(dir)) watch_then_list(dir);
}

void SmartContainer::watch_then_list(const std::wstring& dir) {
  if (!env_.run_jobs || destroyed_) return;
  // Watched before it is listed (a change made meanwhile is not missed), opened on a worker; a folder that cannot
  // be opened is tried again as a failed listing is.
  const std::wstring task = is_desktop_folder(dir.c_str()) ? enum_folder::kDesktopTask : dir;
  watcher_.add_folder_then(dir, [this, task](bool watched) {
    if (destroyed_) return;
    if (watched) {
      enumerator_.start(&sync_, task.c_str());
    } else {
      sync_.list_later(task);
    }
  });
}

void SmartContainer::take_listing(const std::wstring& task, file_list& files) {
  if (destroyed_) return;
  const std::wstring path = same_name(task, enum_folder::kDesktopTask) ? std::wstring(user_desktop_path()) : task;
  view_ptr leader = find_child_by_tag(find_directory_view(path), Ibox_view::kLeaderTag);
  if (!leader) return;
  if (!env_.run_jobs) {
    // Without the jobs (tests) the listing's files are taken as they were listed.
    maps_.take_listing(leader, files, [](const std::wstring& path) { return !is_namespace_path(path); });
    return;
  }
  // As on the desktop: the files and the folder's items are looked for on the lanes, the files found come in and
  // the items whose files are gone leave (changes lost meanwhile: a removal refused, an overflow, a look not
  // known); a folder that does not answer changes nothing and is listed again.
  listing_.check_listing(task, std::move(files));
  // Watched already, unless its watch ended meanwhile: then opened again on the folder's lane.
  watcher_.add_folder_then(path, nullptr);
}

bool SmartContainer::item_exists(const std::wstring& path) {
  if (path.empty() || is_namespace_path(path)) return false;
  // Without the jobs (tests) the file is looked at here.
  if (!env_.run_jobs) return ::PathFileExistsW(path.c_str()) != FALSE;
  return watcher_.checked(path).value_or(true);
}

view_ptr SmartContainer::target_for(const std::shared_ptr<app_data>& item, bool& by_rules) {
  view_ptr d = find_directory_view(folder_of(item->path()));
  if (!d) return nullptr;
  view_ptr target;
  view_list kids;
  d->child_views(kids);
  for (const view_ptr& k : kids) {
    if (k->awaits_drop()) {
      target = k;
      break;
    }
  }
  if (!target) target = find_child_by_tag(d, Ibox_view::kLeaderTag);
  frame::scenter& s = frame::scenter::instance();
  by_rules = s.realtime_arrange() && s.mapbox_arrange();
  return target;
}

bool SmartContainer::place_by_rules(const view_ptr& target, const std::shared_ptr<app_data>& item) {
  return organizer_.place_by_category(target, item, true) != nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// The user's commands

}  // namespace desk
