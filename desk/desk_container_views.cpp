// The desktop container's views: the life of a view as the desktop's policy sees it, the relayout that follows the
// monitors, and the drives that come and go.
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

// ---------------------------------------------------------------------------------------------------------------
// Views

view_ptr desk_container::create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect,
                                     int parent_id, int category_type, const std::wstring& tag,
                                     const wchar_t* directory, const std::function<void(category_data&)>& init) {
  return views_.create_view(name, box_id, rect, parent_id, category_type, tag, directory, init);
}

void desk_container::prepare_record(category_data& c, const view_ptr& parent) {
  if (c.category_type() == category_data::type_desktop) {
    c.set_primary(screens().is_primary(c.category_tag().c_str()));
    c.set_arrange_type(2);
    SIZE icon = env_.icon_size;
    if (icon.cx <= 0) icon = frame::app_module().icon_size();
    if (icon.cx > 0) c.set_icon_size(icon);
    return;
  }
  c.set_arrange_type(3);
  if (view_ptr primary = primary_desktop_view()) {
    if (auto pc = primary->category()) c.set_icon_size(pc->icon_size());
  }
  inherit_parent_look(c, parent);
}

bool desk_container::is_top(const category_data& c) const { return c.category_type() == category_data::type_desktop; }

theme_values desk_container::theme() const { return load_theme_ ? *load_theme_ : theme_values::from_settings(); }

bool desk_container::auto_tab() const { return frame::scenter::instance().auto_tab(); }

void desk_container::prepare_element(const view_ptr& v, const view_ptr& q, RECT& rect) {
  auto c = v->category();
  xwnd& e = v->element();
  const frame::configure& config = frame::configure::instance();
  e.set_effect_type(config.effect_type());
  e.set_effect_degree(config.effect_degree());
  const int type = c->category_type();
  if (type == category_data::type_desktop) {
    if (!is_desktop_folder(c->directory().c_str())) c->set_directory(user_desktop_path());
    e.set_locked(true);
  }
  if (q && q->is_desktop_view() && (rect.right <= rect.left || rect.bottom <= rect.top)) {
    // A box without a place (a new one, or a stored place that was impossible) gets the default size at the
    // first free place.
    q->fit_child_rect(rect);
    c->set_rect(rect);
  }
}

int desk_container::scale_of(const view_ptr& v, const view_ptr& q) {
  if (v->is_desktop_view()) return monitor_scale_percent(screens().monitor_handle(v->category()->category_tag(), false));
  return q ? q->element().get_dpi() : get_dpi();
}

void desk_container::take_stored(const view_ptr& v) { stored_.take(v); }

void desk_container::before_disband() { stored_.finish(); }

void desk_container::view_removed(const view_ptr&) {}

void desk_container::stop_watch_of(const view_ptr& v) {
  // A folder's watch ends with the last box that shows it (a layout may hold two boxes of one folder). Asked once
  // the box has left the map: a leader tab goes before its directory box, which still shows the folder then.
  if (v->category_type() != category_data::type_folder && !same_name(v->tag(), Ibox_view::kLeaderTag)) return;
  const std::wstring dir = v->directory();
  // The desktop folders are watched for the desktop views: they stay watched. A folder that is gone stops
  // being watched too.
  if (dir.empty() || is_desktop_folder(dir.c_str()) || views_.directory_view(dir)) return;
  watcher_.remove_folder(dir);
  sync_.forget_listing(dir);
  if (!unmapped_folder(dir)) unmapped_folders_.push_back(dir);
}

bool desk_container::unmapped_folder(const std::wstring& folder) const {
  std::wstring want = folder;
  trim_path_separators(want);
  return std::any_of(unmapped_folders_.begin(), unmapped_folders_.end(), [&](const std::wstring& f) {
    std::wstring gone = f;
    trim_path_separators(gone);
    return same_name(gone, want);
  });
}

view_ptr desk_container::receiver_of(const view_ptr& v, const view_ptr& p) {
  if (v->is_desktop_view()) {
    // Also a second view with the primary monitor's tag: it hands everything to the first (not to itself).
    return primary_desktop_view();
  }
  if (v->category_type() != category_data::type_category) return nullptr;
  const bool leader = same_name(v->tag(), Ibox_view::kLeaderTag);
  if (leader && is_desktop_folder(v->directory().c_str())) {
    // A folder box of the desktop: its files stay on the desktop.
    return primary_desktop_view();
  }
  if (p && p->category_type() == category_data::type_folder) {
    view_ptr receiver = leader ? nullptr : find_tab_by_tag(p, Ibox_view::kLeaderTag);
    // The other tabs of a folder box of the desktop go after its leader: their files stay on the desktop too.
    if (!leader && !receiver && is_desktop_folder(p->directory().c_str())) receiver = primary_desktop_view();
    return receiver;
  }
  return folder_box::of(find_desktop_view(v->element_id()));
}

void desk_container::view_gone(const view_ptr& v) {
  stop_watch_of(v);
  // A rule bound to the box is bound to nothing now (its id may be handed out again in a later run).
  const std::uint32_t gone = v->box_id();
  // Boxes made while "desk.cache" waits to be read are not those the rules were bound to.
  if (!replacing_views_ && !caches_.last_load().desk_unread && caches_.last_load().desk_set_aside.empty()) {
    organizer_.unbind_rules([gone](std::uint32_t id) { return id == gone; });
  }
}

bool desk_container::disband_view(const view_ptr& v) { return views_.disband_top(v); }

void desk_container::check_rule_bindings(const std::map<std::uint32_t, std::wstring>* before) {
  organizer_.unbind_rules([this, before](std::uint32_t id) {
    view_ptr v = view_by_box_id(id);
    if (!v) return true;
    const std::wstring folder = directory_tab_folder(v);
    if (!before || folder.empty()) return false;
    auto it = before->find(id);
    return it == before->end() || !same_name(it->second, folder);
  });
}

view_ptr desk_container::find_tab_by_tag(const view_ptr& box, const std::wstring& tag) const {
  return find_child_by_tag(box, tag);
}

view_ptr desk_container::find_directory_box(const std::wstring& tag) const { return maps_.directory_box(tag); }

// ---------------------------------------------------------------------------------------------------------------
// Relayout

LRESULT desk_container::on_display_change(WPARAM wparam) {
  if (std::find(desktop_views_.begin(), desktop_views_.end(), nullptr) != desktop_views_.end()) return 0;
  if (wparam != kMsgApplyLayout && frame::scenter::instance().layout_auto_backup()) {
    kill_timer(kBackupTimer);
    set_timer(kBackupTimer, kBackupDelayMs);
  }
  // A layout brings its own places; otherwise the arrangement remembered for the new set comes back.
  if (!monitors_.follow_displays(wparam != kMsgApplyLayout, keep_loaded_places_)) return 0;
  // The first monitor after a start without one: the boxes that waited for a desktop view go on it, and the
  // desktop's listing that found no view is made again.
  adopt_stray_views();
  if (std::exchange(desktop_listing_due_, false)) watch_then_list(enum_folder::kDesktopTask);
  return 0;
}

LRESULT desk_container::on_volume_change(WPARAM wparam, LPARAM lparam) {
  if (wparam == DBT_DEVICEREMOVECOMPLETE) {
    forget_drive_when_gone(lparam);
    return 0;
  }
  // The drive's folders are looked for on their lanes: a drive that comes slowly holds no window.
  follow_volume_change(maps_, wparam, lparam, watcher_, [this](std::vector<std::wstring> folders) {
    if (env_.run_jobs) listing_.list_found(folders);
  });
  quick_.post(kMsgVolume, wparam, lparam);
  return 0;
}

void desk_container::forget_drive_when_gone(LPARAM unit_mask) {
  // Any program can post the message: the drive's watches go only once the system, asked away from this thread
  // (a drive that is going may not answer at once), says its root is gone; no answer keeps them.
  const wchar_t letter = drive_letter_from_mask(static_cast<DWORD>(unit_mask));
  if (!letter || !env_.run_jobs) return;
  const std::wstring drive = std::wstring(1, letter) + L":\\";
  listing_.when_drive_gone(drive, [this, drive, unit_mask] {
    // The desktop folders are never left unwatched: new desktop files would not show until the next start.
    watcher_.remove_drive(drive, [](const std::wstring& folder) { return is_desktop_folder(folder.c_str()); });
    quick_.post(kMsgVolume, DBT_DEVICEREMOVECOMPLETE, unit_mask);
  });
}

LRESULT desk_container::on_snap_query(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  monitors_.snap_targets(reinterpret_cast<std::vector<int>*>(wparam), reinterpret_cast<std::vector<int>*>(lparam));
  return 0;
}

}  // namespace desk
