/*
 * Turns the rectangles, points and flags handed in into positions and decisions, keeping no state
 * between calls. decide_dock picks an edge and a parked position, and slide_in_target takes such
 * an edge to bring the window back. Lengths are scaled by the percent before they are compared
 * with screen coordinates.
 */
#include "desk/quick_box_logic.h"

#include "desk/private_messages.h"
#include "xlib/xutil.h"

namespace desk::quick_box {

int hit_test(POINT pt, const RECT& client, int percent) {
  const int b = scale_by_dpi(kBorder, percent);
  const int t = scale_by_dpi(kCaption, percent);
  const bool left = pt.x < b;
  const bool right = pt.x > client.right - b;
  const bool top = pt.y < b;
  const bool bottom = pt.y > client.bottom - b;
  // Corners go first, since a corner point also satisfies both side tests; the caption comes last,
  // so the top border resizes. At 100 percent y = 3 gives HTTOP and y = 20 gives HTCAPTION.
  if (left && top) return HTTOPLEFT;
  if (left && bottom) return HTBOTTOMLEFT;
  if (right && top) return HTTOPRIGHT;
  if (right && bottom) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  if (pt.y < t) return HTCAPTION;
  return HTCLIENT;
}

RECT scale_rect(const RECT& stored, int percent) {
  RECT rc = stored;
  rect_scale(rc, percent);
  return rc;
}

RECT unscale_rect(const RECT& screen, int percent) {
  RECT rc = screen;
  rect_unscale(rc, percent);
  return rc;
}

namespace {

// Rectangles that merely share an edge do not overlap, so a monitor ending at x = 0 does not touch
// one starting there.
bool overlaps(const RECT& a, const RECT& b) {
  RECT out{};
  return ::IntersectRect(&out, &a, &b) != FALSE;
}

}  // namespace

dock_result decide_dock(const dock_facts& f) {
  dock_result result;
  if (!f.autohide) return result;
  const int strip = scale_by_dpi(kStrip, f.percent);
  const RECT& r = f.window;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  // With a work area from x = 0 and a strip of 3, inner.left is 3. A window 400 wide at x = 2
  // crosses it and parks at 3 - 400 = -397, leaving 3 pixels showing.
  const RECT inner{f.work.left + strip, f.work.top + strip, f.work.right - strip, f.work.bottom - strip};
  struct candidate {
    int edge;
    bool crossed;
    POINT pos;
  };
  const candidate candidates[] = {
      {kLeft, r.left < inner.left, {inner.left - w, r.top}},
      {kTop, r.top < inner.top, {r.left, inner.top - h}},
      {kRight, r.right > inner.right, {inner.right, r.top}},
      {kBottom, r.bottom > inner.bottom, {r.left, inner.bottom}},
  };
  for (const candidate& c : candidates) {
    if (!c.crossed) continue;
    // The part of the docked window that lies beyond the work area's edge.
    RECT beyond{c.pos.x, c.pos.y, c.pos.x + w, c.pos.y + h};
    switch (c.edge) {
      case kLeft: beyond.right = f.work.left; break;
      case kTop: beyond.bottom = f.work.top; break;
      case kRight: beyond.left = f.work.right; break;
      default: beyond.top = f.work.bottom; break;
    }
    bool inner_edge = false;
    for (const RECT& m : f.neighbours) inner_edge = inner_edge || overlaps(beyond, m);
    // A blocked edge does not end the search: a window dropped over a corner can still dock at the
    // other edge it crosses.
    if (inner_edge) continue;
    result.edge = c.edge;
    result.pos = c.pos;
    return result;
  }
  return result;
}

// Only the coordinate across the edge changes; for an edge outside the four, `out` stays
// untouched.
bool slide_in_target(int edge, const RECT& r, const RECT& work, POINT& out) {
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  switch (edge) {
    case kLeft: out = {work.left, r.top}; return true;
    case kTop: out = {r.left, work.top}; return true;
    case kRight: out = {work.right - w, r.top}; return true;
    case kBottom: out = {r.left, work.bottom - h}; return true;
    default: return false;
  }
}

POINT centre_in(const RECT& work, SIZE size) {
  auto axis = [](LONG low, LONG high, LONG length) {
    // In 0..1000 a length of 400 gives 500 - 200 = 300. A length of 1200 gives -100, which becomes
    // 0, and the far end overhangs.
    LONG v = (low + high) / 2 - length / 2;
    if (v < low) {
      v = low;
    } else if (v + length > high) {
      v = high - length;
    }
    return v;
  };
  return {axis(work.left, work.right, size.cx), axis(work.top, work.bottom, size.cy)};
}

bool is_covered(const RECT& window, int percent, const std::vector<RECT>& above) {
  const int inset = scale_by_dpi(kCoverInset, percent);
  const POINT corners[] = {{window.left + inset, window.top + inset},
                           {window.right - inset, window.top + inset},
                           {window.left + inset, window.bottom - inset},
                           {window.right - inset, window.bottom - inset}};
  for (const RECT& rc : above) {
    for (const POINT& pt : corners) {
      // PtInRect leaves out the right and bottom sides. A rectangle over the middle that reaches
      // no tested corner does not count.
      if (::PtInRect(&rc, pt)) return true;
    }
  }
  return false;
}

toggle_action decide_toggle(const toggle_facts& f) {
  // A docked edge overrides the requested mode; a window still sliding in gets slide_in again, not
  // dock.
  if (f.dock_edge != kNoEdge) return f.slide_state != kShown ? toggle_action::slide_in : toggle_action::dock;
  if (f.mode == kQuickToggle) {
    // A visible but covered window is shown again instead of hidden.
    return f.visible && !f.covered ? toggle_action::hide : toggle_action::show_centred;
  }
  if (f.mode == kQuickShowCentred) return toggle_action::show_centred;
  return toggle_action::hide;
}

timer_action after_leave(const foreground_facts& f) {
  if (f.other_process || (f.is_self && !f.cursor_inside)) return timer_action::dock;
  // The desktop window in front also leads here, and timer 3 then docks on it.
  return timer_action::start_timer3;
}

timer_action while_own_window_in_front(const foreground_facts& f) {
  if (f.other_process || f.is_desk_window) return timer_action::dock;
  return timer_action::poll_again;
}

timer_action after_focus_lost(const foreground_facts& f) {
  if (!f.other_process && !f.is_desk_window) return timer_action::poll_again;
  return timer_action::hide;
}

}  // namespace desk::quick_box
