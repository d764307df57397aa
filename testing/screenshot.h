#pragma once
// Pictures of windows for tests: PrintWindow into a bitmap, saved as PNG with GDI+ (the caller's process has GDI+
// started, as the UI toolkit does). Header only: the testing layer itself links no GDI+.
#include <windows.h>

#include <string>
#include <vector>

#include "ui/gdiplus_api.h"

namespace test_support {

// Writes a bitmap as a PNG file; false when GDI+ has no PNG encoder or the file cannot be written.
inline bool save_png(HBITMAP bitmap, const std::wstring& path) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  std::vector<char> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) != L"image/png") continue;
    Gdiplus::Bitmap image(bitmap, nullptr);
    return image.Save(path.c_str(), &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
  }
  return false;
}

// The window's picture (PrintWindow, its whole window rectangle) as a PNG file.
inline bool save_window_png(HWND window, const std::wstring& path) {
  RECT rc{};
  if (!::GetWindowRect(window, &rc)) return false;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  const bool printed = ::PrintWindow(window, mem, 0) != FALSE;
  ::SelectObject(mem, old);
  const bool saved = printed && save_png(bmp, path);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace test_support
