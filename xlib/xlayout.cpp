/*
 * Works out how much of each edge an element's frame takes, the rectangles of the frame's parts,
 * and where a child lands inside an area. xl_margins and xl_layout_parts go through the same
 * steps, title, tab bar, border, then scroll bar. One adds up amounts while the other cuts strips
 * off a shrinking rectangle, so a change to the order or a condition in one needs the same change
 * in the other.
 */
#include "xlib/xlayout.h"

#include "xlib/xutil.h"

namespace {

void add_side(RECT& m, int side, int amount) {
  switch (side) {
    case XSIDE_LEFT: m.left += amount; break;
    case XSIDE_RIGHT: m.right += amount; break;
    case XSIDE_BOTTOM: m.bottom += amount; break;
    default: m.top += amount; break;
  }
}

// Cuts a strip of thickness t off `r` on `side`; returns the strip.
RECT cut_side(RECT& r, int side, int t) {
  RECT strip = r;
  switch (side) {
    case XSIDE_LEFT:
      strip.right = r.left + t;
      r.left = strip.right;
      break;
    case XSIDE_RIGHT:
      strip.left = r.right - t;
      r.right = strip.left;
      break;
    case XSIDE_BOTTOM:
      strip.top = r.bottom - t;
      r.bottom = strip.top;
      break;
    default:
      strip.bottom = r.top + t;
      r.top = strip.bottom;
      break;
  }
  return strip;
}

}  // namespace

int xl_title_thickness(const xframe& f) {
  return scale_by_dpi(f.title_shown ? XL_TITLE_THICKNESS : XL_TITLE_HIDDEN_THICKNESS, f.percent);
}

RECT xl_margins(const xframe& f) {
  RECT m{0, 0, 0, 0};
  if (xl_has_caption(f.style)) add_side(m, f.title_side, xl_title_thickness(f));
  if (f.tab_shown) add_side(m, f.tab_side, scale_by_dpi(XL_TAB_THICKNESS, f.percent));
  // The border fills just the sides still at zero: a left title of 30 gives left 30, not 32. The
  // scroll bar has to come later, or its thickness would suppress the border on its side.
  if (f.style & WS_BORDER) {
    if (m.left == 0) m.left = scale_by_dpi(XL_BORDER_LEFT, f.percent);
    if (m.top == 0) m.top = scale_by_dpi(XL_BORDER_TOP, f.percent);
    if (m.right == 0) m.right = scale_by_dpi(XL_BORDER_RIGHT, f.percent);
    if (m.bottom == 0) m.bottom = scale_by_dpi(XL_BORDER_BOTTOM, f.percent);
  }
  // With both styles set the vertical bar wins and the bottom takes nothing.
  if (f.style & WS_VSCROLL) {
    m.right += f.vscroll_thickness;
  } else if (f.style & WS_HSCROLL) {
    m.bottom += f.hscroll_thickness;
  }
  return m;
}

xparts xl_layout_parts(const xframe& f, int cx, int cy) {
  xparts p;
  RECT r{0, 0, cx, cy};
  if (xl_has_caption(f.style)) p.title = cut_side(r, f.title_side, xl_title_thickness(f));
  if (f.tab_shown) p.tab = cut_side(r, f.tab_side, scale_by_dpi(XL_TAB_THICKNESS, f.percent));
  if (f.style & WS_BORDER) {
    // An edge still on the outer rectangle had no strip cut from it, the counterpart of the zero
    // test in xl_margins.
    if (r.left == 0) r.left = scale_by_dpi(XL_BORDER_LEFT, f.percent);
    if (r.top == 0) r.top = scale_by_dpi(XL_BORDER_TOP, f.percent);
    if (r.right == cx) r.right -= scale_by_dpi(XL_BORDER_RIGHT, f.percent);
    if (r.bottom == cy) r.bottom -= scale_by_dpi(XL_BORDER_BOTTOM, f.percent);
  }
  if (f.style & WS_VSCROLL) {
    p.scroll = {r.right - f.vscroll_thickness, r.top, r.right, r.bottom};
  } else if (f.style & WS_HSCROLL) {
    p.scroll = {r.left, r.bottom - f.hscroll_thickness, r.right, r.bottom};
  }
  return p;
}

namespace {
// The anchor rule on one axis: [lo, hi) of length `len` inside [area_lo, area_hi).
void anchor_axis(LONG& lo, LONG& hi, LONG area_lo, LONG area_hi, bool centre, bool near_edge, bool far_edge) {
  const LONG len = hi - lo;
  // Centring overrides the edge flags: length 50 in 4..196 starts at 4 + (192 - 50) / 2 = 75.
  if (centre) {
    lo = area_lo + (area_hi - area_lo - len) / 2;
    hi = lo + len;
    return;
  }
  // One edge flag moves the span and keeps its length, both stretch it over the area, and none
  // leaves it in place.
  if (near_edge) {
    lo = area_lo;
    if (!far_edge) hi = lo + len;
  }
  if (far_edge) {
    hi = area_hi;
    if (!near_edge) lo = hi - len;
  }
}
}  // namespace

RECT xl_anchor_rect(const RECT& area, const RECT& current, UINT anchor) {
  RECT r = current;
  anchor_axis(r.left, r.right, area.left, area.right, (anchor & XANCHOR_HCENTER) != 0, (anchor & XANCHOR_LEFT) != 0,
              (anchor & XANCHOR_RIGHT) != 0);
  anchor_axis(r.top, r.bottom, area.top, area.bottom, (anchor & XANCHOR_VCENTER) != 0, (anchor & XANCHOR_TOP) != 0,
              (anchor & XANCHOR_BOTTOM) != 0);
  return r;
}
