#include "desk/wallpaper_renderer.h"

#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "desk/wallpaper_geometry.h"
#include "frame/multi_screen.h"
#include "win/gdi.h"
#include "xlib/xpaint.h"

namespace desk {

wallpaper_renderer::wallpaper_renderer(wallpaper_env env, frame::multi_screen* screens)
    : source_(env.source ? std::move(env.source) : system_wallpaper_source()),
      pictures_(env.pictures ? std::move(env.pictures) : default_wallpaper_pictures()),
      screens_(screens) {}

frame::multi_screen& wallpaper_renderer::screens() const {
  return screens_ ? *screens_ : frame::multi_screen_instance();
}

void wallpaper_renderer::read_monitor_wallpapers() {
  monitor_wallpapers_.clear();
  std::vector<monitor_wallpaper> entries;
  unsigned position = 0;
  if (!source_->per_monitor(entries, position)) return;  // the picture for all monitors serves each
  for (const monitor_wallpaper& entry : entries) {
    const std::wstring name = screens().name_from_rect(entry.screen_rect);
    if (!name.empty()) monitor_wallpapers_[name] = wallpaper_choice{entry.path, position};
  }
}

bool wallpaper_renderer::rebuild(bool paints, int backend) {
  if (!paints) {
    tried_backend_ = 0;  // the next paint that shows the wallpaper renders it
    if (pieces_.empty()) return false;
    pieces_.clear();
    return true;
  }
  tried_backend_ = backend;
  read_monitor_wallpapers();
  wallpaper_choice global;
  if (!source_->global(global)) return false;
  wallpaper_ = global;

  std::vector<frame::monitor_info> monitors;
  screens().monitor_list(monitors, true);
  const RECT whole_screen = screens().virtual_bounds(true);
  const bool upper_third = source_->crops_upper_third();
  bool changed = false;
  for (const frame::monitor_info& m : monitors) {
    const std::wstring name = m.info.szDevice;
    wallpaper_choice choice = wallpaper_;
    auto own = monitor_wallpapers_.find(name);
    if (own != monitor_wallpapers_.end() && wallpaper_file_exists(own->second.path)) choice = own->second;
    const bool whole = covers_virtual_screen(choice.style);
    const RECT rect = whole ? whole_screen : m.info.rcMonitor;
    const SIZE size{rect.right - rect.left, rect.bottom - rect.top};
    wallpaper_picture picture = pictures_->render({choice.path, choice.style, size, upper_third}, backend);
    if (picture) {
      if (whole) {
        // One picture over every monitor: another monitor's piece would paint over it.
        pieces_.clear();
      }
      RECT area = picture.area;
      ::OffsetRect(&area, rect.left, rect.top);
      pieces_[name] = wallpaper_piece{rect,   name, backend, picture.background, area, std::move(picture.gdi),
                                      picture.gdi_pixels, std::move(picture.wic), nullptr};
      changed = true;
    }
    if (whole) break;
  }
  std::set<std::wstring> present;
  for (const frame::monitor_info& m : monitors) present.insert(m.info.szDevice);
  for (auto it = pieces_.begin(); it != pieces_.end();) {
    if (present.count(it->first)) {
      ++it;
    } else {
      it = pieces_.erase(it);
      changed = true;
    }
  }
  return changed;
}

bool wallpaper_renderer::has_pieces_for(int backend) const {
  for (const auto& entry : pieces_) {
    if (entry.second.backend == backend) return true;
  }
  return false;
}

bool wallpaper_renderer::needs_rebuild(int backend) const {
  return tried_backend_ != backend && !has_pieces_for(backend);
}

void wallpaper_renderer::fill_gdi(HDC dc, const RECT& rc, COLORREF colour) {
  constexpr int kFillRows = 16;
  const int width = rc.right - rc.left;
  if (width <= 0 || rc.bottom <= rc.top) return;
  if (!fill_strip_ || fill_strip_size_.cx < width || fill_strip_colour_ != colour) {
    void* bits = nullptr;
    const int cx = std::max<int>(width, fill_strip_size_.cx);
    fill_strip_.reset(win::create_dib_section32(nullptr, cx, -kFillRows, &bits));
    fill_strip_size_ = fill_strip_ && bits ? SIZE{cx, kFillRows} : SIZE{};
    if (!fill_strip_size_.cx) {
      fill_strip_.reset();
      return;
    }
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

bool wallpaper_renderer::paint(HDC dc, const RECT& clip) {
  if (!dc || !has_pieces_for(kWallpaperGdi)) return false;
  std::unique_ptr<Gdiplus::Graphics> g;  // only for pictures without pixels of their own
  for (const auto& entry : pieces_) {
    const wallpaper_piece& piece = entry.second;
    RECT target;
    if (piece.backend != kWallpaperGdi || !::IntersectRect(&target, &piece.rect, &clip)) continue;
    // The colour where the picture leaves it (all of a piece without a picture).
    RECT shown{};
    if (!piece.gdi || !::IntersectRect(&shown, &piece.area, &target) || !::EqualRect(&shown, &target)) {
      fill_gdi(dc, target, piece.background);
    }
    if (::IsRectEmpty(&shown)) continue;
    if (piece.gdi_pixels) {
      // The same pixels, copied as they are.
      win::memory_dc pixels(dc);
      if (pixels.get() && pixels.select(piece.gdi_pixels) &&
          ::BitBlt(dc, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, pixels.get(),
                   shown.left - piece.area.left, shown.top - piece.area.top, SRCCOPY)) {
        continue;
      }
    }
    if (!g) {
      g = std::make_unique<Gdiplus::Graphics>(dc);
      g->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
      g->SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    }
    g->DrawImage(piece.gdi.get(),
                Gdiplus::Rect(shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top),
                shown.left - piece.area.left, shown.top - piece.area.top, shown.right - shown.left,
                shown.bottom - shown.top, Gdiplus::UnitPixel);
  }
  return true;
}

bool wallpaper_renderer::paint(ID2D1RenderTarget* rt, const RECT& clip) {
  if (!rt || !has_pieces_for(kWallpaperD2d)) return false;
  for (auto& entry : pieces_) {
    wallpaper_piece& piece = entry.second;
    RECT target;
    if (piece.backend != kWallpaperD2d || !::IntersectRect(&target, &piece.rect, &clip)) continue;
    if (!piece.wic) {
      const COLORREF c = piece.background;
      x_fill_rect(nullptr, rt, target, 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
      continue;
    }
    if (!piece.d2d && FAILED(rt->CreateBitmapFromWicBitmap(piece.wic.Get(), nullptr, piece.d2d.GetAddressOf()))) {
      piece.d2d.Reset();
      continue;
    }
    const D2D1_RECT_F to{static_cast<float>(target.left), static_cast<float>(target.top),
                         static_cast<float>(target.right), static_cast<float>(target.bottom)};
    const D2D1_RECT_F from{static_cast<float>(target.left - piece.rect.left),
                           static_cast<float>(target.top - piece.rect.top),
                           static_cast<float>(target.right - piece.rect.left),
                           static_cast<float>(target.bottom - piece.rect.top)};
    rt->DrawBitmap(piece.d2d.Get(), &to, 1.f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &from);
  }
  return true;
}

void wallpaper_renderer::release_device_bitmaps() {
  for (auto& entry : pieces_) entry.second.d2d.Reset();
}

}  // namespace desk
