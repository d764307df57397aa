#pragma once
// xtab: the tab bar of a box that holds other boxes as pages (a multi box). A strip along one side of the box
// (side 0 top, 1 left, 2 bottom, 3 right; 1 and 3 make a side bar whose texts run from top to bottom) with one
// tab per page. The bar divides its length equally among the tabs, draws each tab's text and a thin indicator,
// selects a page on click (or on hover when asked to), lets a tab be dragged (the page box follows the cursor
// so that it can be taken out of the box), marks where a box dragged over it would be inserted, and renames a
// tab in place. Pages are attached, detached, reordered and shown by the box (xbox, xbox_tabs.cpp).
//
// Tabs are named by their page's element id. The box's hit code of a tab is XTAB_HIT_BASE + page id (xtitle.h),
// so it never collides with a title button id. The bar is active (drawn, hit, reacting to the mouse) only with
// at least two tabs, a rectangle that is not empty and its shown flag set.
#include <windows.h>
#include <d2d1.h>

#include <memory>
#include <string>
#include <vector>

#include "xlib/xmove.h"
#include "xlib/xtitle.h"
#include "xlib/xutil.h"

constexpr int XTAB_GAP = 8;  // between tabs and at both ends, at 100 percent

// The layout of a bar of `length` pixels along its axis with `count` tabs and `gap` pixels between them:
// every tab is (length - (count + 1) * gap) / count long. Offsets are measured from the bar's start.
struct xtab_geometry {
  int length = 0;
  int count = 0;
  int gap = XTAB_GAP;

  int tab_length() const;           // 0 without tabs or room
  int tab_offset(int index) const;  // where tab `index` starts
  // The tab under an offset; -1 in a gap, before the bar or past the last tab.
  int index_at(int offset) const;
  // Where a box dragged to `offset` would go: the step under it, one more in the far half of a step; -1 past
  // the last tab.
  int insertion_at(int offset) const;
};

struct tab_bar_btn {
  int page_id = 0;
  std::wstring text;
  std::wstring tip;
};

class xtab {
 public:
  xtab();

  void bind(int owner);
  int owner() const { return owner_; }

  // --- Tabs (by page id) ---
  // Inserts a tab at `position`, or appends it when the position is negative or past the end. The current,
  // hover and insertion marks stay on their tabs. False for a page id that has a tab already.
  bool add(int page_id, const std::wstring& text, const std::wstring& tip, int position);
  // Removes a tab; the marks stay on their tabs (a removed current tab leaves none current). When tabs remain,
  // the last one is selected (message 2063 when that changes the current tab). False when it had no tab.
  bool remove(int page_id);
  // Moves a tab to `position` (inside the list); the current tab stays current. False when nothing moved.
  bool move(int page_id, int position);
  // Makes a tab current; when it was not, the owner gets 2063 (page id). False when it has no tab.
  bool select(int page_id);
  // Makes a tab current without telling the owner (the owner shows its page already).
  void mark_current(int page_id);
  // The current tab's text and tip (nothing for an empty text or without a current tab).
  void set_current_text(const std::wstring& text);
  // A tab's text and tip (nothing for an empty text or a page without a tab).
  void set_text(int page_id, const std::wstring& text);

  int count() const { return static_cast<int>(tabs_.size()); }
  int page_at(int index) const;  // 0 when out of range
  int index_of(int page_id) const;  // -1 when absent
  const tab_bar_btn* find(int page_id) const;
  int current_index() const { return current_; }
  int current_page() const { return page_at(current_); }
  int hover_index() const { return hover_; }
  int insertion() const { return insertion_; }

  // --- Geometry (the box's outer coordinates) ---
  RECT tab_rect(int index) const;
  bool is_active() const;
  bool contains(POINT outer) const;  // active and inside the bar
  // The box's hit code of the tab under the point (XTAB_HIT_BASE + page id), or -1.
  int hit_test(POINT outer) const;
  // The index under the point, or -1.
  int index_at(POINT outer) const;
  // While a box is dragged over the bar: where it would be inserted (0 to count), -1 when the point is off the
  // bar (the mark goes) or past the last tab (the mark stays).
  int insertion_index(POINT outer);
  int clear_insertion();
  // The same place without marking it: 0 to count, -1 off the bar or past the last tab.
  int insertion_at(POINT outer) const;

  // --- Settings ---
  void set_rect(const RECT& rc) { rect_ = rc; }
  const RECT& rect() const { return rect_; }
  void set_side(int side);
  int get_side() const { return side_; }
  bool is_vertical() const { return side_ == 1 || side_ == 3; }
  void set_shown(bool shown) { shown_ = shown; }
  bool get_shown() const { return shown_; }
  void set_auto_hide(bool on) { auto_hide_ = on; }
  bool get_auto_hide() const { return auto_hide_; }
  void set_font(const font_info& font);
  const font_info& get_font() const { return font_; }
  void refresh_font();
  HFONT font_handle() const { return font_handle_.get(); }
  void set_scale(int percent);
  int scale() const { return percent_; }
  int gap() const { return gap_; }

  void paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc);

  // --- Mouse: points in the box's outer and client coordinates; `code` is the box's hit code ---
  // A press on a tab makes it current (its page switches on the release) and, unless the box is locked, starts
  // a drag: the box captures the mouse and the cursor is confined to the host window.
  bool on_button_down(POINT outer, int code);
  bool on_mouse_move(POINT outer, POINT client, int code);
  bool on_button_up(POINT outer, POINT client, int code);
  bool on_double_click(POINT outer, int code);
  void on_mouse_leave();
  // A drag in progress ends (2091 to the owner, the cursor freed, the capture released).
  void on_capture_lost();
  void on_focus_lost();
  // The page went away: a drag of its tab ends.
  void page_gone(int page_id);
  bool is_dragging() const { return drag_.active(); }
  int dragged_page() const { return drag_.active() ? drag_page_ : 0; }

  // Opens the rename editor over a tab (2096 to the owner with the text); false when it did not open.
  bool rename(int page_id);

  static constexpr uint32_t kDefaultColor = 0xFEFEFEFE;
  static constexpr uint32_t kShadowColor = 0xFE333333;
  static constexpr uint32_t kHoverLine = 0x64FFFFFF, kCurrentLine = 0x64FFFFFF;
  static constexpr UINT kDrawFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_EDITCONTROL |
                                     DT_END_ELLIPSIS;

 private:
  xtab_geometry geometry() const;
  int along(POINT p) const { return is_vertical() ? p.y : p.x; }
  int bar_start() const { return is_vertical() ? rect_.top : rect_.left; }
  void repaint(int index);
  void repaint_bar();
  void end_drag(POINT client);
  void paint_tab(HDC dc, ID2D1RenderTarget* rt, int index, const RECT& rc);
  void paint_mark(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, bool after);

  int owner_ = 0;
  RECT rect_{};
  int gap_ = XTAB_GAP;
  std::vector<std::shared_ptr<tab_bar_btn>> tabs_;
  int hover_ = -1;
  int current_ = -1;
  int side_ = 0;
  bool shown_ = false;
  bool auto_hide_ = true;
  int percent_ = 100;
  int insertion_ = -1;
  font_info font_;
  xfont font_handle_;
  xdrag drag_;  // the press point, the hit code and the cursor confinement of a tab drag
  int drag_page_ = 0;
};
