#pragma once
// Drawing surfaces of the desktop window library.
//
// `xdc` is an off-screen surface: a GDI memory DC with a bitmap (a 32-bit DIB section with per-pixel alpha, or
// a screen-compatible bitmap), or a Direct2D compatible render target with its bitmap. The host paints all
// elements into one, elements keep two as caches of their frame and content, and a layered host keeps one as
// the pixel store of its window. A surface always starts at the origin of its target: drawing the rectangle
// (10, 10, 50, 30) needs a 50 x 30 surface. It is made anew, at exactly the needed size, only when it is too
// small in either direction.
//
//   xdc cache;
//   cache.begin(target_dc, nullptr, rc, 255, true, 1.f);   // cleared to transparent black, clipped to rc
//   ... draw into cache.dc() ...
//   cache.end(target_dc, nullptr, rc);                     // AlphaBlend rc into the target
//   cache.blit(target_dc, nullptr, rc);                    // later: show the cached pixels again
//
// `xbp` wraps the system's buffered painting (uxtheme), looked up at run time.
#include <windows.h>
#include <d2d1.h>

#include <cstdint>

#include "win/com.h"
#include "win/gdi.h"

class xdc {
 public:
  xdc() = default;
  virtual ~xdc();
  xdc(const xdc&) = delete;
  xdc& operator=(const xdc&) = delete;

  // Prepares the surface for drawing `rc`. With a render target the Direct2D surface is used (made compatible
  // with `rt`), otherwise the GDI one (compatible with `target`, or with the screen when it is null). The
  // rectangle is cleared to transparent black and becomes the clip. False when the surface is unusable.
  bool begin(HDC target, ID2D1RenderTarget* rt, const RECT& rc, BYTE constant_alpha = 255,
             bool per_pixel_alpha = true, float opacity = 1.f);
  // Prepares `rc` of the GDI surface as it stands for drawing in place (a layered host paints into its pixel
  // store this way, without a second surface): cleared to transparent black and clipped like begin(), never
  // made anew; end() without a target ends it. False when there is no GDI surface.
  bool begin_in_place(const RECT& rc);
  // Ends drawing and copies `rc` of the surface to the same rectangle of the target.
  void end(HDC target, ID2D1RenderTarget* rt, const RECT& rc);
  // Copies `rc` of the surface to the target without drawing (a cached surface shown again).
  void blit(HDC target, ID2D1RenderTarget* rt, const RECT& rc) const;
  // True when the surface begin() would use does not exist yet or is smaller than `rc` needs.
  bool needs_resize(HDC target, ID2D1RenderTarget* rt, const RECT& rc) const;

  // The GDI-only forms (no render target).
  bool begin(HDC target, const RECT& rc, BYTE constant_alpha = 255, bool per_pixel_alpha = true) {
    return begin(target, nullptr, rc, constant_alpha, per_pixel_alpha, 1.f);
  }
  void end(HDC target, const RECT& rc) { end(target, nullptr, rc); }
  void blit(HDC target, const RECT& rc) const { blit(target, nullptr, rc); }
  bool needs_resize(HDC target, const RECT& rc) const { return needs_resize(target, nullptr, rc); }
  // Frees everything; the next begin() makes the surface anew.
  void reset();
  // The surface has a memory DC or a Direct2D surface.
  bool is_valid() const { return dc_.get() != nullptr || d2d_rt_ != nullptr; }

  HDC dc() const { return dc_.get(); }
  ID2D1BitmapRenderTarget* d2d() const { return d2d_rt_.Get(); }
  ID2D1Bitmap* d2d_bitmap() const { return d2d_bitmap_.Get(); }
  SIZE bitmap_size() const { return bitmap_size_; }
  SIZE d2d_size() const { return d2d_size_; }
  bool per_pixel_alpha() const { return per_pixel_alpha_; }
  // The bits of the GDI surface when it is a DIB section (bottom-up, 32 bits per pixel), else null.
  void* bits() const { return bits_; }
  // The pixel (x, y) of the GDI DIB surface as 0xAARRGGBB (premultiplied); 0 outside or without a DIB.
  uint32_t pixel(int x, int y) const;

  // The size a surface must have to draw `rc`: the larger of its right edge and its width, and of its bottom
  // edge and its height.
  static SIZE needed_size(const RECT& rc);

 private:
  bool begin_d2d(ID2D1RenderTarget* rt, const RECT& rc, float opacity);
  bool begin_gdi(HDC target, const RECT& rc, BYTE constant_alpha, bool per_pixel_alpha);
  void copy_gdi(HDC target, const RECT& rc) const;
  void copy_d2d(ID2D1RenderTarget* rt, const RECT& rc, ID2D1Bitmap* bitmap) const;
  void clear_and_clip(const RECT& rc);
  void restore_clip();
  void release_bitmap();

  win::unique_hdc dc_;
  win::com_ptr<ID2D1BitmapRenderTarget> d2d_rt_;
  win::com_ptr<ID2D1Bitmap> d2d_bitmap_;
  SIZE d2d_size_{};
  BLENDFUNCTION blend_{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HGDIOBJ old_bitmap_ = nullptr;
  SIZE bitmap_size_{};
  win::unique_hbitmap bitmap_;
  void* bits_ = nullptr;
  bool per_pixel_alpha_ = true;
  win::unique_hrgn saved_clip_;
  bool clipped_ = false;
  bool d2d_drawing_ = false;
  float opacity_ = 1.f;
};

// Buffered painting of uxtheme, for hosts that draw with GDI into a plain window.
class xbp {
 public:
  xbp();
  virtual ~xbp();
  xbp(const xbp&) = delete;
  xbp& operator=(const xbp&) = delete;

  // Initialised, and desktop composition is on (asked on every call).
  bool available() const;
  // Begins a buffered paint over `rc` of `dc`; the buffer's DC, or null when the functions are missing, the
  // rectangle is null or the call fails.
  HDC begin(HDC dc, const RECT* rc, int format);
  // Makes the buffer opaque over the paint rectangle and ends the paint with the update to the screen.
  void end();
  bool loaded() const { return loaded_; }
  bool initialised() const { return initialised_; }

 private:
  using begin_fn = HANDLE(WINAPI*)(HDC, const RECT*, int, void*, HDC*);
  using set_alpha_fn = HRESULT(WINAPI*)(HANDLE, const RECT*, BYTE);
  using end_fn = HRESULT(WINAPI*)(HANDLE, BOOL);
  using simple_fn = HRESULT(WINAPI*)();
  using composition_fn = HRESULT(WINAPI*)(BOOL*);

  win::unique_hmodule uxtheme_;
  begin_fn begin_ = nullptr;
  set_alpha_fn set_alpha_ = nullptr;
  end_fn end_ = nullptr;
  simple_fn uninit_ = nullptr;
  simple_fn init_ = nullptr;
  win::unique_hmodule dwmapi_;
  composition_fn composition_ = nullptr;
  HANDLE paint_ = nullptr;
  RECT paint_rect_{};
  bool loaded_ = false;
  bool initialised_ = false;
};
