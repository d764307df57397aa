#include "xlib/xtip.h"

#include <gtest/gtest.h>

#include "win/window.h"
#include "xlib/xpaint.h"
#include "testing/xlib/xtest_canvas.h"

namespace {

TEST(XtipGeometry, WidthBetweenThreeAndSixHundredScaled) {
  EXPECT_EQ(x_tip_size(40, 100).cx, 300);  // one word
  EXPECT_EQ(x_tip_size(40, 100).cy, 38);
  EXPECT_EQ(x_tip_size(400, 100).cx, 440);
  EXPECT_EQ(x_tip_size(5000, 100).cx, 600);  // cut with an ellipsis when drawn
  EXPECT_EQ(x_tip_size(40, 150).cx, 450);
  EXPECT_EQ(x_tip_size(40, 150).cy, 57);
}

TEST(XtipGeometry, PlacedInsideTheWorkArea) {
  RECT work{0, 0, 1024, 738};
  POINT p = x_tip_place(SIZE{300, 38}, work, work);
  EXPECT_EQ(p.x, 362);
  EXPECT_EQ(p.y, 350);
  // Centred on a window that hangs over the bottom-right corner: kept inside.
  p = x_tip_place(SIZE{300, 38}, RECT{900, 700, 1100, 800}, work);
  EXPECT_EQ(p.x, 1024 - 300);
  EXPECT_EQ(p.y, 738 - 38);
  p = x_tip_place(SIZE{300, 38}, RECT{-200, -100, 0, 0}, work);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST(XtipGeometry, UnderAFieldWithoutHidingIt) {
  RECT work{0, 0, 1024, 738};
  // Just under the field, centred on it.
  POINT p = x_tip_place_under(SIZE{300, 38}, RECT{230, 197, 400, 213}, work);
  EXPECT_EQ(p.x, 165);
  EXPECT_EQ(p.y, 213);
  // At the bottom of the work area: just above it.
  p = x_tip_place_under(SIZE{300, 38}, RECT{230, 710, 400, 726}, work);
  EXPECT_EQ(p.y, 710 - 38);
  // At the left edge: kept inside, still under.
  p = x_tip_place_under(SIZE{300, 38}, RECT{0, 100, 60, 116}, work);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 116);
}

class owner_window : public win::window_impl {
  WIN_DECLARE_WND_CLASS(L"_cls_xlook_tip_owner_")
};

HWND make_owner(owner_window& w) {
  RECT rc{100, 100, 500, 400};
  // A tool window: no window manager is asked to map or withdraw it (that costs a second each under Xvfb).
  return w.create(nullptr, &rc, L"owner", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
}

TEST(Xtips, ShownAgainAfterItWasClosed) {
  owner_window owner;
  ASSERT_TRUE(make_owner(owner));
  xtips tips;
  tips.show_tip(owner.hwnd(), nullptr, L"");
  EXPECT_EQ(tips.hwnd(), nullptr);  // an empty text does nothing
  tips.show_tip(owner.hwnd(), nullptr, L"Hello");
  HWND first = tips.hwnd();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(::IsWindowVisible(first));
  EXPECT_EQ(tips.element()->get_name(), L"Hello");
  ::SendMessageW(first, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(first));
  tips.show_tip(owner.hwnd(), nullptr, L"Again");
  ASSERT_NE(tips.hwnd(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(tips.hwnd()));
  EXPECT_EQ(tips.element()->get_name(), L"Again");
  tips.destroy_tip();
  EXPECT_EQ(tips.hwnd(), nullptr);
  tips.show_tip(owner.hwnd(), nullptr, L"Once more");
  EXPECT_NE(tips.hwnd(), nullptr);
  tips.destroy_tip();
}

TEST(Xtips, ShownAgainAfterItsOwnerDied) {
  xtips tips;
  {
    owner_window owner;
    ASSERT_TRUE(make_owner(owner));
    tips.show_tip(owner.hwnd(), nullptr, L"Hello");
    ASSERT_NE(tips.hwnd(), nullptr);
    owner.destroy_window();  // takes its owned tip window with it
  }
  EXPECT_EQ(tips.hwnd(), nullptr);
  owner_window next;
  ASSERT_TRUE(make_owner(next));
  tips.show_tip(next.hwnd(), nullptr, L"Still here");
  ASSERT_NE(tips.hwnd(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(tips.hwnd()));
  EXPECT_EQ(::GetWindow(tips.hwnd(), GW_OWNER), next.hwnd());
  tips.destroy_tip();
}

TEST(Xtips, SizedPlacedReplacedAndHiddenByItsTimerWithoutTakingTheFocus) {
  owner_window owner;
  ASSERT_TRUE(make_owner(owner));
  ::SetForegroundWindow(owner.hwnd());
  ::SetFocus(owner.hwnd());
  xtips tips;
  POINT corner{5, 5};
  tips.show_tip(owner.hwnd(), &corner, L"Hi");
  HWND tip = tips.hwnd();
  ASSERT_NE(tip, nullptr);
  RECT r{};
  ::GetWindowRect(tip, &r);
  const int percent = tips.element()->get_dpi();
  EXPECT_EQ(r.right - r.left, scale_by_dpi(300, percent));
  EXPECT_EQ(r.bottom - r.top, scale_by_dpi(38, percent));
  MONITORINFO mi{sizeof(mi)};
  ::GetMonitorInfoW(::MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &mi);
  EXPECT_GE(r.left, mi.rcWork.left);
  EXPECT_LE(r.right, mi.rcWork.right);
  EXPECT_GE(r.top, mi.rcWork.top);
  EXPECT_LE(r.bottom, mi.rcWork.bottom);
  EXPECT_NE(::GetActiveWindow(), tip);
  EXPECT_NE(::GetFocus(), tip);
  // A second notice replaces the text and starts the three seconds again.
  tips.show_tip(owner.hwnd(), nullptr, L"Second notice");
  EXPECT_EQ(tips.hwnd(), tip);
  EXPECT_EQ(tips.element()->get_name(), L"Second notice");
  EXPECT_TRUE(tips.element()->has_timer(XTIP_TIMER));
  EXPECT_TRUE(tips.element()->is_locked());
  // The timer hides the window.
  tips.element()->send_message(WM_TIMER, XTIP_TIMER, 0);
  EXPECT_FALSE(::IsWindowVisible(tip));
  EXPECT_FALSE(tips.element()->has_timer(XTIP_TIMER));
  tips.destroy_tip();
}

TEST(Xtips, AClickOnTheTipLeavesTheFocusWhereItWas) {
  owner_window owner;
  ASSERT_TRUE(make_owner(owner));
  xtips tips;
  tips.show_tip(owner.hwnd(), nullptr, L"Hello");
  HWND tip = tips.hwnd();
  ASSERT_NE(tip, nullptr);
  ::SetFocus(owner.hwnd());
  ASSERT_EQ(::GetFocus(), owner.hwnd());
  // A click on the tip as the system hands it to the window (the mouse is not activating it).
  RECT client{};
  ::GetClientRect(tip, &client);
  const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
  for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}) ::SendMessageW(tip, msg, 0, middle);
  EXPECT_EQ(::GetFocus(), owner.hwnd());
  tips.destroy_tip();
}

TEST(Xtips, DrawsADarkTranslucentPanelWithTheText) {
  owner_window owner;
  ASSERT_TRUE(make_owner(owner));
  xtips tips;
  tips.show_tip(owner.hwnd(), nullptr, L"Notice");
  auto tip = tips.element();
  ASSERT_TRUE(tip);
  RECT area = tip->get_client_size();
  xtest::canvas c(area.right, area.bottom);
  tip->send_message(WM_PAINT, reinterpret_cast<WPARAM>(c.dc()), reinterpret_cast<LPARAM>(&area));
  EXPECT_EQ(c.at(5, 5), 0x50000000u);  // black at alpha 0x50, premultiplied
  EXPECT_EQ(c.at(0, 0) >> 24, 0u);     // the edge is left to the 1-pixel outline
  int bright = 0;
  for (int y = 0; y < area.bottom; ++y)
    for (int x = 0; x < area.right; ++x) bright += xtest::canvas::red(c.at(x, y)) > 0xA0;
  EXPECT_GT(bright, 10);  // the text
  tips.destroy_tip();
}

TEST(Xtips, TheProcessHasOneTip) { EXPECT_EQ(&get_xtips(), &get_xtips()); }

}  // namespace
