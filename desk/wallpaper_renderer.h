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
// The wallpaper may lie on a share that does not answer, and the system's per-monitor wallpaper object lives in
// the shell's process: the settings are read and the pictures decoded and rendered on a lane of the renderer's
// own (ui_jobs), never on the UI thread. The pieces come with the answer; until then the root paints what it had,
// or the plain colour. An answer for a request that a later one (or a drop) replaced meanwhile is dropped.
//
// Rendering is costly, so it runs once per change: rebuild() after a wallpaper or size change, and at a paint
// only when there is no piece for the paint's back end and none was asked for since. The owner repaints only when
// an answer changed the pieces, so a wallpaper that gives no piece is never rendered in a loop.
//
// desk_root owns it and decides whether the wallpaper is painted at all.
#include <windows.h>
#include <d2d1.h>
#include <wincodec.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desk/wallpaper_pictures.h"
#include "desk/wallpaper_source.h"
#include "items/ui_jobs.h"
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

using wallpaper_pieces = std::map<std::wstring, wallpaper_piece>;  // by monitor device name

class wallpaper_renderer {
 public:
  // `screens` null: frame::multi_screen_instance(). `changed` (UI thread) is told when an answer changed the
  // pieces.
  explicit wallpaper_renderer(wallpaper_env env = {}, frame::multi_screen* screens = nullptr,
                              std::function<void()> changed = nullptr);

  // Asks for the wallpaper to be read and its pieces rendered for `backend` (kWallpaperGdi, kWallpaperD2d) on the
  // lane; the answer replaces the pieces (when the source cannot be read they stay as they are). With `paints`
  // false (the root shows no wallpaper now) the pieces are dropped at once instead, and an answer still awaited
  // is dropped with them. True when the pieces changed now (dropped).
  bool rebuild(bool paints, int backend);
  // Whether a paint on `backend` has to ask for a rendering: no piece for it, and none asked for it since the
  // last change.
  bool needs_rebuild(int backend) const;
  // An answer of rebuild() is awaited.
  bool rendering() const { return awaited_ != 0; }
  // Any answer still to come from the lane, a replaced one's too.
  bool answers_due() const { return lane_.pending(); }
  // Whether a piece serves `backend`.
  bool has_pieces_for(int backend) const;
  // A rendering of the wallpaper for GDI as it is now, for a picture of the desktop: read and rendered on the lane
  // as rebuild() does, handed to `ready` on the UI thread (an empty set when the source could not be read), and
  // not kept. False (`ready` never called) when the lane did not take it.
  bool render_for_picture(std::function<void(wallpaper_pieces&&)> ready);
  // Copies the parts of the pieces that lie in `clip`; false when no piece serves this back end.
  bool paint(HDC dc, const RECT& clip);
  bool paint(ID2D1RenderTarget* rt, const RECT& clip);
  // Drops the Direct2D bitmaps (the host's render target is going).
  void release_device_bitmaps();
  // No answer comes any more (the owner goes); a rendering under way ends on the lane.
  void stop();

  const wallpaper_pieces& pieces() const { return pieces_; }
  // What was read last: the picture for all monitors, and the monitors' own (device name -> picture, position).
  const wallpaper_choice& wallpaper() const { return wallpaper_; }
  const std::map<std::wstring, wallpaper_choice>& monitor_wallpapers() const { return monitor_wallpapers_; }

  // Copies the parts of `pieces` (GDI) that lie in `clip` onto `dc`, the colour where a piece has no picture.
  static void paint_pieces(const wallpaper_pieces& pieces, HDC dc, const RECT& clip);

 private:
  // One monitor as the lane sees it: its device name, its rectangle on the screen (how the system names it) and in
  // the desk window's client coordinates.
  struct monitor_place {
    std::wstring name;
    RECT screen{};
    RECT client{};
  };
  // What a rendering needs, taken on the UI thread; and what it gives.
  struct order {
    std::shared_ptr<Iwallpaper_source> source;
    std::shared_ptr<Iwallpaper_pictures> pictures;
    int backend = 0;
    std::vector<monitor_place> monitors;
    RECT whole_screen{};
  };
  struct rendered {
    bool read = false;  // the source answered
    wallpaper_choice global;
    std::map<std::wstring, wallpaper_choice> own;
    std::vector<wallpaper_piece> made;  // in the monitors' order; a whole-screen piece alone
    bool whole = false;
  };
  frame::multi_screen& screens() const;
  order take_order(int backend) const;
  // Lane: reads the settings and renders every monitor's piece (nothing more once `latest` moved past `ticket`).
  static rendered render(const order& o, const std::shared_ptr<std::atomic<std::uint64_t>>& latest,
                          std::uint64_t ticket);
  // UI thread: an answer of rebuild().
  void take(rendered&& r, const std::vector<monitor_place>& monitors);
  // Fills `rc` with the colour, copied from a strip of opaque pixels as the pictures' own are.
  void fill_gdi(HDC dc, const RECT& rc, COLORREF colour);

  std::shared_ptr<Iwallpaper_source> source_;
  std::shared_ptr<Iwallpaper_pictures> pictures_;
  frame::multi_screen* screens_;
  std::function<void()> changed_;
  wallpaper_pieces pieces_;
  wallpaper_choice wallpaper_;
  std::map<std::wstring, wallpaper_choice> monitor_wallpapers_;
  int tried_backend_ = 0;  // the back end asked for since the last change; 0: none
  // The number of the last request (shared with the lane, which skips a request already replaced); the one whose
  // answer is awaited (0: none).
  std::shared_ptr<std::atomic<std::uint64_t>> latest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t awaited_ = 0;
  win::unique_hbitmap fill_strip_;  // kFillRows rows of the background colour, as wide as the widest piece
  SIZE fill_strip_size_{};
  COLORREF fill_strip_colour_ = 0;
  ui_jobs lane_;  // last: goes first, so no answer reaches the members above as they go
};

}  // namespace desk
