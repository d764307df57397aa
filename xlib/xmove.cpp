/*
 * Turns mouse positions into rectangles for moving and resizing a box. A typical resize runs
 * x_resize_zone for the hit code, x_resize for the new rectangle and the edges that moved, x_snap
 * to measure a correction for those edges, and x_apply_snap to put it in; the clamping functions
 * then work on the result. These functions keep no state and see only what is passed to them.
 * xdrag remembers the start point and hit code between mouse messages, and all its instances
 * confine the cursor through the one clip_function.
 */
#include "xlib/xmove.h"

#include <cstdlib>

int x_drag_threshold(int percent) { return ::MulDiv(5, percent, 100); }
int x_snap_distance(int percent) { return ::MulDiv(10, percent, 100); }

bool x_drag_moves(POINT start, POINT p, int percent) {
  const int t = x_drag_threshold(percent);
  // Each axis is judged on its own, not the diagonal distance: at 100 percent a move of (4, 4) is
  // still no drag, while (5, 0) is one.
  return !(std::abs(p.x - start.x) < t && std::abs(p.y - start.y) < t);
}

int x_resize_zone(const RECT& f, POINT p, int g, bool expanded, bool locked, bool thin_title) {
  // PtInRect leaves out the right and bottom edge, so only the inner half of each zone below can
  // be hit. With a frame 200 wide and a grip of 2, x = 199 grips the right edge and x = 200 gives
  // 0.
  if (locked || !::PtInRect(&f, p)) return 0;
  const LONG l = f.left, t = f.top, r = f.right, b = f.bottom;
  struct zone {
    RECT rc;
    int code;
    bool expanded_only;
  };
  const zone zones[] = {
      {{l + g, t - g, r - g, t + g}, HTTOP, true},
      {{l + g, t + g, r - g, t + 3 * g}, thin_title ? HTCAPTION : 0, true},
      {{l - g, t - g, l + g, t + g}, HTTOPLEFT, true},
      {{r - g, t - g, r + g, t + g}, HTTOPRIGHT, true},
      {{l - g, t + g, l + g, b - g}, HTLEFT, false},
      {{r - g, t + g, r + g, b - g}, HTRIGHT, false},
      {{l - g, b - g, l + g, b + g}, HTBOTTOMLEFT, true},
      {{r - g, b - g, r + g, b + g}, HTBOTTOMRIGHT, true},
      {{l + g, b - g, r - g, b + g}, HTBOTTOM, true},
  };
  for (const zone& z : zones) {
    // A zone with code 0 is passed over rather than returned, so a later zone may still claim the
    // point. The first match wins.
    if (z.code == 0 || (z.expanded_only && !expanded)) continue;
    if (::PtInRect(&z.rc, p)) return z.code;
  }
  return 0;
}

namespace {
// One edge follows the cursor to `to`, never closer than `min` to the opposite edge.
void drag_near_edge(LONG& edge, LONG opposite, LONG to, LONG min) { edge = opposite - to < min ? opposite - min : to; }
// With the opposite edge at 100, a minimum of 86 and the cursor at 0, the distance is -100, so the
// edge stops at 186.
void drag_far_edge(LONG& edge, LONG opposite, LONG to, LONG min) { edge = to - opposite < min ? opposite + min : to; }
}  // namespace

xresize_step x_resize(const RECT& w0, POINT p, int code, SIZE min) {
  xresize_step s;
  RECT w = w0;
  auto left = [&] { drag_near_edge(w.left, w.right, p.x, min.cx); };
  auto right = [&] { drag_far_edge(w.right, w.left, p.x, min.cx); };
  auto top = [&] { drag_near_edge(w.top, w.bottom, p.y, min.cy); };
  auto bottom = [&] { drag_far_edge(w.bottom, w.top, p.y, min.cy); };
  switch (code) {
    case HTLEFT: left(); s.edges = XEDGE_LEFT; break;
    // The position is kept for the three codes that leave the top left corner where it was.
    case HTRIGHT: right(); s.edges = XEDGE_RIGHT; s.keep_position = true; break;
    case HTTOP: top(); s.edges = XEDGE_TOP; break;
    case HTBOTTOM: bottom(); s.edges = XEDGE_BOTTOM; s.keep_position = true; break;
    case HTTOPLEFT: left(); top(); s.edges = XEDGE_LEFT | XEDGE_TOP; break;
    case HTTOPRIGHT: top(); right(); s.edges = XEDGE_TOP | XEDGE_RIGHT; break;
    case HTBOTTOMLEFT: bottom(); left(); s.edges = XEDGE_LEFT | XEDGE_BOTTOM; break;
    case HTBOTTOMRIGHT: bottom(); right(); s.edges = XEDGE_RIGHT | XEDGE_BOTTOM; s.keep_position = true; break;
    default: return s;
  }
  s.rect = w;
  s.valid = true;
  return s;
}

xsnap x_snap(const RECT& m, bool moving, unsigned edges, const std::vector<RECT>& a, const std::vector<RECT>& b,
             int distance) {
  if (moving) edges = XEDGE_ALL;
  // Starting at the full distance makes a candidate exactly that far away lose the strict
  // comparison. An edge already aligned gives 0, which no later candidate can beat, so the axis
  // then stays put.
  int bx = distance, by = distance;
  auto try_x = [&](int c) {
    if (std::abs(c) < std::abs(bx)) bx = c;
  };
  auto try_y = [&](int c) {
    if (std::abs(c) < std::abs(by)) by = c;
  };
  for (const RECT& o : a) {
    if (edges & XEDGE_LEFT) try_x(o.left - m.left);
    if (edges & XEDGE_RIGHT) try_x(o.right - m.right);
    if (edges & XEDGE_TOP) try_y(o.top - m.top);
    if (edges & XEDGE_BOTTOM) try_y(o.bottom - m.bottom);
  }
  // Adjoining boxes offer both of their edges to each asked edge. On a tie a same-edge candidate
  // wins, since that list was searched first.
  for (const RECT& o : b) {
    if (edges & XEDGE_LEFT) {
      try_x(o.left - m.left);
      try_x(o.right - m.left);
    }
    if (edges & XEDGE_RIGHT) {
      try_x(o.left - m.right);
      try_x(o.right - m.right);
    }
    if (edges & XEDGE_TOP) {
      try_y(o.top - m.top);
      try_y(o.bottom - m.top);
    }
    if (edges & XEDGE_BOTTOM) {
      try_y(o.top - m.bottom);
      try_y(o.bottom - m.bottom);
    }
  }
  xsnap s;
  if (bx != 0 && std::abs(bx) < distance) s.dx = bx;
  if (by != 0 && std::abs(by) < distance) s.dy = by;
  return s;
}

bool x_apply_snap(RECT& w, const xsnap& s, bool moving, unsigned edges) {
  if (moving) edges = XEDGE_ALL;
  bool changed = false;
  if (s.dx != 0) {
    if (moving) {
      ::OffsetRect(&w, s.dx, 0);
    } else {
      if (edges & XEDGE_LEFT) w.left += s.dx;
      if (edges & XEDGE_RIGHT) w.right += s.dx;
    }
    changed = true;
  }
  if (s.dy != 0) {
    if (moving) {
      ::OffsetRect(&w, 0, s.dy);
    } else {
      if (edges & XEDGE_TOP) w.top += s.dy;
      if (edges & XEDGE_BOTTOM) w.bottom += s.dy;
    }
    changed = true;
  }
  return changed;
}

// Edges are cut one by one, so a box that sticks out shrinks instead of shifting.
bool x_clamp_into(RECT& w, const RECT& p) {
  bool moved = false;
  if (w.left < p.left) w.left = p.left, moved = true;
  if (w.top < p.top) w.top = p.top, moved = true;
  if (w.right > p.right) w.right = p.right, moved = true;
  if (w.bottom > p.bottom) w.bottom = p.bottom, moved = true;
  return moved;
}

bool x_keep_title_inside(RECT& b, const RECT& t, int pw, int ph) {
  int dx = 0, dy = 0;
  // The title decides whether to shift, but the box is what gets aligned. A title ending at 820 in
  // a parent 800 high moves a box with bottom 990 up by 190.
  if (t.left < 0) dx = -b.left;
  if (t.right > pw) dx = pw - b.right;  // wins over the previous rule
  if (t.top < 0) dy = -b.top;
  if (t.bottom > ph) dy = ph - b.bottom;
  if (dx == 0 && dy == 0 && !(t.left < 0 || t.right > pw || t.top < 0 || t.bottom > ph)) return false;
  ::OffsetRect(&b, dx, dy);
  return true;
}

namespace {
xdrag::clip_fn clip_function = ::ClipCursor;
}

void xdrag::set_clip_function(clip_fn fn) { clip_function = fn ? fn : ::ClipCursor; }

RECT x_scale_around(const RECT& w, POINT anchor, int from_percent, int to_percent) {
  // MulDiv answers -1 for a zero divisor, which would collapse every edge onto the point beside
  // the anchor.
  if (from_percent <= 0 || to_percent <= 0) return w;
  // From 100 to 150 percent, an edge at 300 with the anchor at 100 goes to 400. Edges are rounded
  // separately, so a width can differ by a pixel from the scaled width.
  auto at = [&](LONG v, LONG a) { return a + ::MulDiv(v - a, to_percent, from_percent); };
  return RECT{at(w.left, anchor.x), at(w.top, anchor.y), at(w.right, anchor.x), at(w.bottom, anchor.y)};
}

bool xdrag::begin(POINT p, int code, const RECT& confine) {
  if (active_) return false;
  active_ = true;
  start_ = p;
  code_ = code;
  // A refused confinement does not stop the drag; it only shows in confined().
  confined_ = clip_function(&confine) != FALSE;
  return true;
}

bool xdrag::end() {
  if (!active_) return false;
  active_ = false;
  start_ = POINT{};
  code_ = 0;
  clip_function(nullptr);  // lifted even when confining had failed
  confined_ = false;
  return true;
}

xdrag::~xdrag() {
  // A box destroyed in the middle of a drag must not leave the cursor confined.
  if (active_) end();
}
