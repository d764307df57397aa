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



}  // namespace

desk_container::desk_container(container_env env, container_seams seams)
    : env_(std::move(env)),
      seams_(std::move(seams)) {}

desk_container::~desk_container() = default;

organizer_options desk_container::organizer_setup() {
  organizer_options o;
  o.mover = env_.mover;
  o.tip_seed = env_.tip_seed;
  o.first_start = [this] { return start_reason() == frame::start_reason::setup; };
  return o;
}

refresh_files desk_container::refresh_setup() {
  refresh_files f;
  if (env_.run_jobs) {
    f.read_later = [this](std::vector<std::wstring> paths,
                          std::function<void(const refresh_files::facts_answers&)> done) {
      return listing_.read_facts_later(std::move(paths), std::move(done));
    };
  }
  f.exists = [this](const std::wstring& path) { return item_exists(path); };
  f.belongs = [this](const view_ptr& view, const std::shared_ptr<app_data>& item) {
    return belongs_to_view(view, item);
  };
  return f;
}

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
  views_.add_view(folder_box::of(view), parent_id);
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

  paint_.step("container created");
  load_cache();
  paint_.step("cache loaded");
  const bool from_cache = !desktop_views_.empty();
  if (env_.layout_folder_there) layouts_.set_folder_probe(env_.layout_folder_there);
  // Without the cache's views the newest layout may give them: it is read on a worker (its folder may be on a
  // share that does not answer), and the start's boxes are made when it answers.
  layout_views_due_ = !from_cache && layouts_.load_auto([this](bool loaded) { layout_views_came(loaded); });
  if (layout_views_due_) {
    set_timer(kLayoutWaitTimer, kLayoutWaitMs);
  } else {
    start_views(from_cache, from_cache);
  }
  // Old automatic layouts go after the newest was read (the same worker, in order).
  layouts_.purge_expired();
  // The items the cache stored follow a part at a time (posted messages come before input, paints and timers).
  if (stored_.pending()) post_message(stored_items::kMsgTakePart, 0, 0);

  // The jobs (the watcher, the listing, the icon workers) start once those items are in: on threads of their
  // own they would still slow this thread down (the system serialises much of their work with its own). They
  // wait for the start's boxes too.
  after_stored_items([this] {
    if (layout_views_due_) {
      start_jobs_due_ = true;
    } else {
      start_jobs();
    }
  });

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

void desk_container::layout_views_came(bool loaded) {
  kill_timer(kLayoutWaitTimer);
  layout_views_due_ = false;
  if (destroyed_) return;
  start_views(false, loaded && !desktop_views_.empty());
  if (start_jobs_due_) {
    start_jobs_due_ = false;
    start_jobs();
  }
}

void desk_container::start_views(bool from_cache, bool fit) {
  if (fit) {
    fitted_loaded_views_ = true;
    keep_loaded_places_ = !from_cache || start_reason() == frame::start_reason::backup;
    send_message(kMsgDisplayChange, 0, 0);
  } else {
    create_default_boxes();
  }
  adopt_stray_views();
  // A cache's boxes are those the rules were bound to; a layout's boxes are others that may share their ids. A
  // cache that is there but could not be read holds the boxes the rules are bound to: nothing is judged until it
  // is read (again on a timer), and the user knows why the boxes are not theirs meanwhile.
  // A file set aside (damaged, too large) is told, and held the boxes the rules were bound to as well: no binding
  // is judged against it.
  if (caches_.last_load().desk_unread) {
    tell(kCacheUnreadText);
    set_timer(kCacheRetryTimer, kCacheRetryMs);
  } else if (!caches_.last_load().desk_set_aside.empty()) {
    tell(kCacheSetAsideText);
  } else {
    const std::map<std::uint32_t, std::wstring> none;
    check_rule_bindings(from_cache ? nullptr : &none);
  }
  paint_.step("boxes made");
}

void desk_container::start_jobs() {
  if (!env_.run_jobs) return;
  if (env_.open_folder) watcher_.set_opener(env_.open_folder);
  if (env_.watch_gone) watcher_.set_gone_probe(env_.watch_gone);
  if (env_.file_look) sync_.set_look(env_.file_look);
  if (env_.list_folder) enumerator_.set_lister(env_.list_folder);
  if (env_.list_retry_ms) sync_.set_retry_delay(env_.list_retry_ms);
  // The desktop folders are opened on the watcher's opening thread, as a folder on a share may not answer.
  watcher_.start(&sync_);
  watch_then_list(enum_folder::kDesktopTask);
  // The system image lists are made while the desktop is listed, not when the first box asks for an icon.
  sync_.icons().warm_up();
}

LRESULT desk_container::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  // The end waits for no worker held by a folder (the quick box's neither): this container is kept for them.
  multi_thread::quick_stops quick_stops;
  after_stored_.clear();  // nothing starts while the window goes
  stored_.finish();
  set_animation_enabled(0);
  collapse_hover_box();
  quick_.close();
  kill_timer(kVersionTimer);
  if (env_.system_icons) env_.system_icons->stop();
  snapshot_mirror();
  save_cache();
  listing_.stop();
  caches_.stop();
  sync_.stop();
  layouts_.stop();
  organizer_.end_moves();
  // A worker of this container still held by a folder that does not answer returns into it (a write of the caches
  // too): it stays until the end.
  if (caches_.writer().writing()) multi_thread::quick_stops::note_held();
  quick_stops.keep_if_held(shared_from_this());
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
      listing_.check_unfound_stored();
      break;
    case kCacheRetryTimer:
      if (!caches_.last_load().desk_unread) {
        kill_timer(kCacheRetryTimer);
        break;
      }
      caches_.reread(env_.preload);
      break;
    case kLayoutWaitTimer:
      kill_timer(kLayoutWaitTimer);
      if (!layout_views_due_) break;
      layouts_.give_up_auto();  // an answer that comes later is not applied
      tell(kLayoutFolderAwayText);
      layout_views_came(false);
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
      // Rules the start's load left out (no title) are told once, as the desktop is up.
      if (auto rules = frame::scenter::instance().category(); rules && rules->take_left_out() > 0) {
        backups_.tell(kRulesLeftOutText);
      }
      break;
    default:
      paint_.on_timer(static_cast<UINT>(wparam));
      break;
  }
  handled = false;  // element timers go on to the base too
  return 0;
}

LRESULT desk_container::on_command(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  stored_.finish();
  const WORD id = LOWORD(wparam);
  if (route_box_command(members(), id, lparam)) return 0;
  switch (id) {
    case kCmdRecentBox:
      // From the desk window: the menu's command without a box, made on the primary desktop view.
      folders_.create_directory_box(true, 0, x_unpack_point(lparam));
      return 0;
    case kCmdFeedback: {
      const std::wstring url = frame::make_contact_url();
      ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    }
    case kCmdSetting:
      if (seams_.open_settings) {
        POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        seams_.open_settings(*this, p);
      }
      return 0;
    case kCmdExit:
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
  paint_.step("cache items part begins");
  const bool more = stored_.take_part();
  paint_.step("cache items part taken");
  if (more) post_message(stored_items::kMsgTakePart, 0, 0);
  return 0;
}

void desk_container::after_stored_items(std::function<void()> then) {
  if (!then) return;
  if (stored_.pending()) {
    after_stored_.push_back(std::move(then));
  } else {
    then();
  }
}

void desk_container::stored_items_taken() {
  paint_.step("cache items taken");
  for (auto& then : std::exchange(after_stored_, {})) then();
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
      route_box_message(members(), msg, wparam, lparam);
      if (lparam == 0) paint_.organise_done();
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
        quick_.send(kMsgAutoTab);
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
      quick_.send(kMsgSessionEnd);
      return 0;
    case kMsgDoubleClickSwitch:
      double_click_switch(wparam != 0, reinterpret_cast<bool*>(lparam));
      return 0;
    case kMsgToggleBoxes:
      toggle_boxes();
      return 0;
    case kMsgApplyBoxLook:
    case kMsgBoxLooks:
    case kMsgCategoryBoxes:
    case kMsgIconLooks:
    case kMsgApplyIconLook:
      return on_look_message(msg, lparam);
    case kMsgDisplayChange:
      return on_display_change(wparam);
    case kMsgSaveLater:
      kill_timer(kSaveTimer);
      set_timer(kSaveTimer, kSaveDelayMs);
      return 0;
    case kMsgQuickBox:
      quick_box_message(wparam, lparam);
      return 0;
    case kMsgEnumFolderBox:
      list_folder_box(static_cast<int>(wparam));
      return 0;
    case kMsgSaveLayout: {
      // The layout page is answered at once that the save is under way (or why not); how it went comes later.
      LRESULT why = frame::kLayoutNotWritten;
      return layouts_.save(wparam, lparam != 0, &why) ? frame::kLayoutSaveStarted : why;
    }
    case kMsgApplyLayout: {
      // The layout page is answered at once that the layout is being read (or 0: refused, the desktop stays as it
      // was); how it went comes later, with its token (wParam).
      const auto* argument = reinterpret_cast<const wchar_t*>(lparam);
      return argument && layouts_.apply(std::wstring(argument, wcsnlen(argument, 32768)), wparam)
                 ? frame::kLayoutApplyStarted
                 : frame::kLayoutRefused;
    }
    case kMsgBlurChanged:
      if (HWND host = get_host()) ::InvalidateRect(host, nullptr, FALSE);
      looks_.apply_effect(config.effect_type(), config.effect_degree());
      post_save_later();
      return 0;
    case kMsgShellState:
      refresh_.refresh(0);
      quick_.send(kMsgShellState);
      return 0;
    case kMsgNewItem:
      if (lparam) sync_.expect_new_item(path_hash(reinterpret_cast<const wchar_t*>(lparam)));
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
      if (lparam) {
        for (const std::wstring& path : *reinterpret_cast<const std::vector<std::wstring>*>(lparam)) {
          if (wparam == frame::kRenamesWithdrawn) {
            sync_.withdraw_rename(path);
          } else {
            sync_.expect_rename(path);
          }
        }
      }
      return 0;
    default:
      handled = route_box_message(members(), msg, wparam, lparam);
      return 0;
  }
}

void desk_container::double_click_switch(bool flip, bool* answer) {
  const frame::configure& config = frame::configure::instance();
  const bool on = config.dclick();
  if (flip) {
    config.set_dclick(!on);
    if (!on) config.set_dclicktip(true);
  } else if (answer) {
    *answer = on;
  }
}

void desk_container::toggle_boxes() {
  const frame::configure& config = frame::configure::instance();
  if (!config.dclick()) return;
  const bool hide = is_visible();
  show(!hide);
  if (HWND host = get_host()) ::InvalidateRect(host, nullptr, FALSE);
  if (hide && config.dclicktip()) {
    config.set_dclicktip(false);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    get_xtips().show_tip(get_host(), &cursor, lang_text(L"STRID_DESK_DCLICK_ICON_TIP"));
  }
}

void desk_container::quick_box_message(WPARAM wparam, LPARAM lparam) {
  if (quick_.window()) {
    if (lparam == kQuickSwitchedOff) {
      // A settings window opened from the quick box's menu stays open, owned by the desk window from now on.
      quick_.close(get_host());
    } else {
      quick_.post(kMsgQuickBox, wparam, lparam);
    }
  } else if (wparam == kQuickToggle || wparam == kQuickShowCentred) {
    open_quick_box(static_cast<int>(kQuickShowCentred));
  }
}

void desk_container::list_folder_box(int element_id) {
  view_ptr v = find_view(element_id);
  if (!v) return;
  const std::wstring dir = v->directory();
  if (dir.empty() || !env_.run_jobs) return;
  watch_then_list(is_desktop_folder(dir.c_str()) ? enum_folder::kDesktopTask : dir);
}

void desk_container::watch_then_list(const std::wstring& task) {
  if (!env_.run_jobs || destroyed_ || task.empty()) return;
  // The folders are opened on a worker (one on a share that stops answering must not stop the desktop). The box
  // keeps what it shows while a folder cannot be opened.
  const bool desktop = same_name(task, enum_folder::kDesktopTask);
  std::vector<std::wstring> folders;
  if (desktop) {
    folders = {user_desktop_path(), common_desktop_path()};
  } else {
    folders = {task};
  }
  auto left = std::make_shared<size_t>(folders.size());
  auto all_watched = std::make_shared<bool>(true);
  for (const std::wstring& folder : folders) {
    watcher_.add_folder_then(folder, [this, task, desktop, left, all_watched](bool watched) {
      *all_watched = *all_watched && watched;
      if (--*left > 0 || destroyed_) return;
      // The desktop is listed even so (as at every start: its items are the desktop's own).
      if (*all_watched || desktop) {
        enumerator_.start(&sync_, task.c_str());
      } else {
        sync_.list_later(task);
      }
    });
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
  if (lparam) {
    quick_.send_pointer(msg, 0, reinterpret_cast<const void*>(lparam));
  } else {
    quick_.send(msg);
  }
  return 0;
}

void desk_container::on_icon_request(icon_request* request) {
  if (!request) return;
  if (sync_.ask_icon(*request)) paint_.icon_asked();
}

quick_box_host::make_fn desk_container::quick_box_maker() {
  return [this](int mode) { return seams_.create_quick_box ? seams_.create_quick_box(*this, mode) : nullptr; };
}

// ---------------------------------------------------------------------------------------------------------------
// Caches

void desk_container::prepare_restart() {
  organizer_.hold_rules(true);
  caches_.freeze();
}

void desk_container::restart_called_off() {
  caches_.thaw();
  organizer_.hold_rules(false);
  post_save_later();
}

bool desk_container::load_views(const Json::Value& fence) {
  if (!fence_from_json(fence, desktop_views_, get_id(), get_id())) desktop_views_.clear();
  caches_.split_strays();
  return !desktop_views_.empty();
}

bool desk_container::replace_views(const Json::Value& fence, UINT reason) {
  if (!fence.isArray()) return false;
  // While "desk.cache" could not be read the boxes shown are stand-ins: the layout waits for the file (its boxes
  // are those the rules were bound to, and the file's read would replace the layout's boxes unsaved).
  if (caches_.last_load().desk_unread) {
    held_layout_ = held_layout{fence, reason};
    return true;
  }
  stored_.finish();
  std::map<std::uint32_t, std::wstring> tabs_before;
  for (const auto& [id, v] : maps_.views) {
    if (std::wstring folder = directory_tab_folder(v); !folder.empty()) tabs_before[id] = folder;
  }
  dissolve_views();
  load_views(fence);
  if (desktop_views_.empty()) {
    views_.strays().clear();
    create_default_boxes();
  } else {
    keep_loaded_places_ = true;
    send_message(kMsgDisplayChange, reason, 0);
  }
  adopt_stray_views();
  check_rule_bindings(&tabs_before);
  watch_then_list(enum_folder::kDesktopTask);
  post_save_later();
  return true;
}



void desk_container::dissolve_views() {
  // Every view goes, the primary monitor's last (the others hand it their items on the way). No view is left to
  // hold an item afterwards: the new boxes take theirs, the listing brings the rest.
  const view_list old = desktop_views_;
  std::vector<std::uint64_t> held;
  views_.for_each_view([&](const view_ptr& v) {
    if (auto c = v->category()) {
      app_list items;
      c->get_apps(items);
      for (const auto& item : items) held.push_back(item->hash());
    }
  });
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
}

bool desk_container::take_reread_cache(cache_contents& read) {
  if (!caches_.last_load().desk_unread || destroyed_) return true;
  if (read.desk_read == frame::document_load::locked || read.desk_read == frame::document_load::failed) return false;
  kill_timer(kCacheRetryTimer);
  // The boxes made meanwhile were stand-ins: the cache's boxes take their place, as at a start.
  stored_.finish();
  dissolve_views();
  views_.strays().clear();
  stored_.set_deferring(true);
  load_theme_ = theme_values::from_settings();
  caches_.take(std::move(read), get_id());
  stored_.set_deferring(false);
  load_theme_.reset();
  if (!desktop_views_.empty()) {
    fitted_loaded_views_ = true;
    keep_loaded_places_ = false;
    send_message(kMsgDisplayChange, 0, 0);
  } else {
    create_default_boxes();
  }
  adopt_stray_views();
  if (!caches_.last_load().desk_set_aside.empty()) {
    tell(kCacheSetAsideText);
  } else {
    const std::map<std::uint32_t, std::wstring> none;
    check_rule_bindings(caches_.last_load().views_loaded ? nullptr : &none);
  }
  if (stored_.pending()) post_message(stored_items::kMsgTakePart, 0, 0);
  after_stored_items([this] {
    watch_then_list(enum_folder::kDesktopTask);
  });
  // A layout applied while the file could not be read comes now, over the boxes the rules were bound to.
  if (std::optional<held_layout> layout = std::exchange(held_layout_, std::nullopt)) {
    replace_views(layout->fence, layout->reason);
  }
  return true;
}

bool desk_container::load_cache() {
  stored_.set_deferring(true);
  // The settings' looks are read once for all the boxes of the cache (a few milliseconds a box under Wine).
  load_theme_ = theme_values::from_settings();
  const bool loaded = caches_.load(env_.preload, get_id());
  stored_.set_deferring(false);
  load_theme_.reset();
  reserve_quick_box_ids();
  return loaded;
}

void desk_container::reserve_quick_box_ids() {
  // The quick box reads its boxes when its window is made, which may be never in this run (it is off): a box of
  // the desktop must not take one of their ids meanwhile (a look change would then reach both).
  Json::Value quick;
  cache_read_retry once;
  once.attempts = 1;
  if (read_cache_document(cache_folder() + L"\\" + kQuickCacheFile, quick, once) == frame::document_load::ok) {
    reserve_box_ids_of(quick);
  }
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

// ---------------------------------------------------------------------------------------------------------------
// Items

bool desk_container::item_exists(const std::wstring& path) {
  if (path.empty()) return false;
  if (is_namespace_path(path)) return env_.system_icons && env_.system_icons->is_visible(path);
  // A change of the watcher was checked on its thread.
  if (const std::optional<bool> seen = watcher_.checked(path)) return *seen;
  return presence_of(path) == file_presence::found;
}

file_presence desk_container::look(const std::wstring& path) const {
  return env_.file_look ? env_.file_look(path) : look_at_path(path);
}

presence_look_fn desk_container::look_fn() const {
  return [this](const std::wstring& path) { return look(path); };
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
    auto item = item_of_listing(*f);
    if (!item) continue;
    item->set_enum_extra(f->extras[0], f->extras[1]);
    // One path once, as if each were added at once.
    if (belongs_to_view(v, item) && listed_hashes.insert(item->hash()).second) listed.push_back(item);
  }
  add_items_to_view(v, listed);
  paint_.step("items made");
  if (env_.run_jobs) {
    listing_.check_listing(task, {});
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


}  // namespace desk
