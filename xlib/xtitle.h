#pragma once
// xtitle: the title strip of a box. A band along one side of the box (side 0 top, 1 left, 2 bottom, 3 right;
// 1 and 3 make a side strip whose text runs from top to bottom) with the box's title and three groups of
// small icon buttons: group 0 at the lo end (left or top) and group 1 at the hi end, both shown only while
// the mouse is over the strip, and group 2 just before the title text. The strip draws into the box's frame
// (GDI+ or Direct2D), answers the box's hit test and turns button clicks into WM_COMMAND for the box.
//
// Hit codes: -1 not the strip, 2 caption (drags the box), 101 the title text (also drags), 100 a group area
// without a button, else the id of the button.
#include <windows.h>
#include <d2d1.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xlib/xbitmap.h"
#include "xlib/xedit_request.h"
#include "xlib/xpaint.h"
#include "xlib/xutil.h"

// Button ids. The title strip's buttons use ids in [XTITLE_ID_FIRST, XTITLE_ID_LAST]: the standard buttons
// 1000-1003 and the ids box views add. Hit codes of the tab bar's buttons are XTAB_HIT_BASE + page id (page ids
// run to 0xFFFE), so while a box drags with the captured hit code, a tab button can never be taken for a title
// button or the other way round. Other hit codes stay below XTITLE_ID_FIRST (borders 10-17, scroll parts 2-5,
// 100, 101).
enum : int {
  XTITLE_ID_FIRST = 1000,
  XTITLE_ID_LAST = 0xFFFF,
  XTAB_HIT_BASE = 0x10000,
  XTITLE_BTN_MENU = 1000,
  XTITLE_BTN_EXPAND = 1001,
  XTITLE_BTN_CLOSE = 1002,
  XTITLE_BTN_LOCK = 1003,
};
enum : int { XTHIT_NONE = -1, XTHIT_CAPTION = HTCAPTION, XTHIT_EMPTY = 100, XTHIT_TEXT = 101 };

struct title_btn {
  int id = 0;
  int index = 0;
  std::wstring text;
  std::wstring tip;
  xbitmap icon;
  int group = 2;
};

class xtitle {
 public:
  xtitle();

  void bind(int owner, const std::wstring& text);
  int owner() const { return owner_; }

  // Appends a button (group 1, 0, or 2 for any other value); false for an id outside the title range.
  bool add_button(int id, const std::wstring& text, const std::wstring& tip, const std::wstring& icon, int group,
                  int frames = 3);
  bool update_button(int id, const std::wstring* text, const std::wstring* tip, const std::wstring* icon,
                     int frames = 3);
  void clear_group(int group);
  std::shared_ptr<title_btn> find_button(int id) const;
  int group_size(int group) const { return static_cast<int>(group_of(group).size()); }

  // Geometry, in the box's outer coordinates.
  RECT button_rect(int index, int group) const;
  RECT group_rect(int group) const;
  RECT text_rect(bool centred) const;
  RECT inner_rect() const;
  void set_rect(const RECT& rc) { rect_ = rc; }
  const RECT& rect() const { return rect_; }
  void set_side(int side) { side_ = side; }
  int get_side() const { return side_; }
  bool is_vertical() const { return side_ == 1 || side_ == 3; }
  bool contains(POINT p) const { return owner_ != 0 && ::PtInRect(&rect_, p); }

  void set_text(const std::wstring& text);
  const std::wstring& text() const { return text_; }
  void set_font(const font_info& font);
  void refresh_font();
  const font_info& get_font() const { return font_; }
  HFONT font_handle() const { return hfont_.get(); }
  void set_scale(int percent);
  int scale() const { return percent_; }
  // The measured size of the title text (width along the strip's axis, height across it).
  SIZE measured() const { return measured_; }
  // Measures the title text in the strip's font (also done on each paint).
  void measure();

  void paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc);
  int hit_test(POINT outer) const;

  bool on_mouse_move(POINT outer, int code);
  bool on_button_down(POINT outer, int code);
  bool on_button_up(POINT outer, int code);
  bool on_double_click(POINT outer, int code);
  void on_mouse_leave();
  bool is_mouse_over() const { return mouse_over_; }
  // A box dragged over the strip would join this box: the strip is lit while it is there.
  void set_join_mark(bool on);
  bool join_mark() const { return join_mark_; }
  std::shared_ptr<title_btn> hovered() const { return hovered_; }
  std::shared_ptr<title_btn> pressed() const { return pressed_; }

  // The area the in-place editor covers (outer coordinates): the text area, at least 20 scaled long.
  RECT rename_area() const;
  // Opens the rename editor over the title text (2056 to the box with the final text); false when it did not
  // open.
  bool rename();

  // What the strip draws its text with (for checks).
  static constexpr UINT kMeasureFlags = DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
  static constexpr UINT kDrawFlags = kMeasureFlags | DT_VCENTER;
  static constexpr uint32_t kDefaultColor = 0xFEFEFEFE;
  static constexpr uint32_t kShadowColor = 0xFE333333;
  static constexpr uint32_t kHoverFill = 0x32000000, kHoverBorder = 0x32FFFFFF;

 private:
  std::vector<std::shared_ptr<title_btn>>& group_of(int group);
  const std::vector<std::shared_ptr<title_btn>>& group_of(int group) const;
  int btn_len() const { return is_vertical() ? btn_size_.cy : btn_size_.cx; }
  int near_of(const RECT& r) const { return is_vertical() ? r.top : r.left; }
  int far_of(const RECT& r) const { return is_vertical() ? r.bottom : r.right; }
  int along(POINT p) const { return is_vertical() ? p.y : p.x; }
  RECT span(int from, int to) const;  // [from, to) along the axis, across the whole strip
  RECT span(int from, int to, const RECT& across) const;  // the same, across as far as `across` reaches
  RECT place_button(int lo) const;  // a button starting at `lo` along the axis, centred across
  std::shared_ptr<title_btn> button_at(int code) const;
  void repaint(const RECT& rc);
  void paint_button(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, const title_btn& b, const RECT& br);
  void paint_text(HDC dc, ID2D1RenderTarget* rt, const RECT& rc);

  SIZE btn_size_{24, 24};
  int owner_ = 0;
  RECT rect_{};
  RECT pad_{2, 2, 2, 2};
  std::wstring text_;
  std::vector<std::shared_ptr<title_btn>> group1_, group0_, group2_;
  std::shared_ptr<title_btn> hovered_, pressed_;
  SIZE measured_{};
  int percent_ = 100;
  bool mouse_over_ = false;
  bool join_mark_ = false;
  int side_ = 0;
  font_info font_;
  xfont hfont_;
};

// The in-place editor the title strip and the tab bar open to rename their box or tab: by default the
// program's shared rename editor (xedit.h); tests may install their own (an empty function puts the shared
// one back). True when it opened.
using xtitle_edit_request = xedit_request;
void x_set_title_editor(std::function<bool(const xedit_request&)> editor);
bool x_open_title_editor(const xedit_request& request);
