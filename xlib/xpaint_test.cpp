#include "xlib/xpaint.h"

#include <gdiplus.h>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "testing/xlib/xtest_canvas.h"
#include "xlib/xutil.h"

namespace {

LONG font_height(HFONT f) {
  LOGFONTW lf{};
  ::GetObjectW(f, sizeof(lf), &lf);
  return lf.lfHeight;
}

std::wstring font_face(HFONT f) {
  LOGFONTW lf{};
  ::GetObjectW(f, sizeof(lf), &lf);
  return lf.lfFaceName;
}

TEST(XFonts, KeptByNameAndScaleAndSizedByTheScale) {
  // Size 12 stands for the default size.
  HFONT def = get_font(12, 100);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def, get_font(get_default_font_size(), 100));
  EXPECT_EQ(font_face(def), get_default_font_face());
  // A vertical, underlined face: "@" + face, "_underline", "_14"; the second call adds nothing.
  EXPECT_EQ(x_font_name(L"@Liberation Serif", 14, true), L"@Liberation Serif_underline_14");
  size_t before = x_font_count();
  xfont v = get_font_by_face(L"Liberation Serif", 14, 100, true, true);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(x_font_count(), before + 1);
  EXPECT_EQ(get_font_by_face(L"Liberation Serif", 14, 100, true, true), v);
  EXPECT_EQ(x_font_count(), before + 1);
  EXPECT_EQ(font_face(v.get()), L"@Liberation Serif");
  // Text follows the element's scale: the same face and size at 150 percent is one and a half times as tall.
  const xfont at100 = get_font_by_face(L"", 18, 100);
  const xfont at150 = get_font_by_face(L"", 18, 150);
  EXPECT_NE(at100, at150);
  EXPECT_EQ(font_height(at100.get()), -18);
  EXPECT_EQ(font_height(at150.get()), -27);
  EXPECT_EQ(font_height(get_font(20, 200)), -40);
  // A font of a look goes with its last holder.
  const HFONT gone = v.get();
  const size_t with_it = x_font_count();
  v.reset();
  EXPECT_EQ(x_font_count(), with_it - 1);
  EXPECT_EQ(::GetObjectType(gone), 0u) << "the font was not deleted";
}

TEST(XText, MeasureCutsBackToTheGivenSize) {
  const xfont font = get_font_by_face(L"", 18, 100);
  HFONT f = font.get();
  RECT unlimited{0, 0, 0, 0};
  measure_text(L"A rather long title text", f, DT_SINGLELINE, unlimited);
  EXPECT_GT(unlimited.right, 100);
  RECT cut{0, 0, 50, 0};
  int bottom = measure_text(L"A rather long title text", f, DT_SINGLELINE, cut);
  EXPECT_EQ(cut.right, 50);
  EXPECT_EQ(bottom, unlimited.bottom);
}

TEST(XText, TextBitmapIsPremultipliedTextInTheColour) {
  const xfont font = get_font_by_face(L"", 24, 100);
  HFONT f = font.get();
  RECT rc{0, 0, 60, 30};
  EXPECT_EQ(text_bitmap(L"W", f, RECT{5, 5, 5, 30}, 0, 0xFF0000FF), nullptr);  // empty rectangle
  win::unique_hbitmap bmp(text_bitmap(L"W", f, rc, DT_SINGLELINE, 0xFF0000FF));  // red (COLORREF order)
  ASSERT_TRUE(bmp);
  DIBSECTION ds{};
  ASSERT_EQ(::GetObjectW(bmp.get(), sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
  auto* px = static_cast<uint32_t*>(ds.dsBm.bmBits);
  int covered = 0;
  for (int i = 0; i < 60 * 30; ++i) {
    uint32_t p = px[i];
    uint8_t a = p >> 24, r = p >> 16, g = p >> 8, b = p;
    if (a == 0) {
      EXPECT_EQ(p, 0u);
      continue;
    }
    ++covered;
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    EXPECT_LE(r, a);  // premultiplied
  }
  EXPECT_GT(covered, 20);
}

TEST(XText, ShadowTextKeepsOnlyWhatWasDrawn) {
  EXPECT_EQ(shadow_text_key(0xFFFFFFFF), 0);  // white text: key 0
  EXPECT_EQ(shadow_text_key(0xFF000000), 255);
  const xfont font = get_font_by_face(L"", 24, 100);
  HFONT f = font.get();
  EXPECT_EQ(shadow_text_bitmap(L"", f, RECT{0, 0, 10, 10}, 0, 0xFFFFFFFF, 0xFF333333, 2, 2), nullptr);
  win::unique_hbitmap bmp(shadow_text_bitmap(L"W", f, RECT{0, 0, 60, 30}, DT_SINGLELINE, 0xFFFFFFFF, 0xFF333333, 2, 2));
  ASSERT_TRUE(bmp);
  DIBSECTION ds{};
  ::GetObjectW(bmp.get(), sizeof(ds), &ds);
  auto* px = static_cast<uint32_t*>(ds.dsBm.bmBits);
  // The untouched background is fully transparent; whatever the shadow text drew is opaque.
  EXPECT_EQ(px[0], 0u);
  for (int i = 0; i < 60 * 30; ++i)
    if (px[i] != 0) { EXPECT_EQ(px[i] >> 24, 0xFFu); }
}

TEST(XText, DrawTextOnGdiBlendsInsideTheRectangleOnly) {
  xtest::canvas c(120, 50);
  const xfont font = get_font_by_face(L"", 24, 100);
  HFONT f = font.get();
  RECT rc{10, 10, 110, 40};
  x_draw_text(c.dc(), nullptr, L"", f, rc, DT_SINGLELINE, 0xFFFFFFFF);
  EXPECT_EQ(c.count_not(RECT{0, 0, 120, 50}, 0), 0);  // empty text: nothing
  x_draw_text(c.dc(), nullptr, L"Hello", f, rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0xFFFFFFFF);
  EXPECT_TRUE(x_last_text_trace().drawn);
  EXPECT_FALSE(x_last_text_trace().shadowed);
  EXPECT_GT(c.count_not(rc, 0), 30);
  EXPECT_EQ(c.count_not(RECT{0, 0, 120, 10}, 0), 0);
  EXPECT_EQ(c.count_not(RECT{0, 40, 120, 50}, 0), 0);
  // Half the colour's alpha gives half the coverage.
  xtest::canvas half(120, 50);
  x_draw_text(half.dc(), nullptr, L"Hello", f, rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0x80FFFFFF);
  uint32_t full_max = 0, half_max = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 110; ++x) {
      full_max = std::max(full_max, c.at(x, y) >> 24);
      half_max = std::max(half_max, half.at(x, y) >> 24);
    }
  EXPECT_EQ(full_max, 0xFFu);
  EXPECT_NEAR(static_cast<int>(half_max), 0x80, 2);
}

TEST(XText, DirectTwoDPathHandsTheTextBitmapToTheTarget) {
  // Direct2D text cannot be read back here; check what the path asks for.
  auto rt = xtest::dc_target();
  if (!rt) GTEST_SKIP() << "no Direct2D";
  xtest::canvas c(120, 50);
  RECT bound{0, 0, 120, 50};
  ASSERT_HRESULT_SUCCEEDED(rt->BindDC(c.dc(), &bound));
  rt->BeginDraw();
  const xfont font = get_font_by_face(L"", 24, 100);
  HFONT f = font.get();
  x_draw_text(nullptr, rt.Get(), L"Hello", f, RECT{10, 10, 110, 40}, DT_SINGLELINE, 0x80FFFFFF, 0xFE333333, 2, 2);
  xtext_trace t = x_last_text_trace();
  EXPECT_HRESULT_SUCCEEDED(rt->EndDraw());
  EXPECT_TRUE(t.direct2d);
  EXPECT_TRUE(t.shadowed);
  EXPECT_TRUE(t.drawn);
  EXPECT_EQ(t.size.cx, 100);
  EXPECT_EQ(t.size.cy, 30);
  EXPECT_NEAR(t.opacity, 0x80 / 255.f, 1e-4);
}

// The frame look on one back end, read back from the canvas.
struct frame_probe {
  uint32_t center, corner, edge_mid;
};

frame_probe draw_frame_gdi(const xframe_look& look) {
  xtest::canvas c(100, 60);
  x_draw_frame_gdi(c.dc(), RECT{0, 0, 100, 60}, look);
  // Wine's GDI+ puts half-pixel-offset lines one pixel lower than Windows does: take the brighter of the two
  // top rows as the border.
  uint32_t top = c.at(50, 0) >> 24 >= c.at(50, 1) >> 24 ? c.at(50, 0) : c.at(50, 1);
  return {c.at(50, 30), c.at(1, 1), top};
}

frame_probe draw_frame_d2d(const xframe_look& look, bool* ok) {
  *ok = false;
  auto rt = xtest::dc_target();
  if (!rt) return {};
  xtest::canvas c(100, 60);
  RECT bound{0, 0, 100, 60};
  rt->BindDC(c.dc(), &bound);
  rt->BeginDraw();
  x_draw_frame_d2d(rt.Get(), RECT{0, 0, 100, 60}, look);
  *ok = SUCCEEDED(rt->EndDraw());
  return {c.at(50, 30), c.at(1, 1), c.at(50, 0)};
}

TEST(XFrame, BackgroundBorderAndCornersOnBothBackEnds) {
  xframe_look look;
  look.background = 0xFF204080;
  look.border = 0xFFFFFFFF;
  look.border_line = true;
  look.radius = 10;
  bool ok = false;
  for (int backend = 0; backend < 2; ++backend) {
    SCOPED_TRACE(backend ? "Direct2D" : "GDI+");
    frame_probe p = backend ? draw_frame_d2d(look, &ok) : draw_frame_gdi(look);
    if (backend && !ok) GTEST_SKIP() << "no Direct2D";
    EXPECT_EQ(p.center, 0xFF204080u);
    EXPECT_EQ(p.corner >> 24, 0u) << std::hex << p.corner;  // outside the rounded corner
    EXPECT_GE(p.edge_mid >> 24, 0x80u) << std::hex << p.edge_mid;  // the border line along the top
    EXPECT_GE(xtest::canvas::red(p.edge_mid), 0x80);
  }
  // Square corners with radius 0.
  look.radius = 0;
  look.border_line = false;
  EXPECT_EQ(draw_frame_gdi(look).corner, 0xFF204080u);
  frame_probe p = draw_frame_d2d(look, &ok);
  if (ok) { EXPECT_EQ(p.corner, 0xFF204080u); }
}

// The translucent panel of a selected item or a button: the fill inside, the line around, over whatever lies
// under it. Drawn in a row of the same size and colours (the second and later from the picture kept of the
// first), at any place, partly outside the target or clipped, it gives the same pixels as GDI+ drawing it there.
TEST(XPanel, APanelGivesTheSamePixelsAsGdiPlusDrawingItWherever) {
  ASSERT_TRUE(x_gdiplus_started());
  struct look {
    SIZE size;
    uint32_t fill, line;
  };
  const look looks[] = {{{76, 92}, 0x48FFFFFFu, 0x16FFFFFFu}, {{76, 92}, 0x30FFFFFFu, 0x60FFFFFFu},
                        {{120, 24}, 0x50000000u, 0x32FFFFFFu}, {{3, 3}, 0x80FF8000u, 0x80FF8000u},
                        {{40, 30}, 0u, 0xFFFFFFFFu}, {{40, 30}, 0xFF204080u, 0u}};
  const POINT places[] = {{10, 10}, {10, 10}, {133, 47}, {-20, -9}, {190, 150}, {61, 120}};
  auto background = [](xtest::canvas& c) {
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x) {
        const uint32_t a = (x * 7 + y * 3) % 2 ? 0xFFu : static_cast<uint32_t>((x * 13 + y * 5) % 256);
        const uint32_t v = (x * 31 + y * 17) % 256;
        const uint32_t r = v * a / 255, g = (255 - v) * a / 255, b = ((x ^ y) & 0xFF) * a / 255;
        c.set(x, y, a << 24 | r << 16 | g << 8 | b);
      }
  };
  for (const look& l : looks) {
    for (bool clipped : {false, true}) {
      xtest::canvas expected(220, 180), drawn(220, 180);
      background(expected);
      background(drawn);
      for (xtest::canvas* c : {&expected, &drawn}) {
        if (clipped) ::IntersectClipRect(c->dc(), 0, 0, 150, 100);
        ::SetViewportOrgEx(c->dc(), clipped ? -7 : 0, clipped ? 5 : 0, nullptr);  // a band of a larger paint
      }
      for (const POINT& at : places) {
        const RECT rc{at.x, at.y, at.x + l.size.cx, at.y + l.size.cy};
        {
          Gdiplus::Graphics g(expected.dc());
          g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
          g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
          const float x = float(rc.left), y = float(rc.top), w = float(l.size.cx), h = float(l.size.cy);
          if (l.fill >> 24) {
            Gdiplus::SolidBrush brush(Gdiplus::Color(static_cast<Gdiplus::ARGB>(l.fill)));
            g.FillRectangle(&brush, Gdiplus::RectF(x + 1, y + 1, w - 2, h - 2));
          }
          if (l.line >> 24) {
            Gdiplus::Pen pen(Gdiplus::Color(static_cast<Gdiplus::ARGB>(l.line)), 1.f);
            g.DrawRectangle(&pen, Gdiplus::RectF(x + .5f, y + .5f, w - 1, h - 1));
          }
        }
        x_draw_panel(drawn.dc(), nullptr, rc, l.fill, l.line);
      }
      int off = 0;
      for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) off += expected.at(x, y) != drawn.at(x, y);
      EXPECT_EQ(off, 0) << "pixels that differ, panel " << l.size.cx << "x" << l.size.cy << std::hex << " fill "
                        << l.fill << " line " << l.line << (clipped ? ", clipped" : "");
    }
  }
}

// The I-shaped insertion mark (a tab bar's, 3 wide, narrower in its middle) on both back ends: its stems are
// filled, the notch between them and everything outside stay empty.
TEST(XPolygon, TheInsertionMarkOutlineIsFilledOnBothBackEnds) {
  const D2D1_POINT_2F mark[8] = {{10, 10}, {20, 25}, {20, 35}, {10, 50}, {40, 50}, {30, 35}, {30, 25}, {40, 10}};
  for (int backend = 0; backend < 2; ++backend) {
    SCOPED_TRACE(backend ? "Direct2D" : "GDI+");
    xtest::canvas c(60, 60);
    if (backend) {
      auto rt = xtest::dc_target();
      if (!rt) GTEST_SKIP() << "no Direct2D";
      RECT bound{0, 0, 60, 60};
      rt->BindDC(c.dc(), &bound);
      rt->BeginDraw();
      x_fill_polygon(nullptr, rt.Get(), mark, 8, 0xFFFFFFFFu);
      ASSERT_TRUE(SUCCEEDED(rt->EndDraw()));
    } else {
      x_fill_polygon(c.dc(), nullptr, mark, 8, 0xFFFFFFFFu);
    }
    EXPECT_EQ(c.at(25, 12), 0xFFFFFFFFu) << "the top bar";
    EXPECT_EQ(c.at(25, 30), 0xFFFFFFFFu) << "the stem";
    EXPECT_EQ(c.at(25, 48), 0xFFFFFFFFu) << "the bottom bar";
    EXPECT_EQ(c.at(13, 30) >> 24, 0u) << "the notch on the left";
    EXPECT_EQ(c.at(37, 30) >> 24, 0u) << "the notch on the right";
    EXPECT_EQ(c.at(50, 30) >> 24, 0u) << "outside";
  }
  xtest::canvas none(20, 20);
  x_fill_polygon(none.dc(), nullptr, mark, 2, 0xFFFFFFFFu);
  x_fill_polygon(none.dc(), nullptr, mark, 8, 0x00FFFFFFu);
  EXPECT_EQ(none.at(15, 12), 0u) << "two points or no alpha draw nothing";
}

TEST(XFrame, TransparentBackgroundStillGetsAlphaOne) {
  EXPECT_EQ(x_visible_argb(0), 0x01000000u);
  EXPECT_EQ(x_visible_argb(0x00FF0000), 0x01FF0000u);
  EXPECT_EQ(x_visible_argb(0x32FFFFFF), 0x32FFFFFFu);
  xframe_look look;  // background 0: the default
  EXPECT_EQ(draw_frame_gdi(look).center >> 24, 1u);
  bool ok = false;
  frame_probe p = draw_frame_d2d(look, &ok);
  if (ok) { EXPECT_EQ(p.center >> 24, 1u); }
}

TEST(XFrame, RoundedPathLimitsTheDiameterToTheRectangle) {
  ASSERT_TRUE(x_gdiplus_started());
  Gdiplus::GraphicsPath path;
  add_rounded_rect_path(0.f, 0.f, 100.f, 20.f, 80.f, path);  // radius 40 > half the height
  Gdiplus::RectF b;
  path.GetBounds(&b);
  EXPECT_NEAR(b.X, 0.f, 0.01);
  EXPECT_NEAR(b.Y, 0.f, 0.01);
  EXPECT_NEAR(b.Width, 100.f, 0.01);
  EXPECT_NEAR(b.Height, 20.f, 0.01);
  Gdiplus::GraphicsPath square;
  add_rounded_rect_path(RECT{0, 0, 10, 10}, 0, square);
  EXPECT_EQ(square.GetPointCount(), 4);
}

TEST(XBitmaps, CachedByPathAndScale) {
  x_release_bitmaps();
  EXPECT_EQ(x_load_bitmap(L"", 100), nullptr);
  auto a = x_load_bitmap(L"C:\\nowhere\\a.png", 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(x_load_bitmap(L"C:\\nowhere\\a.png", 100), a);  // stored even though it cannot be loaded
  auto b = x_load_bitmap(L"C:\\nowhere\\a.png", 150);
  EXPECT_NE(a, b);
  EXPECT_EQ(x_bitmap_cache_size(), 2u);
  x_release_bitmaps(L"C:\\nowhere\\a.png", 100);
  EXPECT_EQ(x_bitmap_cache_size(), 1u);
  EXPECT_NE(x_load_bitmap(L"C:\\nowhere\\a.png", 100), a);
  x_release_bitmaps();
  EXPECT_EQ(x_bitmap_cache_size(), 0u);
}

TEST(XGeometry, RotateMatrixComesFromD2d1) {
  D2D1_MATRIX_3X2_F m{};
  if (!rotate_matrix(90.f, D2D1_POINT_2F{0.f, 0.f}, m)) GTEST_SKIP() << "no d2d1.dll";
  EXPECT_NEAR(m._11, 0.f, 1e-5);
  EXPECT_NEAR(m._12, 1.f, 1e-5);
  EXPECT_NEAR(m._21, -1.f, 1e-5);
}

}  // namespace
