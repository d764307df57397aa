#pragma once
// One rendered wallpaper piece: the desktop's background colour with the picture drawn over it by its position
// style (wallpaper_geometry.h). GDI hosts take a 32-bit ARGB GDI+ bitmap of only the part the picture covers (a
// small centred picture leaves the rest to the colour; a missing or undecodable one gives no bitmap at all), so
// a plain or centred wallpaper holds no screen-sized copy; Direct2D hosts a WIC bitmap of 32-bit premultiplied
// BGRA of the whole piece, drawn through a WIC render target. Only a canvas that cannot be made gives nothing.
//
// Scaled styles interpolate linearly on both back ends; unscaled ones (centre, tile) copy pixels exactly. Both
// renderings run on any thread (the renderer's lane: the picture may lie on a share).
#include <windows.h>
#include <wincodec.h>

#include <memory>
#include <string>

#include "win/com.h"

namespace Gdiplus {
class Bitmap;
}

namespace desk {

// How the host draws (its answer to XM_GET_BACKEND).
enum wallpaper_backend : int { kWallpaperGdi = 1, kWallpaperD2d = 2 };

struct wallpaper_request {
  std::wstring path;  // the picture; empty or missing: the background colour alone
  unsigned style = 0;
  SIZE size{};  // the piece
  bool upper_third_crop = true;
};

// The picture of one piece on one back end; empty when the canvas could not be made.
struct wallpaper_picture {
  SIZE size{};               // the piece's
  COLORREF background = 0;   // what the piece shows outside `area`
  RECT area{};               // where the bitmap lies, in the piece's coordinates; empty without one
  std::shared_ptr<Gdiplus::Bitmap> gdi;
  // The DIB section whose pixels `gdi` draws on, when it has one (owned with `gdi`, valid while it lives): a
  // paint copies from it with BitBlt, far cheaper than drawing the bitmap through GDI+ for every paint.
  HBITMAP gdi_pixels = nullptr;
  win::com_ptr<IWICBitmapSource> wic;
  explicit operator bool() const { return size.cx > 0 && size.cy > 0; }
};

// The GDI+ picture on a DIB section of its own (`gdi_pixels`), over the part of the piece it covers.
wallpaper_picture render_wallpaper_gdi(const wallpaper_request& request);
win::com_ptr<IWICBitmapSource> render_wallpaper_d2d(const wallpaper_request& request);

// Who renders the pieces: the two functions above in the program; tests may count or refuse.
class Iwallpaper_pictures {
 public:
  virtual ~Iwallpaper_pictures() = default;
  virtual wallpaper_picture render(const wallpaper_request& request, int backend) = 0;
};

// Direct2D for kWallpaperD2d, GDI+ otherwise.
std::shared_ptr<Iwallpaper_pictures> default_wallpaper_pictures();

}  // namespace desk
