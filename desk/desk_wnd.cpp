#include "desk/desk_wnd.h"

#include "desk/bench_probe.h"
#include "desk/desk_util.h"
#include "desk/private_messages.h"
#include "desk/smart_box.h"
#include "desk/smart_container.h"
#include "desk/system_icons.h"
#include "frame/cmdline.h"
#include "frame/module.h"
#include "frame/multi_screen.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "frame/tracker.h"
#include "win/own_messages.h"
#include "win/send_wait.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

// Whether this process switched the client-area animation on (and so owes switching it off).
bool g_animation_switched_on = false;

// The shell's desktop host, asked for (0x52C to "Progman" while the client-area animation is on) and looked up
// up to `tries` times 50 ms apart. The message never waits on a hung shell.
HWND wait_for_shell_host(int tries) {
  const auto ask = [] {
    if (frame::client_area_animation()) {
      send_to_shell(frame::find_progman(), frame::k_spawn_workerw_message, 0, 0, 1000);
    }
  };
  ask();
  HWND host = frame::find_defview_host();
  for (int i = 0; !host && i < tries; ++i) {
    win::wait_answering_sends(nullptr, 50);
    ask();
    host = frame::find_defview_host();
  }
  return host;
}

// Only for this session: no SPIF_UPDATEINIFILE, so the user's profile keeps its own value.
void set_client_area_animation(bool on) {
  ::SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(on ? 1 : 0)),
                          SPIF_SENDCHANGE);
}

void restore_client_area_animation() {
  if (!g_animation_switched_on) return;
  g_animation_switched_on = false;
  set_client_area_animation(false);
}

}  // namespace

bool desk_wnd::animation_switched_on() { return g_animation_switched_on; }

bool desk_wnd::takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) const {
  static const win::outside_row menu[] = {
      {WM_COMMAND, WM_COMMAND, win::from::sent_or_posted,
       [](WPARAM w, LPARAM) { return HIWORD(w) == 0 && is_desktop_menu_command(LOWORD(w)); }},
  };
  return xhost::takes_from_outside(msg, wparam, lparam, how) || desk_windows_take(msg, wparam, lparam, how) ||
         win::table_takes(menu, msg, wparam, lparam, how);
}

desk_wnd::desk_wnd(container_env env, container_seams seams, wallpaper_env wallpaper)
    : env_(std::move(env)), seams_(std::move(seams)), wallpaper_(std::move(wallpaper)) {
  set_class_name(k_desk_wnd_class);
}

desk_wnd::~desk_wnd() = default;

HWND desk_wnd::create() {
  const bool by_service = frame::app_module().start_reason() == frame::start_reason::service;
  return create(by_service ? 1200 : 120);
}

HWND desk_wnd::create(int tries) {
  if (frame::scenter::instance().dynamic_wallpaper() && !frame::client_area_animation()) {
    set_client_area_animation(true);
    g_animation_switched_on = true;
  }
  const RECT rc = frame::multi_screen_instance().virtual_rect(true);
  HWND host = wait_for_shell_host(tries);
  if (!host) {
    restore_client_area_animation();
    return nullptr;
  }
  set_late_services();  // by on_finish_start
  HWND hwnd = xhost::create(host, &rc, k_desk_wnd_title, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                            WS_EX_TOOLWINDOW);
  if (!hwnd) {
    restore_client_area_animation();
    return nullptr;
  }
  // A pop-up from now on: the parent link made at creation stays.
  modify_style(WS_CHILD, WS_POPUP);
  if (is_attached()) {
    show(SW_SHOW);
    focus_due_ = true;
  } else {
    // Not inside the shell's desktop: a visible top-level window here would cover every program.
    set_timer(kAttachTimer, kAttachRetryMs);
  }
  // Its tooltip, drop target and focus follow the cache's items, which the user sees first.
  auto finish = [hwnd] { win::post_own(hwnd, kMsgFinishStart, 0, 0); };
  if (auto c = container()) {
    c->after_stored_items(finish);
  } else {
    finish();
  }
  return hwnd;
}

LRESULT desk_wnd::on_finish_start(UINT, WPARAM, LPARAM, bool&) {
  make_services();
  if (focus_due_) {
    focus_due_ = false;
    // Only while the user is still on the desktop: a window opened while the boxes filled (the settings from the
    // desktop's menu, another program) keeps the keyboard, and typing there does not end up on the desktop.
    if (is_attached() && ::IsWindowVisible(hwnd()) && user_on_desktop()) set_focus();
  }
  return 0;
}

HWND desk_wnd::create_instance(container_seams seams) {
  container_env env;
  env.system_icons = std::make_shared<system_icons>();
  env.report_all_painted = ::GetEnvironmentVariableW(bench_probe::k_event_variable, nullptr, 0) > 0;
  env.preload = &cache_preload::program();
  // The wallpaper as the system shows it, rendered with GDI+ or Direct2D as the window draws.
  wallpaper_env wallpaper{system_wallpaper_source(), default_wallpaper_pictures()};
  // The quick box window, with its content.
  if (!seams.create_quick_box) {
    seams.create_quick_box = [](desk_container& container, int mode) {
      quick_env content;
      content.cache_folder = container.cache_folder();
      // The settings window of the quick box's menu belongs to the desk window, so that switching the quick box
      // off (which destroys its window) leaves it open.
      content.open_settings = [&container](HWND) {
        POINT at{};
        ::GetCursorPos(&at);
        if (container.seams().open_settings) container.seams().open_settings(container, at);
      };
      return SmartBox::create(mode, smart_container_factory(std::move(content)));
    };
  }
  return create_instance(std::move(env), std::move(seams), std::move(wallpaper));
}

HWND desk_wnd::create_instance(container_env env, container_seams seams, wallpaper_env wallpaper) {
  auto* window = new desk_wnd(std::move(env), std::move(seams), std::move(wallpaper));
  bool gone = false;
  window->gone_ = &gone;
  HWND hwnd = window->create();
  if (gone) return nullptr;
  window->gone_ = nullptr;
  if (!hwnd) delete window;
  return hwnd;
}

void desk_wnd::on_final_message(HWND) {
  if (gone_) *gone_ = true;
  const bool replaced = frame::app_module().desk_hwnd() != nullptr;
  const bool shell_gone = shell_gone_;
  delete this;
  // A window that died with the shell does not end the program: the message window restarts it when the
  // new taskbar announces itself.
  if (!replaced && !shell_gone) win::post_quit(0);
}

bool desk_wnd::is_attached() const {
  if (!hwnd()) return false;
  HWND parent = ::GetAncestor(hwnd(), GA_PARENT);
  if (!parent || parent == ::GetDesktopWindow() || !frame::is_desktop_host(parent)) return false;
  attached_host_ = parent;
  return true;
}

bool desk_wnd::user_on_desktop() const {
  HWND front = ::GetForegroundWindow();
  return !front || front == hwnd() || front == ::GetAncestor(hwnd(), GA_ROOT) || frame::is_desktop_host(front);
}

bool desk_wnd::is_detached() const { return hwnd() && host_is_layered(hwnd()) && !is_attached(); }

bool desk_wnd::attach() {
  HWND host = frame::find_defview_host();
  if (host) {
    ::SetParent(hwnd(), host);
    modify_ex_style(WS_EX_LAYERED, 0);
    set_pos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!is_attached()) {
    show(SW_HIDE);
    kill_timer(kAttachTimer);
    set_timer(kAttachTimer, kAttachRetryMs);
    return false;
  }
  kill_timer(kAttachTimer);
  return true;
}

LRESULT desk_wnd::on_create(UINT, WPARAM, LPARAM, bool& handled) {
  // Shown at once while it is inside the shell's desktop (where it covers nothing but the desktop), so that
  // whoever finds the window finds it shown while its boxes are being built.
  if (is_attached()) ::ShowWindow(hwnd(), SW_SHOWNA);
  if (frame::scenter::instance().d2d()) create_d2d_target();
  frame::app_module().set_desk_hwnd(hwnd());
  frame::tracker::instance().page_view(L"desk", frame::app_module().version, frame::app_module().start_reason());
  root_ = std::make_shared<desk_root>(env_, seams_, wallpaper_);
  create_root(root_, desk_root::kElementName, WS_POPUP | WS_VISIBLE);
  next_viewer_ = ::SetClipboardViewer(hwnd());
  handled = false;  // the host's own WM_CREATE runs too
  return 0;
}

LRESULT desk_wnd::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  // Destroyed without being closed while the shell's desktop is gone: the shell went down and took this
  // window with it. The module keeps the dead handle, which tells the message window to restart.
  shell_gone_ = !closing_ && (!attached_host_ || !::IsWindow(attached_host_) || !frame::find_defview_host());
  if (!shell_gone_ && frame::app_module().desk_hwnd() == hwnd()) frame::app_module().set_desk_hwnd(nullptr);
  if (next_viewer_) ::ChangeClipboardChain(hwnd(), next_viewer_);
  next_viewer_ = nullptr;
  release_d2d_target();
  restore_client_area_animation();
  handled = false;
  return 0;
}

LRESULT desk_wnd::on_close(UINT, WPARAM, LPARAM, bool&) {
  closing_ = true;
  show(SW_HIDE);
  destroy_window();
  return 0;
}

LRESULT desk_wnd::on_pos_changing(UINT, WPARAM, LPARAM lparam, bool&) {
  auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
  if (pos && is_attached() && !host_is_layered(hwnd())) {
    pos->x = 0;
    pos->y = 0;
    pos->hwndInsertAfter = HWND_TOP;
  }
  return 0;  // never to default processing
}

LRESULT desk_wnd::on_pos_changed(UINT, WPARAM, LPARAM lparam, bool&) {
  auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
  if (pos && is_attached() && !host_is_layered(hwnd())) pos->hwndInsertAfter = HWND_TOP;
  return 0;  // no WM_SIZE / WM_MOVE: whoever sizes the window sends WM_SIZE itself
}

LRESULT desk_wnd::on_dpi(UINT, WPARAM wparam, LPARAM, bool&) {
  if (!dpi_in_range(LOWORD(wparam))) return 0;
  if (root_) root_->send_message(WM_DPICHANGED, static_cast<WPARAM>(dpi_to_percent(LOWORD(wparam))), 0);
  return 0;
}

LRESULT desk_wnd::on_draw_clipboard(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  if (!viewer_link_.draw(next_viewer_, msg, wparam, lparam)) return 0;
  if (auto c = container()) c->post_message(kMsgCutMarks, 0, 0);
  return 0;
}

LRESULT desk_wnd::on_change_cb_chain(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
  next_viewer_ = viewer_link_.change(hwnd(), next_viewer_, msg, wparam, lparam);
  return 0;
}

LRESULT desk_wnd::on_input(UINT, WPARAM, LPARAM, bool& handled) {
  if (auto c = container()) c->stored().finish();
  handled = false;
  return 0;
}

LRESULT desk_wnd::on_kill_focus_peek(UINT, WPARAM, LPARAM, bool& handled) {
  if (is_detached() && !toggling_) {
    kill_timer(kPeekTimer);
    set_timer(kPeekTimer, kPeekCheckMs);
  }
  handled = false;
  return 0;
}

LRESULT desk_wnd::on_timer_peek(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (wparam == kPeekTimer) {
    kill_timer(kPeekTimer);
    DWORD pid = 0;
    HWND fg = ::GetForegroundWindow();
    if (fg) ::GetWindowThreadProcessId(fg, &pid);
    if (fg && pid == ::GetCurrentProcessId()) {
      set_timer(kPeekTimer, kPeekCheckMs);
    } else if (is_detached()) {
      toggle_peek();
    }
    return 0;
  }
  if (wparam == kAttachTimer) {
    if (attach()) {
      show(SW_SHOW);
      ::SendMessageW(hwnd(), WM_SIZE, 0, 0);
      invalidate();
    }
    return 0;
  }
  handled = false;  // element timers
  return 0;
}

LRESULT desk_wnd::toggle_peek() {
  toggling_ = true;
  HWND host = frame::find_defview_host();
  if (host_is_layered(hwnd()) || !is_attached()) {
    set_blur_enabled(1);
    if (!attach()) {
      // No desktop to go back to: hidden rather than a top-level window over every program.
      toggling_ = false;
      return 0;
    }
  } else {
    set_blur_enabled(0);
    ::SetParent(hwnd(), nullptr);
    modify_ex_style(0, WS_EX_LAYERED);
    RECT hr{};
    if (host) ::GetWindowRect(host, &hr);
    set_pos(HWND_TOP, hr.left, hr.top, 0, 0, SWP_NOSIZE);
    frame::force_foreground(hwnd());
  }
  ::SendMessageW(hwnd(), WM_SIZE, 0, 0);
  invalidate();
  update();
  toggling_ = false;
  return 0;
}

LRESULT desk_wnd::on_private(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  const bool own = msg == kMsgSettingChange || msg == kMsgPeek || is_forwarded_by_desk_wnd(msg);
  if (!own) {
    handled = false;  // 3025, 3081 and the rest belong to the host, which checks its own
    return 0;
  }
  if (!private_message_allowed(hwnd(), msg, wparam, lparam)) return 0;
  if (msg == kMsgSettingChange) {
    if (root_ && wparam == SPI_SETDESKWALLPAPER) root_->on_wallpaper_changed();
    if (root_ && wparam == SPI_SETCLIENTAREAANIMATION) root_->on_animation_changed();
    return 0;
  }
  if (msg == kMsgPeek) return toggle_peek();
  if (is_forwarded_by_desk_wnd(msg)) {
    const LRESULT answer = container() ? x_send_message(container()->get_id(), msg, wparam, lparam) : 0;
    // The layout page tells a refusal.
    if (msg == kMsgApplyLayout || msg == kMsgSaveLayout) return answer;
  }
  return 0;
}

LRESULT desk_wnd::on_menu_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  const WORD id = LOWORD(wparam);
  if (HIWORD(wparam) != 0 || !is_desktop_menu_command(id)) {
    handled = false;
    return 0;
  }
  if (auto c = container()) x_send_message(c->get_id(), msg, wparam, lparam);
  return 0;
}

}  // namespace desk
