/*
 * Draws GDI+ bitmaps onto a GDI device context with per-pixel alpha plus an overall opacity.
 * Pixels are first copied into a 32-bit DIB section, which is then selected into the shared memory
 * DC and blended from there. A plain bitmap reference goes through one reusable scratch section
 * and is copied on every draw, while a shared pointer gets a section of its own, kept for later
 * draws.
 */
#include "items/icon_blend.h"

#include <cstring>

bool icon_blender::reserve(int cx, int cy) {
  if (dib_ && cx <= cx_ && cy <= cy_) return true;
  // Each side grows separately and never shrinks: 32x16 followed by 16x48 gives 32x48.
  const int want_cx = cx > cx_ ? cx : cx_, want_cy = cy > cy_ ? cy : cy_;
  if (!dc_ && !dc_.create(nullptr)) return false;
  void* bits = nullptr;
  // The negative height makes the section top-down, so row 0 in memory is the top row, as
  // copy_pixels writes it.
  win::unique_hbitmap dib(win::create_dib_section32(nullptr, want_cx, -want_cy, &bits));
  if (!dib || !bits) return false;
  dc_.select(dib.get());
  dib_ = std::move(dib);  // the earlier section, no longer selected, goes
  bits_ = bits;
  cx_ = want_cx;
  cy_ = want_cy;
  return true;
}

bool icon_blender::copy_pixels(Gdiplus::Bitmap& picture, void* bits, int row_pixels) {
  const int w = static_cast<int>(picture.GetWidth()), h = static_cast<int>(picture.GetHeight());
  Gdiplus::Rect all(0, 0, w, h);
  Gdiplus::BitmapData data{};
  // Premultiplied alpha is the form that AC_SRC_ALPHA blending requires.
  if (picture.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return false;
  auto* out = static_cast<BYTE*>(bits);
  const auto* in = static_cast<const BYTE*>(data.Scan0);
  for (int row = 0; row < h; ++row) {
    // The target row may be wider than the picture, so its step comes from row_pixels; Stride is
    // signed, hence ptrdiff_t.
    std::memcpy(out + static_cast<size_t>(row) * row_pixels * 4, in + static_cast<ptrdiff_t>(row) * data.Stride,
                static_cast<size_t>(w) * 4);
  }
  picture.UnlockBits(&data);
  return true;
}

bool icon_blender::draw(HDC dc, Gdiplus::Bitmap& picture, int x, int y, BYTE opacity) {
  const int w = static_cast<int>(picture.GetWidth()), h = static_cast<int>(picture.GetHeight());
  if (!dc || w <= 0 || h <= 0 || !reserve(w, h)) return false;
  ::GdiFlush();  // an earlier blend may still read the section
  // The row length is cx_, not w, because the section may be wider than this picture.
  if (!copy_pixels(picture, bits_, cx_)) return false;
  dc_.select(dib_.get());
  BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
  return ::GdiAlphaBlend(dc, x, y, w, h, dc_.get(), 0, 0, w, h, blend) != FALSE;
}

// Pixels are copied only when an entry is made, so later changes to the same bitmap object don't
// show while it is kept.
bool icon_blender::draw(HDC dc, const std::shared_ptr<Gdiplus::Bitmap>& picture, int x, int y, BYTE opacity) {
  if (!dc || !picture) return false;
  auto it = kept_.find(picture.get());
  // Another picture made where a gone one was is not the one kept.
  if (it != kept_.end() && it->second.picture.lock() != picture) {
    dc_.restore();  // a section selected into the DC is not freed
    kept_.erase(it);
    it = kept_.end();
  }
  if (it == kept_.end()) {
    const int w = static_cast<int>(picture->GetWidth()), h = static_cast<int>(picture->GetHeight());
    if (w <= 0 || h <= 0) return false;
    // When full, entries of destroyed pictures go first; if none were, the whole cache is emptied.
    if (kept_.size() >= kKeptPictures) {
      dc_.restore();
      std::erase_if(kept_, [](const auto& entry) { return entry.second.picture.expired(); });
      if (kept_.size() >= kKeptPictures) kept_.clear();
    }
    kept k;
    void* bits = nullptr;
    k.dib.reset(win::create_dib_section32(nullptr, w, -h, &bits));
    // Without a section of its own, the picture is still drawn through the scratch one, and
    // nothing is kept.
    if (!k.dib || !bits || !copy_pixels(*picture, bits, w)) return draw(dc, *picture, x, y, opacity);
    k.picture = picture;
    k.cx = w;
    k.cy = h;
    it = kept_.emplace(picture.get(), std::move(k)).first;
  }
  if (!dc_ && !dc_.create(nullptr)) return false;
  dc_.select(it->second.dib.get());
  BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
  return ::GdiAlphaBlend(dc, x, y, it->second.cx, it->second.cy, dc_.get(), 0, 0, it->second.cx, it->second.cy,
                         blend) != FALSE;
}
