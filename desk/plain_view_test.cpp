#include "desk/plain_view.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "win/gdi.h"

namespace {

// Pictures drawn onto an element's surface: a 32-bit DIB cleared to 0 (transparent black) whose pixels are
// later blended with per-pixel alpha, so they must come out premultiplied with the picture's own alpha.
TEST(PlainViewPicture, DrawsOpaqueAndTranslucentPicturesWithTheirAlpha) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  struct row {
    const char* what;
    Gdiplus::PixelFormat format;
    std::uint32_t pixel;     // as stored in the picture
    bool cut;
    std::uint32_t expected;  // premultiplied 0xAARRGGBB on the surface
  };
  const row rows[] = {
      {"opaque, straight alpha", PixelFormat32bppARGB, 0xFF20A040, false, 0xFF20A040},
      {"opaque, premultiplied", PixelFormat32bppPARGB, 0xFF20A040, false, 0xFF20A040},
      {"no alpha channel", PixelFormat32bppRGB, 0x0020A040, false, 0xFF20A040},
      {"half transparent", PixelFormat32bppARGB, 0x80FF0000, false, 0x80800000},
      {"cut", PixelFormat32bppARGB, 0xFF20A040, true, 0x80105020},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto picture = std::make_unique<Gdiplus::Bitmap>(8, 8, r.format);
    Gdiplus::Rect all(0, 0, 8, 8);
    Gdiplus::BitmapData data{};
    ASSERT_EQ(picture->LockBits(&all, Gdiplus::ImageLockModeWrite, r.format, &data), Gdiplus::Ok);
    for (UINT y = 0; y < 8; ++y) {
      auto* row_px = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
      for (UINT x = 0; x < 8; ++x) row_px[x] = r.pixel;
    }
    picture->UnlockBits(&data);

    void* bits = nullptr;
    win::unique_hbitmap surface(win::create_dib_section32(nullptr, 64, -64, &bits));
    ASSERT_TRUE(surface);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, surface.get());
    PatBlt(dc, 0, 0, 64, 64, BLACKNESS);
    desk::plain_view::draw_picture(dc, *picture, RECT{16, 16, 48, 48}, r.cut);
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);
    const auto* px = static_cast<const std::uint32_t*>(bits);
    const std::uint32_t centre = px[32 * 64 + 32];
    const auto close_to = [](std::uint32_t a, std::uint32_t b) {
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 2 || d < -2) return false;
      }
      return true;
    };
    EXPECT_TRUE(close_to(centre, r.expected)) << std::hex << centre << " wanted " << r.expected;
    EXPECT_EQ(px[2 * 64 + 2], 0u);  // outside the picture the surface stays untouched
  }
  Gdiplus::GdiplusShutdown(token);
}

}  // namespace
