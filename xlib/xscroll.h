#pragma once
// xscroll: the overlay scroll bar of a box. Only a translucent thumb along the right (vertical) or bottom
// (horizontal) edge, drawn while the mouse is over the box, thin until the mouse is on the thumb. It keeps a
// range, page and position like a Win32 scroll bar (in line steps), answers the box's hit test with the
// Win32 part codes and turns presses and thumb drags into WM_VSCROLL / WM_HSCROLL to the box, with the
// position in lParam.
#include <windows.h>
#include <d2d1.h>

#include <cstdint>

// Part codes (also the box's non-client hit codes on the bar).
enum : int { XSB_NONE = -1, XSB_PAGEUP = SB_PAGEUP, XSB_PAGEDOWN = SB_PAGEDOWN, XSB_THUMB = SB_THUMBTRACK };

// The bar's information for a content of `content` pixels of which `visible` are shown, scrolled in line
// steps of `step` pixels, and `offset` brought into the range the bar allows. The largest position is the
// smallest number of steps that shows the end of the content, so the offset never goes a whole step past it,
// and the bar's range and page (Win32 rule: largest position = max - page + 1) agree with it.
struct xscroll_metrics {
  int max = 0;        // nMax (nMin is 0)
  int page = 0;       // nPage
  int max_pos = 0;    // the largest position
  int pos = 0;        // the position of the clamped offset
  int offset = 0;     // pos * step
  bool shown = false; // the content does not fit
};
xscroll_metrics x_scroll_metrics(int content, int visible, int step, int offset);

// Thumb geometry along a bar of length `length`: its length and its offset from the bar's start.
struct xthumb {
  int offset = 0;
  int length = 0;
};
xthumb x_thumb(const SCROLLINFO& si, int length, int min_length);

class xscroll {
 public:
  xscroll();

  void bind(int owner, DWORD style);
  int owner() const { return owner_; }
  bool is_vertical() const { return vertical_; }
  void set_rect(const RECT& rc);
  const RECT& rect() const { return rect_; }

  bool set_info(const SCROLLINFO* si, bool redraw);
  bool get_info(SCROLLINFO* si) const;
  int set_pos(int pos, bool redraw);
  int max_pos() const;
  // Applies x_scroll_metrics for the box: range, page and position, and whether the bar shows. Returns the
  // metrics (the box stores their offset).
  xscroll_metrics set_content(int content, int visible, int step, int offset, bool redraw);
  bool is_shown() const { return shown_; }
  bool is_hot() const { return hot_; }
  bool is_tracking() const { return tracking_; }
  int hover_part() const { return hover_; }
  int pressed_part() const { return pressed_; }
  void set_hot(bool hot);
  void set_scale(int percent);
  const RECT& thumb_rect() const { return thumb_; }
  int thumb_length() const { return thumb_len_; }

  int hit_test(POINT outer) const;
  bool on_button_down(POINT outer, int code);
  bool on_mouse_move(POINT outer, int code);
  bool on_button_up(POINT outer, int code);
  void on_mouse_leave();

  // Draws the thumb (nothing unless shown and hot and `rc` meets the bar). The rectangle it filled is kept for
  // checks.
  void paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc);
  const RECT& last_painted() const { return painted_; }

  static constexpr uint32_t kThumbColor = 0x32FFFFFF;
  static constexpr uint32_t kThumbHotColor = 0x32FFFFFF;

 private:
  void compute_thumb();
  void repaint();
  int axis(POINT p) const { return vertical_ ? p.y : p.x; }
  int bar_start() const { return vertical_ ? rect_.top : rect_.left; }
  int bar_length() const { return vertical_ ? rect_.bottom - rect_.top : rect_.right - rect_.left; }
  void notify(int code, int pos);
  void drag_thumb(POINT p);

  int owner_ = 0;
  RECT rect_{};
  SCROLLINFO si_{};
  bool tracking_ = false;
  int min_thumb_ = 16;
  RECT thumb_{};
  int thumb_len_ = 0;
  int grab_ = 0;
  int last_track_ = -1;
  int hover_ = XSB_NONE;
  int pressed_ = XSB_NONE;
  POINT press_{};
  bool vertical_ = true;
  bool shown_ = false;
  bool hot_ = false;
  int percent_ = 100;
  RECT painted_{};
};
