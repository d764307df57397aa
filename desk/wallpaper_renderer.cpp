/*
 * Turns the wallpaper settings into ready pictures and copies them to the screen. The calling
 * thread collects a self-contained order (monitor rectangles, back end, source and picture maker),
 * a static function renders it on the lane, and the answer is merged into the piece map that both
 * paint paths read. A ticket counter shared with the lane ties each answer to its request, so only
 * the newest one is merged. A rendering made for a desktop picture uses the same lane but bypasses
 * the counter and the map.
 */
#include "desk/wallpaper_renderer.h"

#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "desk/wallpaper_geometry.h"
#include "frame/multi_screen.h"
#include "win/com.h"
#include "win/gdi.h"
#include "xlib/xpaint.h"

namespace desk {

wallpaper_renderer::wallpaper_renderer(wallpaper_env env, frame::multi_screen* screens, std::function<void()> changed)
    : source_(env.source ? std::move(env.source) : system_wallpaper_source()),
      pictures_(env.pictures ? std::move(env.pictures) : default_wallpaper_pictures()),
      screens_(screens),
      changed_(std::move(changed)) {}

frame::multi_screen& wallpaper_renderer::screens() const {
  return screens_ ? *screens_ : frame::multi_screen_instance();
}

// Pairs each monitor's two rectangles by device name, since the system reports wallpapers by
// screen rectangle while painting needs client coordinates. The order holds everything the
// rendering uses, so the lane reads neither the members nor the monitor list.
wallpaper_renderer::order wallpaper_renderer::take_order(int backend) const {
  order o;
  o.source = source_;
  o.pictures = pictures_;
  o.backend = backend;
  std::vector<frame::monitor_info> monitors;
  screens().monitor_list(monitors, true);
  for (const frame::monitor_info& m : monitors) {
    frame::monitor_info on_screen;
    screens().find_monitor(m.info.szDevice, on_screen, false);
    o.monitors.push_back(monitor_place{m.info.szDevice, on_screen.info.rcMonitor, m.info.rcMonitor});
  }
  o.whole_screen = screens().virtual_bounds(true);
  return o;
}

wallpaper_renderer::rendered wallpaper_renderer::render(const order& o,
                                                         const std::shared_ptr<std::atomic<std::uint64_t>>& latest,
                                                         std::uint64_t ticket) {
  // Returned as it stands, this means "not read", and take() then leaves the pieces alone.
  rendered r;
  // A request replaced before its turn renders nothing (its answer would be dropped).
  if (latest && latest->load() != ticket) return r;
  // The system's wallpaper objects live in this thread's apartment for this rendering only.
  win::com_init com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::vector<monitor_wallpaper> entries;
  unsigned position = 0;
  // Without the per-monitor query the picture for all monitors serves each.
  if (o.source->per_monitor(entries, position)) {
    for (const monitor_wallpaper& entry : entries) {
      // The first monitor (in name order) where the system says the picture lies.
      for (const monitor_place& m : o.monitors) {
        // The rectangles must match exactly. If two entries carry the same rectangle, both land on
        // the same first monitor and the later entry replaces the earlier.
        if (::EqualRect(&m.screen, &entry.screen_rect)) {
          r.own[m.name] = wallpaper_choice{entry.path, position};
          break;
        }
      }
    }
  }
  // The per-monitor choices already collected still travel with the failed answer, and take()
  // stores them even though it keeps the old pieces.
  if (!o.source->global(r.global)) return r;
  r.read = true;
  const bool upper_third = o.source->crops_upper_third();
  for (const monitor_place& m : o.monitors) {
    // Checked again before each monitor, because decoding is the slow part and a newer request
    // waits behind this one on the lane.
    if (latest && latest->load() != ticket) return rendered{};
    wallpaper_choice choice = r.global;
    auto own = r.own.find(m.name);
    // Path and style are replaced together: a monitor whose own file is gone gets the global
    // picture with the global style, not its own position. An empty path counts as missing.
    if (own != r.own.end() && wallpaper_file_exists(own->second.path)) choice = own->second;
    const bool whole = covers_virtual_screen(choice.style);
    const RECT rect = whole ? o.whole_screen : m.client;
    const SIZE size{rect.right - rect.left, rect.bottom - rect.top};
    wallpaper_picture picture = o.pictures->render({choice.path, choice.style, size, upper_third}, o.backend);
    if (picture) {
      if (whole) {
        // One picture over every monitor: another monitor's piece would paint over it.
        r.made.clear();
        r.whole = true;
      }
      // The picture's area is relative to its piece, while paints work in client coordinates: a
      // piece at left 1920 with an area starting at 460 gives 2380.
      RECT area = picture.area;
      ::OffsetRect(&area, rect.left, rect.top);
      r.made.push_back(wallpaper_piece{rect,   m.name, o.backend, picture.background, area, std::move(picture.gdi),
                                       picture.gdi_pixels, std::move(picture.wic), nullptr});
    }
    // The one piece already spans every monitor, so the remaining ones are not rendered.
    if (whole) break;
  }
  return r;
}

// Each call advances the counter, which alone cancels what was asked before. If request 5 is under
// way and a second call takes 6, the answer to 5 finds 6 in the counter and returns, leaving
// `awaited_` at 6 until its own answer arrives.
bool wallpaper_renderer::rebuild(bool paints, int backend) {
  if (!paints) {
    tried_backend_ = 0;  // the next paint that shows the wallpaper asks for it
    ++*latest_;  // an answer on its way is dropped
    awaited_ = 0;
    if (pieces_.empty()) return false;
    pieces_.clear();
    return true;
  }
  // Set before any answer exists, so that paints during the wait do not ask again through
  // needs_rebuild().
  tried_backend_ = backend;
  const std::uint64_t ticket = ++*latest_;
  order o = take_order(backend);
  // Copied before the order moves into the job: the answer must be merged against the same
  // monitors it was rendered for.
  std::vector<monitor_place> monitors = o.monitors;
  std::function<rendered(const ui_jobs::stop_token&)> work = [o = std::move(o), latest = latest_,
                                                               ticket](const ui_jobs::stop_token&) {
    return render(o, latest, ticket);
  };
  const bool posted =
      lane_.post<rendered>(ui_jobs::kOneLane, std::move(work),
                            [this, ticket, monitors = std::move(monitors)](rendered&& r) {
                              if (ticket != latest_->load()) return;  // a later request or a drop replaced it
                              awaited_ = 0;
                              take(std::move(r), monitors);
                            }) != 0;
  // Not taken (no thread for the lane): the next change, or the next paint after it, asks again.
  awaited_ = posted ? ticket : 0;
  // The counter has already moved on, so an earlier answer is dropped as well and nothing is
  // awaited.
  if (!posted) tried_backend_ = 0;
  return false;
}

// Merges by monitor name: a monitor that is still present but got no new piece keeps its old one.
void wallpaper_renderer::take(rendered&& r, const std::vector<monitor_place>& monitors) {
  monitor_wallpapers_ = std::move(r.own);
  if (!r.read) return;  // the system's wallpaper object could not be made: the pieces stay
  wallpaper_ = r.global;
  bool changed = false;
  // Must come before the insertion below, or old pieces of other monitors would stay beside the
  // whole-screen one.
  if (r.whole) pieces_.clear();
  for (wallpaper_piece& piece : r.made) {
    const std::wstring name = piece.monitor;
    pieces_[name] = std::move(piece);
    changed = true;
  }
  for (auto it = pieces_.begin(); it != pieces_.end();) {
    const bool present = std::any_of(monitors.begin(), monitors.end(),
                                     [&](const monitor_place& m) { return m.name == it->first; });
    if (present) {
      ++it;
    } else {
      it = pieces_.erase(it);
      changed = true;
    }
  }
  if (changed && changed_) changed_();
}

bool wallpaper_renderer::render_for_picture(std::function<void(wallpaper_pieces&&)> ready) {
  order o = take_order(kWallpaperGdi);
  std::function<rendered(const ui_jobs::stop_token&)> work = [o = std::move(o)](const ui_jobs::stop_token&) {
    // With no counter to compare, later calls of rebuild() do not cut this rendering short.
    return render(o, nullptr, 0);
  };
  return lane_.post<rendered>(ui_jobs::kOneLane, std::move(work), [ready = std::move(ready)](rendered&& r) {
           wallpaper_pieces pieces;
           for (wallpaper_piece& piece : r.made) {
             const std::wstring name = piece.monitor;
             pieces[name] = std::move(piece);
           }
           if (ready) ready(std::move(pieces));
         }) != 0;
}

void wallpaper_renderer::stop() {
  lane_.stop();
  awaited_ = 0;
}

bool wallpaper_renderer::has_pieces_for(int backend) const {
  for (const auto& entry : pieces_) {
    if (entry.second.backend == backend) return true;
  }
  return false;
}

// After a switch from GDI (1) to Direct2D (2), `tried_backend_` is still 1 and no piece serves 2,
// so this is true once. rebuild() then sets it to 2, and it stays false even if no piece results.
bool wallpaper_renderer::needs_rebuild(int backend) const {
  return tried_backend_ != backend && !has_pieces_for(backend);
}

// Paints in bands of 16 rows from one cached strip: 40 rows from y = 100 become copies at 100, 116
// and 132 of 16, 16 and 8 rows. The strip is remade only for a wider rectangle or another colour.
void wallpaper_renderer::fill_gdi(HDC dc, const RECT& rc, COLORREF colour) {
  constexpr int kFillRows = 16;
  const int width = rc.right - rc.left;
  if (width <= 0 || rc.bottom <= rc.top) return;
  if (!fill_strip_ || fill_strip_size_.cx < width || fill_strip_colour_ != colour) {
    void* bits = nullptr;
    // Never narrower than before, so pieces of different widths in the same colour do not remake
    // the strip in turn.
    const int cx = std::max<int>(width, fill_strip_size_.cx);
    fill_strip_.reset(win::create_dib_section32(nullptr, cx, -kFillRows, &bits));
    fill_strip_size_ = fill_strip_ && bits ? SIZE{cx, kFillRows} : SIZE{};
    if (!fill_strip_size_.cx) {
      fill_strip_.reset();
      return;
    }
    // COLORREF keeps red in the low byte and the pixels keep blue there, so the channels are
    // reordered and alpha set to full: 0x00D47800 becomes 0xFF0078D4.
    std::fill_n(static_cast<std::uint32_t*>(bits), static_cast<size_t>(cx) * kFillRows,
                0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
    fill_strip_colour_ = colour;
  }
  win::memory_dc strip(dc);
  if (!strip.get() || !strip.select(fill_strip_.get())) return;
  for (int y = rc.top; y < rc.bottom; y += kFillRows) {
    ::BitBlt(dc, rc.left, y, width, std::min(kFillRows, static_cast<int>(rc.bottom) - y), strip.get(), 0, 0, SRCCOPY);
  }
}

namespace {

// The GDI pieces' parts that lie in `clip`, with `fill` painting the colour where a piece has no picture.
void paint_gdi(const wallpaper_pieces& pieces, HDC dc, const RECT& clip,
               const std::function<void(const RECT&, COLORREF)>& fill) {
  std::unique_ptr<Gdiplus::Graphics> g;  // only for pictures without pixels of their own
  for (const auto& entry : pieces) {
    const wallpaper_piece& piece = entry.second;
    RECT target;
    if (piece.backend != kWallpaperGdi || !::IntersectRect(&target, &piece.rect, &clip)) continue;
    // The colour where the picture leaves it (all of a piece without a picture).
    RECT shown{};
    // `shown` is the part of the target the picture covers. Unless that is all of it, the whole
    // target is filled first and the picture goes on top; a target inside the picture is not
    // filled, which avoids painting it twice.
    if (!piece.gdi || !::IntersectRect(&shown, &piece.area, &target) || !::EqualRect(&shown, &target)) {
      fill(target, piece.background);
    }
    if (::IsRectEmpty(&shown)) continue;
    if (piece.gdi_pixels) {
      // The same pixels, copied as they are.
      win::memory_dc pixels(dc);
      // If selecting or copying fails, control falls through to the GDI+ drawing below.
      if (pixels.get() && pixels.select(piece.gdi_pixels) &&
          ::BitBlt(dc, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, pixels.get(),
                   shown.left - piece.area.left, shown.top - piece.area.top, SRCCOPY)) {
        continue;
      }
    }
    if (!g) {
      g = std::make_unique<Gdiplus::Graphics>(dc);
      // Source and destination sizes are equal, so nearest neighbour moves pixels unchanged, and
      // source copy replaces what is there instead of blending.
      g->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
      g->SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    }
    g->DrawImage(piece.gdi.get(),
                Gdiplus::Rect(shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top),
                shown.left - piece.area.left, shown.top - piece.area.top, shown.right - shown.left,
                shown.bottom - shown.top, Gdiplus::UnitPixel);
  }
}

}  // namespace

// True says that GDI pieces exist, not that any of them reached into `clip`.
bool wallpaper_renderer::paint(HDC dc, const RECT& clip) {
  if (!dc || !has_pieces_for(kWallpaperGdi)) return false;
  paint_gdi(pieces_, dc, clip, [this, dc](const RECT& rc, COLORREF colour) { fill_gdi(dc, rc, colour); });
  return true;
}

void wallpaper_renderer::paint_pieces(const wallpaper_pieces& pieces, HDC dc, const RECT& clip) {
  if (!dc) return;
  // A static call has no cached strip to use, so each fill makes a brush of its own.
  paint_gdi(pieces, dc, clip, [dc](const RECT& rc, COLORREF colour) {
    win::unique_hbrush brush(::CreateSolidBrush(colour));
    ::FillRect(dc, &rc, brush.get());
  });
}

bool wallpaper_renderer::paint(ID2D1RenderTarget* rt, const RECT& clip) {
  if (!rt || !has_pieces_for(kWallpaperD2d)) return false;
  for (auto& entry : pieces_) {
    wallpaper_piece& piece = entry.second;
    RECT target;
    if (piece.backend != kWallpaperD2d || !::IntersectRect(&target, &piece.rect, &clip)) continue;
    // No bitmap means the colour alone; otherwise the WIC bitmap spans the whole piece, so `area`
    // plays no part here.
    if (!piece.wic) {
      const COLORREF c = piece.background;
      x_fill_rect(nullptr, rt, target, 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
      continue;
    }
    // The device bitmap is kept in the piece for later paints. On failure it stays null, so this
    // piece is skipped now and tried again at the next paint.
    if (!piece.d2d && FAILED(rt->CreateBitmapFromWicBitmap(piece.wic.Get(), nullptr, piece.d2d.GetAddressOf()))) {
      piece.d2d.Reset();
      continue;
    }
    const D2D1_RECT_F to{static_cast<float>(target.left), static_cast<float>(target.top),
                         static_cast<float>(target.right), static_cast<float>(target.bottom)};
    // The same rectangle measured from the piece's corner: for a piece at left 1920, a target from
    // 2000 to 2100 reads columns 80 to 180.
    const D2D1_RECT_F from{static_cast<float>(target.left - piece.rect.left),
                           static_cast<float>(target.top - piece.rect.top),
                           static_cast<float>(target.right - piece.rect.left),
                           static_cast<float>(target.bottom - piece.rect.top)};
    rt->DrawBitmap(piece.d2d.Get(), &to, 1.f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &from);
  }
  return true;
}

// A device bitmap is bound to the render target that made it. The WIC bitmaps stay, so the next
// paint recreates the device ones without a new rendering.
void wallpaper_renderer::release_device_bitmaps() {
  for (auto& entry : pieces_) entry.second.d2d.Reset();
}

}  // namespace desk
