#include "desk/smart_container.h"

#include <shlwapi.h>

#include <algorithm>
#include <set>

#include "desk/box_looks.h"
#include "desk/desk_util.h"
#include "desk/folder_box.h"
#include "desk/private_messages.h"
#include "desk/relayout.h"
#include "desk/shell_refresh.h"
#include "frame/app_paths.h"
#include "frame/atomic_file.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "items/shell_helpers.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

bool is_namespace_path(const std::wstring& path) {
  return path.size() >= 2 && path[0] == L':' && path[1] == L':';
}

// The quick box shows only files of the disk.
bool is_disk_file(const std::wstring& path) {
  return !path.empty() && !is_namespace_path(path) && ::PathFileExistsW(path.c_str()) != FALSE;
}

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

bool is_folder_kind(const view_ptr& v) { return v && v->is_folder_category(); }

}  // namespace

SmartContainer::SmartContainer(quick_env env) : env_(std::move(env)) {
  if (!env_.opener) env_.opener = shell_item_opener();
  if (!env_.pick_folder) env_.pick_folder = [](HWND owner) { return frame::browse_for_folder(owner); };
}

SmartContainer::~SmartContainer() = default;

std::function<std::shared_ptr<xwnd>()> smart_container_factory(quick_env env) {
  return [env]() -> std::shared_ptr<xwnd> { return std::make_shared<SmartContainer>(env); };
}

std::wstring SmartContainer::folder() const {
  return env_.cache_folder.empty() ? frame::app_cache_path() : env_.cache_folder;
}

std::wstring SmartContainer::cache_path() const { return folder() + L"\\" + kQuickCacheFile; }

void SmartContainer::add_view(const std::shared_ptr<folder_view>& view, int parent_id) {
  add_view(folder_box::of(view), parent_id);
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
  kill_timer(kSaveTimer);
  save_cache();
  enumerator_.stop();
  watcher_.stop();
  icon_job_.stop();
  icon_job2_.stop();
  destroyed_ = true;
  handled = false;
  return 0;
}

LRESULT SmartContainer::on_timer(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (wparam == kSaveTimer) {
    kill_timer(kSaveTimer);
    save_cache();
  }
  handled = false;
  return 0;
}

LRESULT SmartContainer::on_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  if (root_) root_->element().send_message(msg, wparam, lparam);
  handled = false;
  return 0;
}

LRESULT SmartContainer::on_title_hit(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  HWND host = get_host();
  return host ? ::SendMessageW(host, msg, wparam, lparam) : 0;
}

LRESULT SmartContainer::on_clipboard(UINT, WPARAM, LPARAM, bool&) {
  maps_.update_cut_marks(env_.clipboard_wait_ms);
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
    root_ = read;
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
  root_ = nullptr;
  return false;
}

bool SmartContainer::load_cache() {
  const std::wstring path = cache_path();
  Json::Value doc;
  const frame::document_load outcome = read_cache_document(path, doc, env_.cache_retry);
  const Json::Value* member = outcome == frame::document_load::ok && doc.isObject()
                                  ? frame::find_member(doc, kQuickMember)
                                  : nullptr;
  // A file without the member, or with null (saved without a root view), is a cache that holds no quick box.
  bool read = false;
  if (member && member->isObject()) read = read_root(*member);
  const bool has_content = read || (member && member->isNull());
  const cache_file_decision plan = decide_cache_file(outcome, has_content);
  writable_ = plan.writable;
  if (plan.set_aside) writable_ = set_cache_file_aside(path, set_aside_);
  if (!root_) create_drive_tabs();
  if (env_.run_jobs) watcher_.start(this);
  return true;
}

void SmartContainer::write_document(Json::Value& doc) const {
  Json::Value& member = doc[kQuickMember];
  member = Json::Value();
  if (root_ && !root_->to_json(member)) member = Json::Value();
}

bool SmartContainer::save_cache() {
  if (!writable_) return false;
  Json::Value doc(Json::objectValue);
  write_document(doc);
  // A root view that could not write itself would replace the whole quick box by nothing: keep the file.
  if (root_ && doc[kQuickMember].isNull()) return false;
  return frame::save_json_file(cache_path(), doc, frame::cache_document_key());
}

void SmartContainer::clear_content() {
  if (root_) remove_view(root_);
  root_ = nullptr;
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
    if (!root_) create_drive_tabs();
    post_save_later();
    return;
  }
  // An imported backup: the quick box's own part becomes "quick.cache" (read at the restart that follows); the
  // rest of the backup (settings, configuration) has no place in the cache.
  if (!member || !member->isObject()) return;
  Json::Value out(Json::objectValue);
  out[kQuickMember] = *member;
  if (frame::save_json_file(cache_path(), out, frame::cache_document_key())) writable_ = true;
}

// ---------------------------------------------------------------------------------------------------------------
// Views

view_ptr SmartContainer::ensure_root_view() {
  if (!root_) {
    root_ = create_view(kQuickRootName, kQuickRootId, get_client_size(), get_id(), category_data::type_multi, L"",
                        L"");
  }
  return root_;
}

bool SmartContainer::list_drives(std::vector<std::wstring>& out) {
  return env_.drives.list ? env_.drives.list(out) : list_computer_folders(out);
}

bool SmartContainer::is_external(wchar_t letter) {
  return env_.drives.is_external ? env_.drives.is_external(letter) : is_external_drive(letter);
}

bool SmartContainer::create_drive_tabs() {
  std::vector<std::wstring> drives;
  if (!list_drives(drives)) return false;
  for (const std::wstring& path : drives) {
    if (path.empty() || path.size() >= MAX_PATH || !::PathFileExistsW(path.c_str())) continue;
    if (is_external(path[0])) continue;
    view_ptr root = ensure_root_view();
    if (!root) break;
    create_view(last_component(path), 0, RECT{}, root->element_id(), category_data::type_folder, path,
                path.c_str());
  }
  return true;
}

view_ptr SmartContainer::create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect, int parent_id,
                                     int category_type, const std::wstring& tag, const wchar_t* directory,
                                     const std::function<void(category_data&)>& init) {
  const wchar_t* dir = directory ? directory : user_desktop_path();
  auto c = category_data::create(name.c_str(), box_id, rect, category_type, tag.c_str(), dir);
  if (!c) return nullptr;
  if (category_type == category_data::type_folder) {
    if (const wchar_t* display = c->directory_display_name()) c->set_name(display);
  }
  c->set_arrange_type(3);
  if (box_id == kQuickRootId) {
    const SIZE icon = frame::app_module().icon_size();
    if (icon.cx > 0) c->set_icon_size(icon);
  } else {
    if (view_ptr root = ensure_root_view()) {
      if (auto rc = root->category()) c->set_icon_size(rc->icon_size());
    }
    inherit_parent_look(*c, find_view(parent_id));
  }
  if (init) init(*c);
  view_ptr v = folder_box::make();
  if (!v) return nullptr;
  v->set_category(c);
  add_view(v, parent_id);
  if (v->element_id() == 0) return nullptr;
  if (category_type == category_data::type_folder) {
    create_view(v->element().get_name(), 0, rect, v->element_id(), category_data::type_category,
                Ibox_view::kLeaderTag, c->directory().c_str());
  }
  return v;
}

LRESULT SmartContainer::add_view(const view_ptr& v, int parent_id) {
  if (!v) return 0;
  auto c = v->category();
  if (!c) return 0;
  xwnd& e = v->element();
  const resolved_look look = resolve_look(*c, theme_values::from_settings());
  v->set_container_id(get_id());
  apply_element_look(v, look, frame::scenter::instance().topbox()->auto_tab());
  if (c->arrange_type() == 0) c->set_arrange_type(default_arrange_type(c->category_type()));
  apply_box_frame(v, look);
  const int type = c->category_type();
  if ((type == category_data::type_folder || type == category_data::type_navigation) && c->name().empty()) {
    if (const wchar_t* display = c->directory_display_name()) c->set_name(display);
  }
  view_ptr q = find_view(parent_id);
  const bool parent_is_tab_box = q && q->is_folder_category();
  const DWORD style = view_style(type, c->arrange_type(), parent_is_tab_box);
  const int parent_element = q ? q->element_id() : get_id();
  RECT rect = c->rect();
  if (c->id() == kQuickRootId) rect = get_client_size();
  e.create(parent_element, rect, c->name(), style);
  if (e.get_id() == 0) return 0;
  e.send_message(WM_DPICHANGED, static_cast<WPARAM>(q ? q->element().get_dpi() : get_dpi()), 0);
  if (type == category_data::type_navigation) {
    if (auto box = x_find_box(e.get_id())) box->set_tab_bar_autohide(false);
  }
  if (c->id() == kQuickRootId) {
    // Locked, so that its title strip moves the quick box window and never the box inside it.
    e.set_anchor(15);
    e.set_locked(true);
    if (auto* fv = dynamic_cast<folder_view*>(&e)) fv->set_title_buttons(false, true, false, true);
  }
  if (parent_is_tab_box) join_tab_box(v, q);
  x_send_message(parent_element, XM_LAYOUT, 0, 0);
  maps_.views[c->id()] = v;
  maps_.take_stored_items(v, [this](const app_data& item) {
    return is_disk_file(item.path()) && maps_.items.count(item.hash()) == 0;
  });
  return 0;
}

LRESULT SmartContainer::view_removed(const view_ptr& v) {
  if (!v || !same_name(v->tag(), Ibox_view::kLeaderTag)) return 0;
  const std::wstring dir = v->directory();
  if (!dir.empty() && env_.run_jobs && !find_directory_view(dir).get()) watcher_.remove_folder(dir);
  return 0;
}

bool SmartContainer::remove_view(const view_ptr& v) {
  if (!v) return false;
  view_ptr p = parent_of(v);
  view_ptr leader;
  if (p && p->category_type() == category_data::type_folder) {
    leader = find_child_by_tag(p, Ibox_view::kLeaderTag);
    if (leader == v) leader = nullptr;
  }
  v->element().show(false);
  view_list kids;
  v->child_views(kids);
  for (const view_ptr& k : kids) remove_view(k);
  if (p) p->element().invalidate();
  maps_.hand_over_items(v, leader, false);
  if (is_folder_kind(p)) {
    if (auto tabs = x_find_box(p->element_id())) tabs->detach_tab(v->element_ptr());
  }
  view_removed(v);
  v->element().destroy_window();
  maps_.forget_view(v);
  if (v->box_id() == kQuickRootId || v == root_) root_ = nullptr;
  return true;
}

view_ptr SmartContainer::find_directory_view(const std::wstring& path) const {
  if (path.empty()) return nullptr;
  std::wstring want = path;
  trim_path_separators(want);
  const std::map<std::uint32_t, view_ptr> copy = maps_.views;
  for (const auto& [id, v] : copy) {
    if (v->category_type() != category_data::type_folder) continue;
    std::wstring dir = v->directory();
    trim_path_separators(dir);
    if (same_name(dir, want)) return v;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Messages and commands

LRESULT SmartContainer::on_command(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  switch (LOWORD(wparam)) {
    case 6000: {
      // Back from a page (lParam: its element id): the page goes, never the only one; the page shown then takes
      // the focus.
      view_ptr v = lparam > 0 ? find_view(static_cast<int>(lparam)) : nullptr;
      if (!v || maps_.view(v->box_id()) != v) return 0;
      view_ptr p = parent_of(v);
      auto tabs = is_folder_kind(p) ? x_find_box(p->element_id()) : nullptr;
      if (tabs && tabs->get_tab_count() >= 2) {
        remove_view(v);
        if (const int shown = tabs->get_current_tab()) x_set_focus(shown);
        post_save_later();
      }
      return 0;
    }
    case 10017:
      refresh_view(static_cast<std::uint32_t>(lparam));
      return 0;
    case 10026:
      if (env_.open_settings) env_.open_settings(get_host());
      return 0;
    case 10027:
      if (HWND host = get_host()) ::ShowWindow(host, SW_HIDE);
      return 0;
    case 10028:
    case 10029:
    case 10030:
      remove_box(static_cast<std::uint32_t>(lparam));
      post_save_later();  // a removed tab must not come back after a crash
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
        give_placeholder_icon(icon_job_, *request);
        if (env_.run_jobs) icon_job_.request(this, *request);
      }
      return 0;
    case kMsgOrganize:
      organize_view(static_cast<std::uint32_t>(wparam));
      return 0;
    case kMsgRemoveBox:
      if (view_ptr v = find_view(static_cast<int>(wparam))) remove_box(v->box_id());
      post_save_later();
      return 0;
    case kMsgNewBox:
      new_box(static_cast<std::uint32_t>(wparam));
      return 0;
    case kMsgNewFolderBox:
    case kMsgRecentBox:
      add_directory_box(msg == kMsgRecentBox, static_cast<int>(wparam));
      return 0;
    case kMsgOpenItem: {
      auto* item = reinterpret_cast<std::shared_ptr<app_data>*>(lparam);
      if (item && *item) open_item(static_cast<int>(wparam), *item);
      return 0;
    }
    case kMsgSaveLater:
      kill_timer(kSaveTimer);
      set_timer(kSaveTimer, kSaveDelayMs);
      return 0;
    case kMsgSessionEnd:
      kill_timer(kSaveTimer);
      save_cache();
      return 0;
    case kMsgAutoTab:
      if (root_) root_->element().set_auto_tab(frame::scenter::instance().topbox()->auto_tab());
      return 0;
    case kMsgEnumFolderBox: {
      view_ptr v = find_view(static_cast<int>(wparam));
      if (!v || !env_.run_jobs) return 0;
      const std::wstring dir = v->directory();
      if (dir.empty() || !::PathFileExistsW(dir.c_str())) return 0;
      enumerator_.start(this, is_desktop_folder(dir.c_str()) ? enum_folder::kDesktopTask : dir.c_str());
      return 0;
    }
    case kMsgVolume:
      follow_volume_change(maps_, wparam, lparam, env_.run_jobs ? &enumerator_ : nullptr, this, watcher_);
      return 0;
    case kMsgApplyBoxLook:
      if (const auto* look = reinterpret_cast<const frame::box_theme*>(lparam)) {
        apply_box_theme(*look);
        post_save_later();
      }
      return 0;
    case kMsgBoxLooks:
      if (auto* list = reinterpret_cast<frame::box_theme_map*>(lparam)) box_theme_list(*list);
      return 0;
    case kMsgIconLooks:
      if (auto* list = reinterpret_cast<frame::icon_theme_map*>(lparam)) icon_theme_list(*list);
      return 0;
    case kMsgApplyIconLook:
      if (const auto* look = reinterpret_cast<const frame::icon_theme*>(lparam)) {
        apply_icon_theme(*look);
        post_save_later();
      }
      return 0;
    case kMsgShellState:
      refresh_view(0);
      return 0;
    case kMsgNewItem:
      if (const auto* path = reinterpret_cast<const wchar_t*>(lparam)) pending_new_hash_ = path_hash(path);
      return 0;
    case kMsgQuickSave:
      if (auto* doc = reinterpret_cast<Json::Value*>(lparam)) write_document(*doc);
      return 0;
    case kMsgQuickLoad:
      read_document(wparam, reinterpret_cast<const Json::Value*>(lparam));
      return 0;
    default:
      handled = false;
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Job events

void SmartContainer::enumerated(const wchar_t* task, file_list& files) { on_enum_result(task ? task : L"", files); }
void SmartContainer::added(const wchar_t* path) { on_file_added(path ? path : L""); }
void SmartContainer::removed(const wchar_t* path) { on_file_removed(path ? path : L""); }
void SmartContainer::name_changed(const wchar_t* o, const wchar_t* n) {
  on_file_renamed(o ? o : L"", n ? n : L"");
}
void SmartContainer::modified(const wchar_t* path) { on_file_modified(path ? path : L""); }
void SmartContainer::icon_ready(icon_request& request) { on_icon_extracted(request); }

void SmartContainer::rescan(const wchar_t* folder) {
  if (!folder || !env_.run_jobs || destroyed_) return;
  if (find_directory_view(folder)) enumerator_.start(this, folder);
}

void SmartContainer::on_enum_result(const std::wstring& task, file_list& files) {
  if (destroyed_) return;
  const std::wstring path = same_name(task, enum_folder::kDesktopTask) ? std::wstring(user_desktop_path()) : task;
  view_ptr leader = find_child_by_tag(find_directory_view(path), Ibox_view::kLeaderTag);
  if (!leader) return;
  maps_.take_listing(leader, files, is_disk_file);
  if (env_.run_jobs) watcher_.add_folder(path);
}

void SmartContainer::on_file_added(const std::wstring& path) {
  if (!is_disk_file(path) || maps_.item(path)) return;
  auto item = app_data::create(path);
  if (!item) return;
  view_ptr d = find_directory_view(folder_of(path));
  if (!d) return;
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
  if (!target) return;
  frame::scenter& s = frame::scenter::instance();
  if (!(s.realtime_arrange() && s.mapbox_arrange() && place_by_category(target, item, true))) {
    maps_.add_item(target, item);
  }
  if (item->hash() == pending_new_hash_) {
    pending_new_hash_ = 0;
    if (view_ptr box = maps_.box_of(item)) box->begin_rename_app(item);
  }
  post_save_later();
}

void SmartContainer::on_file_removed(const std::wstring& path) {
  if (is_disk_file(path)) return;
  auto item = maps_.item(path);
  if (!item) return;
  if (view_ptr box = maps_.box_of(item)) {
    maps_.remove_item(box, item);
  } else {
    maps_.items.erase(item->hash());
  }
  post_save_later();
}

void SmartContainer::on_file_modified(const std::wstring& path) {
  if (!is_disk_file(path)) {
    on_file_removed(path);
    return;
  }
  if (auto item = maps_.item(path)) {
    if (view_ptr box = maps_.box_of(item)) box->update_app(item);
  }
}

void SmartContainer::on_file_renamed(const std::wstring& old_path, const std::wstring& new_path) {
  if (is_disk_file(new_path)) {
    if (maps_.item(new_path)) return;
    if (auto item = maps_.item(old_path)) {
      // A renamed file keeps its tab, whatever the category rules say.
      maps_.rename_item(maps_.box_of(item), item, new_path);
      post_save_later();
    } else {
      on_file_added(new_path);
    }
    return;
  }
  if (!is_disk_file(old_path)) on_file_removed(old_path);
}

void SmartContainer::on_icon_extracted(icon_request& r) {
  if (!maps_.deliver_icon(r)) return;
  if (r.icon_only != r.final_icon_only && env_.run_jobs) {
    r.icon_only = r.final_icon_only;
    r.icon.reset();
    r.overlay.reset();
    r.wic_icon = nullptr;
    r.wic_overlay = nullptr;
    r.fall_back_to_icon = false;
    icon_job2_.request(this, r);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The user's commands

view_ptr SmartContainer::place_by_category(const view_ptr& v, const std::shared_ptr<app_data>& item, bool adding) {
  if (!v || !item) return nullptr;
  frame::scenter& settings = frame::scenter::instance();
  if (item->is_hidden() && !settings.organize_hide()) return nullptr;
  int rule = 0;
  const int arrange_id = settings.match_category(item->path(), rule);
  if (arrange_id == 0) return nullptr;
  view_ptr p = parent_of(v);
  if (!p || p->category_type() != category_data::type_folder) return nullptr;
  const wchar_t* tag = settings.category_tag(arrange_id);
  if (!tag || !*tag) return nullptr;
  view_ptr t = find_child_by_tag(p, tag);
  if (!t) {
    const wchar_t* title = settings.category_title(arrange_id);
    const std::wstring dir = p->directory();
    t = create_view(title ? title : L"", 0, RECT{}, p->element_id(), category_data::type_category, tag, dir.c_str());
  }
  if (!t || t == v) return nullptr;
  if (!adding) t->clear_sorted();
  if (view_ptr holder = maps_.box_of(item)) {
    holder->move_app_to(item, t, -1, false);
  } else {
    if (const int kind = v->take_drop_placement(nullptr, true)) t->add_drop_placements(kind, nullptr, 1);
    maps_.add_item(t, item);
  }
  if (view_ptr tp = parent_of(t); is_folder_kind(tp)) tp->select_tab(t);
  return t;
}

void SmartContainer::organize_view(std::uint32_t box_id) {
  view_ptr v = maps_.view(box_id);
  if (!v) return;
  auto c = v->category();
  if (!c) return;
  app_list items;
  c->get_apps(items);
  std::vector<view_ptr> placed;
  for (const auto& item : items) {
    view_ptr t = place_by_category(v, item, false);
    if (t && std::find(placed.begin(), placed.end(), t) == placed.end()) placed.push_back(t);
  }
  v->renumber_slots();
  v->element().invalidate();
  for (const view_ptr& t : placed) t->relayout(true);
  post_save_later();
}

void SmartContainer::new_box(std::uint32_t box_id) {
  view_ptr v = maps_.view(box_id);
  if (!v) return;
  view_ptr m = v->category_type() == category_data::type_multi ? v : parent_of(v);
  if (m) {
    const std::wstring dir = m->directory();
    view_ptr box = create_view(lang_text(L"STRID_DESK_BOX"), 0, RECT{}, m->element_id(),
                               category_data::type_category, L"", dir.c_str());
    if (box && is_folder_kind(m)) m->select_tab(box);
  }
  post_save_later();
}

void SmartContainer::add_directory_box(bool recent, int element_id) {
  std::wstring path = recent ? frame::get_recent_folder() : env_.pick_folder(get_host());
  // A cancelled picker does nothing.
  if (!recent && path.empty()) return;
  trim_path_separators(path);
  if (path.size() == 2 && path[1] == L':') path.push_back(L'\\');
  if (path.empty() || !::PathFileExistsW(path.c_str())) {
    get_xtips().show_tip(get_host(), nullptr, lang_text(L"STRID_DESK_NOT_PERMISSION"));
    post_save_later();
    return;
  }
  if (is_desktop_folder(path.c_str())) path = user_desktop_path();
  if (find_directory_view(path)) {
    get_xtips().show_tip(get_host(), nullptr, lang_text(L"STRID_DESK_DIRECTORY_EXIST"));
    post_save_later();
    return;
  }
  view_ptr v = find_view(element_id);
  if (v) {
    view_ptr m = v;
    RECT r{};
    if (v->category_type() != category_data::type_multi) {
      view_ptr p = parent_of(v);
      r = rect_in(v->element(), p);
      const int parent_element = p ? p->element_id() : get_id();
      auto outer = is_folder_kind(p) ? x_find_box(p->element_id()) : nullptr;
      const int index = p ? p->element().child_index(v->element_id()) : -1;
      if (outer) outer->detach_tab(v->element_ptr());
      m = create_view(v->element().get_name(), 0, r, parent_element, category_data::type_multi, L"", nullptr);
      if (m) {
        if (auto tabs = x_find_box(m->element_id())) tabs->attach_tab(v->element_ptr(), -1);
        if (outer) {
          outer->detach_tab(m->element_ptr());
          outer->attach_tab(m->element_ptr(), index);
          p->select_tab(m);
        }
        m->element().set_hover_expanded(v->element().get_hover_expanded());
        if (auto mc = m->category(); mc && v->category()) mc->set_sort_type(v->category()->sort_type());
      }
    }
    if (m) {
      view_ptr box = create_view(last_component(path), 0, r, m->element_id(), category_data::type_folder, path,
                                 path.c_str(), recent ? &folder_boxes::init_recent_box : nullptr);
      if (box && m->category_type() == category_data::type_multi) m->select_tab(box);
    }
  }
  post_save_later();
}

void SmartContainer::open_item(int element_id, const std::shared_ptr<app_data>& item) {
  if (!item) return;
  view_ptr d = element_id ? find_view(element_id) : nullptr;
  const bool navigate = d && frame::scenter::instance().internal_files() && item->kind() == app_data::kind_folder &&
                        d->category_type() == category_data::type_folder && !find_directory_view(item->path());
  view_ptr p = navigate ? parent_of(d) : nullptr;
  if (!p) {
    open_with_shell(*env_.opener, get_host(), maps_.box_of(item), item);
    return;
  }
  if (p->category_type() == category_data::type_multi) {
    auto outer = x_find_box(p->element_id());
    if (!outer) return;
    const int index = p->element().child_index(d->element_id());
    outer->detach_tab(d->element_ptr());
    view_ptr n = create_view(d->element().get_name(), 0, RECT{}, get_id(), category_data::type_navigation, L"",
                             nullptr);
    if (!n) return;
    if (auto tabs = x_find_box(n->element_id())) tabs->attach_tab(d->element_ptr(), -1);
    outer->attach_tab(n->element_ptr(), index);
    p->select_tab(n);
    box_look_copy(n, d);
    p = n;
  }
  view_ptr sub = create_view(last_component(item->path()), 0, RECT{}, p->element_id(), category_data::type_folder,
                             item->path(), item->path().c_str());
  if (sub) p->select_tab(sub);
  post_save_later();
}

void SmartContainer::remove_box(std::uint32_t box_id) {
  view_ptr v = maps_.view(box_id);
  if (!v) return;
  if (box_id == kQuickRootId) {
    view_list kids;
    v->child_views(kids);
    for (const view_ptr& k : kids) remove_view(k);
    const std::wstring title = lang_text(L"STRID_DESK_QUICK_BOX");
    if (auto c = v->category()) c->set_name(title.c_str());
    v->element().send_message(XM_SET_BOX_TEXT, 0, reinterpret_cast<LPARAM>(title.c_str()));
    if (auto box = x_find_box(v->element_id())) {
      box->clear_title_buttons(0);
      box->clear_title_buttons(2);
    }
    return;
  }
  view_ptr p = parent_of(v);
  remove_view(v);
  if (is_folder_kind(p) && p != root_) {
    auto tabs = x_find_box(p->element_id());
    if (!tabs || tabs->get_tab_count() == 0) remove_view(p);
  }
}

void SmartContainer::apply_box_theme(const frame::box_theme& look) {
  if ((look.id != 0 && look.id != kQuickRootId) || !root_) return;
  apply_frame_look(root_, look);
  apply_title_look(root_, look);
  view_list tabs;
  root_->child_views(tabs);
  for (const view_ptr& t : tabs) {
    if (is_folder_kind(t)) apply_tab_look(t, look);
  }
  apply_tab_look(root_, look);
}

void SmartContainer::box_theme_list(frame::box_theme_map& out) const {
  if (!root_) return;
  frame::box_theme t = box_theme_entry(root_, theme_defaults(theme_values::from_settings()));
  t.mask = 0;
  t.group = frame::kLookGroupQuick;
  out.emplace(kQuickRootId, t);
}

void SmartContainer::icon_theme_list(frame::icon_theme_map& out) const {
  if (!root_) return;
  const resolved_look d = theme_defaults(theme_values::from_settings());
  std::function<void(const view_ptr&)> visit = [&](const view_ptr& v) {
    if (v->category_type() == category_data::type_category) {
      frame::icon_theme t = icon_theme_entry(v, d);
      t.mask = 0;
      t.group = frame::kLookGroupQuick;
      out.emplace(t.id, t);
    }
    view_list kids;
    v->child_views(kids);
    for (const view_ptr& k : kids) visit(k);
  };
  visit(root_);
}

void SmartContainer::apply_icon_theme(const frame::icon_theme& look) {
  if (look.id != 0) {
    view_ptr v = maps_.view(look.id);
    if (!v) return;
    apply_icon_look(v, look);
    view_ptr p = parent_of(v);
    if (p && p->category_type() == category_data::type_folder) apply_icon_look(p, look);
    return;
  }
  if (!root_) return;
  std::function<void(const view_ptr&)> visit = [&](const view_ptr& v) {
    view_list kids;
    v->child_views(kids);
    for (const view_ptr& k : kids) visit(k);
    apply_icon_look(v, look);
  };
  visit(root_);
}

void SmartContainer::refresh_view(std::uint32_t box_id) {
  view_ptr start = box_id ? maps_.view(box_id) : nullptr;
  if (!start) start = root_;
  if (!start) return;
  // An item whose file exists stays in its box: the tabs of a drive show files of every folder they were given.
  refresh_view_tree(start, maps_, [](const view_ptr&, const std::shared_ptr<app_data>& item) {
    return is_disk_file(item->path());
  });
}

}  // namespace desk
