#include "xlib/xblur.h"

#include <gtest/gtest.h>

#include "testing/xlib/xtest_canvas.h"

namespace {

TEST(XblurDecision, OnlyBoxesWithAnEffectAndTheSwitchOn) {
  EXPECT_TRUE(x_blur_wanted(1, true, true));
  EXPECT_FALSE(x_blur_wanted(0, true, true));
  EXPECT_FALSE(x_blur_wanted(1, false, true));
  EXPECT_FALSE(x_blur_wanted(1, true, false));  // the desktop window switched it off
}

TEST(XblurDecision, WhenTheBlurredCopyIsMadeAnew) {
  struct {
    bool has, whole, animating, dragging;
    bool d2d_rebuild, gdi_reuse;
  } cases[] = {
      {false, false, false, false, true, false},  // nothing yet
      {true, true, false, false, true, false},    // a full repaint
      {true, false, false, false, false, true},   // a partial repaint reuses it
      {true, true, true, false, false, true},     // animating reuses it
      {true, false, false, true, true, false},    // dragging rebuilds on every frame paint
      {true, true, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.has << c.whole << c.animating << c.dragging);
    EXPECT_EQ(x_blur_rebuild_d2d(c.has, c.whole, c.animating, c.dragging), c.d2d_rebuild);
    EXPECT_EQ(x_blur_reuse_gdi(c.has, c.whole, c.animating, c.dragging), c.gdi_reuse);
  }
}

TEST(XblurFallback, WithoutTheBlurEffectNothingIsDrawnAndNothingKept) {
  xtest::canvas c(100, 80, 0xFF336699);
  xblur blur;
  RECT frame{10, 10, 90, 70};
  xblur::result r = blur.draw_gdi(c.dc(), frame, frame, 8, 30, false, false);
  if (r == xblur::result::unavailable) {
    // GDI+ without its Blur effect (Wine): the background stays as it was and the frame goes on without blur.
    EXPECT_FALSE(blur.has_bitmap());
    EXPECT_EQ(c.count_not(RECT{0, 0, 100, 80}, 0xFF336699), 0);
  } else {
    EXPECT_EQ(r, xblur::result::drawn);
    EXPECT_TRUE(blur.has_bitmap());
    // A uniform picture stays uniform when blurred.
    EXPECT_EQ(c.at(50, 40), 0xFF336699u);
  }
  auto rt = xtest::dc_target();
  if (!rt) GTEST_SKIP() << "no Direct2D";
  RECT bound{0, 0, 100, 80};
  rt->BindDC(c.dc(), &bound);
  rt->BeginDraw();
  r = blur.draw_d2d(rt.Get(), frame, frame, 8, 30, false, false);
  EXPECT_HRESULT_SUCCEEDED(rt->EndDraw());
  if (r == xblur::result::unavailable) {
    EXPECT_FALSE(blur.has_effect());
  } else {
    EXPECT_TRUE(blur.has_effect());
  }
  blur.release();
  EXPECT_FALSE(blur.has_bitmap());
  EXPECT_FALSE(blur.has_effect());
}

}  // namespace
