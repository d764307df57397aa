#include "xlib/xd2d_target.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "testing/xlib/xtest_canvas.h"
#include "win/window.h"
#include "xlib/xbitmap.h"

namespace {

TEST(Xd2dRecovery, OneRecoveryRepaintPerInvalidation) {
  xd2d_recovery r;
  r.begin_paint();           // a paint caused by an outside invalidation
  EXPECT_TRUE(r.on_lost());  // lost: invalidate once
  r.begin_paint();           // the recovery repaint
  EXPECT_FALSE(r.on_lost()); // lost again: wait for the next invalidation
  r.begin_paint();           // the next outside invalidation
  EXPECT_TRUE(r.on_lost());
  r.begin_paint();
  // A recovery repaint that works clears the state.
  r.begin_paint();
  EXPECT_TRUE(r.on_lost());
}

// A window whose WM_PAINT draws through an xd2d_target whose back buffer is always unusable, as with a device
// that stays lost.
class lost_window : public win::window_impl {
  WIN_DECLARE_WND_CLASS(L"_cls_xlook_lost_device_")
  WIN_BEGIN_MSG_MAP(lost_window)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_paint)
    WIN_MESSAGE_HANDLER(WM_ERASEBKGND, on_erase)
  WIN_END_MSG_MAP()

 public:
  xd2d_target target;
  int paints = 0, recreated = 0, max_depth = 0;
  bool fail = true;

 private:
  LRESULT on_paint(UINT, WPARAM, LPARAM, bool&) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd(), &ps);
    ++paints;
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    target.paint(
        hwnd(), dc, client, ps.rcPaint,
        [&](ID2D1RenderTarget*) {
          max_depth = std::max(max_depth, target.depth());
          return !fail;
        },
        [&] { ++recreated; });
    ::EndPaint(hwnd(), &ps);
    return 0;
  }
  LRESULT on_erase(UINT, WPARAM, LPARAM, bool&) { return 1; }
};

int pump_paints() {
  int n = 0;
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && n < 1000) {
    ::DispatchMessageW(&m);
    ++n;
  }
  return n;
}

TEST(Xd2dTarget, ALostDeviceInsidePaintRepaintsOnceAndNeverRecurses) {
  if (!xtest::d2d_factory()) GTEST_SKIP() << "no Direct2D";
  lost_window w;
  RECT rc{50, 50, 250, 200};
  ASSERT_TRUE(w.create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW));
  ASSERT_TRUE(w.target.create(xtest::d2d_factory()));
  ::UpdateWindow(w.hwnd());
  pump_paints();
  w.paints = 0;
  w.recreated = 0;
  for (int i = 0; i < 3; ++i) {
    ::InvalidateRect(w.hwnd(), nullptr, FALSE);
    ::UpdateWindow(w.hwnd());
    pump_paints();
  }
  // Each invalidation: its paint, then one recovery repaint; the target is made anew after each loss.
  EXPECT_EQ(w.paints, 6);
  EXPECT_EQ(w.recreated, 6);
  EXPECT_EQ(w.max_depth, 1);  // never a paint inside a paint
  EXPECT_TRUE(w.target);
  // Once the device is back, a paint draws and asks for nothing more.
  w.fail = false;
  w.paints = 0;
  ::InvalidateRect(w.hwnd(), nullptr, FALSE);
  ::UpdateWindow(w.hwnd());
  pump_paints();
  EXPECT_EQ(w.paints, 1);
  w.destroy_window();
}

TEST(Xd2dTarget, DrawsIntoTheBoundDc) {
  if (!xtest::d2d_factory()) GTEST_SKIP() << "no Direct2D";
  xd2d_target t;
  ASSERT_TRUE(t.create(xtest::d2d_factory()));
  xtest::canvas c(40, 40, 0xFFFFFFFF);
  RECT client{0, 0, 40, 40};
  auto out = t.paint(nullptr, c.dc(), client, RECT{0, 0, 0, 0}, [](ID2D1RenderTarget* rt) {
    win::com_ptr<ID2D1SolidColorBrush> b;
    D2D1_COLOR_F red{1.f, 0.f, 0.f, 1.f};
    rt->CreateSolidColorBrush(&red, nullptr, b.GetAddressOf());
    D2D1_RECT_F r{10.f, 10.f, 20.f, 20.f};
    rt->FillRectangle(&r, b.Get());
    return true;
  });
  EXPECT_EQ(out, xd2d_target::outcome::drawn);
  EXPECT_EQ(c.at(15, 15), 0xFFFF0000u);
  EXPECT_EQ(c.at(30, 30), 0u);  // cleared to transparent black
}

// One picture shown by two hosts (the desktop and the quick box paint through targets of their own): each target
// draws it with a bitmap made for itself, and what was made for a target goes when the target is made anew.
TEST(Xd2dTarget, APictureDrawnThroughTwoTargetsHasABitmapMadeForEach) {
  if (!xtest::d2d_factory()) GTEST_SKIP() << "no Direct2D";
  ASSERT_TRUE(x_gdiplus_started());
  const std::wstring path = test_support::make_scratch_subdir(L"pictures") + L"\\red.png";
  {
    xtest::canvas red(8, 8, 0xFFFF0000);
    ASSERT_TRUE(xtest::save_png(red, path));
  }
  xbitmap picture;
  picture.load(path, 100, 1, true);
  xd2d_target desktop, quick;
  ASSERT_TRUE(desktop.create(xtest::d2d_factory()));
  ASSERT_TRUE(quick.create(xtest::d2d_factory()));
  ASSERT_NE(desktop.serial(), quick.serial());
  RECT client{0, 0, 20, 20};
  auto show_on = [&](xd2d_target& t) {
    xtest::canvas c(20, 20);
    t.paint(nullptr, c.dc(), client, client,
            [&](ID2D1RenderTarget* rt) { return picture.draw(nullptr, rt, 0, RECT{0, 0, 20, 20}); });
    return c.at(10, 10);
  };
  EXPECT_EQ(show_on(desktop), 0xFFFF0000u);
  EXPECT_EQ(picture.device_target(), desktop.serial());
  EXPECT_EQ(show_on(quick), 0xFFFF0000u);
  EXPECT_EQ(picture.device_target(), quick.serial()) << "drawn with the desktop's bitmap";
  EXPECT_EQ(show_on(desktop), 0xFFFF0000u);
  EXPECT_EQ(picture.device_target(), desktop.serial());

  // The desktop's target made anew (a lost device): the bitmap made for the old one goes at once.
  const std::uint64_t old = desktop.serial();
  ASSERT_TRUE(desktop.create(xtest::d2d_factory()));
  EXPECT_NE(desktop.serial(), old);
  EXPECT_EQ(picture.device_target(), 0u) << "a bitmap of a target that is gone is kept";
  EXPECT_EQ(show_on(desktop), 0xFFFF0000u);
  EXPECT_EQ(picture.device_target(), desktop.serial());
  desktop.release();
  EXPECT_EQ(picture.device_target(), 0u);
}

}  // namespace
