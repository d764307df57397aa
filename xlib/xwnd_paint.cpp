// Painting of one element and its subtree into the host's back buffer, through the element's frame and
// content caches, on either back end (a GDI device context or a Direct2D render target), and invalidation.
#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace {

// Moves the target's origin to (x, y) of the back buffer for one scope: the viewport origin of a device
// context, or the transform of a render target (the old one is put back).
class translation {
 public:
  translation(HDC dc, ID2D1RenderTarget* rt, int x, int y) : dc_(dc), rt_(rt) {
    if (rt_) {
      rt_->GetTransform(&old_transform_);
      D2D1_MATRIX_3X2_F m{1.f, 0.f, 0.f, 1.f, static_cast<float>(x), static_cast<float>(y)};
      rt_->SetTransform(&m);
    } else if (dc_) {
      ::SetViewportOrgEx(dc_, x, y, &old_origin_);
    }
  }
  ~translation() {
    if (rt_) {
      rt_->SetTransform(&old_transform_);
    } else if (dc_) {
      ::SetViewportOrgEx(dc_, old_origin_.x, old_origin_.y, nullptr);
    }
  }
  translation(const translation&) = delete;
  translation& operator=(const translation&) = delete;

 private:
  HDC dc_;
  ID2D1RenderTarget* rt_;
  POINT old_origin_{};
  D2D1_MATRIX_3X2_F old_transform_{};
};

}  // namespace

bool xwnd::paint(HDC dc, ID2D1RenderTarget* rt, const RECT& rc) {
  if (rt) dc = nullptr;  // one back end per paint; a render target decides for Direct2D
  if ((!dc && !rt) || !is_visible()) return false;
  std::shared_ptr<xwnd> keep = shared_from_this();
  if (first_paint_) {
    first_paint_ = false;
    post_message(XM_FIRST_PAINT, 0, 0);
  }
  RECT r;
  if (!host_rect(r)) return false;

  // While the box rolls up or out only the part that has appeared so far is drawn.
  int saved = 0;
  bool pushed = false;
  if (anim_extent_ != 0) {
    RECT clip = r;
    switch (title_side_) {
      case XSIDE_LEFT: clip.right = clip.left + anim_extent_; break;
      case XSIDE_RIGHT: clip.left = clip.right + anim_extent_; break;
      case XSIDE_BOTTOM: clip.top = clip.bottom + anim_extent_; break;
      default: clip.bottom = clip.top + anim_extent_; break;
    }
    if (rt) {
      D2D1_RECT_F f{static_cast<float>(clip.left), static_cast<float>(clip.top), static_cast<float>(clip.right),
                    static_cast<float>(clip.bottom)};
      rt->PushAxisAlignedClip(&f, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
      pushed = true;
    } else {
      saved = ::SaveDC(dc);
      ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    }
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
  if (pushed) rt->PopAxisAlignedClip();
  if (saved) ::RestoreDC(dc, saved);
  return true;
}

void xwnd::paint_part(xdc& cache, bool buffered, bool dirty, UINT gdi_msg, UINT d2d_msg, HDC dc,
                      ID2D1RenderTarget* rt, const RECT& rc, const RECT& whole) {
  const UINT msg = rt ? d2d_msg : gdi_msg;
  const LPARAM area = reinterpret_cast<LPARAM>(&rc);
  if (!buffered) {
    // Kept inside the part, as a surface of the part would keep it.
    int saved = 0;
    if (rt) {
      const D2D1_RECT_F f{static_cast<float>(rc.left), static_cast<float>(rc.top), static_cast<float>(rc.right),
                          static_cast<float>(rc.bottom)};
      rt->PushAxisAlignedClip(&f, D2D1_ANTIALIAS_MODE_ALIASED);
    } else {
      saved = ::SaveDC(dc);
      ::IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
    }
    send_message(msg, rt ? reinterpret_cast<WPARAM>(rt) : reinterpret_cast<WPARAM>(dc), area);
    if (rt) {
      rt->PopAxisAlignedClip();
    } else if (saved) {
      ::RestoreDC(dc, saved);
    }
    return;
  }
  if (!dirty && !cache.needs_resize(dc, rt, rc)) {
    cache.blit(dc, rt, rc);
    return;
  }
  if (cache.begin(dc, rt, whole, 255, true, 1.f)) {
    ID2D1RenderTarget* surface = cache.d2d();
    send_message(msg, rt ? reinterpret_cast<WPARAM>(surface) : reinterpret_cast<WPARAM>(cache.dc()),
                 reinterpret_cast<LPARAM>(&whole));
  }
  cache.end(dc, rt, rc);
}

void xwnd::paint_frame(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, const RECT& element_rc) {
  if (rt) dc = nullptr;
  RECT area = element_rc;
  if (!expanded_ && !animating_) {
    area = parts_.title;
    ::OffsetRect(&area, element_rc.left, element_rc.top);
  }
  RECT i;
  bool no_margins = margins_.left == 0 && margins_.top == 0 && margins_.right == 0 && margins_.bottom == 0;
  if ((!dc && !rt) || no_margins) {
    frame_dirty_ = false;
    return;
  }
  // A frame outside the paint stays as it is: still to be drawn anew where it is changed.
  if (!::IntersectRect(&i, &area, &rc)) return;
  // The picture under the box, as the back buffer holds it now, blurred behind the frame. Where the system
  // offers no blur effect the frame is drawn without it.
  if (x_blur_wanted(effect_type_, has_caption(), is_blur_enabled() != 0)) {
    const int radius = scale(corner_);
    if (rt) {
      blur_.draw_d2d(rt, element_rc, i, radius, effect_degree_, animating_, dragging_, &area);
    } else {
      blur_.draw_gdi(dc, element_rc, i, radius, effect_degree_, animating_, dragging_, &area);
    }
  }
  ::OffsetRect(&i, -element_rc.left, -element_rc.top);
  ::OffsetRect(&area, -element_rc.left, -element_rc.top);
  {
    translation origin(dc, rt, element_rc.left, element_rc.top);
    paint_part(frame_cache_, buffered_, frame_dirty_, WM_NCPAINT, XM_NCPAINT_D2D, dc, rt, i, area);
  }
  frame_dirty_ = false;
}

void xwnd::paint_client(HDC dc, ID2D1RenderTarget* rt, const RECT& rc, const RECT& element_rc) {
  if (!expanded_ && !animating_) return;
  if (rt) dc = nullptr;
  RECT c{element_rc.left + margins_.left, element_rc.top + margins_.top, element_rc.right - margins_.right,
         element_rc.bottom - margins_.bottom};
  RECT i;
  if (!dc && !rt) {
    content_dirty_ = false;
    return;
  }
  // A client area outside the paint stays as it is: still to be drawn anew where it is changed.
  if (!::IntersectRect(&i, &c, &rc)) return;
  ::OffsetRect(&i, -c.left, -c.top);
  const RECT whole{0, 0, c.right - c.left, c.bottom - c.top};
  {
    translation origin(dc, rt, c.left, c.top);
    paint_part(content_cache_, is_content_buffered(), content_dirty_, WM_PAINT, XM_PAINT_D2D, dc, rt, i, whole);
  }
  content_dirty_ = false;
}

void xwnd::set_buffered(bool buffered) {
  buffered_ = buffered;
  if (buffered) return;
  frame_cache_.reset();
  content_cache_.reset();
}

void xwnd::set_content_buffered(bool buffered) {
  content_buffered_ = buffered;
  if (!buffered) content_cache_.reset();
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
  invalidate_screen_area(host_, area);
  return true;
}
