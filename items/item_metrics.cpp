/*
 * Does the arithmetic for laying out and drawing a grid of entries, from cell sizes and gaps to
 * image placement, mark outlines, state colours and the spot for a child box. Nothing is kept
 * between calls. The gap step takes the cell size as input, so cells must be settled first, and
 * `validate_child_rect` falls back on `fit_child_rect` only when a given rectangle won't do.
 */
#include "items/item_metrics.h"

#include <algorithm>
#include <climits>

namespace {

// `MulDiv` rounds to the nearest: 5 at 150 percent becomes 8, not 7.
int scaled(int value, int percent) { return percent == 100 ? value : ::MulDiv(value, percent, 100); }

bool meets(const RECT& a, const RECT& b) {
  RECT out;
  return ::IntersectRect(&out, &a, &b) != FALSE;
}

}  // namespace

cell_metrics compute_cell_metrics(SIZE box_icon, bool list_view, bool only_icon, SIZE spacing, int percent) {
  auto s = [percent](int v) { return scaled(v, percent); };
  cell_metrics m;
  m.icon = {s(box_icon.cx), s(box_icon.cy)};
  if (m.icon.cx == 0 || m.icon.cy == 0) return m;
  if (list_view) {
    // Scaling 2 before multiplying keeps the margin a multiple of the rounded unit: at 125 percent
    // it is 4 * 3 = 12, where scaling 8 would give 10.
    m.cell = {s(260), m.icon.cy + 4 * s(2)};
    return m;
  }
  int sx = s(spacing.cx), sy = s(spacing.cy);
  m.cell.cx = m.icon.cx < sx ? sx : m.icon.cx + 4 * s(2);
  m.cell.cy = only_icon ? m.cell.cx : m.icon.cy + sy - s(32);
  return m;
}

SIZE compute_gaps(const gap_input& in) {
  auto s = [&in](int v) { return scaled(v, in.percent); };
  bool vertical = in.arrange == 2 || in.arrange == 4;
  if (in.list_view) {
    if (!vertical) return {s(0), s(2)};
    SIZE g{s(2), s(0)};
    int n = in.cell.cy > 0 ? in.client.cy / in.cell.cy : 0;
    if (n > 1) g.cy = (in.client.cy - n * in.cell.cy) / (n - 1);
    return g;
  }
  if (!in.has_record) return in.current;
  int b = s(8);
  if (in.desktop_view) {
    SIZE g{s(0), b};
    int H = in.client.cy, c = in.cell.cy;
    if (b + c <= 0) return g;
    // The largest n with n * c + (n - 1) * b <= H, as the last row needs no gap below it. With H
    // 1000, c 91, b 8: n = 1008 / 99 = 10, and r = 18 is left over.
    int n = (H + b) / (b + c);
    int r = (H + b) - n * (b + c);
    int pt = in.padding.top, pb = in.padding.bottom;
    if (r > c) {
      g.cy = b - pb;
    } else if (r > c / 2) {
      g.cy = b + r / (n + 1) - pb;
    } else if (r < pt) {
      g.cy = b + c / (n + 1);
    } else if (r < 3 * pt) {
      g.cy = b - pb;
    }
    return g;
  }
  if (in.arrange == 3) {
    SIZE g{s(0), in.base.cy};
    int n = in.cell.cx > 0 ? in.client.cx / in.cell.cx : 0;
    // Spreads the rest evenly: width 420 with cells of 100 gives n = 4 and a gap of 20 / 3 = 6.
    if (n > 1) g.cx = (in.client.cx - n * in.cell.cx) / (n - 1);
    return g;
  }
  if (in.arrange == 4) {
    SIZE g{in.base.cy, s(0)};
    int n = in.cell.cy > 0 ? in.client.cy / in.cell.cy : 0;
    if (n > 1) g.cy = (in.client.cy - n * in.cell.cy) / (n - 1);
    return g;
  }
  return {s(0), b};
}

bool fit_image_in_square(int side, int w, int h, RECT& out) {
  if (w < 1 || h < 1) return false;
  int m = std::max(w, h);
  int left = 0, top = 0, fw = 0, fh = 0;
  if (w > h) {
    fw = m;
    fh = static_cast<int>(static_cast<long long>(m) * h / w);
    top = m - fh;
  } else {
    fw = static_cast<int>(static_cast<long long>(m) * w / h);
    fh = m;
    left = (m - fw) / 2;
  }
  // Small images keep their size, centred and resting on the bottom edge: 32 x 16 in 48 gives left
  // 8, top 32. Larger ones shrink with the square around them: 200 x 100 gives {0, 24, 48, 48}.
  if (m < side) {
    left = (side - w) / 2;
    top = side - h;
  } else {
    auto sc = [side, m](int v) { return static_cast<int>(static_cast<long long>(v) * side / m); };
    left = sc(left);
    top = sc(top);
    fw = sc(fw);
    fh = sc(fh);
  }
  out = {left, top, left + fw, top + fh};
  return true;
}

// The mark is 3a thick at its ends and narrows over 1.5a to a bar of thickness a; the points
// follow the outline in order, so they can be joined as one polygon.
std::array<mark_point, 8> insert_mark_points(const RECT& c, int a, bool horizontal_bar) {
  float L = static_cast<float>(c.left), T = static_cast<float>(c.top);
  float R = static_cast<float>(c.right), B = static_cast<float>(c.bottom);
  float fa = static_cast<float>(a), fb = 1.5f * fa;
  if (horizontal_bar) {
    return {{{L, T}, {L + fb, T + fa}, {R - fb, T + fa}, {R, T},
             {R, T + 3 * fa}, {R - fb, T + 2 * fa}, {L + fb, T + 2 * fa}, {L, T + 3 * fa}}};
  }
  return {{{L, T}, {L + fa, T + fb}, {L + fa, B - fb}, {L, B},
           {L + 3 * fa, B}, {L + 2 * fa, B - fb}, {L + 2 * fa, T + fb}, {L + 3 * fa, T}}};
}

uint32_t item_fill_color(int state) {
  static const uint32_t kFill[4] = {0x00000000, 0x20FFFFFF, 0x32FFFFFF, 0x48FFFFFF};
  return state >= 0 && state < 4 ? kFill[state] : 0;
}

uint32_t item_frame_color(int state) {
  static const uint32_t kFrame[4] = {0x00000000, 0x16FFFFFF, 0x32FFFFFF, 0x32FFFFFF};
  return state >= 0 && state < 4 ? kFrame[state] : 0;
}

RECT fit_child_rect(RECT rc, std::vector<RECT> others, const RECT& client, int percent) {
  auto s = [percent](int v) { return scaled(v, percent); };
  if (rc.right - rc.left < 1) rc.right = rc.left + s(270);
  if (rc.bottom - rc.top < 1) rc.bottom = rc.top + s(320);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int m = s(5);
  RECT area{client.left + m, client.top + m, client.right - m, client.bottom - m};
  RECT start{area.right - w, area.top, area.right, area.top + h};

  std::stable_sort(others.begin(), others.end(), [](const RECT& a, const RECT& b) {
    if (a.right != b.right) return a.right > b.right;
    return a.top < b.top;
  });
  RECT cand = start;
  // Every pass removes a box, moves the candidate down its column or moves it a column to the left; the
  // bound only guards against a pathological arrangement.
  for (int pass = 0; pass < 100000 && !others.empty(); ++pass) {
    long long e = LLONG_MIN;
    bool next_pass = false;
    for (size_t i = 0; i < others.size(); ++i) {
      const RECT r = others[i];
      if (cand.right <= r.left) {
        // A box wholly to the right can be dropped for good, since the candidate never moves right
        // again.
        others.erase(others.begin() + static_cast<long>(i));
        next_pass = true;
        break;
      }
      if (r.left > e) e = r.left - m;
      if (meets(cand, r)) {
        if (area.bottom - r.bottom >= h) {
          cand.top = r.bottom + m;
          cand.bottom = cand.top + h;
        } else {
          // A box at left 525 with m 5 gives e = 520, so a candidate 270 wide gets left 245 and
          // right 515.
          cand.left = static_cast<LONG>(e - m - w);
          cand.right = cand.left + w;
          cand.top = area.top;
          cand.bottom = area.top + h;
          if (cand.left < 0) return start;
        }
        next_pass = true;
        break;
      }
    }
    if (!next_pass) return cand;
  }
  return others.empty() ? cand : start;
}

RECT validate_child_rect(const RECT& rc, const std::vector<RECT>& others, SIZE client_size, const RECT& client,
                         int percent) {
  // Size is tested first, because `IntersectRect` never reports an overlap for an empty rectangle
  // and it would pass the loop below.
  if (rc.right - rc.left < 1 || rc.bottom - rc.top < 1) return fit_child_rect(rc, others, client, percent);
  for (const RECT& o : others)
    if (meets(rc, o)) return fit_child_rect(rc, others, client, percent);
  if (rc.left < 0 || rc.top < 0 || rc.right > client_size.cx || rc.bottom > client_size.cy)
    return fit_child_rect(rc, others, client, percent);
  return rc;
}
