/*
 * Judges shell bitmaps and icons and turns them into GDI+ bitmaps or premultiplied WIC sources. On
 * the HBITMAP paths, read_pixels fetches a 32-bit picture into a buffer and scan_alpha classes it;
 * the class then picks the GDI+ pixel format or the WIC alpha option. Pictures of other depths
 * skip the scan and are left to GDI+ or WIC. The functions share no state, so they can be called
 * in any order, but each one reads the pixels afresh.
 */
#include "items/icon_convert.h"

#include <cstring>
#include <vector>

#include "win/gdi.h"

// The first visible pixel with a colour byte above its alpha ends the scan, since premultiplied
// colours cannot exceed alpha. A straight picture whose colours all stay at or below alpha is
// therefore classed as premultiplied; at alpha 255 both readings look the same. No pixels at all
// gives none.
alpha_kind scan_alpha(const BYTE* bgra, std::size_t pixel_count) {
  bool any = false;
  for (std::size_t i = 0; i < pixel_count; ++i) {
    const BYTE* p = bgra + i * 4;
    BYTE a = p[3];
    // Skipped before the comparison: otherwise a coloured pixel with alpha 0 would make a picture
    // without alpha count as straight.
    if (a == 0) continue;
    if (a < p[0] || a < p[1] || a < p[2]) return alpha_kind::straight;
    any = true;
  }
  return any ? alpha_kind::premultiplied : alpha_kind::none;
}

// Alpha bytes count too, so opaque black (0, 0, 0, 255) is not blank. Zero pixels count as blank.
bool pixels_blank(const BYTE* bgra, std::size_t pixel_count) {
  for (std::size_t i = 0; i < pixel_count * 4; ++i) {
    if (bgra[i] != 0) return false;
  }
  return true;
}

bool picture_size_usable(int width, int height, int requested, bool longer_edge_only) {
  if (width <= 0 || height <= 0) return false;
  // Adding 3 rounds the quarter up: 48 gives 51 / 4 = 12, and 50 gives 53 / 4 = 13. With no
  // requested size, one pixel is enough.
  const int least = requested > 0 ? (requested + 3) / 4 : 1;
  if (longer_edge_only) return (width > height ? width : height) >= least;
  return width >= least && height >= least;
}

namespace {

// The pixels of a 32-bit bitmap, bottom row first (as GetDIBits gives them with a positive height).
bool read_pixels(HBITMAP bitmap, const BITMAP& info, std::vector<BYTE>& pixels) {
  // A negative height is refused here, so a caller that wants such a picture read must turn the
  // sign first, as hbitmap_usable and hicon_usable do.
  if (info.bmWidth <= 0 || info.bmHeight <= 0) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = info.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding to reach GetDIBits' 4-byte alignment, so the buffer can
  // be scanned as one run of pixels.
  const std::size_t stride = static_cast<std::size_t>(info.bmWidth) * 4;
  pixels.assign(stride * static_cast<std::size_t>(info.bmHeight), 0);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // A partial read counts as a failure, because the rows not delivered would still be zeros and
  // distort the alpha scan.
  return rows == info.bmHeight;
}

// Takes over the raw pointer. GDI+ reports a failed construction through the object's status, so
// such an object is deleted here and the caller has just null to test for.
std::shared_ptr<Gdiplus::Bitmap> owned(Gdiplus::Bitmap* bitmap) {
  std::shared_ptr<Gdiplus::Bitmap> out(bitmap);
  if (out && out->GetLastStatus() != Gdiplus::Ok) out.reset();
  return out;
}

// The converter looks at the pixel format the bitmap already has: straight alpha gets its colours
// multiplied, premultiplied pixels pass unchanged. It holds its own reference to the bitmap, so
// the caller may let go of its pointer.
win::com_ptr<IWICBitmapSource> to_pbgra(IWICImagingFactory* factory, IWICBitmap* bitmap) {
  win::com_ptr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) || !converter) return nullptr;
  if (FAILED(converter->Initialize(bitmap, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  win::com_ptr<IWICBitmapSource> source;
  converter.As(&source);
  return source;
}

}  // namespace

WICBitmapAlphaChannelOption wic_alpha_option(HBITMAP bitmap) {
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof(info), &info)) return WICBitmapUseAlpha;
  if (info.bmBitsPixel != 32) return WICBitmapIgnoreAlpha;
  std::vector<BYTE> pixels;
  if (!read_pixels(bitmap, info, pixels)) return WICBitmapUseAlpha;
  switch (scan_alpha(pixels.data(), pixels.size() / 4)) {
    case alpha_kind::none:
      return WICBitmapIgnoreAlpha;
    case alpha_kind::straight:
      return WICBitmapUseAlpha;
    default:
      return WICBitmapUsePremultipliedAlpha;
  }
}

bool hbitmap_usable(HBITMAP bitmap, int requested, bool longer_edge_only) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return false;
  // The sign is dropped before the size check, which would otherwise reject the height as empty.
  const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  if (!picture_size_usable(info.bmWidth, height, requested, longer_edge_only)) return false;
  if (info.bmBitsPixel != 32) return true;
  info.bmHeight = height;
  std::vector<BYTE> pixels;
  return read_pixels(bitmap, info, pixels) && !pixels_blank(pixels.data(), pixels.size() / 4);
}

// GetIconInfo makes new copies of both bitmaps, which the caller must delete; the two owners do so
// on every return.
bool hicon_usable(HICON icon) {
  ICONINFO ii{};
  if (!icon || !GetIconInfo(icon, &ii)) return false;
  win::unique_hbitmap colour(ii.hbmColor);
  win::unique_hbitmap mask(ii.hbmMask);
  // Monochrome icons keep their picture in the mask: nothing to judge by the colours.
  if (!colour) return static_cast<bool>(mask);
  BITMAP info{};
  if (!GetObjectW(colour.get(), sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight == 0) return false;
  if (info.bmHeight < 0) info.bmHeight = -info.bmHeight;
  if (info.bmBitsPixel != 32) return true;
  std::vector<BYTE> pixels;
  return read_pixels(colour.get(), info, pixels) && !pixels_blank(pixels.data(), pixels.size() / 4);
}

std::shared_ptr<Gdiplus::Bitmap> hbitmap_to_bitmap(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return nullptr;
  if (info.bmBitsPixel != 32) return owned(Gdiplus::Bitmap::FromHBITMAP(bitmap, nullptr));
  std::vector<BYTE> pixels;
  if (!read_pixels(bitmap, info, pixels)) return nullptr;
  // The format only labels the bytes, which are copied unchanged below. With 32bppRGB the fourth
  // byte is ignored, so a picture whose alpha is all 0 shows opaque instead of vanishing.
  Gdiplus::PixelFormat format = PixelFormat32bppRGB;
  switch (scan_alpha(pixels.data(), pixels.size() / 4)) {
    case alpha_kind::none:
      format = PixelFormat32bppRGB;
      break;
    case alpha_kind::straight:
      format = PixelFormat32bppARGB;
      break;
    case alpha_kind::premultiplied:
      format = PixelFormat32bppPARGB;
      break;
  }
  auto result = owned(new Gdiplus::Bitmap(info.bmWidth, info.bmHeight, format));
  if (!result) return nullptr;
  Gdiplus::Rect rect(0, 0, info.bmWidth, info.bmHeight);
  Gdiplus::BitmapData data{};
  // Locked in the bitmap's own format, so GDI+ converts nothing when the rows are written.
  if (result->LockBits(&rect, Gdiplus::ImageLockModeWrite, format, &data) != Gdiplus::Ok) return nullptr;
  const std::size_t stride = static_cast<std::size_t>(info.bmWidth) * 4;
  for (int row = 0; row < info.bmHeight; ++row) {
    BYTE* dest = static_cast<BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(row) * data.Stride;
    // Turns the bottom-up rows around: with two rows, row 0 takes source row 2 - 1 - 0 = 1. The
    // destination steps by data.Stride, which GDI+ chooses and which need not equal the source
    // stride.
    std::memcpy(dest, pixels.data() + static_cast<std::size_t>(info.bmHeight - 1 - row) * stride, stride);
  }
  result->UnlockBits(&data);
  return result;
}

// Any alpha that is not 0 is taken as straight, even where scan_alpha answers premultiplied:
// 0x80402010 has no colour above its alpha of 128, yet it goes into a 32bppARGB bitmap unchanged.
// This differs from hbitmap_to_bitmap, which follows the scan.
std::shared_ptr<Gdiplus::Bitmap> hicon_to_bitmap(HICON icon) {
  ICONINFO ii{};
  if (!icon || !GetIconInfo(icon, &ii)) return nullptr;
  win::unique_hbitmap colour(ii.hbmColor);
  win::unique_hbitmap mask(ii.hbmMask);
  BITMAP info{};
  if (colour && GetObjectW(colour.get(), sizeof(info), &info) && info.bmBitsPixel == 32 && info.bmWidth > 0 &&
      info.bmHeight > 0) {
    const std::size_t stride = static_cast<std::size_t>(info.bmWidth) * 4;
    std::vector<BYTE> pixels(stride * static_cast<std::size_t>(info.bmHeight));
    LONG copied = GetBitmapBits(colour.get(), static_cast<LONG>(pixels.size()), pixels.data());
    // A short copy does not fail the conversion; like a picture without alpha, it falls through to
    // FromHICON.
    if (copied == static_cast<LONG>(pixels.size()) && scan_alpha(pixels.data(), pixels.size() / 4) != alpha_kind::none) {
      auto result = owned(new Gdiplus::Bitmap(info.bmWidth, info.bmHeight, PixelFormat32bppARGB));
      if (!result) return nullptr;
      Gdiplus::Rect rect(0, 0, info.bmWidth, info.bmHeight);
      Gdiplus::BitmapData data{};
      if (result->LockBits(&rect, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return nullptr;
      for (int row = 0; row < info.bmHeight; ++row) {
        // GetBitmapBits gave the rows top first, so they are copied in order, without the turn
        // hbitmap_to_bitmap needs.
        std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(row) * data.Stride,
                    pixels.data() + static_cast<std::size_t>(row) * stride, stride);
      }
      result->UnlockBits(&data);
      return result;
    }
  }
  // Colours without alpha (or of another depth): GDI+ applies the mask.
  return owned(Gdiplus::Bitmap::FromHICON(icon));
}

win::com_ptr<IWICBitmapSource> hbitmap_to_wic(IWICImagingFactory* factory, HBITMAP bitmap) {
  if (!factory || !bitmap) return nullptr;
  win::com_ptr<IWICBitmap> wic;
  // The alpha option settles how WIC labels the pixels, and so whether to_pbgra multiplies them.
  if (FAILED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, wic_alpha_option(bitmap), wic.GetAddressOf())) || !wic) {
    return nullptr;
  }
  return to_pbgra(factory, wic.Get());
}

// CreateBitmapFromHICON takes no alpha option, so scan_alpha has no part on this path.
win::com_ptr<IWICBitmapSource> hicon_to_wic(IWICImagingFactory* factory, HICON icon) {
  if (!factory || !icon) return nullptr;
  win::com_ptr<IWICBitmap> wic;
  if (FAILED(factory->CreateBitmapFromHICON(icon, wic.GetAddressOf())) || !wic) return nullptr;
  return to_pbgra(factory, wic.Get());
}
