#pragma once
// Test helpers of the drawing tests: a 32-bit DIB canvas whose pixels can be read, and a Direct2D DC render
// target bound to it.
#include <windows.h>
#include <d2d1.h>

#include <cstdint>

#include "win/com.h"
#include "win/gdi.h"
#include "xlib/win_missing.h"
#include "xlib/xd2d_target.h"

namespace xtest {

// The program runs with COM initialised on its UI thread; so do the drawing tests (WIC needs it).
inline const bool com_initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

// A top-left based view on a bottom-up 32-bit DIB section selected into a memory DC.
class canvas {
 public:
  canvas(int cx, int cy, uint32_t fill = 0) : cx_(cx), cy_(cy), dc_(nullptr) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bmp_.reset(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0));
    dc_.select(bmp_.get());
    this->fill(fill);
  }
  HDC dc() const { return dc_.get(); }
  int width() const { return cx_; }
  int height() const { return cy_; }
  uint32_t* row(int y) const { return static_cast<uint32_t*>(bits_) + static_cast<size_t>(cy_ - 1 - y) * cx_; }
  uint32_t at(int x, int y) const {
    ::GdiFlush();
    return row(y)[x];
  }
  void set(int x, int y, uint32_t v) {
    ::GdiFlush();
    row(y)[x] = v;
  }
  void fill(uint32_t v) {
    ::GdiFlush();
    auto* p = static_cast<uint32_t*>(bits_);
    for (int i = 0; i < cx_ * cy_; ++i) p[i] = v;
  }
  static uint8_t alpha(uint32_t v) { return static_cast<uint8_t>(v >> 24); }
  static uint8_t red(uint32_t v) { return static_cast<uint8_t>(v >> 16); }
  static uint8_t green(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
  static uint8_t blue(uint32_t v) { return static_cast<uint8_t>(v); }
  // Pixels in the rectangle whose value differs from `v`.
  int count_not(const RECT& rc, uint32_t v) const {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) n += at(x, y) != v;
    return n;
  }

 private:
  int cx_, cy_;
  void* bits_ = nullptr;
  win::unique_hbitmap bmp_;
  win::memory_dc dc_;
};

// Direct2D: one factory per test process and DC render targets with the host's properties.
inline ID2D1Factory* d2d_factory() {
  static win::com_ptr<ID2D1Factory> factory = [] {
    win::com_ptr<ID2D1Factory> f;
    if (auto create = win_missing::d2d_create_factory())
      create(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
             reinterpret_cast<void**>(f.GetAddressOf()));
    return f;
  }();
  return factory.Get();
}

inline win::com_ptr<ID2D1DCRenderTarget> dc_target() {
  win::com_ptr<ID2D1DCRenderTarget> rt;
  x_create_dc_render_target(d2d_factory(), rt.GetAddressOf());
  return rt;
}

}  // namespace xtest

#include <gdiplus.h>

#include <string>
#include <vector>

namespace xtest {

// Writes the canvas as a PNG file (premultiplied pixels are written as they are, as PARGB); false on failure.
inline bool save_png(const canvas& c, const std::wstring& path) {
  UINT num = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&num, &size) != Gdiplus::Ok || size == 0) return false;
  std::vector<BYTE> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  if (Gdiplus::GetImageEncoders(num, size, codecs) != Gdiplus::Ok) return false;
  const CLSID* png = nullptr;
  for (UINT i = 0; i < num; ++i)
    if (std::wstring(codecs[i].MimeType) == L"image/png") png = &codecs[i].Clsid;
  if (!png) return false;
  ::GdiFlush();
  // row(0) is the top row of a bottom-up DIB: walk the rows upward with a negative stride.
  Gdiplus::Bitmap flipped(c.width(), c.height(), -c.width() * 4, PixelFormat32bppPARGB,
                          reinterpret_cast<BYTE*>(c.row(0)));
  return flipped.Save(path.c_str(), png, nullptr) == Gdiplus::Ok;
}

}  // namespace xtest
