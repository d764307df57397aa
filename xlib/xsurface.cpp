/*
 * Draws off screen and copies the result to the same rectangle of a target, through GDI or
 * Direct2D, and wraps buffered painting for plain windows. A GDI drawing goes from begin() through
 * clear_and_clip() to end(), which lifts the clip before copying; the Direct2D branch hands over
 * to begin_d2d() and copy_d2d(). The surface outlives end(), so blit() can show its pixels again
 * until a larger rectangle or reset() drops them. Buffered painting keeps one open paint between
 * its begin() and end().
 */
#include "xlib/xsurface.h"

#include <uxtheme.h>

#include <algorithm>

#include "xlib/xutil.h"

xdc::~xdc() { reset(); }

// For (10, 10, 50, 30) the right and bottom edges decide: 50 x 30. With a negative left edge the
// width decides: (-10, 0, 30, 20) gives max(30, 40) = 40 by 20.
SIZE xdc::needed_size(const RECT& rc) {
  return SIZE{std::max<LONG>(rc.right, rc.right - rc.left), std::max<LONG>(rc.bottom, rc.bottom - rc.top)};
}

bool xdc::needs_resize(HDC target, ID2D1RenderTarget* rt, const RECT& rc) const {
  (void)target;
  SIZE need = needed_size(rc);
  if (rt) return !d2d_rt_ || d2d_size_.cx < need.cx || d2d_size_.cy < need.cy;
  return !dc_ || !bitmap_ || bitmap_size_.cx < need.cx || bitmap_size_.cy < need.cy;
}

bool xdc::begin(HDC target, ID2D1RenderTarget* rt, const RECT& rc, BYTE constant_alpha, bool per_pixel_alpha,
                float opacity) {
  if (rt) return begin_d2d(rt, rc, opacity);
  return begin_gdi(target, rc, constant_alpha, per_pixel_alpha);
}

bool xdc::begin_gdi(HDC target, const RECT& rc, BYTE constant_alpha, bool per_pixel_alpha) {
  // Kept in members because a later blit() takes no alpha arguments and has to blend as this
  // drawing asked.
  blend_ = BLENDFUNCTION{AC_SRC_OVER, 0, constant_alpha, AC_SRC_ALPHA};
  per_pixel_alpha_ = per_pixel_alpha;
  if (!dc_) dc_.reset(::CreateCompatibleDC(target));
  if (!dc_) return false;
  SIZE need = needed_size(rc);
  // Without a target the surface is always made anew (a layered host sizes its pixel store this way).
  if (!target || !bitmap_ || bitmap_size_.cx < need.cx || bitmap_size_.cy < need.cy) {
    // The old bitmap goes before the new one is made, so a failure below leaves no bitmap and the
    // next begin() tries again.
    release_bitmap();
    HBITMAP bmp = nullptr;
    bits_ = nullptr;
    if (need.cx > 0 && need.cy > 0) {
      if (per_pixel_alpha) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = need.cx;
        bi.bmiHeader.biHeight = need.cy;  // bottom-up
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        bmp = ::CreateDIBSection(target ? target : dc_.get(), &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
      } else {
        // Taken from the screen and not from dc_: a new memory DC holds a monochrome bitmap, and a
        // bitmap compatible with that would have no colours.
        win::window_dc screen(nullptr);
        bmp = ::CreateCompatibleBitmap(screen.get(), need.cx, need.cy);
      }
    }
    // An empty size ends here too, since no bitmap was asked for.
    if (!bmp) {
      bits_ = nullptr;
      return false;
    }
    bitmap_.reset(bmp);
    // The DC's original bitmap is remembered because it has to be selected back before ours can be
    // deleted.
    old_bitmap_ = ::SelectObject(dc_.get(), bmp);
    bitmap_size_ = need;
  }
  clear_and_clip(rc);
  return true;
}

bool xdc::begin_in_place(const RECT& rc) {
  if (!dc_ || !bitmap_) return false;
  clear_and_clip(rc);
  return true;
}

void xdc::clear_and_clip(const RECT& rc) {
  ::PatBlt(dc_.get(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, BLACKNESS);
  // Keep the clip the DC had, and clip to the rectangle.
  restore_clip();
  // GetClipRgn() fills an existing region and returns 1 only if the DC has a clip. Otherwise
  // saved_clip_ stays null, which restore_clip() passes on to remove clipping altogether.
  HRGN saved = ::CreateRectRgn(0, 0, 0, 0);
  if (::GetClipRgn(dc_.get(), saved) == 1) {
    saved_clip_.reset(saved);
  } else {
    ::DeleteObject(saved);
  }
  ::IntersectClipRect(dc_.get(), rc.left, rc.top, rc.right, rc.bottom);
  clipped_ = true;
}

void xdc::restore_clip() {
  if (!clipped_ || !dc_) return;
  ::SelectClipRgn(dc_.get(), saved_clip_.get());  // null removes clipping
  // The DC works on its own copy of a selected clip region, so ours can be freed here.
  saved_clip_.reset();
  clipped_ = false;
}

void xdc::end(HDC target, ID2D1RenderTarget* rt, const RECT& rc) {
  // A GDI target wins over `rt`: a Direct2D drawing is ended only when `target` is null.
  if (target) {
    if (dc_ && bitmap_) {
      restore_clip();
      copy_gdi(target, rc);
    }
    return;
  }
  if (d2d_rt_ && d2d_drawing_) {
    // The clip pushed by begin_d2d() must be popped before EndDraw(), and EndDraw() must come
    // before the copy, since drawing calls may be batched until then.
    d2d_rt_->PopAxisAlignedClip();
    HRESULT hr = d2d_rt_->EndDraw();
    d2d_drawing_ = false;
    win::com_ptr<ID2D1Bitmap> bitmap = d2d_bitmap_;
    if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
      // The device is gone: this copy still uses the bitmap, the next begin() makes a new surface.
      d2d_rt_.Reset();
      d2d_bitmap_.Reset();
      d2d_size_ = SIZE{};
    }
    if (rt) copy_d2d(rt, rc, bitmap.Get());
    return;
  }
  // A GDI surface drawn without a target: nothing to copy, but the clip goes.
  restore_clip();
}

void xdc::blit(HDC target, ID2D1RenderTarget* rt, const RECT& rc) const {
  if (rt) {
    if (d2d_bitmap_) copy_d2d(rt, rc, d2d_bitmap_.Get());
    return;
  }
  if (target && dc_ && bitmap_) copy_gdi(target, rc);
}

void xdc::copy_gdi(HDC target, const RECT& rc) const {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return;
  if (per_pixel_alpha_) {
    ::GdiAlphaBlend(target, rc.left, rc.top, w, h, dc_.get(), rc.left, rc.top, w, h, blend_);
  } else {
    ::BitBlt(target, rc.left, rc.top, w, h, dc_.get(), rc.left, rc.top, SRCCOPY);
  }
}

void xdc::release_bitmap() {
  if (dc_ && old_bitmap_) ::SelectObject(dc_.get(), old_bitmap_);
  old_bitmap_ = nullptr;
  bitmap_.reset();
  bits_ = nullptr;
  bitmap_size_ = SIZE{};
}

// The clip and the old bitmap are put back while the DC still exists; only then is the DC freed. A
// Direct2D drawing still open is closed before its target is released.
void xdc::reset() {
  restore_clip();
  release_bitmap();
  dc_.reset();
  if (d2d_rt_ && d2d_drawing_) {
    d2d_rt_->PopAxisAlignedClip();
    d2d_rt_->EndDraw();
  }
  d2d_drawing_ = false;
  d2d_rt_.Reset();
  d2d_bitmap_.Reset();
  d2d_size_ = SIZE{};
  blend_ = BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
}

uint32_t xdc::pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= bitmap_size_.cx || y >= bitmap_size_.cy) return 0;
  ::GdiFlush();
  const auto* px = static_cast<const uint32_t*>(bits_);
  // Rows are stored bottom-up, so y counts from the last row: in a 50 x 30 surface pixel (2, 0) is
  // at index 29 * 50 + 2 = 1452.
  return px[static_cast<size_t>(bitmap_size_.cy - 1 - y) * bitmap_size_.cx + x];
}

// ---- xbp ----

xbp::xbp() {
  uxtheme_.reset(load_system_library(L"uxtheme.dll"));
  if (uxtheme_) {
    HMODULE m = uxtheme_.get();
    begin_ = reinterpret_cast<begin_fn>(::GetProcAddress(m, "BeginBufferedPaint"));
    set_alpha_ = reinterpret_cast<set_alpha_fn>(::GetProcAddress(m, "BufferedPaintSetAlpha"));
    end_ = reinterpret_cast<end_fn>(::GetProcAddress(m, "EndBufferedPaint"));
    uninit_ = reinterpret_cast<simple_fn>(::GetProcAddress(m, "BufferedPaintUnInit"));
    init_ = reinterpret_cast<simple_fn>(::GetProcAddress(m, "BufferedPaintInit"));
  }
  // The init and uninit functions don't count here; whether initialising worked is kept apart in
  // initialised_.
  loaded_ = begin_ && set_alpha_ && end_;
  dwmapi_.reset(load_system_library(L"dwmapi.dll"));
  if (dwmapi_) composition_ = reinterpret_cast<composition_fn>(::GetProcAddress(dwmapi_.get(), "DwmIsCompositionEnabled"));
  if (init_) initialised_ = SUCCEEDED(init_());
}

xbp::~xbp() {
  // The module handles are members and are released after this body, so the function pointer is
  // still good here.
  if (uninit_) uninit_();
}

bool xbp::available() const {
  if (!initialised_ || !composition_) return false;
  BOOL on = FALSE;
  return SUCCEEDED(composition_(&on)) && on;
}

HDC xbp::begin(HDC dc, const RECT* rc, int format) {
  if (!loaded_ || !rc) return nullptr;
  BP_PAINTPARAMS params{};
  params.cbSize = sizeof(params);
  params.dwFlags = BPPF_ERASE;
  HDC buffer = nullptr;
  paint_ = begin_(dc, rc, format, &params, &buffer);
  // The rectangle is copied because end() needs it after the caller's own may be gone.
  if (buffer) paint_rect_ = *rc;
  return buffer;
}

void xbp::end() {
  if (!paint_) return;
  // GDI drawing leaves alpha at 0, which would show as transparent under composition. This has to
  // precede end_(), which gives up the buffer.
  set_alpha_(paint_, &paint_rect_, 255);
  end_(paint_, TRUE);
  paint_ = nullptr;
  paint_rect_ = RECT{};
}
