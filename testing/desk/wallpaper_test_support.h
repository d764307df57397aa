#pragma once
// Test aids of the wallpaper: picture files of two colours, the pixels of a rendered piece on either back end,
// a wallpaper source whose answers a test sets (and one that a share holds), and a renderer that counts (and may
// refuse) its renderings.
#include <windows.h>
#include <gdiplus.h>
#include <wincodec.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desk/wallpaper_pictures.h"
#include "desk/wallpaper_renderer.h"
#include "desk/wallpaper_source.h"
#include "testing/test_support.h"
#include "win/handle.h"
#include "win/wait_guard.h"

namespace desk_test {

// A 24-bit bottom-up BMP file of w × h pixels coloured by `color(x, y)` (a COLORREF); true when written.
inline bool write_bmp(const std::wstring& path, int w, int h, const std::function<COLORREF(int, int)>& color) {
  const int stride = (w * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = w;
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(stride * h);
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
  std::string row(static_cast<size_t>(stride), '\0');
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const COLORREF c = color(x, y);
      row[x * 3] = static_cast<char>(GetBValue(c));
      row[x * 3 + 1] = static_cast<char>(GetGValue(c));
      row[x * 3 + 2] = static_cast<char>(GetRValue(c));
    }
    bytes += row;
  }
  return test_support::write_file(path, bytes);
}

// The two colours of the test pictures, as COLORREFs and as the 0xRRGGBB of a pixel.
constexpr COLORREF kFirst = RGB(0xE0, 0x20, 0x10);
constexpr COLORREF kSecond = RGB(0x10, 0x30, 0xC0);
inline std::uint32_t rgb_of(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A picture of two colours in quadrants: the first where (x < w / 2) differs from (y < h / 2).
inline bool write_quadrants(const std::wstring& path, int w, int h) {
  return write_bmp(path, w, h, [w, h](int x, int y) { return (x < w / 2) != (y < h / 2) ? kFirst : kSecond; });
}

// The pixels of a rendered piece as 0xAARRGGBB, row by row from the top; empty when they cannot be read.
struct piece_pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

inline piece_pixels read_pixels(Gdiplus::Bitmap& bmp) {
  piece_pixels out;
  Gdiplus::Rect all(0, 0, static_cast<INT>(bmp.GetWidth()), static_cast<INT>(bmp.GetHeight()));
  Gdiplus::BitmapData data{};
  if (bmp.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return out;
  out.width = all.Width;
  out.height = all.Height;
  for (int y = 0; y < all.Height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(data.Scan0) + y * data.Stride);
    out.px.insert(out.px.end(), row, row + all.Width);
  }
  bmp.UnlockBits(&data);
  return out;
}

inline piece_pixels read_pixels(IWICBitmapSource* source) {
  piece_pixels out;
  UINT w = 0, h = 0;
  if (!source || FAILED(source->GetSize(&w, &h))) return out;
  std::vector<std::uint32_t> px(static_cast<size_t>(w) * h);
  if (FAILED(source->CopyPixels(nullptr, w * 4, static_cast<UINT>(px.size() * 4), reinterpret_cast<BYTE*>(px.data()))))
    return out;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.px = std::move(px);  // premultiplied BGRA: opaque pixels read as 0xAARRGGBB alike
  return out;
}

// What a piece of `size` shows: the opaque `background`, and over it at `area` the bitmap's pixels.
inline piece_pixels compose(SIZE size, COLORREF background, const RECT& area, const piece_pixels& bitmap) {
  piece_pixels out;
  out.width = size.cx;
  out.height = size.cy;
  out.px.assign(static_cast<size_t>(size.cx) * size.cy, 0xFF000000u | rgb_of(background));
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const int tx = area.left + x, ty = area.top + y;
      if (tx >= 0 && ty >= 0 && tx < size.cx && ty < size.cy) out.px[static_cast<size_t>(ty) * size.cx + tx] = bitmap.at(x, y);
    }
  }
  return out;
}

inline piece_pixels read_pixels(const desk::wallpaper_picture& picture) {
  piece_pixels bitmap;
  if (picture.gdi) bitmap = read_pixels(*picture.gdi);
  if (picture.wic) bitmap = read_pixels(picture.wic.Get());
  return compose(picture.size, picture.background, picture.area, bitmap);
}

inline piece_pixels read_pixels(const desk::wallpaper_piece& piece) {
  piece_pixels bitmap;
  if (piece.gdi) bitmap = read_pixels(*piece.gdi);
  if (piece.wic) bitmap = read_pixels(piece.wic.Get());
  RECT area = piece.area;
  ::OffsetRect(&area, -piece.rect.left, -piece.rect.top);
  return compose(SIZE{piece.rect.right - piece.rect.left, piece.rect.bottom - piece.rect.top}, piece.background,
                 area, bitmap);
}

// A wallpaper source that answers what the test set (before it asks for a rendering).
class fake_wallpaper_source : public desk::Iwallpaper_source {
 public:
  bool global_ok = true;
  desk::wallpaper_choice global_choice;
  bool monitors_ok = true;
  std::vector<desk::monitor_wallpaper> monitors;
  unsigned position = 0;
  bool upper_third = true;

  bool global(desk::wallpaper_choice& out) override {
    if (!global_ok) return false;
    out = global_choice;
    return true;
  }
  bool per_monitor(std::vector<desk::monitor_wallpaper>& out, unsigned& where) override {
    out.clear();
    if (!monitors_ok) return false;
    out = monitors;
    where = position;
    return true;
  }
  bool crops_upper_third() override { return upper_third; }
};

// The program's renderers, counted; with `refuse` set every rendering answers nothing (no canvas). The renderer
// asks on its lane: the record is read through a lock.
class counting_pictures : public desk::Iwallpaper_pictures {
 public:
  std::atomic<bool> refuse{false};
  desk::wallpaper_picture render(const desk::wallpaper_request& request, int backend) override {
    {
      std::lock_guard<std::mutex> l(lock_);
      requests_.push_back(request);
    }
    if (refuse) return {};
    return desk::default_wallpaper_pictures()->render(request, backend);
  }
  std::vector<desk::wallpaper_request> requests() const {
    std::lock_guard<std::mutex> l(lock_);
    return requests_;
  }
  std::size_t count() const { return requests().size(); }
  void clear() {
    std::lock_guard<std::mutex> l(lock_);
    requests_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<desk::wallpaper_request> requests_;
};

// A wallpaper source on a share that does not answer: from hold() on, reading the picture for all monitors notes
// the wait (as the system's look at the file would be noted) and waits until answer(), at most kHoldMs (its own
// limit: a read that came back by it means the caller waited). Declare it before what asks it.
class held_wallpaper_source : public fake_wallpaper_source {
 public:
  static constexpr DWORD kHoldMs = 10000;
  ~held_wallpaper_source() override { answer(); }
  void hold() { ::ResetEvent(answered_.get()); }
  void answer() { ::SetEvent(answered_.get()); }
  // Reads that came while held (and are waiting or were).
  int held_reads() const { return held_reads_; }
  bool global(desk::wallpaper_choice& out) override {
    if (::WaitForSingleObject(answered_.get(), 0) == WAIT_TIMEOUT) {
      win::note_wait("wallpaper read", global_choice.path);
      ++held_reads_;
      ::WaitForSingleObject(answered_.get(), kHoldMs);
    }
    return fake_wallpaper_source::global(out);
  }

 private:
  std::atomic<int> held_reads_{0};
  win::unique_handle answered_{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};
};

}  // namespace desk_test
