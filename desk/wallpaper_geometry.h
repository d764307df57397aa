#pragma once
// Where a wallpaper picture goes on one piece of the desktop, free of windows and drawing: the position styles
// as Windows numbers them (centre, tile, stretch, fit, fill, span) turned into source rectangles of the picture
// and target rectangles of the piece. Both renderers (GDI+ and Direct2D) draw exactly these rectangles.
//
// The arithmetic is Windows' own, in integers with halves rounded down: aspects are compared as
// width × 65535 / height, in 64 bits (a picture 32,768 pixels wide would overflow 32). A fill keeps the upper
// third of a picture that is too tall on Windows 8 and later (one third of the surplus cut at the top, two
// thirds at the bottom), the middle before.
#include <windows.h>

#include <vector>

namespace desk {

// Position styles, for the global wallpaper and per monitor alike.
enum wallpaper_style : unsigned {
  kWallpaperCenter = 0,
  kWallpaperTile = 1,
  kWallpaperStretch = 2,
  kWallpaperFit = 3,
  kWallpaperFill = 4,
  kWallpaperSpan = 5,
};

// One picture drawn once: `source` in the picture's pixels, `target` in the piece's. Equal sizes mean no scaling.
struct wallpaper_draw {
  RECT source{};
  RECT target{};
  bool operator==(const wallpaper_draw& o) const {
    return ::EqualRect(&source, &o.source) && ::EqualRect(&target, &o.target);
  }
};

// The draws that place a picture of `picture` pixels on a piece of `piece` pixels, in drawing order (the piece is
// filled with the desktop's background colour first). Empty when either size is empty. Styles other than the
// five known ones are drawn as fill, as Windows does.
std::vector<wallpaper_draw> wallpaper_draws(SIZE piece, SIZE picture, unsigned style, bool upper_third_crop);

// The tile origins along one side: 0, tile, 2·tile, ... up to (piece / tile)·tile inclusive; {0} for a tile of
// size 0 or less.
std::vector<int> tile_origins(int piece, int tile);

// Small tiles are drawn as blocks: the picture repeated (with the tile draws) into a block of at least
// kTileBlockMin pixels a side, whose tiles fall on the same origins, so a tiny pattern does not cost one draw per
// pattern on the whole screen. The block's size: each side the picture's, times the repeats it needs.
constexpr int kTileBlockMin = 64;
SIZE tile_block(SIZE picture);

// Whether a style's one picture covers the whole virtual screen (tile, span) instead of one per monitor.
bool covers_virtual_screen(unsigned style);

}  // namespace desk
