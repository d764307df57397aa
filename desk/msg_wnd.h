#pragma once
// The hidden message window of the program: a top-level WS_POPUP window of class "_cls_msg_" without a title.
// A second copy of the program on the same desktop finds a window of this class and ends. The window records
// itself in the application module while it lives, passes the end of the Windows session on to the desktop
// window, and restarts the program when the taskbar is re-created after the desktop window died with the shell.
#include <windows.h>

#include <string>

#include "frame/module.h"
#include "win/window.h"

namespace desk {

// "_cls_msg_": the start-up's second-copy test looks for the same name.
inline constexpr const wchar_t* k_msg_wnd_class = frame::k_msg_window_class;

// Private message to the desktop window: save the layout snapshot and the caches now.
inline constexpr UINT k_msg_save_now = 3035;

class msg_wnd : public win::window_impl {
 public:
  // `class_name` other than "_cls_msg_" only for tests, so they do not look like a running program.
  explicit msg_wnd(std::wstring class_name = k_msg_wnd_class);

  // Creates the window: no extended style, no title, WS_POPUP (hidden), the system's default position and
  // size, no parent, no menu. Null on failure.
  HWND create_window();

  // Makes the program's message window (the object owns itself and goes with its window); true when it exists.
  static bool create_instance(std::wstring class_name = k_msg_wnd_class);

  UINT taskbar_created_message() const { return taskbar_created_msg_; }

  WIN_BEGIN_MSG_MAP(msg_wnd)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_ENDSESSION, on_end_session)
    WIN_MESSAGE_HANDLER(taskbar_created_msg_, on_taskbar_created)
  WIN_END_MSG_MAP()

 protected:
  win::window_class get_window_class() const override;
  DWORD default_style() const override { return WS_POPUP; }
  void on_final_message(HWND hwnd) override;

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_end_session(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_taskbar_created(UINT, WPARAM, LPARAM, bool& handled);

  std::wstring class_name_;
  // No message has this number until "TaskbarCreated" is registered.
  UINT taskbar_created_msg_ = 0xFFFFFFFF;
  bool* gone_ = nullptr;  // set when the object deletes itself
};

}  // namespace desk
