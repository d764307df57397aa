/*
 * Checks the alpha and size rules on plain data, then the conversions on real GDI bitmaps and
 * icons filled from 0xAARRGGBB values. The first two tests need no fixture, since the functions
 * they call touch neither GDI+ nor COM. The others run in a fixture that starts GDI+ and creates a
 * WIC factory for each test, and they read results back through pixel and wic_pixels. Most cases
 * are table rows, so a new one is usually a line of data.
 */
#include "items/icon_convert.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/items/icon_test_support.h"
#include "win/gdi.h"

using items_test::make_bitmap;
using items_test::make_icon;
using items_test::make_solid;

namespace {

class IconConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory_.GetAddressOf()))));
  }
  // Runs after the test body's locals are gone, so no GDI+ bitmap outlives the shutdown.
  void TearDown() override {
    factory_.Reset();
    Gdiplus::GdiplusShutdown(token_);
  }

  // The pixel as 0xAARRGGBB, read back in the bitmap's own format.
  static std::uint32_t pixel(Gdiplus::Bitmap& b, int x, int y) {
    // Locking a 1 x 1 rectangle makes Scan0 point at the wanted pixel itself, with no stride to
    // work out. Four bytes are read from it, so this suits 32-bit formats only.
    Gdiplus::Rect r(x, y, 1, 1);
    Gdiplus::BitmapData d{};
    // Asking for the bitmap's own format keeps GDI+ from converting, so premultiplied bytes come
    // back as they were stored.
    Gdiplus::PixelFormat f = b.GetPixelFormat();
    // A failed lock returns a value that matches no expected pixel, so it shows up as a failed
    // comparison.
    if (b.LockBits(&r, Gdiplus::ImageLockModeRead, f, &d) != Gdiplus::Ok) return 0xDEADBEEF;
    std::uint32_t v = *static_cast<std::uint32_t*>(d.Scan0);
    b.UnlockBits(&d);
    return v;
  }

  // Rows are packed at w * 4 bytes, so index y * w + x finds a pixel. If CopyPixels fails the
  // zeros stay, which the alpha comparison catches because each expected pixel has some alpha.
  static std::vector<std::uint32_t> wic_pixels(IWICBitmapSource* s) {
    UINT w = 0, h = 0;
    s->GetSize(&w, &h);
    std::vector<std::uint32_t> out(w * h);
    s->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.size() * 4), reinterpret_cast<BYTE*>(out.data()));
    return out;
  }

  // Declared before factory_ so that COM is up before the factory is created and goes down after
  // it is released.
  win::com_init com_;
  ULONG_PTR token_ = 0;
  win::com_ptr<IWICImagingFactory> factory_;
};

TEST(AlphaScan, Kinds) {
  struct row {
    std::vector<BYTE> bgra;
    alpha_kind kind;
  };
  // The first row has colours but no alpha, which is still none. In the fourth, red 30 at alpha 30
  // is allowed and 31 in the next pixel tips it to straight, which pins the comparison as strictly
  // greater. The empty row passes a count of 0, so its pointer is not read.
  const row rows[] = {
      {{10, 20, 30, 0, 40, 50, 60, 0}, alpha_kind::none},
      {{10, 20, 30, 255, 40, 50, 60, 100}, alpha_kind::premultiplied},
      {{10, 20, 30, 0, 200, 50, 60, 100}, alpha_kind::straight},  // blue above alpha
      {{10, 20, 30, 30, 10, 20, 31, 30}, alpha_kind::straight},   // red above alpha
      {{}, alpha_kind::none},
  };
  for (const row& r : rows) EXPECT_EQ(scan_alpha(r.bgra.data(), r.bgra.size() / 4), r.kind);
}

TEST(UsablePicture, SizeAndBlankness) {
  struct row {
    int w, h, requested;
    bool longer_only, usable;
  };
  // The least edge is 12 for a request of 48 and 13 for 50. A request of 0 accepts a single pixel,
  // while an edge of 0 fails even when only the longer edge is judged.
  const row rows[] = {
      {1, 1, 48, false, false},     // what Wine's image factory hands out
      {48, 48, 48, false, true},    {12, 12, 48, false, true},   {11, 11, 48, false, false},
      {13, 13, 50, false, true},    {12, 12, 50, false, false},  // a quarter rounds up
      {256, 11, 48, false, false},  {256, 11, 48, true, true},   // a wide thumbnail keeps its aspect
      {0, 48, 48, true, false},     {48, 0, 48, false, false},   {1, 1, 0, false, true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(picture_size_usable(r.w, r.h, r.requested, r.longer_only), r.usable)
        << r.w << "x" << r.h << " for " << r.requested << (r.longer_only ? " (longer edge)" : "");
  }
  // The last picture has one red byte of 1 under alpha 0: scan_alpha would find no alpha in it,
  // but it is not blank.
  const std::vector<BYTE> zero(16, 0), black_opaque = {0, 0, 0, 255, 0, 0, 0, 255},
                          faint = {0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_TRUE(pixels_blank(zero.data(), 4));
  EXPECT_FALSE(pixels_blank(black_opaque.data(), 2));
  EXPECT_FALSE(pixels_blank(faint.data(), 2));
}

TEST_F(IconConvert, UsablePicturesAndIcons) {
  struct row {
    const char* what;
    HBITMAP bitmap;
    int requested;
    bool usable;
  };
  // At 32 requested pixels the least edge is (32 + 3) / 4 = 8, so both 1 x 1 pictures fail on size
  // before a pixel is read. The 32 x 32 rows pass the size check and are decided by blankness
  // alone.
  const row rows[] = {
      {"full size", make_solid(32, 32, 0xFF204060), 32, true},
      {"one pixel", make_solid(1, 1, 0xFF204060), 32, false},
      {"one empty pixel", make_solid(1, 1, 0), 32, false},
      {"fully transparent", make_solid(32, 32, 0), 32, false},
      {"transparent but for one pixel", make_bitmap(32, 32, [](int x, int y) { return x == 5 && y == 9 ? 0x80404040u : 0u; }), 32, true},
      {"colours without alpha", make_solid(32, 32, 0x00336699), 32, true},
      {"solid black", make_solid(32, 32, 0xFF000000), 32, true},
  };
  for (const row& r : rows) {
    // Takes over the handle made while the table was built, so each bitmap is freed at the end of
    // its turn.
    win::unique_hbitmap b(r.bitmap);
    ASSERT_TRUE(b) << r.what;
    EXPECT_EQ(hbitmap_usable(b.get(), r.requested, false), r.usable) << r.what;
  }
  EXPECT_FALSE(hbitmap_usable(nullptr, 32, false));

  // hicon_usable takes no requested size, so these two icons differ only in their pixels.
  win::unique_hicon good(make_icon(16, 16, [](int, int) { return 0xFF808080u; }));
  win::unique_hicon blank(make_icon(16, 16, [](int, int) { return 0u; }));
  EXPECT_TRUE(hicon_usable(good.get()));
  EXPECT_FALSE(hicon_usable(blank.get()));
  EXPECT_FALSE(hicon_usable(nullptr));
}

TEST_F(IconConvert, HbitmapToGdiplusKeepsRowsAndPicksTheFormat) {
  struct row {
    std::uint32_t top, bottom;
    Gdiplus::PixelFormat format;
    WICBitmapAlphaChannelOption option;
  };
  // Row two is straight because red 255 exceeds alpha 128. Row three is premultiplied because 100,
  // 10 and 0 stay within alpha 200, and blue 255 equals its alpha of 255.
  const row rows[] = {
      {0x00FF0000, 0x000000FF, PixelFormat32bppRGB, WICBitmapIgnoreAlpha},              // zero alpha: opaque
      {0x80FF0000, 0x800000FF, PixelFormat32bppARGB, WICBitmapUseAlpha},                // straight
      {0xC8640A00, 0xFF0000FF, PixelFormat32bppPARGB, WICBitmapUsePremultipliedAlpha},  // premultiplied
  };
  for (const row& r : rows) {
    // Top and bottom rows differ in colour, so a picture turned upside down would fail.
    win::unique_hbitmap bmp(make_bitmap(4, 2, [&](int, int y) { return y == 0 ? r.top : r.bottom; }));
    ASSERT_TRUE(bmp);
    auto b = hbitmap_to_bitmap(bmp.get());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetWidth(), 4u);
    EXPECT_EQ(b->GetHeight(), 2u);
    EXPECT_EQ(b->GetPixelFormat(), r.format);
    // The first row stays on top: the bottom-up rows of the read are turned around.
    EXPECT_EQ(pixel(*b, 0, 0) & 0x00FFFFFF, r.top & 0x00FFFFFF);
    EXPECT_EQ(pixel(*b, 3, 1) & 0x00FFFFFF, r.bottom & 0x00FFFFFF);
    // 32bppRGB gives its fourth byte no meaning, so the whole value is compared only for the
    // formats with alpha.
    if (r.format != PixelFormat32bppRGB) {
      EXPECT_EQ(pixel(*b, 0, 0), r.top);
    }
    EXPECT_EQ(wic_alpha_option(bmp.get()), r.option);
  }
  // Other depths go to GDI+ as they are.
  HDC screen = GetDC(nullptr);
  // Made without initial bits, so its contents are undefined and only the size and the alpha
  // option can be checked.
  win::unique_hbitmap ddb(CreateBitmap(3, 3, 1, 8, nullptr));
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(ddb);
  auto b8 = hbitmap_to_bitmap(ddb.get());
  ASSERT_TRUE(b8);
  EXPECT_EQ(b8->GetWidth(), 3u);
  EXPECT_EQ(wic_alpha_option(ddb.get()), WICBitmapIgnoreAlpha);
  EXPECT_FALSE(hbitmap_to_bitmap(nullptr));
}

TEST_F(IconConvert, HbitmapToWicPremultipliesOnlyWhatIsStraight) {
  struct row {
    std::uint32_t in, out;
  };
  // In the second row red 64 is within alpha 128, so the scan reads it as premultiplied;
  // multiplying it again would give about 32.
  const row rows[] = {
      {0x80FF0000, 0x80800000},  // straight: red 255 at alpha 128 becomes 128
      {0x80400000, 0x80400000},  // premultiplied already: kept
      {0x00102030, 0xFF102030},  // no alpha: opaque, colours kept
  };
  for (const row& r : rows) {
    win::unique_hbitmap bmp(make_solid(2, 2, r.in));
    auto s = hbitmap_to_wic(factory_.Get(), bmp.get());
    ASSERT_TRUE(s);
    WICPixelFormatGUID f{};
    s->GetPixelFormat(&f);
    EXPECT_TRUE(IsEqualGUID(f, GUID_WICPixelFormat32bppPBGRA));
    auto px = wic_pixels(s.Get());
    ASSERT_EQ(px.size(), 4u);
    // Red may be off by one for rounding in WIC's multiplication; alpha must match exactly.
    EXPECT_NEAR(static_cast<int>((px[0] >> 16) & 0xFF), static_cast<int>((r.out >> 16) & 0xFF), 1) << std::hex << r.in;
    EXPECT_EQ(px[0] >> 24, r.out >> 24) << std::hex << r.in;
  }
  EXPECT_FALSE(hbitmap_to_wic(nullptr, nullptr));
}

TEST_F(IconConvert, HiconToGdiplusUsesAlphaOrTheMask) {
  // No colour here exceeds its alpha, so scan_alpha calls the pixels premultiplied. The checks
  // below pin that an icon's bytes still land unchanged in a straight-alpha bitmap.
  win::unique_hicon with_alpha(make_icon(4, 4, [](int x, int) { return x < 2 ? 0x80402010u : 0xFF00FF00u; }));
  ASSERT_TRUE(with_alpha);
  auto b = hicon_to_bitmap(with_alpha.get());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetPixelFormat(), PixelFormat32bppARGB);
  EXPECT_EQ(pixel(*b, 0, 0), 0x80402010u);
  EXPECT_EQ(pixel(*b, 3, 3), 0xFF00FF00u);

  // No alpha at all: GDI+ builds the picture from the icon and its mask (opaque here).
  win::unique_hicon no_alpha(make_icon(4, 4, [](int, int) { return 0x00336699u; }));
  auto m = hicon_to_bitmap(no_alpha.get());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetWidth(), 4u);
  Gdiplus::Color c;
  // GetPixel serves here because the format FromHICON picks is not fixed by this test, and pixel
  // would return raw bytes in that format.
  m->GetPixel(1, 1, &c);
  EXPECT_EQ(c.GetAlpha(), 255);
  EXPECT_EQ(c.GetBlue(), 0x99);

  // Only the width is checked on the WIC path, which shows that the conversion gives a source of
  // the icon's size.
  auto w = hicon_to_wic(factory_.Get(), with_alpha.get());
  ASSERT_TRUE(w);
  UINT wd = 0, ht = 0;
  w->GetSize(&wd, &ht);
  EXPECT_EQ(wd, 4u);
  EXPECT_FALSE(hicon_to_bitmap(nullptr));
  EXPECT_FALSE(hicon_to_wic(factory_.Get(), nullptr));
}

}  // namespace
