#pragma once
// Test aid: small 32-bit pictures made by the tests (the shell under Wine gives 1x1 pictures only).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "win/gdi.h"

namespace items_test {

// A 32-bit top-down DIB section of w x h whose pixels come from fn(x, y) as 0xAARRGGBB.
inline HBITMAP make_bitmap(int w, int h, const std::function<std::uint32_t(int, int)>& fn) {
  void* bits = nullptr;
  HBITMAP bmp = win::create_dib_section32(nullptr, w, -h, &bits);
  if (!bmp) return nullptr;
  auto* px = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = fn(x, y);
  GdiFlush();
  return bmp;
}

inline HBITMAP make_solid(int w, int h, std::uint32_t argb) {
  return make_bitmap(w, h, [argb](int, int) { return argb; });
}

// An icon with the given colour pixels and an all-zero (opaque) mask.
inline HICON make_icon(int w, int h, const std::function<std::uint32_t(int, int)>& fn) {
  HBITMAP colour = make_bitmap(w, h, fn);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

}  // namespace items_test
