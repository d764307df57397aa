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

// A rectangle of the screen as it shows now, windows of other processes too, as a PNG file.
inline bool save_screen_area_png(const RECT& area, const std::wstring& path) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC canvas = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(canvas, bmp);
  const bool copied = ::BitBlt(canvas, 0, 0, w, h, screen, area.left, area.top, SRCCOPY) != FALSE;
  ::SelectObject(canvas, old);
  const bool saved = copied && save_png(bmp, path);
  ::DeleteObject(bmp);
  ::DeleteDC(canvas);
  ::ReleaseDC(nullptr, screen);
  return saved;
}

// The whole screen as it shows now, windows of other processes too, as a PNG file.
inline bool save_screen_png(const std::wstring& path) {
  const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN), y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const RECT all{x, y, x + ::GetSystemMetrics(SM_CXVIRTUALSCREEN), y + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  return save_screen_area_png(all, path);
}

// Several windows (a window and the pop-ups open over it) as the screen shows them, in one PNG file: each window's
// picture at its place within the rectangle around them all, later ones over earlier ones.
inline bool save_windows_png(const std::vector<HWND>& windows, const std::wstring& path) {
  RECT all{};
  for (HWND w : windows) {
    RECT rc{};
    if (!::GetWindowRect(w, &rc)) return false;
    ::UnionRect(&all, &all, &rc);
  }
  const int w = all.right - all.left, h = all.bottom - all.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC canvas = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(canvas, bmp);
  const RECT whole{0, 0, w, h};
  ::FillRect(canvas, &whole, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  bool printed = true;
  for (HWND window : windows) {
    RECT rc{};
    ::GetWindowRect(window, &rc);
    HDC one = ::CreateCompatibleDC(screen);
    HBITMAP one_bmp = ::CreateCompatibleBitmap(screen, rc.right - rc.left, rc.bottom - rc.top);
    HGDIOBJ one_old = ::SelectObject(one, one_bmp);
    printed = ::PrintWindow(window, one, 0) != FALSE && printed;
    ::BitBlt(canvas, rc.left - all.left, rc.top - all.top, rc.right - rc.left, rc.bottom - rc.top, one, 0, 0, SRCCOPY);
    ::SelectObject(one, one_old);
    ::DeleteObject(one_bmp);
    ::DeleteDC(one);
  }
  ::SelectObject(canvas, old);
  const bool saved = printed && save_png(bmp, path);
  ::DeleteObject(bmp);
  ::DeleteDC(canvas);
  ::ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace test_support
