#pragma once
// xbox: a box element with its look and handling: the frame (background colour or image with rounded
// corners, border), the title strip with its buttons, the overlay scroll bar, and moving, resizing and
// snapping by mouse. Box views derive from it and chain to its map (which chains to xwnd's).
//
//   auto box = std::make_shared<xbox>();
//   box->create(parent, RECT{40, 40, 340, 300}, L"Documents", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL);
//   box->add_close_button(1);
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "xlib/xbitmap.h"
#include "xlib/xmove.h"
#include "xlib/xscroll.h"
#include "xlib/xtitle.h"
#include "xlib/xwnd.h"

class xbox : public xwnd {
 public:
  xbox() = default;

  WIN_BEGIN_MSG_MAP(xbox)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_box_create)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_box_size)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_box_dpi_changed)
    WIN_MESSAGE_HANDLER(XM_SET_TEXT, on_box_set_text)
    WIN_MESSAGE_HANDLER(XM_SET_BOX_TEXT, on_box_set_text)
    WIN_MESSAGE_HANDLER(WM_NCPAINT, on_nc_paint)
    WIN_MESSAGE_HANDLER(XM_NCPAINT_D2D, on_nc_paint_d2d)
    WIN_MESSAGE_HANDLER(WM_SETCURSOR, on_set_cursor)
    WIN_MESSAGE_HANDLER(WM_NCMOUSEMOVE, on_nc_mouse_move)
    WIN_MESSAGE_HANDLER(WM_NCLBUTTONDOWN, on_nc_lbutton_down)
    WIN_MESSAGE_HANDLER(WM_NCLBUTTONUP, on_nc_lbutton_up)
    WIN_MESSAGE_HANDLER(WM_NCLBUTTONDBLCLK, on_nc_lbutton_dblclk)
    WIN_MESSAGE_HANDLER(WM_NCMOUSELEAVE, on_nc_mouse_leave)
    WIN_MESSAGE_HANDLER(WM_MOUSEMOVE, on_mouse_move)
    WIN_MESSAGE_HANDLER(WM_LBUTTONUP, on_lbutton_up)
    WIN_MESSAGE_HANDLER(WM_MOUSELEAVE, on_mouse_leave)
    WIN_MESSAGE_HANDLER(WM_CAPTURECHANGED, on_capture_changed)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_box_command)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_box_destroy)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  // --- Parts ---
  xtitle& title() { return title_; }
  xscroll& scroll_bar() { return scroll_; }
  bool add_title_button(int id, const std::wstring& tip, const std::wstring& text, const std::wstring& icon, int group);
  void clear_title_buttons(int group) { title_.clear_group(group); }
  // Makes the title strip's font again from the element's title font record (after set_title_font).
  void refresh_title_font();
  // Brings the title strip's and scroll bar's rectangles and side in line with the element's layout (after
  // the title side or the margins changed).
  void sync_parts();
  void add_menu_button(int group);   // 1000 "menu.png"
  void add_close_button(int group);  // 1002 "close2.png"
  void add_lock_button(int group);   // 1003 "lock.png" while locked, else "unlock.png"
  void update_lock_button();

  // The background image (a full path), drawn instead of the colour fill.
  void set_background_image(const std::wstring& path);
  const std::wstring& get_background_image() const { return background_path_; }

  // The content's size along the scroll axis: the scroll bar's range, page and position follow, and the
  // kept offset is clamped (whole line steps, never a whole step past the end).
  void set_content_extent(int extent);
  int content_offset() const { return offset_; }

  // --- Moving, resizing and snapping ---
  int nc_hit_test(POINT client_pt) const override;
  bool snap(unsigned edges, bool moving);
  void clamp_to_parent();
  void keep_in_parent();
  void end_drag(WPARAM wparam, LPARAM lparam);
  bool is_box_dragging() const { return drag_.active(); }
  int drag_code() const { return drag_.code(); }

 protected:
  LRESULT on_box_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_box_size(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_box_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_box_set_text(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_paint(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_paint_d2d(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_set_cursor(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_mouse_move(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_lbutton_down(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_lbutton_up(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_lbutton_dblclk(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_mouse_leave(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_mouse_move(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_lbutton_up(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_mouse_leave(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_capture_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_box_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_box_destroy(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);

  // Draws the frame (look, title strip, scroll bar) into a GDI or Direct2D target whose origin is the box's
  // outer top-left.
  void draw_frame(HDC dc, ID2D1RenderTarget* rt, const RECT& rc);

 private:
  POINT to_outer(POINT client) const;
  RECT full_screen_rect() const;
  // Screen rectangle to the parent's client coordinates (the host's for a top-level box).
  RECT screen_to_parent(const RECT& screen) const;
  POINT cursor_client() const;
  void drag_step(int code, POINT p, LPARAM lparam);

  xtitle title_;
  xscroll scroll_;
  xdrag drag_;
  std::shared_ptr<xbitmap> background_;
  std::wstring background_path_;
  int offset_ = 0;
};
