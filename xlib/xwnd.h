#pragma once
// xwnd: the windowless element. A rectangle inside a host window (xhost) with its own message map, its child
// elements, a frame (title strip, tab bar, border, scroll bar) and a content area. Elements are always owned
// by shared pointers (the process-wide id map holds one) and addressed by their integer id.
//
// Coordinates of one element:
//   outer   origin at the element's outer top-left; the outer rectangle is (0, 0, cx, cy)
//   client  origin at (left margin, top margin); the client area is (0, 0, cx - l - r, cy - t - b)
//   content the client area less the padding; anchored children are placed in it
// Derived elements put their own map in front and chain to xwnd's with WIN_CHAIN_MSG_MAP(xwnd).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "win/message_map.h"
#include "xlib/xblur.h"
#include "xlib/xsurface.h"
#include "xlib/xlayout.h"
#include "xlib/xmsg.h"
#include "xlib/xutil.h"



// Base measures of an element at 100 percent.
constexpr int XW_MIN_CX = 86, XW_MIN_CY = 90;
constexpr int XW_GRIP = 2;
constexpr int XW_LINE_STEP = 2;
constexpr uint32_t XW_DEFAULT_BORDER_COLOR = 0x32FFFFFF;

// xwnd::set_pos flags.
enum : UINT { XPOS_NOSIZE = 1, XPOS_NOMOVE = 2, XPOS_NOREDRAW = 8 };
// Parts of xwnd::invalidate and the paint-parts bits.
enum : int { XPART_CONTENT = 1, XPART_FRAME = 2, XPART_BOTH = 3 };

class xwnd : public win::message_map, public std::enable_shared_from_this<xwnd> {
 public:
  xwnd();
  ~xwnd() override;
  xwnd(const xwnd&) = delete;
  xwnd& operator=(const xwnd&) = delete;

  WIN_BEGIN_MSG_MAP(xwnd)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_size)
    WIN_MESSAGE_HANDLER(WM_NCRBUTTONUP, on_swallow)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_command)
    WIN_MESSAGE_HANDLER(WM_DPICHANGED, on_dpi_changed)
    WIN_MESSAGE_HANDLER(XM_SET_TEXT, on_set_text)
    WIN_MESSAGE_HANDLER(XM_SET_BOX_TEXT, on_set_text)
    WIN_MESSAGE_HANDLER(XM_DROP, on_swallow)
    WIN_MESSAGE_HANDLER(XM_LAYOUT, on_layout)
    WIN_MESSAGE_HANDLER(XM_RELEASE_CACHE, on_release_cache)
    WIN_MESSAGE_HANDLER(XM_HOLD, on_hold)
    WIN_MESSAGE_HANDLER(XM_DRAG_ENTER, on_drag_enter)
    WIN_MESSAGE_HANDLER(XM_DRAG_LEAVE, on_drag_leave)
  WIN_END_MSG_MAP()

  // --- Creation (see xregistry.h) ---
  // Creates the element from this object, which a shared pointer must already own; its host is the parent's.
  // Returns the id, or 0 when the parent is not registered.
  int create(int parent_id, const RECT& rect, const std::wstring& name, DWORD style);
  void destroy_window();

  // --- Identity ---
  int get_id() const { return id_; }
  int get_parent_id() const { return parent_id_; }
  HWND get_host() const { return host_; }
  int get_tag() const { return tag_; }
  void set_tag(int tag) { tag_ = tag; }
  const std::wstring& get_name() const { return name_; }
  void set_name(const std::wstring& name) { name_ = name; }
  bool is_registered() const;

  // --- Style and visibility ---
  DWORD get_style() const { return style_; }
  bool has_caption() const { return (style_ & WS_CAPTION) != 0; }
  bool is_popup() const { return (style_ & WS_POPUP) != 0; }
  void set_style(DWORD style);
  bool is_visible() const;  // false when not registered
  void show(bool visible);

  // --- Size, scale and frame properties ---
  SIZE get_size() const { return {cx_, cy_}; }
  RECT get_client_size() const;  // (0, 0, client width, client height)
  RECT get_client_rect() const;  // the content area (client area less the padding), client coordinates
  RECT get_margins() const { return margins_; }
  SIZE get_min_size() const { return min_size_; }
  int get_dpi() const { return percent_; }
  void set_dpi(int percent) { percent_ = percent > 0 ? percent : 100; }
  int scale(int length) const { return scale_by_dpi(length, percent_); }
  int get_grip() const { return grip_; }
  int get_corner() const { return corner_; }
  void set_corner(int radius) { corner_ = radius; }
  bool is_title_visible() const { return title_shown_; }
  void set_title_visible(bool shown) { title_shown_ = shown; }
  int get_title_position() const { return title_side_; }
  void set_title_position(int side);
  int get_tab_position() const { return tab_side_; }
  void set_tab_position(int side);
  bool is_tab_bar_shown() const { return tab_shown_; }
  const font_info& get_title_font() const { return title_font_; }
  void set_title_font(const font_info& f) { title_font_ = f; }
  const font_info& get_tab_font() const { return tab_font_; }
  void set_tab_font(const font_info& f) { tab_font_ = f; }
  uint32_t get_border_color(int state) const;
  void set_border_color(int state, uint32_t argb);
  uint32_t get_background_color(int state) const;
  void set_background_color(int state, uint32_t argb);
  xcolor_f get_border_color_f(int state) const;
  xcolor_f get_background_color_f(int state) const;
  RECT get_padding() const { return padding_; }
  void set_padding(const RECT& padding) { padding_ = padding; }
  UINT get_anchor() const { return anchor_; }
  void set_anchor(UINT flags) { anchor_ = flags; }
  int get_paint_parts() const { return paint_parts_; }
  void set_paint_parts(int parts) { paint_parts_ = parts; }
  bool is_buffered() const { return buffered_; }
  // An element without buffers paints straight into the host's target at every paint (clipped to its part) and
  // holds no surfaces of its frame and content.
  void set_buffered(bool buffered);
  // The content alone painted straight into the target (for content whose pieces keep surfaces of their own);
  // the frame keeps its surface.
  bool is_content_buffered() const { return buffered_ && content_buffered_; }
  void set_content_buffered(bool buffered);
  HCURSOR get_cursor() const { return cursor_; }
  void set_cursor(HCURSOR cursor) { cursor_ = cursor; }
  bool is_mouse_transparent() const { return mouse_transparent_; }
  void set_mouse_transparent(bool on) { mouse_transparent_ = on; }
  bool is_locked() const { return locked_; }
  void set_locked(bool locked) { locked_ = locked; }
  bool is_lock_exempt() const { return lock_exempt_; }
  void set_lock_exempt(bool exempt) { lock_exempt_ = exempt; }
  bool is_box_locked() const;  // the locked flag of the nearest box, false when none or lock-exempt
  // Rolled up to the title strip (false) or expanded, without animation and without messages. With `repaint`
  // the areas the element covers before and after the change are repainted. Nothing when it does not change.
  bool is_expanded() const { return expanded_; }
  void set_expanded(bool expanded, bool repaint = false);
  // Expands while hovered (set on the element and every descendant; a descent stops at an element that has the
  // value already).
  bool is_auto_expand() const { return auto_expand_; }
  void set_auto_expand(bool on);
  // The tabs of this box switch when the pointer rests on them (set on the element and every descendant, the
  // same way).
  bool is_auto_tab() const { return auto_tab_; }
  void set_auto_tab(bool on);
  // Hover state: 0 none, 1 expanded by hover, 2 expanded by hover and pinned with the expand button.
  int get_hover_expanded() const { return hover_state_; }
  void set_hover_expanded(int state) { hover_state_ = state; }
  bool is_held() const { return hold_; }
  // An expansion or collapse is being animated; the extent is the visible length along the title side
  // (negative for a title at the right or bottom), 0 when none.
  bool is_animating() const { return animating_; }
  int get_animation_extent() const { return anim_extent_; }
  bool is_dragging() const { return dragging_; }
  void set_effect_type(int type) { effect_type_ = type; }
  void set_effect_degree(int degree) { effect_degree_ = degree; }
  int get_effect_type() const { return effect_type_; }
  int get_effect_degree() const { return effect_degree_; }
  POINT get_scroll_pos() const { return scroll_pos_; }
  SIZE get_scroll_size() const { return scroll_size_; }
  SIZE get_scroll_line() const { return line_step_; }
  int get_current_tab() const { return current_tab_; }

  // --- Children ---
  int child_count() const { return static_cast<int>(children_.size()); }
  int child_at(int index) const;
  int child_index(int id) const;
  void copy_children(std::vector<int>& out) const { out = children_; }
  const std::vector<int>& children() const { return children_; }
  bool add_child(int id);
  bool remove_child(int id);
  bool move_child(int id, int index);
  // Moves the element from its old parent's child list to the new parent's (a popup only records the owner).
  void set_parent(int id);
  int get_top_level_id() const;  // the nearest element, itself included, with a caption; 0 when none

  // --- Coordinates ---
  bool get_window_rect(RECT& rc, bool full = true) const;
  bool get_title_rect(RECT& rc) const;
  RECT get_frame_rect() const;  // client coordinates: all when expanded, else the title strip
  bool screen_to_client(POINT& pt) const;
  bool screen_rect_to_client(RECT& rc) const;
  bool client_to_screen(POINT& pt) const;
  void nc_to_client(POINT& pt) const;
  // For a box: cuts the title strip off `rc` (or off the outer rectangle when null) into `strip`; adds its
  // thickness to the near (title left/top) or far (right/bottom) offsets. Without a caption `strip` is empty.
  void split_title_rect(RECT& strip, RECT* rc, POINT* near_offsets, POINT* far_offsets) const;
  const xparts& get_parts() const { return parts_; }

  // --- Layout ---
  void set_pos(const RECT& rc, UINT flags);
  void set_rect(const RECT& rc);  // stores position and size without messages
  void update_margins();
  void layout_parts();
  void bring_to_top();

  // --- Hit testing ---
  int hit_test(POINT screen_pt) const;  // the deepest element id under the point, 0 when none
  // The non-client hit code at a client point: 1 inside the client area, the resize zones (10-17), 2 on
  // the title strip (HTCAPTION), -2 elsewhere in the frame. The title strip, tab bar and scroll bar refine it.
  virtual int nc_hit_test(POINT client_pt) const;

  // --- Messages, capture, focus, tips ---
  LRESULT send_message(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  BOOL post_message(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  void set_capture(UINT mode = 1);
  void release_capture();
  bool has_capture() const;
  void set_focus();
  bool has_focus() const;
  void set_tooltip_text(const std::wstring& text);
  // The tip of what the pointer rests on gets a text that came later: a tip shown now shows it in place.
  void update_tooltip_text(const std::wstring& text);

  // --- Timers (numbers below 0x10000; WM_TIMER reaches the element with the number as wParam) ---
  UINT_PTR set_timer(UINT timer, UINT ms);  // -1 when the element or host is gone
  bool kill_timer(UINT timer);
  int set_timer_mm(UINT timer, UINT ms);    // 0, -1 when the element or host is gone
  bool kill_timer_mm(UINT timer);
  bool has_timer(UINT timer) const { return timers_.count(timer & 0xFFFF) != 0; }

  // --- Painting ---
  // Paints the element and its subtree into the host's back buffer; `rc` is in host client coordinates.
  bool paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc);
  void paint_frame(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, const RECT& element_rc);
  void paint_client(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, const RECT& element_rc);
  bool invalidate(const RECT* rc = nullptr, int part = XPART_BOTH);
  bool is_frame_dirty() const { return frame_dirty_; }
  bool is_content_dirty() const { return content_dirty_; }
  // The element holds a surface of its frame or its content.
  bool has_caches() const { return frame_cache_.is_valid() || content_cache_.is_valid(); }
  // The blurred background behind the frame (made on frame paints, dropped on XM_RELEASE_CACHE).
  const xblur& blur() const { return blur_; }

  // --- Hover expansion ---
  // Opens a rolled-up box while the mouse rests on its title strip (boxes only; see xbox).
  virtual void hover_expand() {}
  // Closes a box that hover opened once the mouse left it. An element without caption passes the request to
  // its parent; nothing while the box is held.
  virtual void hover_collapse();

 protected:
  LRESULT on_create(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_size(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_swallow(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_command(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_dpi_changed(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_set_text(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_layout(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_release_cache(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_hold(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_drag_enter(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_drag_leave(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);

  // The frame description the margin and part layout work from.
  xframe frame_spec() const;
  // Current rectangle in the parent's client coordinates (the inverse of set_pos).
  RECT rect_in_parent() const;
  // The client area in host client coordinates, or empty when the host is gone.
  bool host_rect(RECT& rc) const;
  // A title drag or border resize runs (the blurred background is rebuilt on every frame paint meanwhile).
  void set_dragging(bool dragging) { dragging_ = dragging; }
  // Roll-up animation state (see xbox): animating, and the visible extent the paint clips to.
  void set_animation_state(bool animating, int extent) {
    animating_ = animating;
    anim_extent_ = extent;
  }
  // Tab pages and scrolling keep their state here (see xbox).
  void set_current_tab(int page_id) { current_tab_ = page_id; }
  void set_tab_shown(bool shown) { tab_shown_ = shown; }
  void store_scroll_pos(POINT pos) { scroll_pos_ = pos; }
  void store_scroll_size(SIZE size) { scroll_size_ = size; }
  void mark_dirty(int part) {
    if (part & XPART_CONTENT) content_dirty_ = true;
    if (part & XPART_FRAME) frame_dirty_ = true;
  }
  // The hit codes the element's frame decides by itself: 1 in the client area, a resize zone (10 to 17, or 2
  // on the caption band of a box whose title is hidden); 0 elsewhere (the title strip, tab bar and scroll bar).
  int frame_hit_test(POINT client_pt) const;

 private:
  friend int x_create_window(int, const RECT&, DWORD, const std::wstring&, std::shared_ptr<xwnd>, HWND);
  friend void x_destroy_window(int);
  void bind(int id, int parent_id, HWND host, const RECT& rc, DWORD style, const std::wstring& name);
  void stop_all_timers();
  // Invalidates a screen area in the host window (a visible layered host also gets a WM_PAINT of its own).
  static void invalidate_screen_area(HWND host, RECT area);
  // One cached half of the element: `rc` is the repainted piece in the target's (translated) coordinates,
  // `whole` the half itself; the whole half is drawn into `cache` by `gdi_msg` or `d2d_msg` when dirty or when
  // the cache is too small (so that a paint of another piece finds it complete), else the cache is copied again.
  void paint_part(xdc& cache, bool buffered, bool dirty, UINT gdi_msg, UINT d2d_msg, HDC dc, ID2D1RenderTarget* rt,
                  const RECT& rc, const RECT& whole);

  int tag_ = 0;
  std::wstring name_;
  std::vector<int> children_;
  int x_ = 0, y_ = 0;
  int cx_ = 0, cy_ = 0;
  SIZE min_size_{XW_MIN_CX, XW_MIN_CY};
  int id_ = 0;
  int parent_id_ = 0;
  DWORD style_ = 0;
  bool visible_ = false;
  bool frame_dirty_ = true;
  bool content_dirty_ = true;
  bool expanded_ = true;
  bool auto_expand_ = false;
  bool auto_tab_ = false;
  int hover_state_ = 0;
  bool dragging_ = false;
  RECT margins_{0, 0, 0, 0};
  HWND host_ = nullptr;
  bool mouse_transparent_ = false;
  bool locked_ = false;
  int grip_ = XW_GRIP;
  xdc frame_cache_;
  xdc content_cache_;
  bool buffered_ = true;
  bool content_buffered_ = true;
  uint32_t border_color_[4];
  xcolor_f border_color_f_[4];
  uint32_t background_color_[4];
  xcolor_f background_color_f_[4];
  POINT drag_start_{0, 0};
  POINT scroll_pos_{0, 0};
  SIZE scroll_size_{0, 0};
  SIZE line_step_{XW_LINE_STEP, XW_LINE_STEP};
  int current_tab_ = 0;
  UINT anchor_ = 0;
  RECT padding_{0, 0, 0, 0};
  SIZE scroll_thickness_{XL_SCROLL_THICKNESS, XL_SCROLL_THICKNESS};  // cx vertical bar, cy horizontal bar
  int paint_parts_ = XPART_BOTH;
  int percent_ = 100;
  bool hold_ = false;
  bool first_paint_ = true;
  int corner_ = 0;
  HCURSOR cursor_ = nullptr;
  bool title_shown_ = true;
  int title_side_ = XSIDE_TOP;
  bool tab_shown_ = false;
  int tab_side_ = XSIDE_TOP;
  bool lock_exempt_ = false;
  int anim_extent_ = 0;
  bool animating_ = false;
  int effect_type_ = 0;
  int effect_degree_ = 30;
  font_info title_font_;
  font_info tab_font_;
  xparts parts_;
  xblur blur_;
  std::set<UINT> timers_;  // timer numbers running now, host or precise
};
