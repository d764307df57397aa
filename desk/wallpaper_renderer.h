#pragma once
// wallpaper_renderer: the wallpaper under the boxes, rendered ahead as one picture (a piece) per monitor of
// exactly the monitor's size, in the desk window's client coordinates, so that painting only copies the visible
// part of each piece without scaling. It reads the wallpaper settings from its source (the picture for all
// monitors, or a monitor's own picture when that file exists), renders for the host's back end (a GDI+ bitmap
// for GDI, of only the part the picture covers, the rest painted in the background colour; a WIC bitmap for
// Direct2D, whose device bitmap is made at the first Direct2D paint), and drops the
// pieces of monitors that went away. Tile and span are one piece over the whole virtual screen, kept under
// the first monitor's name; such a rendering drops the other monitors' pieces, which would paint over it.
//
// Rendering is costly, so it runs once per change: rebuild() after a wallpaper or size change, and at a paint
// only when there is no piece for the paint's back end and none was tried since. The caller repaints only when
// rebuild() reports a change, so a wallpaper that gives no piece is never rendered in a loop.
//
// desk_root owns it and decides whether the wallpaper is painted at all.
#include <windows.h>
#include <d2d1.h>
#include <wincodec.h>

#include <map>
#include <memory>
#include <string>

#include "desk/wallpaper_pictures.h"
#include "desk/wallpaper_source.h"
#include "win/com.h"
#include "win/gdi.h"

namespace frame {
class multi_screen;
}

namespace desk {

struct wallpaper_piece {
  RECT rect{};           // where the monitor (or the virtual screen) lies, in the desk window's client area
  std::wstring monitor;  // the monitor's device name
  int backend = 0;       // what it was rendered for (kWallpaperGdi, kWallpaperD2d)
  COLORREF background = 0;  // what the piece shows outside `area`
  RECT area{};              // where its bitmap lies, in the client area; empty without one (the colour alone)
  std::shared_ptr<Gdiplus::Bitmap> gdi;  // GDI hosts
  HBITMAP gdi_pixels = nullptr;          // the DIB section under `gdi`, when it has one (owned with it)
  win::com_ptr<IWICBitmapSource> wic;    // Direct2D hosts
  win::com_ptr<ID2D1Bitmap> d2d;         // made from `wic` at the first Direct2D paint
};

// Where the renderer reads and renders; the program's by default, replaceable by tests.
struct wallpaper_env {
  std::shared_ptr<Iwallpaper_source> source;      // null: system_wallpaper_source()
  std::shared_ptr<Iwallpaper_pictures> pictures;  // null: default_wallpaper_pictures()
};

class wallpaper_renderer {
 public:
  // `screens` null: frame::multi_screen_instance().
  explicit wallpaper_renderer(wallpaper_env env = {}, frame::multi_screen* screens = nullptr);

  // Reads the wallpaper and renders the pieces for `backend` (kWallpaperGdi, kWallpaperD2d). With `paints`
  // false (the root shows no wallpaper now) the pieces are dropped instead. When the source cannot be read the
  // pieces stay as they are. True when the pieces changed.
  bool rebuild(bool paints, int backend);
  // Whether a paint on `backend` has to render first: no piece for it, and no rendering for it since the last
  // change.
  bool needs_rebuild(int backend) const;
  // Copies the parts of the pieces that lie in `clip`; false when no piece serves this back end.
  bool paint(HDC dc, const RECT& clip);
  bool paint(ID2D1RenderTarget* rt, const RECT& clip);
  // Drops the Direct2D bitmaps (the host's render target is going).
  void release_device_bitmaps();

  const std::map<std::wstring, wallpaper_piece>& pieces() const { return pieces_; }
  // What was read last: the picture for all monitors, and the monitors' own (device name -> picture, position).
  const wallpaper_choice& wallpaper() const { return wallpaper_; }
  const std::map<std::wstring, wallpaper_choice>& monitor_wallpapers() const { return monitor_wallpapers_; }

 private:
  frame::multi_screen& screens() const;
  void read_monitor_wallpapers();
  bool has_pieces_for(int backend) const;
  // Fills `rc` with the colour, copied from a strip of opaque pixels as the pictures' own are.
  void fill_gdi(HDC dc, const RECT& rc, COLORREF colour);

  std::shared_ptr<Iwallpaper_source> source_;
  std::shared_ptr<Iwallpaper_pictures> pictures_;
  frame::multi_screen* screens_;
  std::map<std::wstring, wallpaper_piece> pieces_;
  wallpaper_choice wallpaper_;
  std::map<std::wstring, wallpaper_choice> monitor_wallpapers_;
  int tried_backend_ = 0;  // the back end rendered for since the last change; 0: none
  win::unique_hbitmap fill_strip_;  // kFillRows rows of the background colour, as wide as the widest piece
  SIZE fill_strip_size_{};
  COLORREF fill_strip_colour_ = 0;
};

}  // namespace desk
