#pragma once
// The geometry of an element's frame, free of windows: the margins that the title strip, tab bar, border and
// scroll bar take, the rectangles of these parts, and the anchor rule by which a parent places its children.
#include <windows.h>

// Measures at 100 percent.
constexpr int XL_TITLE_THICKNESS = 30;        // a box's title strip
constexpr int XL_TITLE_HIDDEN_THICKNESS = 6;  // the strip of a box whose title is hidden
constexpr int XL_TAB_THICKNESS = 30;
constexpr int XL_SCROLL_THICKNESS = 4;
constexpr int XL_BORDER_LEFT = 2, XL_BORDER_TOP = 6, XL_BORDER_RIGHT = 2, XL_BORDER_BOTTOM = 2;

// Sides of the title strip and the tab bar: 1 left, 2 bottom, 3 right, anything else top.
enum : int { XSIDE_TOP = 0, XSIDE_LEFT = 1, XSIDE_BOTTOM = 2, XSIDE_RIGHT = 3 };

// Anchor flags.
enum : UINT {
  XANCHOR_LEFT = 1,
  XANCHOR_TOP = 2,
  XANCHOR_RIGHT = 4,
  XANCHOR_BOTTOM = 8,
  XANCHOR_HCENTER = 0x10,
  XANCHOR_VCENTER = 0x20,
  XANCHOR_FILL = 15,
};

// What decides the frame of one element.
struct xframe {
  DWORD style = 0;          // WS_CAPTION bits make a box; WS_BORDER, WS_VSCROLL, WS_HSCROLL
  bool title_shown = true;  // a box's title strip is 30 (else 6) thick
  int title_side = XSIDE_TOP;
  bool tab_shown = false;
  int tab_side = XSIDE_TOP;
  int percent = 100;
  int vscroll_thickness = XL_SCROLL_THICKNESS;  // already scaled
  int hscroll_thickness = XL_SCROLL_THICKNESS;
};

struct xparts {
  RECT title{};   // the title strip (empty without a caption)
  RECT tab{};     // the tab bar (empty when hidden)
  RECT scroll{};  // the scroll bar (empty without a scroll style)
};

inline bool xl_has_caption(DWORD style) { return (style & WS_CAPTION) != 0; }
// The title strip's thickness, scaled.
int xl_title_thickness(const xframe& f);
// Left, top, right, bottom margins (in a RECT).
RECT xl_margins(const xframe& f);
// The parts inside the outer rectangle (0, 0, cx, cy).
xparts xl_layout_parts(const xframe& f, int cx, int cy);
// The new rectangle of a child whose current rectangle is `current` (its size is kept) inside `area`.
RECT xl_anchor_rect(const RECT& area, const RECT& current, UINT anchor);
