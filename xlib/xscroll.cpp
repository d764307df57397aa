/*
 * Keeps a scroll range, page and position in line steps and derives the thumb rectangle from them
 * and the bar's rectangle. Hit testing, dragging and painting all read that stored thumb. A press
 * on the thumb starts tracking, moves shift the thumb and send track messages, and the release
 * sends the last tracked position. A drag never changes the stored position itself: the owner has
 * to set it in answer to the messages, or the thumb returns to its old place.
 */
#include "xlib/xscroll.h"

#include <algorithm>

#include "xlib/xpaint.h"
#include "xlib/xpart.h"

xscroll_metrics x_scroll_metrics(int content, int visible, int step, int offset) {
  xscroll_metrics m;
  if (step < 1) step = 1;
  if (visible < 0) visible = 0;
  m.page = visible / step;
  m.shown = content > visible;
  // The fewest steps that bring the end of the content into view (a partial step rounds up, so nothing stays
  // hidden, and the overshoot is less than one step).
  m.max_pos = m.shown ? (content - visible + step - 1) / step : 0;
  // Chosen so that max - page + 1 gives max_pos back: content 101, visible 80 and step 2 make page
  // 40 and max_pos 11, so max is 50.
  m.max = m.max_pos + m.page - 1;
  m.pos = offset > 0 ? std::min(offset / step, m.max_pos) : 0;
  m.offset = m.pos * step;
  return m;
}

xthumb x_thumb(const SCROLLINFO& si, int length, int min_length) {
  xthumb t;
  // Held in 64 bits because nMax - nMin can overflow an int; the checks below let it be narrowed
  // only when it fits. A wider range leaves length and offset at 0.
  const long long range = static_cast<long long>(si.nMax) - si.nMin;
  if (si.nPage != 0 && range < 0x7FFFFFFF) {
    t.length = ::MulDiv(static_cast<int>(si.nPage), length, static_cast<int>(range + 1));
    t.length = std::max(t.length, min_length);
  }
  if (range <= 0x7FFFFFFE) {
    // The divisor is the number of positions above nMin. For 0..100 with page 25 it is 76, so
    // position 38 on a 200 pixel bar with a 50 pixel thumb gives 38 * 150 / 76 = 75.
    int denom = static_cast<int>(range - std::max<int>(static_cast<int>(si.nPage), 1) + 1);
    int o = ::MulDiv(si.nPos - si.nMin, length - t.length, denom);
    if (denom == 0) o = 0;  // MulDiv answers -1 for a zero divisor
    // min_length can exceed a short bar; the inner max keeps the upper bound from dropping below
    // 0, which std::clamp does not allow.
    t.offset = std::clamp(o, 0, std::max(0, length - t.length));
  }
  return t;
}

xscroll::xscroll() {
  si_.cbSize = sizeof(si_);
  si_.fMask = SIF_ALL;
}

// Does not recompute the thumb, so a new orientation shows there only after a call that does, such
// as set_rect.
void xscroll::bind(int owner, DWORD style) {
  owner_ = owner;
  vertical_ = (style & WS_VSCROLL) != 0;
}

void xscroll::set_rect(const RECT& rc) {
  rect_ = rc;
  compute_thumb();
}

void xscroll::set_scale(int percent) {
  percent_ = percent > 0 ? percent : 100;
  // The shortest thumb is 16 pixels at 100 percent and 24 at 150.
  min_thumb_ = ::MulDiv(16, percent_, 100);
  compute_thumb();
}

// Takes over only the fields named in fMask. Range comes first, then page, then position, because
// each is limited by those before it: range 0..10 with page 400 cuts the page to 11, which leaves
// 0 as the largest position.
bool xscroll::set_info(const SCROLLINFO* si, bool redraw) {
  if (!si) return false;
  if (si->fMask & SIF_RANGE) {
    si_.nMin = si->nMin;
    si_.nMax = si->nMax;
  }
  if (si->fMask & SIF_PAGE) {
    unsigned span = static_cast<unsigned>(si_.nMax - si_.nMin + 1);
    si_.nPage = std::min(si->nPage, span);
  }
  const int top = max_pos();
  if (si->fMask & SIF_POS) si_.nPos = std::min(std::max(si->nPos, si_.nMin), top);
  if (si->fMask & SIF_TRACKPOS) si_.nTrackPos = std::min(std::max(si->nTrackPos, si_.nMin), top);
  // Decided anew on each call, so a caller that wants the bar kept visible has to pass this flag
  // every time.
  if (si->fMask & SIF_DISABLENOSCROLL) {
    shown_ = true;
  } else {
    shown_ = static_cast<int>(si_.nPage) < si_.nMax && si_.nMin < si_.nMax;
  }
  compute_thumb();
  // During a drag, drag_thumb repaints after notifying the owner, so a position set in reply needs
  // no repaint here.
  if (redraw && !tracking_) repaint();
  return true;
}

bool xscroll::get_info(SCROLLINFO* si) const {
  if (!si) return false;
  if (si->fMask & SIF_RANGE) {
    si->nMin = si_.nMin;
    si->nMax = si_.nMax;
  }
  if (si->fMask & SIF_PAGE) si->nPage = si_.nPage;
  if (si->fMask & SIF_POS) si->nPos = si_.nPos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = si_.nTrackPos;
  return true;
}

int xscroll::max_pos() const { return si_.nMax - static_cast<int>(si_.nPage) + 1; }

int xscroll::set_pos(int pos, bool redraw) {
  if (pos == si_.nPos) return si_.nPos;
  si_.nPos = std::min(std::max(pos, si_.nMin), max_pos());
  compute_thumb();
  if (redraw && !tracking_) repaint();
  return si_.nPos;
}

xscroll_metrics xscroll::set_content(int content, int visible, int step, int offset, bool redraw) {
  xscroll_metrics m = x_scroll_metrics(content, visible, step, offset);
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // A content one step longer than the view still shows the bar (the plain Win32 rule would hide it).
  if (m.shown) si.fMask |= SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = m.max;
  si.nPage = static_cast<UINT>(std::max(m.page, 0));
  si.nPos = m.pos;
  set_info(&si, redraw);
  return m;
}

void xscroll::compute_thumb() {
  const int len = bar_length();
  xthumb t = x_thumb(si_, len, min_thumb_);
  thumb_len_ = t.length;
  thumb_ = rect_;
  if (vertical_) {
    thumb_.top = rect_.top + t.offset;
    thumb_.bottom = thumb_.top + t.length;
  } else {
    thumb_.left = rect_.left + t.offset;
    thumb_.right = thumb_.left + t.length;
  }
}

void xscroll::repaint() {
  // Owner 0 means the bar is not bound; it then neither invalidates nor sends anything.
  if (owner_ && shown_) x_part_owner().invalidate_frame(owner_, rect_);
}

void xscroll::set_hot(bool hot) {
  if (hot == hot_) return;
  hot_ = hot;
  if (shown_) repaint();
}

int xscroll::hit_test(POINT p) const {
  if (!shown_ || !::PtInRect(&rect_, p)) return XSB_NONE;
  if (::PtInRect(&thumb_, p)) return XSB_THUMB;
  const int a = axis(p);
  const int thumb_start = vertical_ ? thumb_.top : thumb_.left;
  return a < thumb_start ? XSB_PAGEUP : XSB_PAGEDOWN;
}

void xscroll::notify(int code, int pos) {
  if (owner_) x_part_owner().send(owner_, vertical_ ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code), pos);
}

bool xscroll::on_button_down(POINT p, int code) {
  if (!shown_ || !::PtInRect(&rect_, p)) return false;
  press_ = p;
  pressed_ = code;
  if (code == XSB_THUMB) {
    tracking_ = true;
    // Keeps the grabbed point of the thumb under the mouse: a press at 10 on a thumb starting at
    // 0, then a move to 60, puts the start at 50.
    grab_ = axis(p) - (vertical_ ? thumb_.top : thumb_.left);
    si_.nTrackPos = si_.nPos;
    // Starting from the current position keeps a press without travel from sending a track
    // message.
    last_track_ = si_.nPos;
    return true;
  }
  if (code == XSB_PAGEUP || code == XSB_PAGEDOWN) {
    notify(code, 0);
    return true;
  }
  pressed_ = XSB_NONE;
  return false;
}

void xscroll::drag_thumb(POINT p) {
  RECT track = rect_;
  ::InflateRect(&track, -1, -1);
  const int start = vertical_ ? track.top : track.left;
  const int end = vertical_ ? track.bottom : track.right;
  const int t = thumb_len_;
  int d = std::min(std::max(axis(p) - grab_, start), end - t);
  if (vertical_) {
    thumb_ = RECT{track.left, d, track.right, d + t};
  } else {
    thumb_ = RECT{d, track.top, d + t, track.bottom};
  }
  const int range = si_.nMax - si_.nMin;
  const int span = (end - start) - t;
  // Maps the travel within the track, which is one pixel shorter than the bar at each end, to a
  // position. With bar 0..200, thumb 50, range 0..100 and page 25, a thumb start of 75 gives 74 *
  // 76 / 148 = 38. A thumb that fills the track gives 0.
  int pos = span > 0 ? ::MulDiv(d - start, range - static_cast<int>(si_.nPage) + 1, span) : 0;
  if (pos != last_track_) {
    si_.nTrackPos = pos;
    notify(SB_THUMBTRACK, pos);
  }
  last_track_ = pos;
  repaint();
}

bool xscroll::on_mouse_move(POINT p, int code) {
  if (!shown_) return false;
  const bool inside = ::PtInRect(&rect_, p) != FALSE;
  // A drag keeps the bar hot, and so drawn, even when the mouse has left it.
  const bool hot = inside || tracking_;
  if (hot != hot_) {
    hot_ = hot;
    repaint();
  }
  const int part = inside ? code : XSB_NONE;
  if (part != hover_) {
    // While a part is pressed it stays the highlighted one, wherever the mouse goes.
    hover_ = pressed_ != XSB_NONE ? pressed_ : part;
    repaint();
  }
  if (tracking_) {
    drag_thumb(p);
    return true;
  }
  return inside;
}

bool xscroll::on_button_up(POINT p, int code) {
  (void)p;
  if (!shown_ || pressed_ == XSB_NONE) return false;
  const int was = pressed_;
  if (tracking_) {
    notify(SB_THUMBPOSITION, last_track_);
    tracking_ = false;
    notify(SB_ENDSCROLL, 0);
    // Moves the thumb from the pixel where it was dropped to the place of the stored position.
    compute_thumb();
  }
  pressed_ = XSB_NONE;
  hover_ = code;
  repaint();
  return was == XSB_PAGEUP || was == XSB_PAGEDOWN || was == XSB_THUMB;
}

// Leaves pressed_ and tracking_ alone, so a drag goes on after the mouse leaves.
void xscroll::on_mouse_leave() {
  if (!shown_) return;
  if (hot_) {
    hot_ = false;
    repaint();
  }
  if (hover_ != XSB_NONE) {
    hover_ = XSB_NONE;
    repaint();
  }
}

void xscroll::paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  // Cleared first, so that last_painted() is empty after a call that draws nothing.
  painted_ = RECT{};
  RECT meet;
  if (!shown_ || !hot_ || !::IntersectRect(&meet, &rc, &rect_)) return;
  const int len = bar_length();
  if (len <= 0) return;
  if (::IsRectEmpty(&thumb_)) compute_thumb();
  if (thumb_len_ <= 0 || thumb_len_ > len) return;
  // A drag stores the thumb a pixel narrower on both sides, so its width is taken from the bar
  // again.
  RECT t = thumb_;
  if (vertical_) {
    t.left = rect_.left;
    t.right = rect_.right;
  } else {
    t.top = rect_.top;
    t.bottom = rect_.bottom;
  }
  const bool hot_thumb = hover_ == XSB_THUMB;
  const uint32_t color = hot_thumb ? kThumbHotColor : kThumbColor;
  if (!hot_thumb) {
    // Only the half away from the content.
    if (vertical_) {
      // A bar from 100 to 104 is filled from 102 to 104.
      t.left = t.left + (t.right - t.left) / 2;
    } else {
      t.top = t.top + (t.bottom - t.top) / 2;
    }
  }
  painted_ = t;
  x_fill_rect(dc, rt, t, color);
}
