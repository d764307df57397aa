#pragma once
// xbitmap: one image of the program's resources (an icon strip, a title button, a background picture) that
// can be drawn with GDI+ or Direct2D, one frame of a horizontal strip at a time, with an alpha and rounded
// clipping, and that can give a square GDI bitmap for menus. The picture is decoded lazily, once per back end,
// from the bytes the library's services give for its path (Ixservices::read_resource: in the program the UI
// archive, where the pictures of title buttons and menus live under "ui/themes/default/desktop/").
//
//   auto icon = std::make_shared<xbitmap>();
//   icon->load(L"menu.png", 150, 3);                         // relative: <image root>desktop/menu.png
//   icon->draw(dc, nullptr, 1, rc, 255, 0, nullptr);          // the hover look, stretched into rc
#include <windows.h>
#include <d2d1.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <string>

#include "win/com.h"

namespace Gdiplus {
class Image;
}


class xbitmap {
 public:
  xbitmap() = default;
  virtual ~xbitmap();
  xbitmap(const xbitmap&) = delete;
  xbitmap& operator=(const xbitmap&) = delete;

  // Makes the object show another image: name, scale percent, number of frames side by side (below 1 = 1),
  // and whether the name is a full path (else relative to the library's image folder). Drops what was
  // decoded. Nonzero.
  int load(const std::wstring& name, int percent = 100, int frames = 1, bool full_path = false);
  // The picture's bytes, read already (off the UI thread): the image is decoded from them and the file is never
  // opened. With `decoded` (x_decode_picture of the same bytes) GDI+ draws that image and decodes nothing. Call
  // after load(), which drops them.
  void set_bytes(std::string bytes, std::shared_ptr<Gdiplus::Image> decoded = nullptr);
  // Draws frame `index` stretched into `dst` with alpha 0-255; with `clip`, inside a rectangle with rounded
  // corners of `radius`. GDI+ on `dc`, or Direct2D on `rt` when it is given. False when there is no image.
  bool draw(HDC dc, ID2D1RenderTarget* rt, int index, const RECT& dst, BYTE alpha = 255, int radius = 0,
            const RECT* clip = nullptr);
  // Frame 0 drawn into a size x size 32-bit bitmap, kept and owned by the object (same size: same handle).
  HBITMAP icon_bitmap(int size);
  // Drops the Direct2D bitmap (the next Direct2D draw makes it again for that target).
  void release_device_bitmap();
  // The render target the Direct2D bitmap was made for (x_current_d2d_target() when it was made); 0 when there
  // is none, or when it was made outside a target's paint (it then serves only the render target it was made
  // on). A draw through another target makes the bitmap anew for that one.
  std::uint64_t device_target() const { return d2d_bitmap_ ? d2d_target_ : 0; }

  bool has_image() const { return !name_.empty(); }
  // The decoded picture's pixel size (the high-DPI copy's above 100 percent); 0 x 0 when there is none.
  SIZE image_size();
  std::wstring full_path() const;
  const std::wstring& name() const { return name_; }
  int frame_count() const { return frames_; }
  int percent() const { return percent_; }
  // The source rectangle of frame `index` in an image of the given pixel size.
  static RECT frame_rect(int image_cx, int image_cy, int frames, int index);

  // The folder relative names are looked up in (ends in a separator); "desktop/" is added to it. Process-wide;
  // the program sets the UI toolkit's resource root at start-up (xruntime::start); before that, the program's
  // folder.
  static void set_image_root(const std::wstring& root);
  static const std::wstring& image_root();

 private:
  bool ensure_gdiplus_image();
  bool ensure_d2d_bitmap(ID2D1RenderTarget* rt);

  std::wstring name_;
  std::shared_ptr<const std::string> bytes_;  // set_bytes: the picture, not the file
  int frames_ = 1;
  bool full_path_ = false;
  std::shared_ptr<Gdiplus::Image> image_;
  win::com_ptr<ID2D1Bitmap> d2d_bitmap_;
  std::uint64_t d2d_target_ = 0;                 // the target's serial it was made for,
  const ID2D1RenderTarget* d2d_made_on_ = nullptr;  // or, made outside a target's paint, the render target
  int icon_size_ = 0;
  HBITMAP icon_ = nullptr;
  win::com_ptr<IWICBitmapSource> wic_image_;
  int percent_ = 100;
};

// Drops the Direct2D bitmaps of every picture made for the render target with that serial (the target is made
// anew or released: nothing made for it can be drawn any more). UI thread.
void x_drop_device_bitmaps(std::uint64_t target);
// Number of pictures holding a Direct2D bitmap.
size_t x_device_bitmap_count();

// Decodes a picture's bytes with GDI+ into an image that owns its pixels (any thread); null when they are no
// picture (or more than 64 MB).
std::shared_ptr<Gdiplus::Image> x_decode_picture(const std::string& bytes);

// Starts GDI+ once for the process (later calls do nothing); true when it runs.
bool x_gdiplus_started();
// The toolkit's WIC factory, or one of the library's own made on first use (borrowed; null when COM is not
// ready yet).
IWICImagingFactory* x_wic_factory();

// The path of the high-DPI copy of an image: "a/b/c.png" gives "a/b/dpi@250/c.png" (the last "/" or else "\").
std::wstring x_dpi_image_path(const std::wstring& path);
