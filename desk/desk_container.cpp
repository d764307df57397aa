#include "desk/desk_container.h"

#include <dbt.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "desk/bench_probe.h"
#include "desk/box_look.h"
#include "desk/box_maps.h"
#include "desk/box_target.h"
#include "desk/desk_util.h"
#include "desk/folder_box.h"
#include "desk/private_messages.h"
#include "desk/relayout.h"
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

bool is_namespace_path(const std::wstring& path) {
  return path.size() >= 2 && path[0] == L':' && path[1] == L':';
}

std::wstring trimmed(std::wstring path) {
  trim_path_separators(path);
  return path;
}

// Whether a listing of `task` (a folder, or the desktop: both desktop folders) holds the item's folder.
bool listed_by(const std::wstring& task, const app_data& item) {
  const std::wstring f = trimmed(item.folder());
  if (same_name(task, enum_folder::kDesktopTask)) return is_desktop_folder(f.c_str());
  return same_name(f, trimmed(task));
}

RECT window_rect_of(xwnd& e) {
  RECT r{};
  e.get_window_rect(r, true);
  return r;
}

}  // namespace

desk_container::desk_container(container_env env, container_seams seams)
    : env_(std::move(env)), seams_(std::move(seams)), caches_(cache_folder(), env_.cache_retry, &desktop_folders_now) {}

desk_container::~desk_container() = default;

frame::multi_screen& desk_container::screens() {
  return env_.screens ? *env_.screens : frame::multi_screen_instance();
}

std::wstring desk_container::start_reason() const {
  return env_.start_reason ? env_.start_reason : frame::app_module().start_reason();
}

std::wstring desk_container::cache_folder() const {
  return env_.cache_folder.empty() ? frame::app_cache_path() : env_.cache_folder;
}

void desk_container::add_view(const std::shared_ptr<folder_view>& view, int parent_id) {
  add_view(folder_box::of(view), parent_id);
}

void desk_container::view_removed(const std::shared_ptr<folder_view>& view) { view_removed(folder_box::of(view)); }

view_ptr desk_container::view_by_box_id(std::uint32_t id) const { return maps_.view(id); }

std::shared_ptr<app_data> desk_container::known(const std::wstring& path) const { return maps_.item(path); }

// ---------------------------------------------------------------------------------------------------------------
// Start-up and shut-down

LRESULT desk_container::on_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  set_buffered(false);
  set_paint_parts(XPART_CONTENT);
  if (env_.system_icons) env_.system_icons->start(*this);

  bench_probe::mark("container created");
  load_cache();
  bench_probe::mark("cache loaded");
  bool fit = !desktop_views_.empty();
  const bool from_cache = fit;
  if (!fit) fit = layouts_.load_auto() && !desktop_views_.empty();
  if (fit) {
    fitted_loaded_views_ = true;
    keep_loaded_places_ = !from_cache || start_reason() == frame::start_reason::backup;
    send_message(kMsgDisplayChange, 0, 0);
  } else {
    create_default_boxes();
  }
  adopt_stray_views();
  // A cache's boxes are those the rules were bound to; a layout's boxes are others that may share their ids.
  const std::map<std::uint32_t, std::wstring> none;
  check_rule_bindings(from_cache ? nullptr : &none);
  bench_probe::mark("boxes made");
  // The items the cache stored follow a part at a time (posted messages come before input, paints and timers).
  if (stored_.pending()) post_message(stored_items::kMsgTakePart, 0, 0);

  if (env_.run_jobs) {
    if (env_.open_folder) watcher_.set_opener(env_.open_folder);
    if (env_.watch_gone) watcher_.set_gone_probe(env_.watch_gone);
    if (env_.file_exists) watcher_.set_exists_probe(env_.file_exists);
    // The desktop folders are watched before they are listed: a file made while the listing runs comes in. They
    // are opened on the watcher's opening thread, as a folder on a share may not answer.
    watcher_.start(this);
    auto unwatched = std::make_shared<int>(2);
    auto list_desktop = [this, unwatched](bool) {
      if (--*unwatched == 0 && !destroyed_) enumerator_.start(this, enum_folder::kDesktopTask);
    };
    watcher_.add_folder_then(user_desktop_path(), list_desktop);
    watcher_.add_folder_then(common_desktop_path(), list_desktop);
    // The system image lists are made while the desktop is listed, not when the first box asks for an icon.
    icon_job_.warm_up();
    for (app_icon& job : extra_icon_jobs_) job.warm_up();
  }

  auto general = frame::scenter::instance().general();
  const frame::configure& config = frame::configure::instance();
  if (general->topbox_boot_enabled() || config.show_quick()) {
    if (general->topbox_boot_enabled()) general->set_topbox_boot(false);
    config.set_show_quick(true);
    set_timer(kQuickTimer, kQuickDelayMs);
  }
  set_timer(kVersionTimer, kVersionDelayMs);
  set_animation_enabled(config.box_animation() != 0);

  handled = false;  // the element base sees WM_CREATE too
  (void)msg;
  (void)wparam;
  (void)lparam;
  return 0;
}

LRESULT desk_container::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  stored_.finish();
  set_animation_enabled(0);
  collapse_hover_box();
  if (quick_hwnd_ && ::IsWindow(quick_hwnd_)) ::DestroyWindow(quick_hwnd_);
  quick_hwnd_ = nullptr;
  kill_timer(kVersionTimer);
  if (env_.system_icons) env_.system_icons->stop();
  snapshot_mirror();
  save_cache();
  enumerator_.stop();
  checks_.stop();
  watcher_.stop();
  icon_job_.stop();
  for (app_icon& job : extra_icon_jobs_) job.stop();
  icon_job2_.stop();
  destroyed_ = true;
  handled = false;
  return 0;
}

LRESULT desk_container::on_timer(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (wparam == kSaveTimer || wparam == kBackupTimer) stored_.finish();
  switch (wparam) {
    case kSaveTimer:
      kill_timer(kSaveTimer);
      snapshot_mirror();
      save_cache_later();
      break;
    case kStoredCheckTimer:
      kill_timer(kStoredCheckTimer);
      check_unfound_stored();
      break;
    case kBackupTimer:
      kill_timer(kBackupTimer);
      layouts_.save(0, false);
      break;
    case kQuickTimer:
      kill_timer(kQuickTimer);
      open_quick_box(static_cast<int>(kQuickCreateHidden));
      break;
    case kVersionTimer:
      kill_timer(kVersionTimer);
      prompts_.sysver_warning(get_host());
      break;
    case kNewItemReportTimer:
      kill_timer(kNewItemReportTimer);
      if (HWND host = get_host()) ::UpdateWindow(host);
      for (std::size_t n = new_items_.take_painted(); n > 0; --n) bench_probe::mark_item_painted();
      break;
    case kPaintReportTimer: {
      kill_timer(kPaintReportTimer);
      paint_report_armed_ = false;
      const DWORD quiet = ::GetTickCount() - last_icon_traffic_;
      if (quiet < kPaintReportQuietMs) {
        set_timer(kPaintReportTimer, kPaintReportQuietMs - quiet);
        paint_report_armed_ = true;
      } else {
        check_paint_report();
      }
      break;
    }
    default:
      break;
  }
  handled = false;  // element timers go on to the base too
  return 0;
}

LRESULT desk_container::on_command(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  stored_.finish();
  const WORD id = LOWORD(wparam);
  switch (id) {
    case 6000:
      close_tab(static_cast<int>(lparam));
      post_save_later();
      return 0;
    case kCmdRecentBox:
      // From the desk window: the menu's command without a box, made on the primary desktop view.
      folders_.create_directory_box(true, 0, x_unpack_point(lparam));
      return 0;
    case 10028:
    case 10029:
    case 10030:
      folders_.remove_box(static_cast<std::uint32_t>(lparam));
      post_save_later();
      return 0;
    case 10017:
      refresh_.refresh(static_cast<std::uint32_t>(lparam));
      return 0;
    case 10025: {
      const std::wstring url = frame::make_contact_url();
      ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    }
    case 10026:
      if (seams_.open_settings) {
        POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        seams_.open_settings(*this, p);
      }
      return 0;
    case 10027:
      prompts_.confirm_exit(get_host(), x_unpack_point(lparam));
      return 0;
    default:
      handled = false;
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Private messages

LRESULT desk_container::on_take_stored_part(UINT, WPARAM, LPARAM, bool&) {
  if (!stored_.pending()) return 0;
  bench_probe::mark("cache items part begins");
  const bool more = stored_.take_part();
  bench_probe::mark("cache items part taken");
  if (more) post_message(stored_items::kMsgTakePart, 0, 0);
  return 0;
}

void desk_container::stored_items_taken() {
  bench_probe::mark("cache items taken");
  if (cut_marks_due_) {
    cut_marks_due_ = false;
    update_cut_marks();
  }
}

LRESULT desk_container::on_private(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  const frame::configure& config = frame::configure::instance();
  // Whatever comes now sees every item the cache stored. Not needed for icons (asked for by what is shown), a
  // display change (it moves items only through steps that take the rest first) and the messages that only note
  // or answer something.
  switch (msg) {
    case kMsgIconRequest:
    case kMsgDisplayChange:
    case kMsgSaveLater:
    case kMsgNewItem:
    case kMsgExpectRenames:
    case kMsgMenuEntry:
    case kMsgDoubleClickSwitch:
      break;
    default:
      stored_.finish();
  }
  switch (msg) {
    case kMsgIconRequest:
      on_icon_request(reinterpret_cast<icon_request*>(lparam));
      return 0;
    case kMsgOrganize:
      organizer_.organize(static_cast<std::uint32_t>(wparam), lparam != 0);
      if (start_organise_pending_ && lparam == 0) {
        start_organise_pending_ = false;  // the boxes the start's organise filled are painted next
        bench_probe::mark("organised");
        note_icon_traffic();
      }
      return 0;
    case kMsgRemoveBox:
      if (view_ptr v = find_view(static_cast<int>(wparam))) folders_.remove_box(v->box_id());
      post_save_later();
      return 0;
    case kMsgNewBox:
      create_box(static_cast<std::uint32_t>(wparam), x_unpack_point(lparam));
      return 0;
    case kMsgNewFolderBox:
    case kMsgRecentBox:
      folders_.create_directory_box(msg == kMsgRecentBox, static_cast<int>(wparam), x_unpack_point(lparam));
      return 0;
    case kMsgDetachTab:
      multi_.detach_box(find_view(static_cast<int>(wparam)));
      post_save_later();
      return 0;
    case kMsgJoinBox:
      multi_.merge_boxes(find_view(static_cast<int>(wparam)), find_view(static_cast<int>(lparam)), -1);
      post_save_later();
      return 0;
    case kMsgAutoExpand:
      multi_.apply_auto_expand();
      return 0;
    case kMsgAutoTab:
      if (wparam == kMsgQuickBox) {
        forward_to_quick_box(kMsgAutoTab, 0);
      } else {
        multi_.apply_auto_tab();
      }
      return 0;
    case kMsgMoveBox:
      multi_.move_box(LOWORD(wparam), HIWORD(wparam), static_cast<int>(lparam));
      post_save_later();
      return 0;
    case kMsgSessionEnd:
      snapshot_mirror();
      save_cache();
      // The process may end after WM_ENDSESSION without any window being destroyed: the quick box saves now.
      if (quick_hwnd_ && ::IsWindow(quick_hwnd_)) ::SendMessageW(quick_hwnd_, kMsgSessionEnd, 0, 0);
      return 0;
    case kMsgDoubleClickSwitch: {
      const bool on = config.dclick();
      if (wparam != 0) {
        config.set_dclick(!on);
        if (!on) config.set_dclicktip(true);
      } else if (lparam) {
        *reinterpret_cast<bool*>(lparam) = on;
      }
      return 0;
    }
    case kMsgToggleBoxes: {
      if (!config.dclick()) return 0;
      const bool hide = is_visible();
      show(!hide);
      if (HWND host = get_host()) ::InvalidateRect(host, nullptr, FALSE);
      if (hide && config.dclicktip()) {
        config.set_dclicktip(false);
        POINT cursor{};
        ::GetCursorPos(&cursor);
        get_xtips().show_tip(get_host(), &cursor, lang_text(L"STRID_DESK_DCLICK_ICON_TIP"));
      }
      return 0;
    }
    case kMsgApplyBoxLook:
    case kMsgBoxLooks:
    case kMsgCategoryBoxes:
    case kMsgIconLooks:
    case kMsgApplyIconLook:
      return on_look_message(msg, lparam);
    case kMsgOpenItem: {
      auto* item = reinterpret_cast<std::shared_ptr<app_data>*>(lparam);
      if (item) folders_.open_item(static_cast<int>(wparam), *item);
      return 0;
    }
    case kMsgDisplayChange:
      return on_display_change(wparam);
    case kMsgSaveLater:
      kill_timer(kSaveTimer);
      set_timer(kSaveTimer, kSaveDelayMs);
      return 0;
    case kMsgQuickBox:
      if (quick_hwnd_ && ::IsWindow(quick_hwnd_)) {
        if (lparam == kQuickSwitchedOff) {
          // A settings window opened from the quick box's menu stays open, owned by the desk window from now on.
          hand_over_owned_windows(quick_hwnd_, get_host());
          ::DestroyWindow(quick_hwnd_);
          quick_hwnd_ = nullptr;
        } else {
          ::PostMessageW(quick_hwnd_, kMsgQuickBox, wparam, lparam);
        }
      } else if (wparam == kQuickToggle || wparam == kQuickShowCentred) {
        open_quick_box(static_cast<int>(kQuickShowCentred));
      }
      return 0;
    case kMsgEnumFolderBox: {
      view_ptr v = find_view(static_cast<int>(wparam));
      if (!v) return 0;
      const std::wstring dir = v->directory();
      if (dir.empty() || !env_.run_jobs) return 0;
      if (is_desktop_folder(dir.c_str())) {
        enumerator_.start(this, enum_folder::kDesktopTask);
        return 0;
      }
      // The folder is opened on a worker (one on a share that stops answering must not stop the desktop) and
      // watched before it is listed: a file that comes or goes while the listing runs is not missed. A folder
      // that cannot be opened is not listed; the box keeps what it shows.
      watcher_.add_folder_then(dir, [this, dir](bool watched) {
        if (watched && !destroyed_) enumerator_.start(this, dir.c_str());
      });
      return 0;
    }
    case kMsgSaveLayout:
      layouts_.save(wparam, lparam != 0);
      return 0;
    case kMsgApplyLayout: {
      // 1 when the layout was applied; 0 when it was refused and the desktop stays as it was.
      const auto* argument = reinterpret_cast<const wchar_t*>(lparam);
      return argument && layouts_.apply(std::wstring(argument, wcsnlen(argument, 32768)), kMsgApplyLayout) ? 1 : 0;
    }
    case kMsgBlurChanged: {
      if (HWND host = get_host()) ::InvalidateRect(host, nullptr, FALSE);
      const int type = config.effect_type();
      const int degree = config.effect_degree();
      std::function<void(const view_ptr&)> walk = [&](const view_ptr& v) {
        view_list kids;
        v->child_views(kids);
        for (const view_ptr& k : kids) walk(k);
        if (auto c = v->category()) {
          c->set_effect_type(static_cast<std::uint32_t>(type));
          c->set_effect_degree(static_cast<std::uint32_t>(degree));
        }
        v->element().set_effect_type(type);
        v->element().set_effect_degree(degree);
        v->element().invalidate(nullptr, XPART_FRAME);
      };
      for (const view_ptr& v : view_list(desktop_views_)) walk(v);
      post_save_later();
      return 0;
    }
    case kMsgShellState:
      refresh_.refresh(0);
      if (quick_hwnd_ && ::IsWindow(quick_hwnd_)) ::SendMessageW(quick_hwnd_, kMsgShellState, 0, 0);
      return 0;
    case kMsgNewItem:
      if (lparam) pending_new_hash_ = path_hash(reinterpret_cast<const wchar_t*>(lparam));
      return 0;
    case kMsgOrganizeAll:
      for (const view_ptr& v : desktop_views_) post_message(kMsgOrganize, v->box_id(), 1);
      return 0;
    case kMsgBackup:
      backups_.run(lparam != 0);
      return 0;
    case kMsgAnimation:
      set_animation_enabled(config.box_animation() != 0);
      if (HWND host = get_host()) ::InvalidateRect(host, nullptr, FALSE);
      return 0;
    case kMsgMenuEntry:
      if (lparam) *reinterpret_cast<int*>(lparam) = config.menu_entry();
      return 0;
    case kMsgVolume:
      return on_volume_change(wparam, lparam);
    case kMsgExpectRenames:
      expected_renames_ = static_cast<std::uint64_t>(lparam);
      return 0;
    default:
      handled = false;
      return 0;
  }
}

LRESULT desk_container::on_look_message(UINT msg, LPARAM lparam) {
  switch (msg) {
    case kMsgBoxLooks:
      if (lparam) looks_.fill_box_themes(*reinterpret_cast<frame::box_theme_map*>(lparam));
      break;
    case kMsgApplyBoxLook:
      if (lparam) {
        looks_.apply_box_theme(*reinterpret_cast<const frame::box_theme*>(lparam));
        post_save_later();
      }
      break;
    case kMsgIconLooks:
      if (lparam) looks_.fill_icon_themes(*reinterpret_cast<frame::icon_theme_map*>(lparam));
      break;
    case kMsgApplyIconLook:
      if (lparam) {
        looks_.apply_icon_theme(*reinterpret_cast<const frame::icon_theme*>(lparam));
        post_save_later();
      }
      break;
    case kMsgCategoryBoxes:
      // The category page's list is the desktop's own: nothing is forwarded.
      if (lparam) looks_.fill_box_list(*reinterpret_cast<frame::box_list*>(lparam));
      return 0;
    default:
      return 0;
  }
  forward_to_quick_box(msg, lparam);
  return 0;
}

void desk_container::forward_to_quick_box(UINT msg, LPARAM lparam) {
  if (!quick_hwnd_ || !::IsWindow(quick_hwnd_)) return;
  if (lparam) {
    send_with_pointer(quick_hwnd_, msg, 0, reinterpret_cast<const void*>(lparam));
  } else {
    ::SendMessageW(quick_hwnd_, msg, 0, 0);
  }
}

void desk_container::send_document_to_quick_box(UINT msg, WPARAM wparam, Json::Value& doc) {
  if (quick_hwnd_ && ::IsWindow(quick_hwnd_)) send_with_pointer(quick_hwnd_, msg, wparam, &doc);
}

void desk_container::on_icon_request(icon_request* request) {
  if (!request) return;
  give_placeholder_icon(icon_job_, *request);
  if (env_.run_jobs) {
    if (icons_requested_++ == 0) bench_probe::mark("first icon asked");
    const unsigned n = next_icon_job_++ % (kExtraIconJobs + 1);
    (n == 0 ? icon_job_ : extra_icon_jobs_[n - 1]).request(this, *request);
    note_icon_traffic();
  }
}

void desk_container::note_icon_traffic() {
  if (!env_.report_all_painted || reported_) return;
  last_icon_traffic_ = ::GetTickCount();
  if (paint_report_armed_) return;
  set_timer(kPaintReportTimer, kPaintReportQuietMs);
  paint_report_armed_ = true;
}

void desk_container::check_paint_report() {
  if (!env_.report_all_painted || reported_ || !enumerated_ || start_organise_pending_) return;
  if (icons_answered_ < icons_requested_ || icons_requested_ == 0) return;
  // Paint what is pending now; a paint that asks for more icons postpones the report.
  if (HWND host = get_host()) ::UpdateWindow(host);
  if (icons_answered_ < icons_requested_) return;
  reported_ = true;
  bench_probe::mark_all_painted();
}

void desk_container::report_new_item_painted(const icon_request& r) {
  if (!new_items_.awaits_any()) return;
  auto item = maps_.item(r.path);
  // After the paints this answer queued (and those of the answers that come with it).
  if (item && new_items_.icon_delivered(item->hash())) set_timer(kNewItemReportTimer, 1);
}

bool desk_container::open_quick_box(int mode) {
  if (quick_hwnd_ && ::IsWindow(quick_hwnd_)) return true;
  quick_hwnd_ = seams_.create_quick_box ? seams_.create_quick_box(*this, mode) : nullptr;
  if (!quick_hwnd_) frame::tracker::instance().exception(L"cquick", 0);  // the next request tries again
  return quick_hwnd_ != nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Caches

bool desk_container::save_cache() {
  if (caches_frozen_) return false;
  stored_.finish();
  bool write_failed = false;
  bench_probe::mark("cache save begins");
  cache_snapshot snapshot = caches_.snapshot(desktop_views_, mirrors_.map());
  bench_probe::mark("cache snapshot taken");
  writer_.write_now(std::move(snapshot), &write_failed);
  // A write that failed (another program held the file as it was replaced: a virus scanner, a backup tool) is
  // tried again after the save delay, so that no change stays in memory only; the next change may never come.
  if (write_failed && !destroyed_) post_save_later();
  return !write_failed;
}

void desk_container::save_cache_later() {
  if (caches_frozen_) return;
  stored_.finish();
  bench_probe::mark("cache save begins");
  writer_.write_later(caches_.snapshot(desktop_views_, mirrors_.map()));
  bench_probe::mark("cache snapshot taken");
}

void desk_container::prepare_restart() {
  caches_frozen_ = true;
  writer_.wait_idle();
}

bool desk_container::load_views(const Json::Value& fence) {
  if (!fence_from_json(fence, desktop_views_, get_id(), get_id())) desktop_views_.clear();
  for (const view_ptr& v : desktop_views_) {
    if (v && !v->is_desktop_view()) stray_views_.push_back(v);
  }
  std::erase_if(desktop_views_, [](const view_ptr& v) { return !v || !v->is_desktop_view(); });
  return !desktop_views_.empty();
}

bool desk_container::replace_views(const Json::Value& fence, UINT reason) {
  if (!fence.isArray()) return false;
  stored_.finish();
  // Every view goes, the primary monitor's last (the others hand it their items on the way). No view is left to
  // hold an item afterwards: the layout's boxes take theirs, the listing brings the rest.
  const view_list old = desktop_views_;
  std::vector<std::uint64_t> held;
  std::function<void(const view_ptr&)> gather = [&](const view_ptr& v) {
    if (auto c = v->category()) {
      app_list items;
      c->get_apps(items);
      for (const auto& item : items) held.push_back(item->hash());
    }
    view_list kids;
    v->child_views(kids);
    for (const view_ptr& k : kids) gather(k);
  };
  for (const view_ptr& v : old) gather(v);
  std::map<std::uint32_t, std::wstring> tabs_before;
  for (const auto& [id, v] : maps_.views) {
    if (std::wstring folder = directory_tab_folder(v); !folder.empty()) tabs_before[id] = folder;
  }
  replacing_views_ = true;
  view_ptr primary;
  for (const view_ptr& v : old) {
    if (is_primary_desktop_view(v) && !primary) {
      primary = v;
    } else {
      disband_view(v);
    }
  }
  if (primary) disband_view(primary);
  replacing_views_ = false;
  for (std::uint64_t h : held) maps_.items.erase(h);
  desktop_views_.clear();
  load_views(fence);
  if (desktop_views_.empty()) {
    stray_views_.clear();
    create_default_boxes();
  } else {
    keep_loaded_places_ = true;
    send_message(kMsgDisplayChange, reason, 0);
  }
  adopt_stray_views();
  check_rule_bindings(&tabs_before);
  if (env_.run_jobs) enumerator_.start(this, enum_folder::kDesktopTask);
  post_save_later();
  return true;
}



bool desk_container::load_cache() {
  cache_contents read;
  stored_.set_deferring(true);
  // The settings' looks are read once for all the boxes of the cache (a few milliseconds a box under Wine).
  load_theme_ = theme_values::from_settings();
  if (env_.preload && env_.preload->take(cache_folder(), read)) {
    last_load_ = caches_.take(std::move(read), desktop_views_, mirrors_.map(), get_id());
  } else {
    last_load_ = caches_.load(desktop_views_, mirrors_.map(), get_id());
  }
  stored_.set_deferring(false);
  load_theme_.reset();
  // Views read from the cache that are not desktop views do not belong in the list; they are kept as boxes of
  // the primary desktop view, so that they are shown and saved again (never shown but dropped from the file).
  for (const view_ptr& v : desktop_views_) {
    if (v && !v->is_desktop_view()) stray_views_.push_back(v);
  }
  std::erase_if(desktop_views_, [](const view_ptr& v) { return !v || !v->is_desktop_view(); });
  return last_load_.views_loaded;
}

void desk_container::adopt_stray_views() {
  const view_list strays = std::move(stray_views_);
  stray_views_.clear();
  if (strays.empty()) return;
  view_ptr primary = primary_desktop_view();
  for (const view_ptr& s : strays) {
    if (!primary) {
      disband_view(s);
      continue;
    }
    xwnd& e = s->element();
    RECT r = window_rect_of(e);
    primary->element().screen_rect_to_client(r);
    e.set_parent(primary->element_id());
    e.send_message(WM_DPICHANGED, static_cast<WPARAM>(primary->element().get_dpi()), 0);
    primary->validate_child_rect(r);
    e.set_pos(r, 0);
    e.show(true);
  }
  post_save_later();
}

bool desk_container::snapshot_mirror() {
  mirrors_.snapshot();
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Views

view_ptr desk_container::create_view(const std::wstring& name, std::uint32_t box_id, const RECT& rect,
                                     int parent_id, int category_type, const std::wstring& tag,
                                     const wchar_t* directory, const std::function<void(category_data&)>& init) {
  const wchar_t* dir = directory ? directory : user_desktop_path();
  auto c = category_data::create(name.c_str(), box_id, rect, category_type, tag.c_str(), dir);
  if (!c) return nullptr;
  if (category_type == category_data::type_desktop) {
    c->set_primary(screens().is_primary(tag.c_str()));
    c->set_arrange_type(2);
    SIZE icon = env_.icon_size;
    if (icon.cx <= 0) icon = frame::app_module().icon_size();
    if (icon.cx > 0) c->set_icon_size(icon);
  } else {
    c->set_arrange_type(3);
    if (view_ptr primary = primary_desktop_view()) {
      if (auto pc = primary->category()) c->set_icon_size(pc->icon_size());
    }
    inherit_parent_look(*c, find_view(parent_id));
    if (category_type == category_data::type_folder) {
      if (const wchar_t* display = c->directory_display_name()) c->set_name(display);
    }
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
  if (category_type == category_data::type_desktop) desktop_views_.push_back(v);
  return v;
}

view_ptr desk_container::desktop_view_for_monitor(const std::wstring& name) {
  if (name.empty()) return nullptr;
  for (const view_ptr& v : desktop_views_) {
    if (v && same_name(v->tag(), name)) return v;
  }
  frame::monitor_info mon;
  if (!screens().has_monitor(name) || !screens().find_monitor(name, mon, true)) return nullptr;
  return create_view(name, 0, mon.info.rcWork, 0, category_data::type_desktop, name, nullptr);
}

view_ptr desk_container::primary_desktop_view() { return desktop_view_for_monitor(screens().primary_name()); }

bool desk_container::create_default_boxes() {
  std::vector<frame::monitor_info> list;
  screens().monitor_list(list, true);
  for (const auto& m : list) desktop_view_for_monitor(m.info.szDevice);
  return true;
}

LRESULT desk_container::add_view(const view_ptr& v, int parent_id) {
  if (!v) return 0;
  auto c = v->category();
  if (!c) return 0;
  xwnd& e = v->element();
  const resolved_look look = resolve_look(*c, load_theme_ ? *load_theme_ : theme_values::from_settings());
  const frame::configure& config = frame::configure::instance();

  v->set_container_id(get_id());
  apply_element_look(v, look, frame::scenter::instance().auto_tab());
  e.set_effect_type(config.effect_type());
  e.set_effect_degree(config.effect_degree());

  view_ptr q = find_view(parent_id);
  if (c->arrange_type() == 0) c->set_arrange_type(default_arrange_type(c->category_type()));

  const int type = c->category_type();
  if (type == category_data::type_desktop) {
    if (!is_desktop_folder(c->directory().c_str())) c->set_directory(user_desktop_path());
    e.set_locked(true);
  } else {
    if ((type == category_data::type_category || type == category_data::type_multi) && q &&
        (q->is_desktop_view() || q->category_type() == category_data::type_multi) &&
        !is_desktop_folder(c->directory().c_str())) {
      c->set_directory(user_desktop_path());
    }
    apply_box_frame(v, look);
    if ((type == category_data::type_folder || type == category_data::type_navigation) && c->name().empty()) {
      if (const wchar_t* display = c->directory_display_name()) c->set_name(display);
    }
  }
  const bool parent_is_tab_box = q && q->is_folder_category();
  const DWORD style = view_style(type, c->arrange_type(), parent_is_tab_box);
  const int parent_element = q ? q->element_id() : get_id();
  RECT rect = c->rect();
  if (q && q->is_desktop_view() && (rect.right <= rect.left || rect.bottom <= rect.top)) {
    // A box without a place (a new one, or a stored place that was impossible) gets the default size at the
    // first free place.
    q->fit_child_rect(rect);
    c->set_rect(rect);
  }
  e.create(parent_element, rect, c->name(), style);
  if (e.get_id() == 0) return 0;

  int percent = get_dpi();
  if (type == category_data::type_desktop) {
    percent = monitor_scale_percent(screens().monitor_handle(c->category_tag(), false));
  } else if (q) {
    percent = q->element().get_dpi();
  }
  e.send_message(WM_DPICHANGED, static_cast<WPARAM>(percent), 0);
  if (type == category_data::type_navigation) {
    if (auto box = x_find_box(e.get_id())) box->set_tab_bar_autohide(false);
  }

  if (parent_is_tab_box) join_tab_box(v, q);
  x_send_message(parent_element, XM_LAYOUT, 0, 0);
  maps_.views[c->id()] = v;

  stored_.take(v);
  return 0;
}

LRESULT desk_container::view_removed(const view_ptr& v) {
  if (!v) return 0;
  if (same_name(v->tag(), Ibox_view::kLeaderTag)) {
    const std::wstring dir = v->directory();
    // The desktop folders are watched for the desktop views: they stay watched. A folder that is gone stops
    // being watched too.
    if (!dir.empty() && !is_desktop_folder(dir.c_str())) {
      watcher_.remove_folder(dir);
    }
  }
  return 0;
}

bool desk_container::disband_view(const view_ptr& v) {
  if (!v) return false;
  stored_.finish();
  view_ptr p = find_view(v->element().get_parent_id());
  view_ptr receiver;
  if (v->is_desktop_view()) {
    // Also a second view with the primary monitor's tag: it hands everything to the first (not to itself).
    receiver = primary_desktop_view();
  } else if (v->category_type() == category_data::type_category) {
    const bool leader = same_name(v->tag(), Ibox_view::kLeaderTag);
    if (leader && is_desktop_folder(v->directory().c_str())) {
      // A folder box of the desktop: its files stay on the desktop.
      receiver = primary_desktop_view();
    } else if (p && p->category_type() == category_data::type_folder) {
      if (!leader) receiver = find_tab_by_tag(p, Ibox_view::kLeaderTag);
      // The other tabs of a folder box of the desktop go after its leader: their files stay on the desktop too.
      if (!leader && !receiver && is_desktop_folder(p->directory().c_str())) receiver = primary_desktop_view();
    } else {
      receiver = folder_box::of(find_desktop_view(v->element_id()));
    }
  }
  if (receiver == v) receiver = nullptr;
  v->element().show(false);
  view_list kids;
  v->child_views(kids);
  for (const view_ptr& k : kids) disband_view(k);
  if (p) p->element().invalidate();
  maps_.hand_over_items(v, receiver, true);
  if (p && p->is_folder_category()) {
    if (auto tabs = x_find_box(p->element_id())) tabs->detach_tab(v->element_ptr());
  }
  view_removed(v);
  v->element().destroy_window();
  maps_.forget_view(v);
  std::erase(desktop_views_, v);
  // A rule bound to the box is bound to nothing now (its id may be handed out again in a later run).
  const std::uint32_t gone = v->box_id();
  if (!replacing_views_) organizer_.unbind_rules([gone](std::uint32_t id) { return id == gone; });
  return true;
}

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

void desk_container::close_tab(int element_id) {
  // Back from a page (a sub-folder tab of a navigation box): the page goes, never the only one.
  view_ptr v = element_id > 0 ? find_view(element_id) : nullptr;
  if (!v || view_by_box_id(v->box_id()) != v) return;
  view_ptr p = find_view(v->element().get_parent_id());
  auto tabs = p && p->is_folder_category() ? x_find_box(p->element_id()) : nullptr;
  if (!tabs || tabs->get_tab_count() < 2) return;
  disband_view(v);
  if (const int shown = tabs->get_current_tab()) x_set_focus(shown);
}

void desk_container::create_box(std::uint32_t box_id, POINT point) {
  view_ptr d = view_by_box_id(box_id);
  if (!d) return;
  view_ptr g;
  RECT r{};
  if (d->is_desktop_view()) {
    g = d;
    d->fit_child_rect(r);
    ::OffsetRect(&r, point.x - r.left, point.y - r.top);
  } else if (d->category_type() == category_data::type_multi) {
    g = d;
  } else if (view_ptr parent = find_view(d->element().get_parent_id()); parent && parent->is_folder_category()) {
    g = parent;
  } else {
    // The box becomes the first tab of a multi box at its place, with its title position.
    const std::uint32_t title_type = d->category() ? d->category()->title_type() : category_data::kDefault;
    g = multi_.wrap_in_multi_box(d, [title_type](category_data& c) { c.set_title_type(title_type); });
    if (!g) return;
  }
  std::wstring name = lang_text(L"STRID_DESK_BOX");
  if (name.empty()) name = L"Box";
  const std::wstring dir = g->directory();
  view_ptr box = create_view(name, 0, r, g->element_id(), category_data::type_category, L"",
                             dir.empty() ? nullptr : dir.c_str());
  if (box && g->is_folder_category()) g->select_tab(box);
  post_save_later();
}

view_ptr desk_container::find_tab_by_tag(const view_ptr& box, const std::wstring& tag) const {
  return find_child_by_tag(box, tag);
}

view_ptr desk_container::find_directory_box(const std::wstring& tag) const { return maps_.directory_box(tag); }

bool desk_container::is_primary_desktop_view(const view_ptr& view) {
  return view && same_name(view->tag(), screens().primary_name());
}

// ---------------------------------------------------------------------------------------------------------------
// Relayout

LRESULT desk_container::on_display_change(WPARAM wparam) {
  if (std::find(desktop_views_.begin(), desktop_views_.end(), nullptr) != desktop_views_.end()) return 0;
  if (wparam != kMsgApplyLayout && frame::scenter::instance().layout_auto_backup()) {
    kill_timer(kBackupTimer);
    set_timer(kBackupTimer, kBackupDelayMs);
  }
  std::vector<frame::monitor_info> list;
  screens().monitor_list(list, true);
  // The places are remembered under the set the list still describes: none after a change that left no monitor.
  const std::uint64_t leaving = list.empty() ? 0 : mirrors_.snapshot();
  screens().refresh();
  screens().monitor_list(list, true);
  // No monitor at all (a display switched off, a dock or remote session reconnecting): the views stay as they
  // are until a change brings monitors back; there is nothing to pair them with or move them to.
  if (list.empty()) return 0;
  const bool keep_places = std::exchange(keep_loaded_places_, false);
  if (HWND host = get_host()) {
    const RECT vr = screens().virtual_rect(true);
    if (::GetParent(host) || (::GetWindowLongPtrW(host, GWL_STYLE) & WS_CHILD)) {
      ::MoveWindow(host, 0, 0, vr.right - vr.left, vr.bottom - vr.top, TRUE);
    } else {
      const RECT sr = screens().virtual_rect(false);
      ::MoveWindow(host, sr.left, sr.top, sr.right - sr.left, sr.bottom - sr.top, TRUE);
    }
    ::SendMessageW(host, WM_SIZE, 0, 0);
  }

  std::vector<view_facts> facts;
  for (const view_ptr& v : desktop_views_) {
    view_facts f;
    f.tag = v->tag();
    f.rect = window_rect_of(v->element());
    auto c = v->category();
    f.primary = c && c->primary();
    f.name = v->element().get_name();
    facts.push_back(f);
  }
  std::map<std::wstring, RECT> monitors;
  for (const auto& m : list) monitors[m.info.szDevice] = m.info.rcWork;

  pairing p = pair_views_with_monitors(facts, monitors);
  for (const auto& [index, name] : p.renames) {
    const view_ptr& v = desktop_views_[index];
    v->element().set_name(name);
    if (auto c = v->category()) {
      c->set_category_tag(name.c_str());
      c->set_name(name.c_str());
    }
  }
  if (p.orphans.empty() && p.new_names.empty()) follow_primary_monitor();
  for (const std::wstring& name : p.new_names) desktop_view_for_monitor(name);
  if (!p.orphan_views.empty()) {
    view_list orphans;
    for (size_t index : p.orphan_views) orphans.push_back(desktop_views_[index]);
    merge_orphan_views(orphans);
  }
  for (const view_ptr& v : view_list(desktop_views_)) fit_desktop_view(v);
  // A layout brings its own places; otherwise the arrangement remembered for the new set comes back (never the
  // one of the set just left, see mirror_keeper).
  if (wparam != kMsgApplyLayout && !keep_places) mirrors_.restore(leaving);
  keep_boxes_visible();
  post_save_later();
  return 0;
}

void desk_container::fit_desktop_view(const view_ptr& v) {
  auto c = v ? v->category() : nullptr;
  if (!c) return;
  c->set_primary(screens().is_primary(c->category_tag().c_str()));
  frame::monitor_info mon;
  if (!screens().find_monitor(c->category_tag(), mon, true)) return;
  xwnd& e = v->element();
  const int percent = monitor_scale_percent(screens().monitor_handle(c->category_tag(), false));
  if (percent != e.get_dpi()) e.send_message(WM_DPICHANGED, static_cast<WPARAM>(percent), 0);
  const RECT work = mon.info.rcWork;
  const SIZE old = e.get_size();
  e.set_pos(work, 0);
  double rx = old.cx > 0 ? static_cast<double>(work.right - work.left) / old.cx : 1.0;
  double ry = old.cy > 0 ? static_cast<double>(work.bottom - work.top) / old.cy : 1.0;
  for (int id : std::vector<int>(e.children())) {
    x_send_message(id, kMsgDisplayChange, reinterpret_cast<WPARAM>(&rx), reinterpret_cast<LPARAM>(&ry));
  }
}

void desk_container::follow_primary_monitor() {
  std::vector<view_facts> facts;
  for (const view_ptr& v : desktop_views_) {
    auto c = v->category();
    facts.push_back({v->tag(), {}, c && c->primary(), v->element().get_name()});
  }
  if (auto move = primary_move(facts, screens().primary_name())) {
    move_view_boxes(desktop_views_[move->first], desktop_views_[move->second]);
    move_view_items(desktop_views_[move->first], desktop_views_[move->second]);
  }
}

void desk_container::merge_orphan_views(const view_list& orphans) {
  for (const view_ptr& v : orphans) {
    view_ptr p = primary_desktop_view();
    // Never dissolved without a view to take its boxes and items (none, or the orphan is that view itself).
    if (!v || !p || p == v) continue;
    move_view_boxes(v, p);
    disband_view(v);
    p->select_none_and_home();
  }
}

void desk_container::keep_boxes_visible() {
  for (const view_ptr& d : view_list(desktop_views_)) {
    const RECT r = window_rect_of(d->element());
    for (int id : std::vector<int>(d->element().children())) {
      view_ptr b = find_view(id);
      if (!b) continue;
      xwnd& e = b->element();
      RECT s = window_rect_of(e);
      RECT t{};
      e.get_title_rect(t);
      const SIZE min = e.get_min_size();
      if (box_needs_pull_back(r, s, t, min.cx, min.cy)) {
        d->element().screen_rect_to_client(s);
        d->fit_child_rect(s);
        e.set_pos(s, 0);
      }
    }
  }
}

void desk_container::move_view_boxes(const view_ptr& from, const view_ptr& to) {
  if (!from || !to || from == to) return;
  const RECT fr = window_rect_of(from->element());
  const RECT tr = window_rect_of(to->element());
  for (int id : std::vector<int>(from->element().children())) {
    view_ptr b = find_view(id);
    if (!b) continue;
    b->element().send_message(WM_DPICHANGED, static_cast<WPARAM>(to->element().get_dpi()), 0);
    RECT r = window_rect_of(b->element());
    from->element().screen_rect_to_client(r);
    const int fw = fr.right - fr.left, fh = fr.bottom - fr.top;
    if (fw > 0 && fh > 0) {
      const double sx = static_cast<double>(tr.right - tr.left) / fw;
      const double sy = static_cast<double>(tr.bottom - tr.top) / fh;
      r = RECT{static_cast<LONG>(r.left * sx), static_cast<LONG>(r.top * sy), static_cast<LONG>(r.right * sx),
               static_cast<LONG>(r.bottom * sy)};
    }
    to->validate_child_rect(r);
    b->element().set_parent(to->element_id());
    b->element().set_pos(r, 0);
  }
}

void desk_container::move_view_items(const view_ptr& from, const view_ptr& to) {
  if (!from || !to || from == to) return;
  stored_.finish();
  auto c = from->category();
  if (!c) return;
  app_list items;
  c->get_apps(items);
  to->clear_sorted();
  for (const auto& item : items) {
    from->remove_app(item);
    item->set_position(-1);
    to->add_app(item);
  }
  to->relayout(true);
}

LRESULT desk_container::on_volume_change(WPARAM wparam, LPARAM lparam) {
  follow_volume_change(maps_, wparam, lparam, env_.run_jobs ? &enumerator_ : nullptr, this, watcher_);
  if (quick_hwnd_ && ::IsWindow(quick_hwnd_)) ::PostMessageW(quick_hwnd_, kMsgVolume, wparam, lparam);
  return 0;
}

LRESULT desk_container::on_snap_query(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  auto* views = reinterpret_cast<std::vector<int>*>(wparam);
  auto* boxes = reinterpret_cast<std::vector<int>*>(lparam);
  for (const view_ptr& v : desktop_views_) {
    if (views) views->push_back(v->element_id());
    if (boxes) {
      for (int id : v->element().children()) boxes->push_back(id);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Items

bool desk_container::item_exists(const std::wstring& path) {
  if (path.empty()) return false;
  if (is_namespace_path(path)) return env_.system_icons && env_.system_icons->is_visible(path);
  // A change of the watcher was checked on its thread.
  if (const std::optional<bool> seen = watcher_.checked(path)) return *seen;
  return file_there(path);
}

bool desk_container::file_there(const std::wstring& path) const {
  if (env_.file_exists) return env_.file_exists(path);
  return ::PathFileExistsW(path.c_str()) != FALSE;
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

void desk_container::enumerated(const wchar_t* task, file_list& files) { on_enum_result(task ? task : L"", files); }
void desk_container::added(const wchar_t* path) { on_file_added(path ? path : L""); }
void desk_container::removed(const wchar_t* path) { on_file_removed(path ? path : L""); }
void desk_container::name_changed(const wchar_t* o, const wchar_t* n) { on_file_renamed(o ? o : L"", n ? n : L""); }
void desk_container::modified(const wchar_t* path) { on_file_modified(path ? path : L""); }
void desk_container::icon_ready(icon_request& request) { on_icon_extracted(request); }

void desk_container::batch_begins() {
  batch_ends();  // never two open at once
  for (const auto& [id, v] : maps_.views) {
    v->begin_changes();
    batch_views_.push_back(v);
  }
}

void desk_container::batch_ends() {
  const view_list held = std::move(batch_views_);
  batch_views_.clear();
  for (const view_ptr& v : held) {
    // A view dissolved during the batch is only let go.
    const view_ptr now = view_by_box_id(v->box_id());
    v->end_changes(now == v && !destroyed_);
  }
  if (const std::shared_ptr<app_data> item = std::exchange(rename_after_batch_, nullptr); item && !destroyed_) {
    if (known(item->path()) != item) return;  // gone again within the batch
    if (view_ptr box = view_by_box_id(item->category_id())) box->begin_rename_app(item);
  }
}

void desk_container::rescan(const wchar_t* folder) {
  // Changes were lost: list the folder again; new files come in, items whose files are gone leave.
  if (!folder || !env_.run_jobs || destroyed_) return;
  enumerator_.start(this, is_desktop_folder(folder) ? enum_folder::kDesktopTask : folder);
}

void desk_container::on_enum_result(const std::wstring& task, file_list& files) {
  if (destroyed_) return;
  stored_.finish();
  if (!same_name(task, enum_folder::kDesktopTask)) {
    if (env_.run_jobs) {
      check_listing(task, std::move(files));
    } else {
      take_folder_listing(task, files, nullptr);
    }
    return;
  }

  bench_probe::mark("desktop listed");
  view_ptr v = primary_desktop_view();
  if (!v) return;
  v->clear_sorted();
  const bool was_empty = v->empty();
  app_list listed;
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
    if (known(p)) continue;
    auto item = app_data::create(p, f->display_name);
    if (!item) continue;
    item->set_enum_extra(f->extras[0], f->extras[1]);
    // One path once, as if each were added at once.
    if (belongs_to_view(v, item) && listed_hashes.insert(item->hash()).second) listed.push_back(item);
  }
  add_items_to_view(v, listed);
  bench_probe::mark("items made");
  if (env_.run_jobs) {
    check_listing(task, {});
  } else {
    drop_vanished_items(task);
  }
  // Only the start's listing is organised by itself: a later listing (after lost change notices) must not take
  // the icons the user laid loose back into boxes.
  if (!start_listing_done_ && frame::scenter::instance().auto_arrange()) {
    post_message(kMsgOrganize, v->box_id(), 0);
    start_organise_pending_ = true;
  }
  start_listing_done_ = true;
  if (was_empty) v->select_none_and_home();
  v->relayout(true);
  bench_probe::mark("desktop laid out");
  if (env_.run_jobs) {
    watcher_.add_folder_then(user_desktop_path(), nullptr);
    watcher_.add_folder_then(common_desktop_path(), nullptr);
  }
  enumerated_ = true;
  note_icon_traffic();
  post_save_later();
}

void desk_container::take_folder_listing(const std::wstring& task, const file_list& files, const checked_fn& checked) {
  // The box may have gone while its files were looked for.
  view_ptr box;
  for (const auto& [id, v] : maps_.views) {
    if (v->category_type() == category_data::type_folder && same_name(v->tag(), task)) {
      box = v;
      break;
    }
  }
  if (!box) return;
  view_ptr leader;
  view_list kids;
  box->child_views(kids);
  for (const view_ptr& k : kids) {
    if (same_name(k->tag(), Ibox_view::kLeaderTag)) {
      leader = k;
      break;
    }
  }
  if (!leader) return;
  // A listed file not looked for is not taken; an item not looked for stays.
  maps_.take_listing(leader, files, [&](const std::wstring& path) {
    if (!checked) return item_exists(path);
    return checked(path).value_or(false);
  });
  if (drop_vanished_items(task, checked)) post_save_later();
  if (env_.run_jobs) watcher_.add_folder_then(task, nullptr);
}

void desk_container::check_listing(const std::wstring& task, file_list files) {
  stored_.finish();
  const bool desktop = same_name(task, enum_folder::kDesktopTask);
  std::vector<std::wstring> paths;
  for (const auto& f : files) {
    if (f && !f->path.empty() && !is_namespace_path(f->path) && !known(f->path)) paths.push_back(f->path);
  }
  for (const auto& [hash, item] : maps_.items) {
    if (item && !item->is_namespace() && listed_by(task, *item)) paths.push_back(item->path());
  }
  const std::uint64_t asked_at = file_changes_;
  auto take = [this, task, desktop, asked_at, files](const existence_checks::answers& found) {
    if (destroyed_) return;
    // An answer is taken unless the watcher changed its path since it was asked (the watcher's is newer); a path
    // not looked for (an item come since) is not judged.
    auto answer = [&](const std::wstring& path) -> std::optional<bool> {
      if (is_namespace_path(path)) return item_exists(path);
      const std::uint64_t h = path_hash(path);
      if (changed_since(h, asked_at)) return std::nullopt;
      auto a = found.find(h);
      if (a == found.end()) return std::nullopt;
      return a->second;
    };
    if (desktop) {
      if (drop_vanished_items(task, answer)) post_save_later();
    } else {
      take_folder_listing(task, files, answer);
    }
    if (!checks_.pending()) changed_at_.clear();
  };
  if (checks_.check(std::move(paths), take)) return;
  // No worker: looked for here, as without jobs.
  if (desktop) {
    drop_vanished_items(task);
  } else {
    take_folder_listing(task, files, nullptr);
  }
}

bool desk_container::read_facts_later(std::vector<std::wstring> paths,
                                      std::function<void(const existence_checks::facts_answers&)> done) {
  if (!env_.run_jobs) return false;
  const std::uint64_t asked_at = file_changes_;
  return checks_.check_facts(std::move(paths), [this, asked_at, done = std::move(done)](
                                                   const existence_checks::facts_answers& facts) {
    if (destroyed_) return;
    existence_checks::facts_answers kept;
    for (const auto& [hash, f] : facts) {
      if (changed_since(hash, asked_at)) continue;
      kept.emplace(hash, f);
    }
    if (!checks_.pending()) changed_at_.clear();
    done(kept);
  });
}

void desk_container::drop_items(const std::vector<std::shared_ptr<app_data>>& gone) {
  for (const auto& item : gone) {
    if (view_ptr v = view_by_box_id(item->category_id())) {
      remove_item_from_view(v, item);
    } else {
      maps_.items.erase(item->hash());
    }
  }
}

bool desk_container::changed_since(std::uint64_t hash, std::uint64_t asked_at) const {
  auto c = changed_at_.find(hash);
  return c != changed_at_.end() && c->second > asked_at;
}

void desk_container::note_file_change(const std::wstring& path) {
  if (checks_.pending()) changed_at_[path_hash(path)] = ++file_changes_;
}

bool desk_container::drop_vanished_items(const std::wstring& task, const checked_fn& checked) {
  stored_.finish();
  std::vector<std::shared_ptr<app_data>> gone;
  for (const auto& [hash, item] : maps_.items) {
    if (!item || item->is_namespace()) continue;  // the shell's own icons come and go with their settings
    if (!listed_by(task, *item)) continue;
    if (!(checked ? checked(item->path()).value_or(true) : item_exists(item->path()))) gone.push_back(item);
  }
  drop_items(gone);
  return !gone.empty();
}

void desk_container::on_file_added(const std::wstring& path) {
  note_file_change(path);
  stored_.finish();
  if (!item_exists(path) || known(path)) return;
  auto item = app_data::create(path);
  if (!item) return;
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
  if (!target) target = primary_desktop_view();
  if (!target) return;
  frame::scenter& s = frame::scenter::instance();
  bool placed = false;
  if (place_by_rules(s.realtime_arrange(), s.mapbox_arrange(), choice.in_directory_box)) {
    maps_.items[item->hash()] = item;
    placed = organizer_.place_by_category(target, item, true) != nullptr;
    if (!placed) maps_.items.erase(item->hash());
  }
  if (!placed) add_item_to_view(target, item);
  if (item->hash() == pending_new_hash_) {
    pending_new_hash_ = 0;
    // Inside a batch the box sorts at its end: the name editor opens on the item where it ends up.
    if (!batch_views_.empty()) {
      rename_after_batch_ = item;
    } else if (view_ptr box = view_by_box_id(item->category_id())) {
      box->begin_rename_app(item);
    }
  }
  if (reported_) new_items_.await(item->hash());
  post_save_later();
}

void desk_container::on_file_modified(const std::wstring& path) {
  note_file_change(path);
  stored_.finish();
  if (!item_exists(path)) {
    on_file_removed(path);
    return;
  }
  if (auto item = known(path)) {
    if (view_ptr box = view_by_box_id(item->category_id())) box->update_app(item);
  }
}

void desk_container::on_file_removed(const std::wstring& path) {
  note_file_change(path);
  stored_.finish();
  if (item_exists(path)) return;
  auto item = known(path);
  if (!item) return;
  new_items_.forget(item->hash());
  remove_item_from_view(view_by_box_id(item->category_id()), item);
  post_save_later();
}

void desk_container::on_file_renamed(const std::wstring& old_path, const std::wstring& new_path) {
  note_file_change(old_path);
  note_file_change(new_path);
  stored_.finish();
  const std::uint64_t expected = expected_renames_;
  if (expected_renames_ != 0) --expected_renames_;
  if (item_exists(new_path)) {
    if (known(new_path)) return;
    if (auto item = known(old_path)) {
      view_ptr box = view_by_box_id(item->category_id());
      rename_item_in_view(box, item, new_path);
      // A file renamed from outside is placed again by the rules; one the user renamed in a box stays there.
      if (frame::scenter::instance().rename_arrange() != 0 && expected == 0) {
        organizer_.place_by_category(box, item, true);
      }
      post_save_later();
    } else {
      on_file_added(new_path);
    }
    return;
  }
  if (!item_exists(old_path)) on_file_removed(old_path);
}

void desk_container::on_virtual_item_changed(const std::wstring& clsid) {
  if (clsid.empty()) return;
  on_file_modified(is_namespace_path(clsid) ? clsid : L"::" + clsid);
}

void desk_container::on_virtual_item_visibility(const std::wstring& clsid, bool shown) {
  if (clsid.empty()) return;
  const std::wstring p = is_namespace_path(clsid) ? clsid : L"::" + clsid;
  if (shown) {
    on_file_added(p);
  } else {
    on_file_removed(p);
  }
}

void desk_container::on_icon_extracted(icon_request& r) {
  if (r.icon_only == r.final_icon_only) {
    if (++icons_answered_ == 1) bench_probe::mark("first icon answered");
    note_icon_traffic();
  }
  if (!maps_.deliver_icon(r)) return;
  report_new_item_painted(r);
  if (r.icon_only != r.final_icon_only && env_.run_jobs) {
    r.icon_only = r.final_icon_only;
    r.icon.reset();
    r.overlay.reset();
    r.wic_icon = nullptr;
    r.wic_overlay = nullptr;
    // The item shows its icon now: a thumbnail the shell cannot make leaves it as it is.
    r.fall_back_to_icon = false;
    icon_job2_.request(this, r);
  }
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

void desk_container::update_cut_marks() {
  stored_.finish();
  maps_.update_cut_marks(env_.clipboard_wait_ms);
}

bool desk_container::stored_item_exists(const app_data& item) {
  // The file facts were read with the record (a cache's on a worker thread): a file found then is trusted until
  // the desktop listing checks it; one not found is looked for again. With the jobs running that look is the
  // worker's (a folder on a share that stops answering holds no window): the item is taken meanwhile and leaves
  // when the worker does not find it either.
  if (item.is_namespace()) return item_exists(item.path());
  if (item.found_on_disk()) return true;
  if (!env_.run_jobs) return item_exists(item.path());
  if (unfound_stored_.empty()) set_timer(kStoredCheckTimer, 1);  // after the parts still posted
  unfound_stored_.push_back(item.path());
  return true;
}

void desk_container::check_unfound_stored() {
  if (unfound_stored_.empty()) return;
  std::vector<std::wstring> paths = std::move(unfound_stored_);
  unfound_stored_.clear();
  const std::uint64_t asked_at = file_changes_;
  auto take = [this, asked_at](const existence_checks::answers& found) {
    if (destroyed_) return;
    stored_.finish();
    std::vector<std::shared_ptr<app_data>> gone;
    for (const auto& [hash, there] : found) {
      if (there) continue;
      // The watcher's word on a path changed since the look was asked is newer.
      if (changed_since(hash, asked_at)) continue;
      if (auto it = maps_.items.find(hash); it != maps_.items.end() && it->second) gone.push_back(it->second);
    }
    drop_items(gone);
    if (!checks_.pending()) changed_at_.clear();
    if (!gone.empty()) post_save_later();
  };
  if (checks_.check(paths, take)) return;
  // No worker: looked for here, as without jobs.
  existence_checks::answers found;
  for (const std::wstring& path : paths) found[path_hash(path)] = item_exists(path);
  take(found);
}

}  // namespace desk
