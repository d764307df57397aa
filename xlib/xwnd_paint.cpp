// Painting of one element and its subtree into the host's back buffer, through the element's frame and
// content caches, and invalidation.
#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace {

// Moves the device context's origin to (x, y) of the back buffer for one scope.
class origin_scope {
 public:
  origin_scope(HDC dc, int x, int y) : dc_(dc) { ::SetViewportOrgEx(dc_, x, y, &old_); }
  ~origin_scope() { ::SetViewportOrgEx(dc_, old_.x, old_.y, nullptr); }
  origin_scope(const origin_scope&) = delete;
  origin_scope& operator=(const origin_scope&) = delete;

 private:
  HDC dc_;
  POINT old_{};
};

}  // namespace

bool xwnd::paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  (void)rt;  // the Direct2D back end draws through the same steps once it is there
  if (!dc || !is_visible()) return false;
  std::shared_ptr<xwnd> keep = shared_from_this();
  if (first_paint_) {
    first_paint_ = false;
    post_message(XM_FIRST_PAINT, 0, 0);
  }
  RECT r;
  if (!host_rect(r)) return false;

  int saved = 0;
  if (anim_extent_ != 0) {
    RECT clip = r;
    switch (title_side_) {
      case XSIDE_LEFT: clip.right = clip.left + anim_extent_; break;
      case XSIDE_RIGHT: clip.left = clip.right + anim_extent_; break;
      case XSIDE_BOTTOM: clip.top = clip.bottom + anim_extent_; break;
      default: clip.bottom = clip.top + anim_extent_; break;
    }
    saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  }
  if (paint_parts_ & XPART_FRAME) paint_frame(dc, rt, rc, r);
  if (expanded_ || animating_) {
    if (paint_parts_ & XPART_CONTENT) paint_client(dc, rt, rc, r);
    std::vector<int> children = children_;
    for (int id : children) {
      std::shared_ptr<xwnd> child = x_find(id);
      if (child && child.get() != this) child->paint(dc, rt, rc);
    }
  }
  if (saved) ::RestoreDC(dc, saved);
  return true;
}

void xwnd::paint_frame(HDC dc, ID2D1RenderTarget*, const RECT& rc, const RECT& element_rc) {
  RECT area = element_rc;
  if (!expanded_ && !animating_) {
    area = parts_.title;
    ::OffsetRect(&area, element_rc.left, element_rc.top);
  }
  RECT i;
  bool no_margins = margins_.left == 0 && margins_.top == 0 && margins_.right == 0 && margins_.bottom == 0;
  if (no_margins || !::IntersectRect(&i, &area, &rc)) {
    frame_dirty_ = false;
    return;
  }
  origin_scope origin(dc, element_rc.left, element_rc.top);
  ::OffsetRect(&i, -element_rc.left, -element_rc.top);
  if (buffered_) {
    if (frame_dirty_ || frame_cache_.needs_resize(dc, i)) {
      frame_cache_.begin(dc, i, 255, true);
      if (frame_cache_.is_valid()) {
        send_message(WM_NCPAINT, reinterpret_cast<WPARAM>(frame_cache_.dc()), reinterpret_cast<LPARAM>(&i));
      }
      frame_cache_.end(dc, i);
    } else {
      frame_cache_.blit(dc, i);
    }
  } else {
    send_message(WM_NCPAINT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&i));
  }
  frame_dirty_ = false;
}

void xwnd::paint_client(HDC dc, ID2D1RenderTarget*, const RECT& rc, const RECT& element_rc) {
  if (!expanded_ && !animating_) return;
  RECT c{element_rc.left + margins_.left, element_rc.top + margins_.top, element_rc.right - margins_.right,
         element_rc.bottom - margins_.bottom};
  RECT i;
  if (!::IntersectRect(&i, &c, &rc)) {
    content_dirty_ = false;
    return;
  }
  origin_scope origin(dc, c.left, c.top);
  ::OffsetRect(&i, -c.left, -c.top);
  if (buffered_) {
    if (content_dirty_ || content_cache_.needs_resize(dc, i)) {
      content_cache_.begin(dc, i, 255, true);
      if (content_cache_.is_valid()) {
        send_message(WM_PAINT, reinterpret_cast<WPARAM>(content_cache_.dc()), reinterpret_cast<LPARAM>(&i));
      }
      content_cache_.end(dc, i);
    } else {
      content_cache_.blit(dc, i);
    }
  } else {
    send_message(WM_PAINT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&i));
  }
  content_dirty_ = false;
}

bool xwnd::invalidate(const RECT* rc, int part) {
  if (!::IsWindow(host_)) return false;
  if (rc && (rc->right < rc->left || rc->bottom < rc->top)) return false;
  if (part == XPART_CONTENT || part == XPART_BOTH) content_dirty_ = true;
  if (part == XPART_FRAME || part == XPART_BOTH) frame_dirty_ = true;
  RECT area;
  RECT w;
  if (!get_window_rect(w, true)) return false;
  if (rc && part != XPART_BOTH) {
    area = *rc;
    if (part == XPART_FRAME) {
      ::OffsetRect(&area, w.left, w.top);
    } else {
      ::OffsetRect(&area, w.left + margins_.left, w.top + margins_.top);
    }
  } else if (!get_window_rect(area, false)) {
    return false;
  }
  POINT tl{area.left, area.top};
  ::ScreenToClient(host_, &tl);
  ::OffsetRect(&area, tl.x - area.left, tl.y - area.top);
  ::InvalidateRect(host_, &area, FALSE);
  if (::IsWindowVisible(host_) && host_is_layered(host_)) ::PostMessageW(host_, WM_PAINT, 0, 0);
  return true;
}
