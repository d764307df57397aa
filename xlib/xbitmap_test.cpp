/*
 * Checks the frame arithmetic, the path building, drawing by both back ends and the kept icon
 * bitmap. The drawing tests write a strip of three plainly coloured frames to a scratch folder and
 * load it by its full path, so that a pixel's colour tells which frame was drawn. The Direct2D
 * half is skipped when no target can be made.
 */
#include "xlib/xbitmap.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "xlib/xpaint.h"
#include "testing/xlib/xtest_canvas.h"

namespace {

const uint32_t kFrames[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};

// A 72 x 24 strip of three 24 x 24 frames: red, green, blue.
std::wstring make_strip() {
  EXPECT_TRUE(x_gdiplus_started());
  xtest::canvas c(72, 24);
  // x / 24 picks the frame: columns 0 to 23 are red, 24 to 47 green and 48 to 71 blue.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 72; ++x) c.set(x, y, kFrames[x / 24]);
  std::wstring path = test_support::make_scratch_subdir(L"img") + L"\\strip.png";
  EXPECT_TRUE(xtest::save_png(c, path));
  return path;
}

TEST(Xbitmap, FramesPathsAndLoading) {
  RECT r = xbitmap::frame_rect(72, 24, 3, 2);
  EXPECT_EQ(r.left, 48);
  EXPECT_EQ(r.right, 72);
  EXPECT_EQ(r.bottom, 24);
  xbitmap b;
  b.load(L"menu.png", 100, 0);
  EXPECT_EQ(b.frame_count(), 1);  // 0 is stored as 1
  EXPECT_TRUE(b.has_image());
  EXPECT_EQ(b.full_path(), xbitmap::image_root() + L"desktop/menu.png");
  b.load(L"C:\\x\\menu.png", 100, 3, true);
  EXPECT_EQ(b.full_path(), L"C:\\x\\menu.png");
  EXPECT_EQ(x_dpi_image_path(L"a/b/c.png"), L"a/b/dpi@250/c.png");
  EXPECT_EQ(x_dpi_image_path(L"a\\c.png"), L"a\\dpi@250\\c.png");
  // A missing image draws nothing and reports it.
  xtest::canvas c(30, 30);
  // Relies on the full path from the last load() naming no file on the machine.
  EXPECT_FALSE(b.draw(c.dc(), nullptr, 0, RECT{0, 0, 24, 24}));
  EXPECT_EQ(b.icon_bitmap(16), nullptr);
}

TEST(Xbitmap, DrawsOneFrameOfTheStripOnBothBackEnds) {
  std::wstring path = make_strip();
  xbitmap b;
  b.load(path, 100, 3, true);
  xtest::canvas c(40, 40);
  ASSERT_TRUE(b.draw(c.dc(), nullptr, 2, RECT{8, 8, 32, 32}));
  EXPECT_EQ(c.at(20, 20), kFrames[2]);
  // This point lies outside the 8 to 32 destination, so the canvas must still be untouched there.
  EXPECT_EQ(c.at(2, 2), 0u);
  ASSERT_TRUE(b.draw(c.dc(), nullptr, 1, RECT{8, 8, 32, 32}, 0x80));
  EXPECT_NEAR(xtest::canvas::green(c.at(20, 20)), 0x80, 2);  // half the green over the blue frame
  auto rt = xtest::dc_target();
  if (!rt) GTEST_SKIP() << "no Direct2D";
  xtest::canvas d(40, 40);
  RECT bound{0, 0, 40, 40};
  rt->BindDC(d.dc(), &bound);
  rt->BeginDraw();
  bool drawn = b.draw(nullptr, rt.Get(), 1, RECT{8, 8, 32, 32});
  ASSERT_HRESULT_SUCCEEDED(rt->EndDraw());
  ASSERT_TRUE(drawn);
  EXPECT_EQ(d.at(20, 20), kFrames[1]);
  EXPECT_EQ(d.at(2, 2), 0u);
}

TEST(Xbitmap, IconBitmapIsKeptPerSize) {
  std::wstring path = make_strip();
  xbitmap b;
  b.load(path, 100, 3, true);
  HBITMAP a = b.icon_bitmap(16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b.icon_bitmap(16), a);
  HBITMAP c = b.icon_bitmap(20);
  ASSERT_NE(c, nullptr);
  BITMAP bm{};
  ASSERT_TRUE(::GetObjectW(c, sizeof(bm), &bm));
  EXPECT_EQ(bm.bmWidth, 20);
  // GetObjectW returns 0 for a handle that no longer exists, so this shows that the new size
  // released the old bitmap.
  EXPECT_EQ(::GetObjectW(a, sizeof(bm), &bm), 0);  // the 16-pixel one was deleted
}

}  // namespace
