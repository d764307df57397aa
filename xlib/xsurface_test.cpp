#include "xlib/xsurface.h"

#include <uxtheme.h>

#include <gtest/gtest.h>

#include "testing/xlib/xtest_canvas.h"

namespace {

// The sizes the surface takes for a sequence of rectangles; both back ends follow the same rule.
struct size_case {
  RECT rc;
  SIZE expect;
};
const size_case kSizes[] = {
    {{10, 10, 50, 30}, {50, 30}},  // starts at the target's origin
    {{0, 0, 40, 20}, {50, 30}},    // fits: reused
    {{0, 0, 60, 20}, {60, 20}},    // too narrow: made anew at exactly the needed size (lower than before)
};

TEST(XdcGdi, ReusedWhileLargeEnoughAndMadeAnewAtTheNeededSize) {
  xtest::canvas target(100, 100);
  xdc dc;
  HBITMAP first = nullptr;
  for (const auto& c : kSizes) {
    ASSERT_TRUE(dc.begin(target.dc(), nullptr, c.rc));
    dc.end(target.dc(), nullptr, c.rc);
    EXPECT_EQ(dc.bitmap_size().cx, c.expect.cx);
    EXPECT_EQ(dc.bitmap_size().cy, c.expect.cy);
    HBITMAP now = static_cast<HBITMAP>(::GetCurrentObject(dc.dc(), OBJ_BITMAP));
    if (&c == &kSizes[1]) { EXPECT_EQ(now, first); }
    first = now;
  }
}

TEST(XdcGdi, BeginClearsAndClipsToTheRectangleAndEndBlendsIt) {
  xtest::canvas target(60, 60, 0xFF0000FF);  // opaque blue
  xdc dc;
  RECT rc{10, 10, 30, 30};
  ASSERT_TRUE(dc.begin(target.dc(), nullptr, rc));
  EXPECT_EQ(dc.pixel(15, 15), 0u);  // cleared to transparent black
  // A red square over the whole surface lands only inside the clip.
  {
    win::unique_hbrush red(::CreateSolidBrush(RGB(255, 0, 0)));
    RECT all{0, 0, 60, 60};
    ::FillRect(dc.dc(), &all, red.get());
  }
  ::GdiFlush();
  EXPECT_EQ(dc.pixel(5, 5), 0u);
  // GDI leaves alpha 0: make the square opaque so the blend shows it.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) static_cast<uint32_t*>(dc.bits())[(dc.bitmap_size().cy - 1 - y) * dc.bitmap_size().cx + x] |= 0xFF000000;
  dc.end(target.dc(), nullptr, rc);
  EXPECT_EQ(target.at(20, 20), 0xFFFF0000u);
  EXPECT_EQ(target.at(5, 5), 0xFF0000FFu);
  EXPECT_EQ(target.at(35, 35), 0xFF0000FFu);
  // The clip is gone after end(): drawing outside the rectangle works again.
  ::SetPixel(dc.dc(), 2, 2, RGB(0, 255, 0));
  ::GdiFlush();
  EXPECT_NE(dc.pixel(2, 2), 0u);
}

TEST(XdcGdi, WithoutPerPixelAlphaTheCopyIsABitBltWhateverTheConstantAlpha) {
  xtest::canvas target(40, 40, 0xFF0000FF);
  xdc dc;
  RECT rc{0, 0, 20, 20};
  ASSERT_TRUE(dc.begin(target.dc(), nullptr, rc, 100, false));
  EXPECT_EQ(dc.bits(), nullptr);  // a screen-compatible bitmap, not a DIB
  win::unique_hbrush red(::CreateSolidBrush(RGB(255, 0, 0)));
  ::FillRect(dc.dc(), &rc, red.get());
  dc.end(target.dc(), nullptr, rc);
  EXPECT_EQ(target.at(10, 10) & 0xFFFFFF, 0xFF0000u);  // copied, not blended at alpha 100
}

TEST(XdcGdi, BlitShowsTheCachedPixelsAgainAndResetFreesEverything) {
  xtest::canvas target(40, 40);
  xdc dc;
  RECT rc{0, 0, 20, 20};
  ASSERT_TRUE(dc.begin(target.dc(), nullptr, rc));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) static_cast<uint32_t*>(dc.bits())[(dc.bitmap_size().cy - 1 - y) * dc.bitmap_size().cx + x] = 0xFF00FF00;
  dc.end(target.dc(), nullptr, rc);
  target.fill(0);
  dc.blit(target.dc(), nullptr, rc);
  EXPECT_EQ(target.at(5, 5), 0xFF00FF00u);
  EXPECT_TRUE(dc.is_valid());
  dc.reset();
  EXPECT_FALSE(dc.is_valid());
  EXPECT_TRUE(dc.needs_resize(target.dc(), nullptr, rc));
}

TEST(XdcD2d, SurfaceSizesFollowTheSameRuleAndTheCopyReachesTheTarget) {
  auto rt = xtest::dc_target();
  if (!rt) GTEST_SKIP() << "no Direct2D";
  xtest::canvas target(100, 100);
  RECT bound{0, 0, 100, 100};
  ASSERT_HRESULT_SUCCEEDED(rt->BindDC(target.dc(), &bound));
  xdc dc;
  rt->BeginDraw();
  for (const auto& c : kSizes) {
    ASSERT_TRUE(dc.begin(nullptr, rt.Get(), c.rc));
    EXPECT_EQ(dc.d2d_size().cx, c.expect.cx);
    EXPECT_EQ(dc.d2d_size().cy, c.expect.cy);
    dc.end(nullptr, rt.Get(), c.rc);
  }
  // Draw a green square into the surface and copy it into the target.
  RECT rc{10, 10, 30, 30};
  ASSERT_TRUE(dc.begin(nullptr, rt.Get(), rc));
  win::com_ptr<ID2D1SolidColorBrush> green;
  D2D1_COLOR_F c{0.f, 1.f, 0.f, 1.f};
  dc.d2d()->CreateSolidColorBrush(&c, nullptr, green.GetAddressOf());
  D2D1_RECT_F all{0.f, 0.f, 60.f, 60.f};
  dc.d2d()->FillRectangle(&all, green.Get());  // clipped to rc
  dc.end(nullptr, rt.Get(), rc);
  ASSERT_HRESULT_SUCCEEDED(rt->EndDraw());
  EXPECT_EQ(target.at(20, 20), 0xFF00FF00u);
  EXPECT_EQ(target.at(35, 35), 0u);
  EXPECT_EQ(target.at(5, 5), 0u);
}

TEST(Xbp, ReportsWhatTheSystemOffers) {
  xbp bp;
  // Wine has the buffered-paint functions; composition decides availability, and without a rectangle
  // nothing begins.
  EXPECT_TRUE(bp.loaded());
  xtest::canvas target(10, 10);
  EXPECT_EQ(bp.begin(target.dc(), nullptr, BPBF_COMPATIBLEBITMAP), nullptr);
  if (!bp.available()) SUCCEED() << "composition off: the host paints directly";
}

}  // namespace
