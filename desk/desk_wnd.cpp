#include "desk/desk_wnd.h"

#include "frame/cmdline.h"
#include "frame/module.h"
#include "frame/multi_screen.h"
#include "frame/shell_windows.h"

namespace desk {

win::window_class desk_wnd::get_window_class() const {
  win::window_class wc;
  wc.name = k_desk_wnd_class;
  wc.background = nullptr;  // the boxes paint themselves; the wallpaper shows through
  return wc;
}

HWND desk_wnd::create() {
  const bool by_service = frame::app_module().start_reason() == frame::start_reason::service;
  return create(by_service ? 1200 : 120);
}

HWND desk_wnd::create(int tries) {
  HWND host = frame::wait_for_defview_host(tries);
  if (!host) return nullptr;
  RECT rc = frame::multi_screen_instance().virtual_rect(true);
  HWND hwnd = win::window_impl::create(host, &rc, k_desk_wnd_title, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                       WS_EX_TOOLWINDOW);
  if (!hwnd) return nullptr;
  // A pop-up from now on: the parent link made at creation stays.
  modify_style(WS_CHILD, WS_POPUP);
  show(SW_SHOW);
  set_focus();
  return hwnd;
}

HWND desk_wnd::create_instance() {
  auto* window = new desk_wnd();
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
  delete this;
  if (!replaced) ::PostQuitMessage(0);
}

LRESULT desk_wnd::on_create(UINT, WPARAM, LPARAM, bool&) {
  frame::app_module().set_desk_hwnd(hwnd());
  return 0;
}

LRESULT desk_wnd::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  if (frame::app_module().desk_hwnd() == hwnd()) frame::app_module().set_desk_hwnd(nullptr);
  handled = false;
  return 0;
}

LRESULT desk_wnd::on_close(UINT, WPARAM, LPARAM, bool&) {
  show(SW_HIDE);
  destroy_window();
  return 0;
}

}  // namespace desk
