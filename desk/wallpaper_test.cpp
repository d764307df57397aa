// The wallpaper's geometry, checked against figures worked out by hand, and the two renderers, checked pixel by
// pixel on small canvases against that geometry.
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cmath>

#include "desk/wallpaper_geometry.h"
#include "desk/wallpaper_pictures.h"
#include "testing/desk/wallpaper_test_support.h"
#include "xlib/xbitmap.h"

namespace {

using namespace desk;

RECT R(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

std::string text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// Fit keeps the whole picture and centres it. The 1000 x 1000 picture grows to the full height of
// 1080, which leaves (1920 - 1080) / 2 = 420 pixels at its left. At 40000 x 1000 the height
// shrinks to 1920 / 40 = 48, so the top lies at (1080 - 48) / 2 = 516.
TEST(WallpaperGeometry, OnePictureStylesGiveTheRectanglesWindowsDraws) {
  const SIZE hd{1920, 1080};
  struct row {
    const char* what;
    SIZE piece, picture;
    unsigned style;
    // Chooses where fill crops a picture that is too tall. A 1000 x 1000 picture on a 1920 x 1080
    // piece shows 562 rows (1000 * 1080 / 1920, cut down) and has 438 to spare. With true a third
    // of them, 146, lies above the crop, giving 146 to 708; with false a half, 219, giving 219 to
    // 781.
    bool upper_third;
    // Centre never scales and treats each axis on its own. The 2000 x 50 picture loses (2000 -
    // 1920) / 2 = 40 columns on each side through its source rectangle, while its full height is
    // kept and placed by the target at (1080 - 50) / 2 = 515.
    RECT source, target;
  } rows[] = {
      {"fit square", hd, {1000, 1000}, kWallpaperFit, true, R(0, 0, 1000, 1000), R(420, 0, 1500, 1080)},
      {"fit wide", hd, {1920, 600}, kWallpaperFit, true, R(0, 0, 1920, 600), R(0, 240, 1920, 840)},
      {"fit 40000 wide", hd, {40000, 1000}, kWallpaperFit, true, R(0, 0, 40000, 1000), R(0, 516, 1920, 564)},
      {"fill, Windows 8", hd, {1000, 1000}, kWallpaperFill, true, R(0, 146, 1000, 708), R(0, 0, 1920, 1080)},
      {"fill, Windows 7", hd, {1000, 1000}, kWallpaperFill, false, R(0, 219, 1000, 781), R(0, 0, 1920, 1080)},
      {"fill wider picture", {1280, 1024}, {1500, 1000}, kWallpaperFill, true, R(125, 0, 1374, 1000),
       R(0, 0, 1280, 1024)},
      {"span crops like fill", hd, {1000, 1000}, kWallpaperSpan, true, R(0, 146, 1000, 708), R(0, 0, 1920, 1080)},
      {"unknown style crops like fill", hd, {1000, 1000}, 9, true, R(0, 146, 1000, 708), R(0, 0, 1920, 1080)},
      {"fill 40000 wide", hd, {40000, 1000}, kWallpaperFill, true, R(19111, 0, 20888, 1000), R(0, 0, 1920, 1080)},
      {"centre larger", hd, {3000, 2000}, kWallpaperCenter, true, R(540, 460, 2460, 1540), R(0, 0, 1920, 1080)},
      {"centre smaller", hd, {64, 48}, kWallpaperCenter, true, R(0, 0, 64, 48), R(928, 516, 992, 564)},
      {"centre wider, lower", hd, {2000, 50}, kWallpaperCenter, true, R(40, 0, 1960, 50), R(0, 515, 1920, 565)},
      {"stretch", hd, {64, 48}, kWallpaperStretch, true, R(0, 0, 64, 48), R(0, 0, 1920, 1080)},
  };
  for (const row& r : rows) {
    const std::vector<wallpaper_draw> draws = wallpaper_draws(r.piece, r.picture, r.style, r.upper_third);
    ASSERT_EQ(draws.size(), 1u) << r.what;
    EXPECT_EQ(text(draws[0].source), text(r.source)) << r.what;
    EXPECT_EQ(text(draws[0].target), text(r.target)) << r.what;
  }
}

TEST(WallpaperGeometry, TilesStartAtTheCornerAndCoverThePiece) {
  // Origins are multiples of the tile size up to the length of the piece, so the last tile may
  // stick out: here it runs from 1500 to 2000 on a length of 1920.
  EXPECT_EQ(tile_origins(1920, 500), (std::vector<int>{0, 500, 1000, 1500}));
  EXPECT_EQ(tile_origins(1080, 400), (std::vector<int>{0, 400, 800}));
  EXPECT_EQ(tile_origins(1000, 500), (std::vector<int>{0, 500, 1000}));  // inclusive, as Windows counts
  // A tile of size 0 gives one origin; stepping by 0 would never reach the end.
  EXPECT_EQ(tile_origins(1920, 0), (std::vector<int>{0}));
  const std::vector<wallpaper_draw> draws = wallpaper_draws({1920, 1080}, {500, 400}, kWallpaperTile, true);
  ASSERT_EQ(draws.size(), 12u);
  EXPECT_EQ(text(draws[0].target), text(R(0, 0, 500, 400)));
  // Index 5 pins the order of the draws. Row by row it is column 1 of row 1, at 500, 400; column
  // by column it would have been at 500, 800.
  EXPECT_EQ(text(draws[5].target), text(R(500, 400, 1000, 800)));
  EXPECT_EQ(text(draws[11].target), text(R(1500, 800, 2000, 1200)));
  for (const auto& d : draws) EXPECT_EQ(text(d.source), text(R(0, 0, 500, 400)));

  // Small patterns are drawn as blocks whose tiles fall on the pattern's own origins.
  EXPECT_EQ(tile_block({1, 30}).cx, 64);
  // A side grows to the first multiple of the pattern that is at least 64: a side of 30 needs
  // three tiles, 90. Sides of 64 or more, as below, stay as they are.
  EXPECT_EQ(tile_block({1, 30}).cy, 90);
  EXPECT_EQ(tile_block({500, 64}).cx, 500);
  EXPECT_EQ(tile_block({500, 64}).cy, 64);
}

TEST(WallpaperGeometry, EmptySizesDrawNothingAndTileAndSpanCoverTheVirtualScreen) {
  EXPECT_TRUE(wallpaper_draws({0, 1080}, {10, 10}, kWallpaperFit, true).empty());
  EXPECT_TRUE(wallpaper_draws({1920, 1080}, {10, 0}, kWallpaperFill, true).empty());
  // A picture so narrow that its aspect is 0: fit draws it 0 wide, fill uses a sliver of it; nothing divides by 0.
  EXPECT_EQ(wallpaper_draws({1920, 1080}, {1, 100000}, kWallpaperFit, true)[0].target.right, 960);
  // The fit above scales the picture to a width below one pixel, so its empty target sits in the
  // middle, at 1920 / 2 = 960. Here the piece has the picture's own size, so fill has nothing to
  // crop and must return the whole picture.
  const auto tall = wallpaper_draws({1, 100000}, {1, 100000}, kWallpaperFill, true);
  ASSERT_EQ(tall.size(), 1u);
  EXPECT_EQ(text(tall[0].source), text(R(0, 0, 1, 100000)));
  EXPECT_TRUE(covers_virtual_screen(kWallpaperTile));
  EXPECT_TRUE(covers_virtual_screen(kWallpaperSpan));
  EXPECT_FALSE(covers_virtual_screen(kWallpaperFill));
  EXPECT_FALSE(covers_virtual_screen(kWallpaperCenter));
}

// ---- Renderers ----

// The colour a piece should show at a pixel: the background, or the picture at the point the last draw maps the
// pixel's centre to. Nothing (false) where interpolation may blend: within `margin` source pixels of a colour
// edge or of a scaled draw's own edge.
bool expected_colour(const std::vector<wallpaper_draw>& draws, SIZE picture, int x, int y, double margin,
                     std::uint32_t background, std::uint32_t& out) {
  out = background;
  for (const wallpaper_draw& d : draws) {
    if (x < d.target.left || x >= d.target.right || y < d.target.top || y >= d.target.bottom) continue;
    // Source pixels per target pixel. For the 10 x 6 picture stretched over 40 x 30, kx is 0.25: x
    // = 15 maps to 15.5 * 0.25 = 3.875, which is 1.125 from the colour edge at 5 and is checked
    // with a margin of 1, while x = 17 maps to 4.375, only 0.625 away, and is skipped.
    const double kx = double(d.source.right - d.source.left) / (d.target.right - d.target.left);
    const double ky = double(d.source.bottom - d.source.top) / (d.target.bottom - d.target.top);
    const bool scaled = kx != 1.0 || ky != 1.0;
    const double sx = d.source.left + (x + 0.5 - d.target.left) * kx;
    const double sy = d.source.top + (y + 0.5 - d.target.top) * ky;
    // An unscaled draw copies pixels one to one, so nothing blends at an edge: with a margin of 0
    // the comparison below is never true.
    const double m = scaled ? margin : 0.0;
    if (std::fabs(sx - picture.cx / 2) < m || std::fabs(sy - picture.cy / 2) < m) return false;
    if (scaled && (x - d.target.left < 1 || d.target.right - 1 - x < 1 || y - d.target.top < 1 ||
                   d.target.bottom - 1 - y < 1)) {
      return false;
    }
    const int px = static_cast<int>(sx), py = static_cast<int>(sy);
    out = (px < picture.cx / 2) != (py < picture.cy / 2) ? desk_test::rgb_of(desk_test::kFirst)
                                                          : desk_test::rgb_of(desk_test::kSecond);
  }
  return true;
}

class WallpaperRenderers : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // as on the program's UI thread (WIC needs it)
    ASSERT_TRUE(x_gdiplus_started());
    folder_ = test_support::make_scratch_subdir(L"pictures");
  }
  // The size is part of the name, so pictures of different sizes do not overwrite each other. The
  // path is returned even when writing failed, as EXPECT only records the failure.
  std::wstring picture(int w, int h) {
    const std::wstring path = folder_ + L"\\q" + std::to_wstring(w) + L"x" + std::to_wstring(h) + L".bmp";
    EXPECT_TRUE(desk_test::write_quadrants(path, w, h));
    return path;
  }
  int backend() const { return GetParam(); }
  // Direct2D interpolates linearly and rounds its colours: a few units either way.
  int tolerance() const { return backend() == kWallpaperD2d ? 3 : 1; }
  // Compares the three low bytes one at a time, so a small difference in one channel cannot carry
  // into the next. The top byte is left out; the test compares it with 0xFF on its own.
  static bool close_to(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    }
    return true;
  }
  std::wstring folder_;
};

TEST_P(WallpaperRenderers, EveryStyleDrawsTheGeometryOverTheBackgroundColour) {
  const std::uint32_t background = desk_test::rgb_of(::GetSysColor(COLOR_BACKGROUND));
  struct row {
    const char* what;
    SIZE piece, picture;
    unsigned style;
  } rows[] = {
      {"centre, smaller", {40, 30}, {16, 8}, kWallpaperCenter},
      {"centre, larger", {40, 30}, {64, 48}, kWallpaperCenter},
      {"tile", {40, 30}, {12, 8}, kWallpaperTile},
      {"tile, tiny pattern", {150, 70}, {4, 2}, kWallpaperTile},
      {"stretch", {40, 30}, {10, 6}, kWallpaperStretch},
      {"fit, wide", {40, 30}, {20, 6}, kWallpaperFit},
      {"fit, tall", {40, 30}, {8, 12}, kWallpaperFit},
      {"fill, tall", {40, 30}, {20, 40}, kWallpaperFill},
      {"fill, wide", {40, 30}, {40, 10}, kWallpaperFill},
  };
  for (const row& r : rows) {
    wallpaper_request request{picture(r.picture.cx, r.picture.cy), r.style, r.piece, true};
    const wallpaper_picture out = default_wallpaper_pictures()->render(request, backend());
    ASSERT_TRUE(out) << r.what;
    EXPECT_EQ(backend() == kWallpaperD2d, out.wic != nullptr) << r.what;
    const desk_test::piece_pixels px = desk_test::read_pixels(out);
    ASSERT_EQ(px.width, r.piece.cx) << r.what;
    ASSERT_EQ(px.height, r.piece.cy) << r.what;
    const auto draws = wallpaper_draws(r.piece, r.picture, r.style, true);
    int checked = 0, wrong = 0;
    for (int y = 0; y < r.piece.cy; ++y) {
      for (int x = 0; x < r.piece.cx; ++x) {
        std::uint32_t want = 0;
        if (!expected_colour(draws, r.picture, x, y, 1.0, background, want)) continue;
        ++checked;
        const std::uint32_t got = px.at(x, y);
        EXPECT_EQ(got >> 24, 0xFFu) << r.what << " at " << x << "," << y;
        if (!close_to(got, want, tolerance()) && ++wrong <= 3) {
          ADD_FAILURE() << r.what << " at " << x << "," << y << ": " << std::hex << got << " instead of " << want;
        }
      }
    }
    // Keeps the test from passing by skipping: more than a third of the pixels must have been
    // compared, so over 400 of the 1200 on a 40 x 30 piece.
    EXPECT_GT(checked, r.piece.cx * r.piece.cy / 3) << r.what;
    EXPECT_EQ(wrong, 0) << r.what;
    // Of the rows above only "centre, smaller" gets here: its area must be 16 x 8, not the 40 x 30
    // of the piece.
    if (backend() == kWallpaperGdi && r.style == kWallpaperCenter && r.picture.cx < r.piece.cx) {
      // A small centred picture keeps pixels of its own size only; the colour around it is no bitmap.
      EXPECT_EQ(out.area.right - out.area.left, r.picture.cx) << r.what;
      EXPECT_EQ(out.area.bottom - out.area.top, r.picture.cy) << r.what;
      EXPECT_EQ(out.gdi->GetWidth(), static_cast<UINT>(r.picture.cx)) << r.what;
    }
  }
}

TEST_P(WallpaperRenderers, WithoutAReadablePictureThePieceIsTheBackgroundColour) {
  const std::uint32_t background = 0xFF000000u | desk_test::rgb_of(::GetSysColor(COLOR_BACKGROUND));
  const std::wstring broken = folder_ + L"\\broken.png";
  ASSERT_TRUE(test_support::write_file(broken, "\x89PNG not really"));
  for (const std::wstring& path : {std::wstring(), folder_ + L"\\missing.bmp", broken, folder_}) {
    const wallpaper_picture out = default_wallpaper_pictures()->render({path, kWallpaperFill, {6, 4}, true}, backend());
    ASSERT_TRUE(out);
    const desk_test::piece_pixels px = desk_test::read_pixels(out);
    ASSERT_EQ(px.px.size(), 24u);
    for (std::uint32_t p : px.px) EXPECT_EQ(p, background);
    if (backend() == kWallpaperGdi) EXPECT_FALSE(out.gdi) << "a bitmap of one colour";
  }
  // The picture itself is readable here; the width of 0 alone makes the result false, while the
  // unreadable pictures above still gave a piece.
  EXPECT_FALSE(default_wallpaper_pictures()->render({picture(4, 4), kWallpaperFill, {0, 4}, true}, backend()));
}

INSTANTIATE_TEST_SUITE_P(Backends, WallpaperRenderers, ::testing::Values(kWallpaperGdi, kWallpaperD2d),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // These become part of the test names, so they must differ and contain
                           // no punctuation.
                           return std::string(info.param == kWallpaperD2d ? "Direct2D" : "GdiPlus");
                         });

}  // namespace
