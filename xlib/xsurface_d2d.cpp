// The Direct2D half of xdc: a compatible render target with its bitmap.
#include "xlib/xsurface.h"

bool xdc::begin_d2d(ID2D1RenderTarget* rt, const RECT& rc, float opacity) {
  opacity_ = opacity;
  SIZE need = needed_size(rc);
  if (!d2d_rt_ || d2d_size_.cx < need.cx || d2d_size_.cy < need.cy) {
    // The old surface is dropped before anything can fail, so a false return leaves none behind
    // and the next call starts afresh.
    d2d_rt_.Reset();
    d2d_bitmap_.Reset();
    d2d_size_ = SIZE{};
    D2D1_SIZE_F size{static_cast<float>(need.cx), static_cast<float>(need.cy)};
    if (need.cx <= 0 || need.cy <= 0) return false;
    win::com_ptr<ID2D1BitmapRenderTarget> surface;
    // No pixel size or format is passed, so both follow from `rt` and a coordinate means the same
    // place in the surface and in the target.
    HRESULT hr = rt->CreateCompatibleRenderTarget(&size, nullptr, nullptr,
                                                  D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_GDI_COMPATIBLE,
                                                  surface.GetAddressOf());
    if (FAILED(hr) || !surface) return false;
    surface->GetBitmap(d2d_bitmap_.GetAddressOf());
    d2d_rt_ = surface;
    d2d_size_ = need;
  }
  d2d_rt_->BeginDraw();
  D2D1_RECT_F clip{static_cast<float>(rc.left), static_cast<float>(rc.top), static_cast<float>(rc.right),
                   static_cast<float>(rc.bottom)};
  d2d_rt_->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
  D2D1_COLOR_F clear{0.f, 0.f, 0.f, 0.f};
  // Clear() respects the clip pushed above, so pixels of the surface outside rc are kept.
  d2d_rt_->Clear(&clear);
  D2D1_MATRIX_3X2_F identity{1.f, 0.f, 0.f, 1.f, 0.f, 0.f};
  d2d_rt_->SetTransform(&identity);
  // Tells end() and reset() that a clip and a BeginDraw() are still to be closed.
  d2d_drawing_ = true;
  return true;
}

void xdc::copy_d2d(ID2D1RenderTarget* rt, const RECT& rc, ID2D1Bitmap* bitmap) const {
  if (!rt || !bitmap) return;
  D2D1_RECT_F r{static_cast<float>(rc.left), static_cast<float>(rc.top), static_cast<float>(rc.right),
                static_cast<float>(rc.bottom)};
  // Opacity is applied at the copy and not stored in the pixels, so each later blit() fades by the
  // value of the last begin_d2d().
  rt->DrawBitmap(bitmap, &r, opacity_, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &r);
}
