#include "desk/msg_wnd.h"

#include <commctrl.h>
#include <dbt.h>

#include <thread>
#include <vector>

#include "desk/private_messages.h"
#include "desk/registry_watch.h"
#include "frame/cmdline.h"
#include "frame/config_copies.h"
#include "frame/configure.h"
#include "frame/hotkey_code.h"
#include "frame/msgbox.h"
#include "frame/multi_screen.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "frame/system_info.h"
#include "frame/work_before_end.h"
#include "xlib/xutil.h"
#include "win/own_messages.h"
#include "win/timers.h"

namespace desk {

namespace {

HWINEVENTHOOK g_foreground_hook = nullptr;
std::uint64_t g_last_alt_tick = 0;
HWND g_msg_hwnd = nullptr;

HWND desk_window() { return frame::app_module().desk_hwnd(); }

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kSlideshowKey[] = L"Control Panel\\Personalization\\Desktop Slideshow";

}  // namespace

msg_wnd_hooks program_msg_wnd_hooks() {
  msg_wnd_hooks hooks;
  hooks.registry = std::make_shared<registry_watch>();
  hooks.tell = [](const wchar_t* text_id) {
    const std::wstring text = lang_text(text_id);
    frame::msgbox::show(nullptr, nullptr, nullptr, false, text, std::wstring(), lang_text(L"STRID_DESK_DESKTOP_TITLE"),
                        lang_text(L"STRID_DESK_OK"), std::wstring(), std::wstring(), std::wstring(), std::wstring(),
                        text);
  };
  return hooks;
}

bool display_change_enabled() { return frame::cached_display_change(); }
std::uint64_t last_alt_tick() { return g_last_alt_tick; }
void set_last_alt_tick(std::uint64_t tick) { g_last_alt_tick = tick; }

msg_wnd::msg_wnd(std::wstring class_name, msg_wnd_hooks hooks)
    : class_name_(std::move(class_name)), hooks_(std::move(hooks)) {}

msg_wnd::~msg_wnd() {
  if (hooks_.registry) hooks_.registry->stop();
}

win::window_class msg_wnd::get_window_class() const {
  win::window_class wc;
  wc.name = class_name_;
  wc.background = nullptr;
  return wc;
}

HWND msg_wnd::create_window() { return create(nullptr, nullptr, nullptr, WS_POPUP, 0); }

bool msg_wnd::create_instance(std::wstring class_name, msg_wnd_hooks hooks) {
  auto* window = new msg_wnd(std::move(class_name), std::move(hooks));
  bool gone = false;
  window->gone_ = &gone;
  HWND hwnd = window->create_window();
  if (gone) return false;  // it got as far as its final message
  window->gone_ = nullptr;
  if (!hwnd) {
    delete window;
    return false;
  }
  return true;
}

void msg_wnd::on_final_message(HWND) {
  if (gone_) *gone_ = true;
  delete this;
}

bool msg_wnd::takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const {
  static const win::outside_row rows[] = {
      {WM_CLOSE, WM_CLOSE, win::from::sent_or_posted},
      {WM_HOTKEY, WM_HOTKEY, win::from::posted},
      {kMsgHotkey, kMsgHotkey, win::from::sent_or_posted,
       [](WPARAM, LPARAM l) { return l == -1 || l == frame::kHotkeyAskState; }},
  };
  if (msg == taskbar_created_msg_) return true;
  return window_impl::takes_from_outside(msg, wparam, lparam, how) || win::table_takes(rows, msg, wparam, lparam, how);
}

UINT msg_wnd::modifiers_of(WORD code) {
  const BYTE flags = HIBYTE(code);
  UINT mods = 0;
  if (flags & HOTKEYF_ALT) mods |= MOD_ALT;
  if (flags & HOTKEYF_SHIFT) mods |= MOD_SHIFT;
  if (flags & HOTKEYF_CONTROL) mods |= MOD_CONTROL;
  return mods;
}

LRESULT msg_wnd::on_create(UINT, WPARAM, LPARAM, bool&) {
  frame::app_module().set_msg_hwnd(hwnd());
  g_msg_hwnd = hwnd();
  taskbar_created_msg_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  // The taskbar announces itself from a process that may run with other rights.
  if (taskbar_created_msg_) frame::change_message_filter(taskbar_created_msg_, MSGFLT_ADD);
  send_message(kMsgHotkey, kHotkeyPeek, static_cast<LPARAM>(-1));
  send_message(kMsgHotkey, kHotkeyOrganize, static_cast<LPARAM>(-1));
  g_foreground_hook = ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                        foreground_event_hook, 0, 0,
                                        WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  if (hooks_.registry) {
    desktop_key_index_ = hooks_.registry->add_key(HKEY_CURRENT_USER, kDesktopKey);
    slideshow_key_index_ = hooks_.registry->add_key(HKEY_CURRENT_USER, kSlideshowKey);
    hooks_.registry->start([this](int index) { on_registry_change(index); });
  }
  if (frame::configure::instance().auto_update()) {
    set_timer(kUpdateTimer, kUpdateDelayMs);
    update_timer_started_ = true;
  }
  win::send_own(hwnd(), kMsgDoubleAlt, 1, 0);
  send_message(kMsgHotkey, kHotkeyQuick, static_cast<LPARAM>(-1));
  frame::set_cached_display_change(frame::configure::instance().display_change() != 0);
  return 0;
}

LRESULT msg_wnd::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  if (frame::app_module().msg_hwnd() == hwnd()) frame::app_module().set_msg_hwnd(nullptr);
  if (g_msg_hwnd == hwnd()) g_msg_hwnd = nullptr;
  if (g_foreground_hook) ::UnhookWinEvent(g_foreground_hook);
  g_foreground_hook = nullptr;
  if (hooks_.registry) hooks_.registry->stop();
  if (update_timer_started_) kill_timer(kUpdateTimer);
  win::send_own(hwnd(), kMsgDoubleAlt, 0, 0);
  frame::set_cached_display_change(false);
  handled = false;
  return 0;
}

LRESULT msg_wnd::on_close(UINT, WPARAM, LPARAM, bool&) {
  HWND desk = desk_window();
  if (desk && ::IsWindow(desk)) {
    win::send_own(desk, WM_CLOSE, 0, 0);
  } else {
    win::post_quit(0);
  }
  return 0;
}

LRESULT msg_wnd::on_query_end_session(UINT, WPARAM, LPARAM, bool&) {
  session_queried_ = true;
  return TRUE;
}

LRESULT msg_wnd::on_end_session(UINT, WPARAM wparam, LPARAM, bool&) {
  const bool ends = wparam != FALSE && session_queried_;
  session_queried_ = false;
  if (ends) frame::give_up_work_before_end();
  if (HWND desk = desk_window()) ::SendMessageW(desk, k_msg_save_now, 0, 0);
  // The category rules hold what the settings window keeps until it closes (a new rule, its switches and box
  // bindings); the process may end before that window hears of the log-off.
  frame::scenter::instance().save(frame::scenter::kCategory);
  return 0;
}

LRESULT msg_wnd::on_setting_change(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  HWND desk = desk_window();
  if (!desk) return 0;
  switch (wparam) {
    case SPI_SETDESKWALLPAPER:
    case SPI_SETCLIENTAREAANIMATION:
      ::SendMessageW(desk, kMsgSettingChange, wparam, lparam);
      return 0;
    case SPI_ICONVERTICALSPACING:
    case SPI_SETWORKAREA:
    case 159:  // SPI_SETLOGICALDPIOVERRIDE
      ::SendMessageW(desk, kMsgDisplayChange, 0, 0);
      return 0;
    default:
      break;
  }
  if (!lparam) return 0;
  // The section name comes from another process: read it only as far as a sane length.
  const auto* text = reinterpret_cast<const wchar_t*>(lparam);
  if (::IsBadStringPtrW(text, 64)) return 0;
  const std::wstring section(text, wcsnlen(text, 64));
  if (section == L"ShellState" || section == L"VisualEffects") {
    win::post_own(desk, kMsgShellState, 0, 0);
  } else if (section == L"ImmersiveColorSet") {
    win::post_own(desk, kMsgColorTheme, 0, 0);
  }
  return 0;
}

LRESULT msg_wnd::on_display_change(UINT, WPARAM, LPARAM, bool&) {
  if (HWND desk = desk_window()) ::SendMessageW(desk, kMsgDisplayChange, 0, 0);
  return 0;
}

LRESULT msg_wnd::on_device_change(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  if ((wparam != DBT_DEVICEARRIVAL && wparam != DBT_DEVICEREMOVECOMPLETE) || !lparam) return TRUE;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
  if (header->dbch_devicetype != DBT_DEVTYP_VOLUME || header->dbch_size < sizeof(DEV_BROADCAST_VOLUME)) return TRUE;
  const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lparam);
  if (volume->dbcv_flags & DBTF_MEDIA) return TRUE;
  if (HWND desk = desk_window()) win::post_own(desk, kMsgVolume, wparam, static_cast<LPARAM>(volume->dbcv_unitmask));
  return TRUE;
}

bool msg_wnd::names_key_in_force(int id, LPARAM lparam) const {
  const UINT mods = LOWORD(lparam) & (MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN);
  const UINT key = HIWORD(lparam);
  if (id == kHotkeyDoubleAlt) {
    return double_alt_registered_ != 0 &&
           ((mods & MOD_ALT) != 0 || key == VK_MENU || key == VK_LMENU || key == VK_RMENU);
  }
  auto it = registered_.find(id);
  if (it == registered_.end() || it->second == 0) return false;
  const WORD code = static_cast<WORD>(it->second);
  return mods == modifiers_of(code) && key == LOBYTE(code);
}

bool msg_wnd::key_pressed(int id, LPARAM lparam) {
  // The double-Alt key is either Alt (the system may note the press on the left or right one only).
  const std::vector<int> keys = id == kHotkeyDoubleAlt ? std::vector<int>{VK_MENU, VK_LMENU, VK_RMENU}
                                                       : std::vector<int>{HIWORD(lparam)};
  if (keys.front() == 0) return false;
  // Down now, or gone down since the last question (a quick press is over before its message is taken). Asked on a
  // thread of its own: under Wine a thread answers from what it read itself in the last moments, and a second key
  // pressed just after the first would be taken for none.
  bool pressed = false;
  std::thread([&keys, &pressed] {
    for (int key : keys) pressed = (::GetAsyncKeyState(key) & 0x8001) != 0 || pressed;
  }).join();
  return pressed;
}

LRESULT msg_wnd::on_hotkey(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  // Anybody can post WM_HOTKEY: only a key this window holds now, named in full, and pressed, acts.
  const int id = static_cast<int>(wparam);
  if (!names_key_in_force(id, lparam) || !key_pressed(id, lparam)) return 0;
  HWND desk = desk_window();
  switch (static_cast<int>(wparam)) {
    case kHotkeyDoubleAlt: {
      const std::uint64_t now = ::GetTickCount64();
      if (g_last_alt_tick != 0 && now > g_last_alt_tick && now - g_last_alt_tick < kDoubleAltMs) {
        if (desk) win::post_own(desk, kMsgQuickBox, kQuickToggle, 0);
        g_last_alt_tick = 0;
      } else {
        g_last_alt_tick = now;
      }
      break;
    }
    case kHotkeyQuick:
      if (desk) win::post_own(desk, kMsgQuickBox, kQuickToggle, 0);
      break;
    case kHotkeyPeek:
      if (desk) win::post_own(desk, kMsgPeek, 0, 0);
      break;
    case kHotkeyOrganize:
      if (desk) win::post_own(desk, kMsgOrganizeAll, 0, 0);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT msg_wnd::on_timer(UINT, WPARAM wparam, LPARAM, bool&) {
  if (wparam == kUpdateTimer) {
    kill_timer(kUpdateTimer);
    if (hooks_.start_update_check) hooks_.start_update_check();
  } else if (wparam == kDisplayTimer) {
    kill_timer(kDisplayTimer);
    check_display_size();
  }
  return 0;
}

LRESULT msg_wnd::on_ignore(UINT, WPARAM, LPARAM, bool&) { return 0; }

int msg_wnd::stored_hotkey(int id) {
  const frame::configure& config = frame::configure::instance();
  switch (id) {
    case kHotkeyQuick: return config.quick_hotkey() & 0xFFFF;
    case kHotkeyPeek: return config.peek_hotkey() & 0xFFFF;
    default: return config.organize_hotkey() & 0xFFFF;
  }
}

void msg_wnd::store_hotkey(int id, int code) {
  const frame::configure& config = frame::configure::instance();
  switch (id) {
    case kHotkeyQuick: config.set_quick_hotkey(code); break;
    case kHotkeyPeek: config.set_peek_hotkey(code); break;
    default: config.set_organize_hotkey(code); break;
  }
}

LRESULT msg_wnd::register_code(int id, int code, bool in_force) {
  if (code == 0) return 0;
  // The program's own other key with the same combination: say which, not "another program".
  const UINT mods = modifiers_of(static_cast<WORD>(code));
  for (const auto& [other, held] : registered_) {
    if (other != id && held != 0 && modifiers_of(static_cast<WORD>(held)) == mods && LOBYTE(held) == LOBYTE(code))
      return frame::hotkey_held_by_own(other);
  }
  if (!::RegisterHotKey(hwnd(), id, mods, LOBYTE(code))) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return E_FAIL;
    return error ? HRESULT_FROM_WIN32(error) : E_UNEXPECTED;
  }
  if (in_force) {
    registered_[id] = code;
  } else {
    ::UnregisterHotKey(hwnd(), id);
  }
  return 0;
}

void msg_wnd::unregister_code(int id) {
  ::UnregisterHotKey(hwnd(), id);
  registered_.erase(id);
}

LRESULT msg_wnd::on_set_hotkey(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const int id = static_cast<int>(wparam);
  if (id != kHotkeyQuick && id != kHotkeyPeek && id != kHotkeyOrganize) return 0;
  // Asked why the stored key is not in force: nothing changes.
  if (lparam == frame::kHotkeyAskState) {
    auto it = refusals_.find(id);
    return it == refusals_.end() ? 0 : it->second;
  }
  // A new key comes only from the program's own hot key edit, sent on this thread. Anybody else (a post of
  // another program included) may at most have the stored key registered again.
  if (lparam != -1 && !win::is_own_message(hwnd(), kMsgHotkey, wparam, lparam)) return E_ACCESSDENIED;
  // The quick box key is in force only while the quick box is switched on; while it is off a new key is still
  // tried (and released again), so that a key another program holds is refused when it is set.
  const bool in_force = id != kHotkeyQuick || frame::configure::instance().show_quick();
  const int stored = stored_hotkey(id);

  if (lparam == -1) {
    unregister_code(id);
    refusals_.erase(id);
    if (const LRESULT refused = frame::hotkey_code_answer(static_cast<WORD>(stored))) {
      // A key every program needs (stored before the rule, or by hand): never taken, given up and told once.
      store_hotkey(id, 0);
      tell_dropped_key();
      return refused;
    }
    if (!in_force) return 0;
    const LRESULT answer = register_code(id, stored, true);
    if (answer) refusals_[id] = answer;
    return answer;
  }

  const int code = static_cast<int>(lparam) & 0xFFFF;
  if (const LRESULT refused = frame::hotkey_code_answer(static_cast<WORD>(code))) return refused;
  unregister_code(id);
  if (const LRESULT refused = register_code(id, code, in_force)) {
    // The previous key stays stored and, when it can be, in force.
    if (in_force && frame::hotkey_code_allowed(static_cast<WORD>(stored))) {
      if (const LRESULT again = register_code(id, stored, true)) refusals_[id] = again;
    }
    return refused;
  }
  refusals_.erase(id);
  store_hotkey(id, code);
  return 0;
}

void msg_wnd::tell_dropped_key() {
  if (dropped_told_) return;
  dropped_told_ = true;
  if (hooks_.tell) hooks_.tell(kHotkeyDroppedText);
}

LRESULT msg_wnd::on_double_alt(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  // The user's switch (the quick box page) or this window's own start and end; nobody else's.
  if (!win::is_own_message(hwnd(), msg, wparam, lparam)) return E_ACCESSDENIED;
  if (wparam != 0) {
    if (double_alt_registered_ == 0 && frame::configure::instance().show_quick() &&
        frame::scenter::instance().topbox_alt2()) {
      double_alt_registered_ = ::RegisterHotKey(hwnd(), kHotkeyDoubleAlt, MOD_ALT, 0) ? 1 : 0;
      // The page that switched it on says why Alt pressed twice does nothing.
      if (!double_alt_registered_) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return E_FAIL;
        return error ? HRESULT_FROM_WIN32(error) : E_UNEXPECTED;
      }
    }
  } else if (double_alt_registered_) {
    ::UnregisterHotKey(hwnd(), kHotkeyDoubleAlt);
    double_alt_registered_ = 0;
  }
  return 0;
}

LRESULT msg_wnd::on_taskbar_created(UINT, WPARAM, LPARAM, bool&) {
  // The shell restarted; when the desktop window died with it, start afresh (never just end).
  HWND desk = desk_window();
  if (desk && !::IsWindow(desk)) {
    frame::app_module().restart(std::wstring(L"-f") + frame::start_reason::restart);
  }
  return 0;
}

void msg_wnd::on_registry_change(int index) {
  if (index >= 0 && (index == desktop_key_index_ || index == slideshow_key_index_)) {
    if (HWND desk = desk_window()) win::post_own(desk, kMsgSettingChange, SPI_SETDESKWALLPAPER, 0);
  }
}

void CALLBACK msg_wnd::foreground_event_hook(HWINEVENTHOOK, DWORD event, HWND, LONG, LONG, DWORD, DWORD) {
  if (event != EVENT_SYSTEM_FOREGROUND) return;
  HWND desk = desk_window();
  if (!desk || !::IsWindow(desk)) return;
  ::SetWindowPos(desk, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  if (frame::cached_display_change() && g_msg_hwnd) {
    win::stop_timer(g_msg_hwnd, kDisplayTimer);
    win::start_timer(g_msg_hwnd, kDisplayTimer, kDisplayDelayMs);
  }
}

void msg_wnd::check_display_size() {
  HWND progman = frame::find_progman();
  if (!progman) return;
  const RECT v = frame::multi_screen_instance().virtual_bounds(false);
  RECT p{};
  ::GetWindowRect(progman, &p);
  if (p.right - p.left != v.right - v.left || p.bottom - p.top != v.bottom - v.top) {
    if (HWND desk = desk_window()) ::SendMessageW(desk, kMsgDisplayChange, 0, 0);
  }
}

}  // namespace desk
