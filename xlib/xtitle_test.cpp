#include "xlib/xtitle.h"

#include <gtest/gtest.h>

#include "xlib/xpaint.h"
#include "testing/xlib/xtest_canvas.h"
#include "testing/xlib/xtest_owner.h"

namespace {

// A 300 x 30 top strip of box 5 at 100 percent.
struct XtitleStrip : ::testing::Test {
  xtest::recording_owner owner;
  xtitle t;
  void SetUp() override {
    t.bind(5, L"Documents");
    t.set_scale(100);
    t.set_rect(RECT{0, 0, 300, 30});
  }
  int posts(UINT msg) const {
    int n = 0;
    for (const auto& c : owner.messages('p')) n += c.msg == msg;
    return n;
  }
};

TEST_F(XtitleStrip, FarGroupRunsFromTheEndAndTheTitleStaysCentred) {
  ASSERT_TRUE(t.add_button(1002, L"", L"Close", L"close2.png", 1));
  ASSERT_TRUE(t.add_button(1000, L"", L"Menu", L"menu.png", 1));
  // Inner rectangle 2..298; A (first added) is the rightmost button, B left of it.
  RECT a = t.button_rect(0, 1), b = t.button_rect(1, 1);
  EXPECT_EQ(a.right, 298);
  EXPECT_EQ(a.left, 274);
  EXPECT_EQ(b.right, 274);
  EXPECT_EQ(a.top, 3);  // centred across the 30-pixel strip
  // The text area loses the same length at both ends, so the title stays centred in the strip.
  RECT text = t.text_rect(false);
  EXPECT_EQ(text.left - 0, 300 - text.right);
  RECT centred = t.text_rect(true);
  EXPECT_NEAR((centred.left + centred.right) / 2.0, 150.0, 1.0);
  EXPECT_EQ(centred.right - centred.left, t.measured().cx);
}

TEST_F(XtitleStrip, HitCodesForButtonsCaptionTextAndEmptyAreas) {
  t.add_button(1002, L"", L"Close", L"close2.png", 1);
  t.add_button(1000, L"", L"Menu", L"menu.png", 0);
  EXPECT_EQ(t.hit_test(POINT{290, 15}), 1002);
  EXPECT_EQ(t.hit_test(POINT{10, 15}), 1000);
  RECT centred = t.text_rect(true);
  EXPECT_EQ(t.hit_test(POINT{(centred.left + centred.right) / 2, 15}), XTHIT_TEXT);
  EXPECT_EQ(t.hit_test(POINT{(centred.left + centred.right) / 2, 1}), XTHIT_CAPTION);  // above the text
  EXPECT_EQ(t.hit_test(POINT{60, 15}), XTHIT_CAPTION);
  EXPECT_EQ(t.hit_test(POINT{150, 40}), XTHIT_NONE);  // outside the strip
  xtitle unbound;
  unbound.set_rect(RECT{0, 0, 300, 30});
  EXPECT_EQ(unbound.hit_test(POINT{150, 15}), XTHIT_NONE);
}

TEST_F(XtitleStrip, ButtonIdsStayInTheirRangeAwayFromTabHitCodes) {
  EXPECT_FALSE(t.add_button(5, L"", L"", L"x.png", 1));                  // a border or scroll code
  EXPECT_FALSE(t.add_button(XTAB_HIT_BASE + 1, L"", L"", L"x.png", 1));  // a tab button's hit code
  EXPECT_TRUE(t.add_button(1001, L"", L"", L"x.png", 1));
  // The hit code of the tab of page 1 never names a title button, even with a title button 1001.
  EXPECT_FALSE(t.on_button_down(POINT{290, 15}, XTAB_HIT_BASE + 1));
  EXPECT_TRUE(t.on_button_down(POINT{290, 15}, 1001));
}

TEST_F(XtitleStrip, OneCommandForAPressAndReleaseOnTheSameButton) {
  t.add_button(1002, L"", L"Close", L"close2.png", 1);
  t.add_button(1000, L"", L"Menu", L"menu.png", 1);
  ASSERT_TRUE(t.on_button_down(POINT{290, 15}, 1002));
  EXPECT_TRUE(t.on_button_up(POINT{290, 15}, 1002));
  EXPECT_EQ(posts(WM_COMMAND), 1);
  EXPECT_EQ(owner.messages('p')[0].wparam, 1002u);
  POINT screen{static_cast<short>(LOWORD(owner.messages('p')[0].lparam)),
               static_cast<short>(HIWORD(owner.messages('p')[0].lparam))};
  EXPECT_EQ(screen.x, 1290);  // the cursor in screen coordinates
  // Pressed on one button, released on the other: nothing.
  t.on_button_down(POINT{290, 15}, 1002);
  t.on_button_up(POINT{265, 15}, 1000);
  // A release without a new press: nothing.
  t.on_button_up(POINT{290, 15}, 1002);
  EXPECT_EQ(posts(WM_COMMAND), 1);
  EXPECT_EQ(t.pressed(), nullptr);
}

TEST_F(XtitleStrip, HoverShowsTheTipAndDoubleClickOnTheCaptionExpands) {
  t.add_button(1002, L"", L"Close", L"close2.png", 1);
  EXPECT_FALSE(t.is_mouse_over());
  EXPECT_TRUE(t.on_mouse_move(POINT{290, 15}, 1002));
  EXPECT_TRUE(t.is_mouse_over());
  EXPECT_EQ(owner.tip, L"Close");
  EXPECT_FALSE(t.on_mouse_move(POINT{60, 15}, XTHIT_CAPTION));
  EXPECT_EQ(owner.tip, L"");
  EXPECT_FALSE(t.on_mouse_move(POINT{60, 60}, -1));
  EXPECT_FALSE(t.is_mouse_over());
  EXPECT_TRUE(t.on_double_click(POINT{60, 15}, XTHIT_CAPTION));
  ASSERT_EQ(posts(WM_COMMAND), 1);
  EXPECT_EQ(owner.messages('p')[0].wparam, static_cast<WPARAM>(XTITLE_BTN_EXPAND));
}

TEST_F(XtitleStrip, RenameCoversAtLeastTwentyPixelsCentredOnTheStrip) {
  t.add_button(1002, L"", L"Close", L"close2.png", 1);
  t.add_button(1000, L"", L"Menu", L"menu.png", 1);
  t.add_button(1003, L"", L"Lock", L"lock.png", 1);
  t.add_button(1004, L"", L"A", L"a.png", 1);
  t.add_button(1005, L"", L"B", L"b.png", 1);
  t.add_button(1006, L"", L"C", L"c.png", 1);
  t.set_text(L"W");
  RECT a = t.rename_area();
  EXPECT_GE(a.right - a.left, 20);
  EXPECT_NEAR((a.left + a.right) / 2.0, 150.0, 1.0);
  // Without an editor nothing happens; with one, the request carries the text and the title text is cleared.
  EXPECT_FALSE(t.rename());
  xtitle_edit_request seen;
  x_set_title_editor([&](const xtitle_edit_request& r) {
    seen = r;
    return true;
  });
  EXPECT_TRUE(t.on_double_click(POINT{150, 15}, XTHIT_TEXT));
  x_set_title_editor(nullptr);
  EXPECT_EQ(seen.text, L"W");
  EXPECT_EQ(seen.target, 5);
  EXPECT_EQ(seen.message, 2056u);
  EXPECT_EQ(t.text(), L"");
}

TEST_F(XtitleStrip, SideStripPutsGroupZeroAtTheTopAndRunsTheTextDownwards) {
  t.set_side(1);
  t.set_rect(RECT{0, 0, 30, 300});
  t.refresh_font();
  t.add_button(1000, L"", L"Menu", L"menu.png", 0);
  RECT b = t.button_rect(0, 0);
  EXPECT_EQ(b.top, 2);
  EXPECT_EQ(b.left, 3);
  EXPECT_EQ(t.hit_test(POINT{15, 10}), 1000);
  RECT text = t.text_rect(true);
  EXPECT_EQ(text.bottom - text.top, t.measured().cx);  // the text's length runs along the height
  LOGFONTW lf{};
  ::GetObjectW(t.font_handle(), sizeof(lf), &lf);
  EXPECT_EQ(lf.lfFaceName[0], L'@');
}

TEST_F(XtitleStrip, TextIsDrawnWithAShadowOnlyInTheDefaultColour) {
  xtest::canvas c(300, 30);
  t.paint(c.dc(), nullptr, RECT{0, 0, 300, 30});
  EXPECT_TRUE(x_last_text_trace().drawn);
  EXPECT_TRUE(x_last_text_trace().shadowed);
  RECT centred = t.text_rect(true);
  EXPECT_GT(c.count_not(centred, 0), 20);  // the title's pixels
  EXPECT_EQ(c.count_not(RECT{0, 0, centred.left - 3, 30}, 0), 0);
  font_info f = t.get_font();
  f.color = 0xFEFF0000;  // red: no shadow even with shadow 2
  f.shadow = 2;
  t.set_font(f);
  t.paint(c.dc(), nullptr, RECT{0, 0, 300, 30});
  EXPECT_FALSE(x_last_text_trace().shadowed);
}

TEST_F(XtitleStrip, ScaleChangesButtonsPaddingAndFont) {
  t.add_button(1002, L"", L"Close", L"close2.png", 1);
  LOGFONTW before{};
  ::GetObjectW(t.font_handle(), sizeof(before), &before);
  t.set_scale(150);
  t.set_rect(RECT{0, 0, 300, 45});
  RECT b = t.button_rect(0, 1);
  EXPECT_EQ(b.right - b.left, 36);
  EXPECT_EQ(b.right, 297);  // padding 3
  LOGFONTW after{};
  ::GetObjectW(t.font_handle(), sizeof(after), &after);
  EXPECT_EQ(after.lfHeight, ::MulDiv(before.lfHeight, 150, 100));  // the title follows the box's scale
}

}  // namespace
