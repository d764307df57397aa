#include "desk/msg_wnd.h"

#include "frame/cmdline.h"
#include "frame/system_info.h"

namespace desk {

msg_wnd::msg_wnd(std::wstring class_name) : class_name_(std::move(class_name)) {}

win::window_class msg_wnd::get_window_class() const {
  win::window_class wc;
  wc.name = class_name_;
  wc.background = nullptr;
  return wc;
}

HWND msg_wnd::create_window() { return create(nullptr, nullptr, nullptr, WS_POPUP, 0); }

bool msg_wnd::create_instance(std::wstring class_name) {
  auto* window = new msg_wnd(std::move(class_name));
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

LRESULT msg_wnd::on_create(UINT, WPARAM, LPARAM, bool&) {
  frame::app_module().set_msg_hwnd(hwnd());
  taskbar_created_msg_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  // The taskbar announces itself from a process that may run with other rights.
  if (taskbar_created_msg_) frame::change_message_filter(taskbar_created_msg_, MSGFLT_ADD);
  return 0;
}

LRESULT msg_wnd::on_destroy(UINT, WPARAM, LPARAM, bool& handled) {
  if (frame::app_module().msg_hwnd() == hwnd()) frame::app_module().set_msg_hwnd(nullptr);
  handled = false;
  return 0;
}

LRESULT msg_wnd::on_end_session(UINT, WPARAM, LPARAM, bool&) {
  if (HWND desk = frame::app_module().desk_hwnd()) ::SendMessageW(desk, k_msg_save_now, 0, 0);
  return 0;
}

LRESULT msg_wnd::on_taskbar_created(UINT, WPARAM, LPARAM, bool&) {
  // The shell restarted; when the desktop window died with it, start afresh.
  HWND desk = frame::app_module().desk_hwnd();
  if (desk && !::IsWindow(desk)) {
    frame::app_module().restart(std::wstring(L"-f") + frame::start_reason::restart);
  }
  return 0;
}

}  // namespace desk
