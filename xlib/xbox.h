#pragma once
// xbox: a box element with its look and handling: the frame (background colour or image with rounded
// corners, border), the title strip with its buttons, the tab bar of the boxes it holds as pages, the overlay
// scroll bar and the scrolling of its content, moving, resizing and snapping by mouse, and rolling up to its
// title strip. Box views derive from it and chain to its map (which chains to xwnd's).
//
//   auto box = std::make_shared<xbox>();
//   box->create(parent, RECT{40, 40, 340, 300}, L"Documents", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL);
//   box->add_close_button(1);
//   box->add_expand_button(0);
//
// Multi boxes: a box takes other boxes as tab pages; each page loses its caption and fills the box's content
// area, the tab bar shows from the second page on, and exactly the selected page is visible:
//
//   multi->attach_tab(documents, -1);   // documents->get_id() is the page id
//   multi->attach_tab(pictures, -1);
//   multi->select_tab(pictures->get_id());  // the box gets 2063 and shows that page
//
// Implementation: xbox.cpp (look, parts, moving), xbox_rollup.cpp, xbox_tabs.cpp, xbox_scroll.cpp.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xlib/xbitmap.h"
#include "xlib/xmove.h"
#include "xlib/xrollup.h"
#include "xlib/xscroll.h"
#include "xlib/xtab.h"
#include "xlib/xtitle.h"
#include "xlib/xwnd.h"

namespace ui {
class AnimationPlayer;
}

// Element message of a box: its background picture was read (posted by the reading thread).
inline constexpr UINT XM_PICTURE_READ = 2064;

class xbox : public xwnd {
 public:
  xbox();
  ~xbox() override;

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
    WIN_MESSAGE_HANDLER(WM_LBUTTONDOWN, on_lbutton_down)
    WIN_MESSAGE_HANDLER(WM_LBUTTONUP, on_lbutton_up)
    WIN_MESSAGE_HANDLER(WM_MOUSELEAVE, on_mouse_leave)
    WIN_MESSAGE_HANDLER(WM_MOUSEWHEEL, on_mouse_wheel)
    WIN_MESSAGE_HANDLER(WM_KEYDOWN, on_key_down)
    WIN_MESSAGE_HANDLER(WM_VSCROLL, on_scroll)
    WIN_MESSAGE_HANDLER(WM_HSCROLL, on_scroll)
    WIN_MESSAGE_HANDLER(WM_CAPTURECHANGED, on_capture_changed)
    WIN_MESSAGE_HANDLER(WM_KILLFOCUS, on_kill_focus)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_box_command)
    WIN_MESSAGE_HANDLER(WM_DESTROY, on_box_destroy)
    WIN_MESSAGE_HANDLER(XM_DRAG_OVER, on_drag_over)
    WIN_MESSAGE_HANDLER(XM_SELECT_TAB, on_select_tab)
    WIN_MESSAGE_HANDLER(XM_TAB_TEXT, on_set_tab_text)
    WIN_MESSAGE_HANDLER(XM_SET_CURRENT_TAB_TEXT, on_set_current_tab_text)
    WIN_MESSAGE_HANDLER(XM_TAB_DRAG_END, on_tab_drag_end)
    WIN_MESSAGE_HANDLER(XM_TITLE_RENAME, on_title_rename)
    WIN_MESSAGE_HANDLER(XM_PICTURE_READ, on_picture_read)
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

  // The background image (a full path), drawn instead of the colour fill. The file is read on a thread of its
  // own (a slow disk never stalls the desktop) and only from a local drive (frame::is_local_picture_path): a
  // picture on another computer is never opened. The box shows it once it is read. A file that is no picture
  // is read and decoded once: the box paints without it, other boxes naming it read nothing, and the user is
  // told once (until no box names it any more).
  void set_background_image(const std::wstring& path);
  const std::wstring& get_background_image() const { return background_path_; }
  // The picture shown (null until it is read, or when there is none).
  const std::shared_ptr<xbitmap>& background_picture() const { return background_; }

  // --- Roll-up and expansion (xbox_rollup.cpp) ---
  // Rolls the box up or out, animated over 260 ms while animations are on (at once otherwise); `code` is one of
  // the XEXPAND_ codes and decides the hover state at the end. The box gets 2086 and 2097 when it is done.
  void animate_expand(bool expand, int code);
  // Completes a change now (also the end of the animation).
  void expand_now(int code);
  void hover_expand() override;
  void hover_collapse() override;
  // The expand button (1001): its tip, text and picture follow the state; `hover_open` shows the "keep open"
  // form of a box that hover has just opened.
  void add_expand_button(int group);
  void update_expand_button(bool hover_open = false);
  std::wstring expand_icon() const;

  // --- Tab pages (xbox_tabs.cpp) ---
  xtab& tab_bar() { return tab_; }
  const xtab& tab_bar() const { return tab_; }
  // Makes `page` a tab page of this box at tab (and child) index `index`, -1 appending: it becomes a child
  // without caption that fills the content area, locked, without colours, expanded. Hidden pages stay hidden
  // until selected. False for an empty pointer.
  bool attach_tab(const std::shared_ptr<xwnd>& page, int index = -1);
  // Removes the page's tab (the page stays a child: the caller moves or destroys it). When tabs remain the last
  // one is selected; with none left no tab is current. False for an empty pointer.
  bool detach_tab(const std::shared_ptr<xwnd>& page);
  // Selects a page's tab; the box gets 2063 and shows only that page. False when the page has no tab.
  bool select_tab(int page_id);
  int get_tab_count() const { return tab_.count(); }
  int tab_index(int page_id) const { return tab_.index_of(page_id); }
  // Selects the tab before (-1) or after (+1) the current one; false at the ends.
  bool step_tab(int direction);
  // A rename editor is open on the box (it holds the box): the wheel and a drag over the tab bar leave the
  // current page as it is, so the new name lands on the page it was typed for.
  bool renaming();
  void show_tab_bar(bool shown);
  // Whether the tab bar hides below two tabs (on by default); off keeps it shown.
  void set_tab_bar_autohide(bool on);
  // Makes the tab bar's font again from the element's tab font record (after set_tab_font).
  void refresh_tab_font();
  // The tab index under a client point, -1 when none.
  int tab_hit_test(POINT client) const;
  // Where a box dropped at a client point goes: -1 on a locked box, on the tab bar the place between the tabs
  // nearest to the point (0 to the tab count, where the insertion mark shows it), -2 on the title strip away
  // from the tabs (it joins at the end), -1 elsewhere.
  int drop_hit_test(POINT client) const;
  // While a box or page is dragged over this box: the tab bar's insertion mark and the title strip's join mark
  // show where it would go (drop_hit_test's answer, which is returned). Cleared by clear_drop_feedback.
  int show_drop_feedback(POINT client);
  void clear_drop_feedback();

  // --- Content scrolling (xbox_scroll.cpp) ---
  // Offsets are whole line steps along the axis of the style (WS_VSCROLL vertical, else WS_HSCROLL
  // horizontal); the largest one shows the end of the content and never goes a whole step past it.
  // Scrolls along `style`'s axis: the scroll bits are replaced, margins and the bar follow.
  void set_scroll_direction(DWORD style);
  void set_scroll_size(int cx, int cy);
  void set_scroll_pos(int x, int y);
  // Clamps the offset to the content and refreshes the bar (on size and content changes).
  void update_scroll_bar();
  // Scrolls by a wheel delta (positive towards the start), animated while animations are on; notches in a row
  // add up, a notch the other way starts again from where the content is.
  void smooth_scroll(int delta);
  bool is_scroll_animating() const;
  // The content's extent along the scroll axis and the offset along it (the single-axis form of the above).
  void set_content_extent(int extent);
  int content_offset() const;

  // --- Moving, resizing and snapping ---
  int nc_hit_test(POINT client_pt) const override;
  bool snap(unsigned edges, bool moving);
  void clamp_to_parent();
  void keep_in_parent();
  void end_drag(WPARAM wparam, LPARAM lparam);
  bool is_box_dragging() const { return drag_.active(); }
  // While a move step of a title drag is being taken: the point of the box that the cursor holds (screen
  // coordinates, where the box stands before the step).
  bool drag_anchor(POINT& screen) const;
  // During a move step the box was placed anew around that point (at another scale): when the step's handling is
  // over the drag goes on with the cursor holding the same point of the box.
  void rebase_drag();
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
  LRESULT on_lbutton_down(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_lbutton_up(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_mouse_leave(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_mouse_wheel(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_key_down(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_scroll(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_capture_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_kill_focus(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_box_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_box_destroy(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_drag_over(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_select_tab(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_set_tab_text(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_set_current_tab_text(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_tab_drag_end(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_title_rename(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_picture_read(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);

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
  // The hit code a non-client mouse message stands for: the code at the point while a title button is pressed.
  int title_code(WPARAM wparam, POINT p) const;
  // Roll-up.
  void on_expand_step(int64_t value);
  void on_expand_button();
  // The auto-expand rule of a button press: another box open by hover closes.
  void collapse_other_hover_box();
  // Scrolling.
  bool scrolls_vertically() const { return (get_style() & WS_VSCROLL) != 0; }
  bool scrolls() const { return (get_style() & (WS_VSCROLL | WS_HSCROLL)) != 0; }
  int visible_extent() const;
  int line_step() const;
  // The largest offset along the axis (0 when everything shows).
  int max_offset() const;
  void set_axis_offset(int offset);
  void on_scroll_step(int64_t value);
  // Tabs: the page of the current tab moves one place (Ctrl+arrow).
  void move_current_tab(int direction);

  xtitle title_;
  xscroll scroll_;
  xtab tab_;
  xdrag drag_;
  POINT drag_anchor_{};        // the point the cursor holds during the move step in progress, screen coordinates
  bool in_move_step_ = false;  // a move step is being taken
  bool drag_rebased_ = false;  // the box was placed around the cursor during this step
  std::shared_ptr<xbitmap> background_;
  std::wstring background_path_;
  // The read of the background picture under way; its result is taken when XM_PICTURE_READ comes.
  struct picture_read;
  std::shared_ptr<picture_read> picture_read_;
  std::shared_ptr<const bool> refused_;  // the background file was read and is no picture
  void read_background_picture();
  std::unique_ptr<ui::AnimationPlayer> expand_player_;
  std::unique_ptr<ui::AnimationPlayer> scroll_player_;
};

// The box with an element id, or null (no such element, or not a box element).
std::shared_ptr<xbox> x_find_box(int id);
