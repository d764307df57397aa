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

desk_container::desk_container(container_env env, container_seams seams)
    : env_(std::move(env)),
      seams_(std::move(seams)) {
  ui_mark_.settled();
}

desk_container::~desk_container() { ui_mark_.ending(); }

organizer_options desk_container::organizer_setup() {
  organizer_options o;
  o.mover = env_.mover;
  o.move_end_limit_ms = env_.move_end_limit_ms;
  o.reach = env_.reach;
  o.tip_seed = env_.tip_seed;
  o.first_start = [this] { return start_reason() == frame::start_reason::setup; };
  o.clock = env_.settle_clock;
  // Its window reads them itself, a second after the start's organise (or never, when it is off), and its boxes say
  // whether they are known; before it the file as read with the caches, not known while it could not be read.
  o.unmade_folders = [this]() -> std::optional<std::vector<std::wstring>> {
    if (quick_.window()) return std::vector<std::wstring>{};
    if (caches_.last_load().quick_unread) return std::nullopt;
    return caches_.last_load().quick_folders;
  };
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
  // A "quick.cache" that could not be read is read again too: no rule moves a folder until it is. A read ahead
  // still under way when the start went on (it waits no longer than a message may) is asked for again soon, and
  // the user is told only when it takes long.
  const bool read_under_way = caches_.last_load().desk_unread && caches_.last_load().read_under_way;
  if (read_under_way) {
    read_ahead_waited_since_ = ::GetTickCount64();
    set_timer(kCacheRetryTimer, kReadAheadRetryMs);
  } else if (caches_.last_load().desk_unread || caches_.last_load().quick_unread) {
    set_timer(kCacheRetryTimer, kCacheRetryMs);
  }
  if (caches_.last_load().desk_unread) {
    if (!read_under_way) tell(kCacheUnreadText);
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
  if (env_.folder_may_go) watcher_.set_removable_probe(env_.folder_may_go);
  if (env_.watch_gone) watcher_.set_gone_probe(env_.watch_gone);
  if (env_.file_look) sync_.set_look(env_.file_look);
  if (env_.list_folder) enumerator_.set_lister(env_.list_folder);
  if (env_.list_retry_ms) sync_.set_retry_delay(env_.list_retry_ms);
  sync_.icons().set_sources(env_.icon_sources);
  // The desktop folders are opened on the watcher's opening thread, as a folder on a share may not answer.
  watcher_.start(&sync_);
  watch_then_list(enum_folder::kDesktopTask);
  // The system image lists are made while the desktop is listed, not when the first box asks for an icon.
  sync_.icons().warm_up();
}

LRESULT desk_container::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  // The end waits for no worker held by a folder (the quick box's neither): this container is kept for them.
  multi_thread::quick_stops quick_stops;
  // First, while everything still stands: the end waits for a rule's move onto another drive, answering what is
  // sent meanwhile (the shell's desktop holds this window).
  organizer_.end_moves();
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
  cuts_.stop();
  caches_.stop();
  sync_.stop();
  layouts_.stop();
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
      if (caches_.last_load().desk_unread) {
        caches_.reread(env_.preload);
        // The read ahead ended and its files could not be read, or it takes long: now the user is told.
        if (read_ahead_waited_since_ != 0 && caches_.last_load().desk_unread && !destroyed_ &&
            (!(env_.preload && env_.preload->under_way()) ||
             ::GetTickCount64() - read_ahead_waited_since_ >= kReadAheadToldMs)) {
          read_ahead_waited_since_ = 0;
          tell(kCacheUnreadText);
          set_timer(kCacheRetryTimer, kCacheRetryMs);
        }
      } else if (caches_.last_load().quick_unread) {
        caches_.reread_quick();
      } else {
        kill_timer(kCacheRetryTimer);
      }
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
  if (lparam == kQuickSwitchedOff) {
    // The quick box goes for good only when the user did switch it off. A settings window opened from its menu
    // stays open, owned by the desk window from now on.
    if (!frame::configure::instance().show_quick()) quick_.close(get_host());
    return;
  }
  if (quick_.window()) {
    quick_.post(kMsgQuickBox, wparam, lparam);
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
  if (caches_.last_load().quick_unread) set_timer(kCacheRetryTimer, kCacheRetryMs);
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
  return loaded;
}

bool desk_container::snapshot_mirror() {
  mirrors_.snapshot();
  return true;
}

}  // namespace desk
