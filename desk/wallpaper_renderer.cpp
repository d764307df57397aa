#include "desk/wallpaper_renderer.h"

#include <gdiplus.h>

#include <memory>
#include <set>
#include <vector>

#include "desk/wallpaper_geometry.h"
#include "frame/multi_screen.h"
#include "win/gdi.h"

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
      pieces_[name] =
          wallpaper_piece{rect, name, std::move(picture.gdi), picture.gdi_pixels, std::move(picture.wic), nullptr};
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
    if (backend == kWallpaperD2d ? entry.second.wic != nullptr : entry.second.gdi != nullptr) return true;
  }
  return false;
}

bool wallpaper_renderer::needs_rebuild(int backend) const {
  return tried_backend_ != backend && !has_pieces_for(backend);
}

bool wallpaper_renderer::paint(HDC dc, const RECT& clip) {
  if (!dc || !has_pieces_for(kWallpaperGdi)) return false;
  std::unique_ptr<Gdiplus::Graphics> g;  // only for pictures without pixels of their own
  for (const auto& entry : pieces_) {
    const wallpaper_piece& piece = entry.second;
    RECT target;
    if (!piece.gdi || !::IntersectRect(&target, &piece.rect, &clip)) continue;
    if (piece.gdi_pixels) {
      // The same pixels, copied as they are.
      win::memory_dc pixels(dc);
      if (pixels.get() && pixels.select(piece.gdi_pixels) &&
          ::BitBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, pixels.get(),
                   target.left - piece.rect.left, target.top - piece.rect.top, SRCCOPY)) {
        continue;
      }
    }
    if (!g) {
      g = std::make_unique<Gdiplus::Graphics>(dc);
      g->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
      g->SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    }
    g->DrawImage(piece.gdi.get(),
                Gdiplus::Rect(target.left, target.top, target.right - target.left, target.bottom - target.top),
                target.left - piece.rect.left, target.top - piece.rect.top, target.right - target.left,
                target.bottom - target.top, Gdiplus::UnitPixel);
  }
  return true;
}

bool wallpaper_renderer::paint(ID2D1RenderTarget* rt, const RECT& clip) {
  if (!rt || !has_pieces_for(kWallpaperD2d)) return false;
  for (auto& entry : pieces_) {
    wallpaper_piece& piece = entry.second;
    RECT target;
    if (!piece.wic || !::IntersectRect(&target, &piece.rect, &clip)) continue;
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
