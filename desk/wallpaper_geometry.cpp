#include "desk/wallpaper_geometry.h"

#include <algorithm>
#include <cstdint>

namespace desk {

namespace {

constexpr std::int64_t kAspectUnit = 65535;

// width × 65535 / height; 0 for a height of 0.
std::int64_t aspect(std::int64_t width, std::int64_t height) { return height > 0 ? width * kAspectUnit / height : 0; }

RECT rect_of(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
  return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
              static_cast<LONG>(top + height)};
}

// Centre along one side: the middle `piece` pixels of a larger picture at 0, else the whole picture in the middle.
void centre_side(std::int64_t piece, std::int64_t picture, LONG& src_from, LONG& src_to, LONG& dst_from,
                 LONG& dst_to) {
  if (piece < picture) {
    src_from = static_cast<LONG>((picture - piece) / 2);
    src_to = static_cast<LONG>(src_from + piece);
    dst_from = 0;
    dst_to = static_cast<LONG>(piece);
  } else {
    src_from = 0;
    src_to = static_cast<LONG>(picture);
    dst_from = static_cast<LONG>((piece - picture) / 2);
    dst_to = static_cast<LONG>(dst_from + picture);
  }
}

}  // namespace

bool covers_virtual_screen(unsigned style) { return style == kWallpaperTile || style == kWallpaperSpan; }

std::vector<int> tile_origins(int piece, int tile) {
  std::vector<int> out;
  if (tile <= 0 || piece < 0) return {0};
  for (std::int64_t i = 0; i <= piece / tile; ++i) out.push_back(static_cast<int>(i * tile));
  return out;
}

SIZE tile_block(SIZE picture) {
  const auto side = [](LONG n) { return n <= 0 || n >= kTileBlockMin ? n : n * ((kTileBlockMin + n - 1) / n); };
  return SIZE{side(picture.cx), side(picture.cy)};
}

std::vector<wallpaper_draw> wallpaper_draws(SIZE piece, SIZE picture, unsigned style, bool upper_third_crop) {
  const std::int64_t W = piece.cx, H = piece.cy, w = picture.cx, h = picture.cy;
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return {};
  const RECT whole_picture = rect_of(0, 0, w, h);
  const RECT whole_piece = rect_of(0, 0, W, H);
  switch (style) {
    case kWallpaperCenter: {
      wallpaper_draw d;
      centre_side(W, w, d.source.left, d.source.right, d.target.left, d.target.right);
      centre_side(H, h, d.source.top, d.source.bottom, d.target.top, d.target.bottom);
      return {d};
    }
    case kWallpaperTile: {
      std::vector<wallpaper_draw> out;
      const std::vector<int> xs = tile_origins(static_cast<int>(W), static_cast<int>(w));
      const std::vector<int> ys = tile_origins(static_cast<int>(H), static_cast<int>(h));
      out.reserve(xs.size() * ys.size());
      for (int y : ys)
        for (int x : xs) out.push_back({whole_picture, rect_of(x, y, w, h)});
      return out;
    }
    case kWallpaperStretch:
      return {{whole_picture, whole_piece}};
    case kWallpaperFit: {
      const std::int64_t piece_aspect = aspect(W, H), picture_aspect = aspect(w, h);
      if (piece_aspect < picture_aspect) {
        const std::int64_t drawn = std::min(H, W * kAspectUnit / picture_aspect);
        return {{whole_picture, rect_of(0, (H - drawn) / 2, W, drawn)}};
      }
      const std::int64_t drawn = std::min(W, picture_aspect * H / kAspectUnit);
      return {{whole_picture, rect_of((W - drawn) / 2, 0, drawn, H)}};
    }
    default: {  // fill, span and any style Windows adds later: the piece filled, the picture cropped
      const std::int64_t piece_aspect = aspect(W, H), picture_aspect = aspect(w, h);
      if (piece_aspect < picture_aspect) {
        const std::int64_t used = std::min(w, piece_aspect * h / kAspectUnit);
        return {{rect_of((w - used) / 2, 0, used, h), whole_piece}};
      }
      // A piece so tall that its aspect rounds to 0 (as the picture's then does): the whole picture.
      if (piece_aspect == 0) return {{whole_picture, whole_piece}};
      const std::int64_t used = std::min(h, w * kAspectUnit / piece_aspect);
      const std::int64_t top = (h - used) / (upper_third_crop ? 3 : 2);
      return {{rect_of(0, top, w, used), whole_piece}};
    }
  }
}

}  // namespace desk
