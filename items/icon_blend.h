#pragma once
// Draws an item's picture (a GDI+ bitmap) at its own size onto a GDI device context: its pixels are copied,
// premultiplied, into a 32-bit DIB section that the object keeps (grown to the largest picture it was given)
// and blended with GdiAlphaBlend, the picture's own alpha times a constant opacity. The same pixels as GDI+'s
// DrawImage at 1:1 with an alpha colour matrix, at a fraction of its cost.
//
//   icon_blender blender;
//   blender.draw(dc, *bitmap, x, y, 100);   // the bitmap at (x, y), faded to 100/255
#include <windows.h>
#include <gdiplus.h>

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "win/gdi.h"
#include "win/handle.h"

class icon_blender {
 public:
  icon_blender() = default;
  icon_blender(const icon_blender&) = delete;
  icon_blender& operator=(const icon_blender&) = delete;

  // How many pictures keep their premultiplied pixels in the blender (see the shared form of draw()).
  static constexpr std::size_t kKeptPictures = 512;

  // Draws `picture` unscaled with its top-left corner at (x, y) of `dc`, its alpha times opacity / 255. False
  // (nothing drawn) when the picture's pixels cannot be read or no DIB section can be made.
  bool draw(HDC dc, Gdiplus::Bitmap& picture, int x, int y, BYTE opacity);
  // The same for a picture the caller shares (items of one icon share one): its premultiplied pixels are kept
  // while the picture lives (at most kKeptPictures of them), so that drawing it again is one blend. The pixels
  // of a shared picture never change.
  bool draw(HDC dc, const std::shared_ptr<Gdiplus::Bitmap>& picture, int x, int y, BYTE opacity);
  std::size_t kept_pictures() const { return kept_.size(); }

 private:
  struct kept {
    std::weak_ptr<Gdiplus::Bitmap> picture;  // the entry holds while this is the picture asked for
    win::unique_hbitmap dib;
    int cx = 0, cy = 0;
  };
  bool reserve(int cx, int cy);
  // Copies the picture's pixels, premultiplied, into `bits` (rows of `row_pixels`); false when unreadable.
  static bool copy_pixels(Gdiplus::Bitmap& picture, void* bits, int row_pixels);

  std::unordered_map<const Gdiplus::Bitmap*, kept> kept_;  // before dc_: the DC lets go of them first
  win::unique_hbitmap dib_;                                // before dc_: the DC lets go of it first
  win::memory_dc dc_;
  void* bits_ = nullptr;
  int cx_ = 0, cy_ = 0;
};
