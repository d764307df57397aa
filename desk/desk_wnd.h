#pragma once
// The desktop window that carries the boxes: class "_cls_desk_", title "_name_desk_", created as a child of the
// shell's window that holds the desktop view ("WorkerW" or "Progman" with "SHELLDLL_DefView"), so it lies over
// the wallpaper and under every application window, and covering the whole virtual screen. Closing it ends the
// program.
#include <windows.h>

#include "win/window.h"

namespace desk {

inline constexpr wchar_t k_desk_wnd_class[] = L"_cls_desk_";
inline constexpr wchar_t k_desk_wnd_title[] = L"_name_desk_";

class desk_wnd : public win::window_impl {
 public:
  desk_wnd() = default;

  // Waits for the shell's desktop host (120 tries of 50 ms, 1200 when started by the service), creates the
  // window inside it, turns it into a WS_POPUP window, shows and focuses it. Null when there is no host or the
  // window could not be made.
  HWND create();
  // The same with an explicit number of tries.
  HWND create(int tries);

  // Makes the program's desktop window (the object owns itself and goes with its window).
  static HWND create_instance();

  WIN_BEGIN_MSG_MAP(desk_wnd)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_destroy)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_close)
  WIN_END_MSG_MAP()

 protected:
  win::window_class get_window_class() const override;
  DWORD default_style() const override { return WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; }
  DWORD default_ex_style() const override { return WS_EX_TOOLWINDOW; }
  // Ends the message loop (exit code 0) unless a newer desktop window has taken over; deletes the object.
  void on_final_message(HWND hwnd) override;

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, bool& handled);
  LRESULT on_close(UINT, WPARAM, LPARAM, bool& handled);

  bool* gone_ = nullptr;  // set when the object deletes itself
};

}  // namespace desk
