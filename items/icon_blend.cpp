#include "items/icon_blend.h"

#include <cstring>

bool icon_blender::reserve(int cx, int cy) {
  if (dib_ && cx <= cx_ && cy <= cy_) return true;
  const int want_cx = cx > cx_ ? cx : cx_, want_cy = cy > cy_ ? cy : cy_;
  if (!dc_ && !dc_.create(nullptr)) return false;
  void* bits = nullptr;
  win::unique_hbitmap dib(win::create_dib_section32(nullptr, want_cx, -want_cy, &bits));
  if (!dib || !bits) return false;
  dc_.select(dib.get());
  dib_ = std::move(dib);  // the earlier section, no longer selected, goes
  bits_ = bits;
  cx_ = want_cx;
  cy_ = want_cy;
  return true;
}

bool icon_blender::draw(HDC dc, Gdiplus::Bitmap& picture, int x, int y, BYTE opacity) {
  const int w = static_cast<int>(picture.GetWidth()), h = static_cast<int>(picture.GetHeight());
  if (!dc || w <= 0 || h <= 0 || !reserve(w, h)) return false;
  Gdiplus::Rect all(0, 0, w, h);
  Gdiplus::BitmapData data{};
  if (picture.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return false;
  ::GdiFlush();  // an earlier blend may still read the section
  auto* out = static_cast<BYTE*>(bits_);
  const auto* in = static_cast<const BYTE*>(data.Scan0);
  for (int row = 0; row < h; ++row) {
    std::memcpy(out + static_cast<size_t>(row) * cx_ * 4, in + static_cast<ptrdiff_t>(row) * data.Stride,
                static_cast<size_t>(w) * 4);
  }
  picture.UnlockBits(&data);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
  return ::GdiAlphaBlend(dc, x, y, w, h, dc_.get(), 0, 0, w, h, blend) != FALSE;
}
