#pragma once
// xtips: the program's notice tip. One small, dark, translucent pop-up window per process that shows one line
// of text over the desktop and hides itself after three seconds; used for short notices such as the hint about
// double-clicking the desktop. The window is a host (xhost) whose only element, xtipsr, draws the tip.
//
//   get_xtips().show_tip(owner, &screen_point, L"Double-click the desktop to show the boxes again");
//
// The window is made on demand: when it was closed, or died with its owner, the next notice makes a new one.
#include <windows.h>

#include <memory>
#include <string>

#include "xlib/xbitmap.h"
#include "xlib/xhost.h"
#include "xlib/xwnd.h"

// The tip's measures at 100 percent and its display time.
constexpr int XTIP_FONT_SIZE = 18, XTIP_PADDING = 20, XTIP_HEIGHT = 38, XTIP_MIN_WIDTH = 300, XTIP_MAX_WIDTH = 600;
constexpr UINT XTIP_SHOW_MS = 3000;
constexpr UINT XTIP_TIMER = 1;

// Where a tip of `size` goes: centred on `centre_on`, then moved inside `work` (each axis on its own).
POINT x_tip_place(SIZE size, const RECT& centre_on, const RECT& work);
// Where a tip of `size` goes under `below` (a field being edited), centred on it, so that it leaves the field in
// view: just under it, or just above it when the work area ends first, then moved inside `work` like the above.
POINT x_tip_place_under(SIZE size, const RECT& below, const RECT& work);
// The tip's size for a text `text_width` pixels wide at `percent`.
SIZE x_tip_size(int text_width, int percent);

// The drawing element of the tip window.
class xtipsr : public xwnd {
 public:
  WIN_BEGIN_MSG_MAP(xtipsr)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_tip_create)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_tip_paint)
    WIN_MESSAGE_HANDLER(XM_PAINT_D2D, on_tip_paint)
    WIN_MESSAGE_HANDLER(WM_TIMER, on_tip_timer)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  xbitmap& background() { return background_; }

 private:
  LRESULT on_tip_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_tip_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_tip_timer(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  xbitmap background_;
};

// The tip window itself.
class xtips_window : public xhost {
 public:
  xtips_window();
  WIN_DECLARE_WND_TRAITS(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                         WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)
  WIN_BEGIN_MSG_MAP(xtips_window)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_tips_create)
    WIN_MESSAGE_HANDLER(WM_CLOSE, on_tips_close)
    WIN_MESSAGE_HANDLER(WM_MOUSEACTIVATE, on_mouse_activate)
    WIN_MESSAGE_RANGE_HANDLER(WM_LBUTTONDOWN, WM_MOUSELAST, on_click)
    WIN_CHAIN_MSG_MAP(xhost)
  WIN_END_MSG_MAP()

  std::shared_ptr<xtipsr> element() const { return element_; }

 private:
  LRESULT on_tips_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_tips_close(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_mouse_activate(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // A click on the notice does nothing: the host would make the tip's element the focus element, and the tip
  // window the keyboard focus, taking it from where the user types.
  LRESULT on_click(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  std::shared_ptr<xtipsr> element_;
};

class xtips {
 public:
  // Shows `text` (nothing for an empty text): with an anchor on the work area of the monitor nearest to it,
  // without one centred over the owner (when visible and not minimised) or else on the tip's monitor. A notice
  // within the display time replaces the text and restarts the three seconds.
  void show_tip(HWND owner, const POINT* anchor, const std::wstring& text);
  // Shows `text` just under the owner (an edit field whose text must stay in view), else like show_tip.
  void show_tip_under(HWND owner, const std::wstring& text);
  // Hides a tip that is showing (its window stays for the next notice).
  void hide_tip();
  // Destroys the tip window when it exists.
  void destroy_tip();

  // The current window (null when none) and its element, for checks.
  HWND hwnd() const;
  std::shared_ptr<xtipsr> element() const;

 private:
  void show(HWND owner, const POINT* anchor, bool under_owner, const std::wstring& text);
  std::unique_ptr<xtips_window> window_;
};

// The process-wide tip, made on first use.
xtips& get_xtips();
