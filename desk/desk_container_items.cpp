// The desktop container's items: what a listing of the desktop brings, the changes the jobs report, the rules
// that place a new file, and the clipboard's cut marks.
#include "desk/desk_container.h"

#include <dbt.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "desk/box_look.h"
#include "desk/box_maps.h"
#include "desk/box_messages.h"
#include "desk/box_target.h"
#include "desk/desk_util.h"
#include "desk/folder_box.h"
#include "desk/private_messages.h"
#include "desk/relayout.h"
#include "desk/smart_container.h"
#include "desk/stored_items.h"
#include "frame/app_paths.h"
#include "frame/atomic_file.h"
#include "frame/cmdline.h"
#include "frame/configure.h"
#include "frame/module.h"
#include "frame/multi_screen.h"
#include "frame/scenter.h"
#include "frame/shell_settings.h"
#include "frame/tracker.h"
#include "items/box_menus.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

std::wstring trimmed(std::wstring path) {
  trim_path_separators(path);
  return path;
}

// "::{CLSID}" for a CLSID given with or without its colons.
std::wstring system_item_path(const std::wstring& clsid) { return is_namespace_path(clsid) ? clsid : L"::" + clsid; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Items

bool desk_container::item_exists(const std::wstring& path) {
  if (path.empty()) return false;
  if (is_namespace_path(path)) return env_.system_icons && env_.system_icons->is_visible(path);
  // A change of the watcher was checked on its thread.
  if (const std::optional<bool> seen = watcher_.checked(path)) return *seen;
  return presence_of(path) == file_presence::found;
}

bool desk_container::item_gone(const std::wstring& path) {
  if (path.empty()) return true;
  if (is_namespace_path(path)) return !item_exists(path);
  if (const std::optional<bool> seen = watcher_.checked(path)) return !*seen;
  return presence_of(path) == file_presence::gone;
}

bool desk_container::belongs_to_view(const view_ptr& view, const std::shared_ptr<app_data>& item) {
  if (!view || !item) return false;
  if (item->is_namespace()) return true;
  const std::wstring d = trimmed(view->directory());
  const std::wstring f = trimmed(item->folder());
  if (same_name(d, f)) return true;
  if (is_desktop_folder(d.c_str())) return is_desktop_folder(f.c_str());
  return false;
}

bool desk_container::add_item_to_view(const view_ptr& view, const std::shared_ptr<app_data>& item) {
  return maps_.add_item(view, item);
}

void desk_container::add_items_to_view(const view_ptr& view, const app_list& items) { maps_.add_items(view, items); }

bool desk_container::remove_item_from_view(const view_ptr& view, const std::shared_ptr<app_data>& item) {
  return maps_.remove_item(view, item);
}

bool desk_container::rename_item_in_view(const view_ptr& view, const std::shared_ptr<app_data>& item,
                                         const std::wstring& path) {
  return maps_.rename_item(view, item, path);
}

void desk_container::list_again(const std::wstring& task) {
  sync_.list_later(is_desktop_folder(task.c_str()) ? std::wstring(enum_folder::kDesktopTask) : task);
}

void desk_container::relist(const std::wstring& folder) {
  const bool desktop = same_name(folder, enum_folder::kDesktopTask) || is_desktop_folder(folder.c_str());
  watch_then_list(desktop ? std::wstring(enum_folder::kDesktopTask) : folder);
}

void desk_container::take_listing(const std::wstring& task, file_list& files) {
  if (destroyed_) return;
  stored_.finish();
  if (!same_name(task, enum_folder::kDesktopTask)) {
    if (env_.run_jobs) {
      listing_.check_listing(task, std::move(files));
    } else {
      listing_.take_folder_listing(task, files, nullptr);
    }
    return;
  }

  paint_.step("desktop listed");
  view_ptr v = primary_desktop_view();
  if (!v) {
    desktop_listing_due_ = true;  // no monitor: listed again when one comes
    return;
  }
  v->clear_sorted();
  const bool was_empty = v->empty();
  app_list listed;
  box_maps::read_facts facts;
  std::unordered_set<std::uint64_t> listed_hashes;
  for (const auto& f : files) {
    if (!f || f->path.empty()) continue;
    const std::wstring& p = f->path;
    if (!is_namespace_path(p) && ::PathIsRootW(p.c_str())) continue;
    if (is_namespace_path(p)) {
      if (!env_.system_icons) continue;
      env_.system_icons->add_item(p);
      if (!env_.system_icons->is_visible(p)) continue;
    }
    if (const std::shared_ptr<app_data> item = known(p)) {
      take_listed(item, *f, facts);
      continue;
    }
    auto item = item_of_listing(*f);
    if (!item) continue;
    item->set_enum_extra(f->extras[0], f->extras[1]);
    // One path once, as if each were added at once; a file back under a name whose item left a moment ago takes
    // that item's box and place again.
    if (belongs_to_view(v, item) && listed_hashes.insert(item->hash()).second && !maps_.take_back_departed(item)) {
      listed.push_back(item);
    }
  }
  add_items_to_view(v, listed);
  maps_.take_facts(facts);
  paint_.step("items made");
  if (env_.run_jobs) {
    listing_.check_listing(task, files, true);
  } else {
    listing_.drop_vanished_items(task);
  }
  // Only the start's listing is organised by itself: a later listing (after lost change notices) must not take
  // the icons the user laid loose back into boxes.
  if (!start_listing_done_ && frame::scenter::instance().auto_arrange()) {
    post_message(kMsgOrganize, v->box_id(), 0);
    paint_.organise_posted();
  }
  start_listing_done_ = true;
  if (was_empty) v->select_none_and_home();
  v->relayout(true);
  paint_.step("desktop laid out");
  paint_.desktop_listed();
  if (!facts.empty()) organizer_.facts_came();
  post_save_later();
}

void desk_container::change_comes(const std::wstring& path) {
  listing_.note_change(path);
  stored_.finish();
}

view_ptr desk_container::target_for(const std::shared_ptr<app_data>& item, bool& by_rules) {
  std::map<std::uint32_t, target_facts> facts;
  for (const auto& [id, v] : maps_.views) {
    target_facts f;
    f.box_id = id;
    f.category_type = v->category_type();
    f.tag = v->tag();
    f.directory = v->directory();
    f.awaits_drop = v->awaits_drop();
    view_list kids;
    v->child_views(kids);
    for (const view_ptr& k : kids) f.children.push_back(k->box_id());
    facts[id] = std::move(f);
  }
  const target_choice choice = choose_target(facts, item->folder());
  view_ptr target = choice.box_id ? view_by_box_id(choice.box_id) : nullptr;
  if (!target) {
    // A file of a folder whose directory box went (a change read before it went) is no desktop item: the
    // rules could move it on disk out of that folder.
    if (unmapped_folder(item->folder())) return nullptr;
    target = primary_desktop_view();
  }
  frame::scenter& s = frame::scenter::instance();
  by_rules = desk::place_by_rules(s.realtime_arrange(), s.mapbox_arrange(), choice.in_directory_box);
  return target;
}

bool desk_container::place_by_rules(const view_ptr& target, const std::shared_ptr<app_data>& item) {
  maps_.items[item->hash()] = item;
  const bool placed = organizer_.place_by_category(target, item, true) != nullptr;
  if (!placed) maps_.items.erase(item->hash());
  return placed;
}

void desk_container::renamed(const view_ptr& box, const std::shared_ptr<app_data>& item, bool by_user) {
  // A file renamed from outside is placed again by the rules; one the user renamed in a box stays there.
  if (frame::scenter::instance().rename_arrange() != 0 && !by_user) organizer_.place_by_category(box, item, true);
}

void desk_container::item_came(const std::shared_ptr<app_data>& item) { paint_.file_came(item->hash()); }

void desk_container::item_went(const std::shared_ptr<app_data>& item) { paint_.file_went(item->hash()); }

void desk_container::icon_answered(const icon_request& r) { paint_.icon_answered(r.icon_only == r.final_icon_only); }

void desk_container::icon_delivered(const icon_request& r) { paint_.icon_delivered(r.path); }

std::wstring desk_container::system_item_held(const std::wstring& clsid) const {
  if (clsid.empty()) return {};
  std::wstring p = system_item_path(clsid);
  return maps_.item(p) || stored_.holds(path_hash(p)) ? p : std::wstring();
}

void desk_container::on_virtual_item_changed(const std::wstring& clsid) {
  if (const std::wstring p = system_item_held(clsid); !p.empty()) on_file_modified(p);
}

void desk_container::on_virtual_item_visibility(const std::wstring& clsid, bool shown) {
  if (shown) {
    if (!clsid.empty()) on_file_added(system_item_path(clsid));
    return;
  }
  // One the shell no longer names leaves its box.
  if (const std::wstring p = system_item_held(clsid); !p.empty()) on_file_removed(p);
}

LRESULT desk_container::on_clipboard(UINT, WPARAM, LPARAM, bool&) {
  // While a cache's items come in, the marks wait for the last of them (they are read once, for all items).
  if (stored_.pending()) {
    cut_marks_due_ = true;
  } else {
    update_cut_marks();
  }
  return 0;
}

void desk_container::update_cut_marks() { cuts_.changed(); }

}  // namespace desk
