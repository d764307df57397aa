/*
 * Drives real message boxes over a real owner window and checks answers, owner state, placement,
 * sizing and painted pixels. Each test shows a box, sends it synthetic mouse, key or system
 * messages, and reads what the callback recorded in the fixture. Sent messages are handled before
 * the call returns, so answers can be checked at once, whereas the window's disappearance is
 * checked only after pending messages have been pumped.
 */
#include "frame/msgbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/ui_start.h"
#include "testing/pump.h"
#include "testing/screenshot.h"
#include "testing/test_support.h"
#include "ui/box.h"
#include "ui/controls.h"

namespace frame {
namespace {

struct Answer {
  int code;
  bool not_again;
};

// Supplies the started UI, a plain owner window and the list of recorded answers. The callbacks
// capture the fixture, so a box must not answer after the fixture is gone.
class MsgboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_ui(L"en-US");
    owner_ = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // Boxes closed at the end of a test finish their destruction here, while the owner and the UI
    // still exist.
    test_support::pump_pending();
    if (::IsWindow(owner_)) ::DestroyWindow(owner_);
    uninit_ui();
  }
  // The exit question as the desktop asks it.
  HWND ShowExitQuestion(bool modal, const POINT* anchor = nullptr, const std::wstring& not_again = L"Don't ask again") {
    return msgbox::show(
        owner_, anchor, [this](int code, bool not_again) { answers_.push_back({code, not_again}); }, modal,
        lang_string(L"STRID_DESK_EXIT_DESKTOP_TIP"), lang_string(L"STRID_DESK_EXIT_DESKTOP_TIP_SMALL"),
        lang_string(L"STRID_DESK_DESKTOP_TITLE"), lang_string(L"STRID_DESK_SURE_EXIT"),
        lang_string(L"STRID_DESK_CANCLE"), not_again);
  }
  static ui::Control* Find(HWND box, const wchar_t* name) {
    ui::Window* w = ui::Window::FromHWND(box);
    if (!w) return nullptr;
    // Positions are valid only after layout, and Click depends on them.
    w->EnsureLayout();
    return w->FindControl(name);
  }
  // Sends move, press and release to the centre of the control: a rectangle from 10 to 90 across
  // is hit at x = 50. The assertion inside returns from this helper only, so the calling test
  // carries on after a failure.
  static void Click(HWND box, const wchar_t* name) {
    ui::Control* c = Find(box, name);
    ASSERT_NE(c, nullptr) << name;
    const RECT& r = c->GetPos();
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::SendMessageW(box, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(box, WM_LBUTTONUP, 0, at);
  }

  HWND owner_ = nullptr;
  std::vector<Answer> answers_;
};

TEST_F(MsgboxTest, EachWayOfClosingAnswersOnceWithItsCodeAndGivesTheOwnerBack) {
  enum How { kYes, kNo, kCloseButton, kAltF4, kSystemMenu, kEscape };
  // Pairs each way of closing with its expected code; the four that press neither button all give
  // IDCLOSE.
  const struct {
    How how;
    int code;
  } cases[] = {{kYes, IDYES}, {kNo, IDNO}, {kCloseButton, IDCLOSE}, {kAltF4, IDCLOSE}, {kSystemMenu, IDCLOSE},
               {kEscape, IDCLOSE}};
  for (const auto& c : cases) {
    // The list is shared by all rounds, and the size checks below expect exactly one entry per
    // round.
    answers_.clear();
    HWND box = ShowExitQuestion(true);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(::IsWindowVisible(box));
    EXPECT_FALSE(::IsWindowEnabled(owner_)) << c.how;
    wchar_t cls[64] = {};
    ::GetClassNameW(box, cls, 64);
    EXPECT_STREQ(cls, L"_cls_msgbox_");
    switch (c.how) {
      case kYes: Click(box, L"btn_yes"); break;
      case kNo: Click(box, L"btn_no"); break;
      case kCloseButton: Click(box, L"closebtn"); break;
      case kAltF4: ::SendMessageW(box, WM_CLOSE, 0, 0); break;
      case kSystemMenu: ::SendMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0); break;
      case kEscape: ::SendMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0); break;
    }
    // The answer comes before the window goes, with the owner already back.
    ASSERT_EQ(answers_.size(), 1u) << c.how;
    EXPECT_EQ(answers_[0].code, c.code) << c.how;
    EXPECT_TRUE(::IsWindowEnabled(owner_)) << c.how;
    // Lets the window finish closing. The second size check then proves that the remaining close
    // messages did not produce another answer.
    test_support::pump_pending();
    EXPECT_FALSE(::IsWindow(box)) << c.how;
    EXPECT_EQ(answers_.size(), 1u) << c.how;
  }
}

TEST_F(MsgboxTest, TheCallbackRunsOnceHoweverOftenTheBoxIsAnswered) {
  HWND box = ShowExitQuestion(true);
  ASSERT_NE(box, nullptr);
  Click(box, L"btn_yes");
  // The first click only hides the box, so its controls can still be found before the pump. This
  // click reaches Close again and must be dropped there, leaving IDYES as the sole answer.
  Click(box, L"btn_no");
  ::SendMessageW(box, WM_CLOSE, 0, 0);
  ::SendMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
  test_support::pump_pending();
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].code, IDYES);
  EXPECT_TRUE(::IsWindowEnabled(owner_));
}

TEST_F(MsgboxTest, TextsButtonsAndTheCheckBox) {
  HWND box = ShowExitQuestion(true);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Find(box, L"title")->GetText(), L"Tessarine");
  EXPECT_EQ(Find(box, L"lb_bigger")->GetText(), L"Exit Tessarine?");
  EXPECT_EQ(Find(box, L"btn_yes")->GetText(), L"Exit");
  EXPECT_EQ(Find(box, L"btn_no")->GetText(), L"Cancel");
  ui::Control* check = Find(box, L"cb_not_again");
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->IsVisible());
  Click(box, L"cb_not_again");
  // The check box is read at the moment of closing, so it has to be ticked before this click.
  Click(box, L"btn_yes");
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_TRUE(answers_[0].not_again);
}

TEST_F(MsgboxTest, EmptyTextsHideButtonsAndCheckBoxLeavingTheCloseButton) {
  HWND box = msgbox::show(owner_, nullptr, [this](int code, bool not_again) { answers_.push_back({code, not_again}); },
                          true, L"Big", L"Small", L"Title", L"", L"", L"");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(Find(box, L"btn_yes")->IsVisible());
  EXPECT_FALSE(Find(box, L"btn_no")->IsVisible());
  EXPECT_FALSE(Find(box, L"cb_not_again")->IsVisible());
  EXPECT_FALSE(Find(box, L"btn_feedback")->IsVisible());  // no site link given
  Click(box, L"closebtn");
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].code, IDCLOSE);
  // The hidden check box still exists but was never ticked, so it reports false.
  EXPECT_FALSE(answers_[0].not_again);
}

TEST_F(MsgboxTest, NotModalLeavesTheOwnerEnabled) {
  HWND box = ShowExitQuestion(false);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(::IsWindowEnabled(owner_));
  Click(box, L"btn_no");
  EXPECT_TRUE(::IsWindowEnabled(owner_));
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].code, IDNO);
}

TEST_F(MsgboxTest, ACallbackMayOpenTheNextModalBoxOverTheSameOwner) {
  HWND second = nullptr;
  HWND first = msgbox::show(
      owner_, nullptr,
      [&](int, bool) {
        // Runs inside the click on the first box, before that click returns, which is why the
        // handle can be checked straight afterwards. The first box has already given the owner
        // back, so the second can disable it anew.
        second = msgbox::show(owner_, nullptr, [this](int code, bool n) { answers_.push_back({code, n}); }, true,
                              L"Second", L"", L"", L"OK", L"", L"");
      },
      true, L"First", L"", L"", L"OK", L"", L"");
  ASSERT_NE(first, nullptr);
  Click(first, L"btn_yes");
  ASSERT_NE(second, nullptr);
  test_support::pump_pending();
  // By now the first box has been pumped to its end; its late destruction must not enable an owner
  // that the second box holds.
  EXPECT_FALSE(::IsWindowEnabled(owner_));  // held by the second box
  Click(second, L"btn_yes");
  test_support::pump_pending();
  EXPECT_TRUE(::IsWindowEnabled(owner_));
}

TEST_F(MsgboxTest, PlacedInsideTheWorkAreaWhereverItIsAnchored) {
  const RECT work = ui::WorkAreaOfWindow(owner_);
  // The right and bottom edges of a RECT are exclusive, so subtracting 1 gives the last point
  // inside. The third anchor lies 500 pixels outside, yet the box is still expected in this work
  // area.
  const POINT anchors[] = {{work.right - 1, work.bottom - 1}, {work.left, work.top}, {work.right + 500, work.bottom + 500}};
  for (const POINT& anchor : anchors) {
    HWND box = ShowExitQuestion(true, &anchor);
    ASSERT_NE(box, nullptr);
    RECT rc{};
    ::GetWindowRect(box, &rc);
    EXPECT_GE(rc.left, work.left);
    EXPECT_GE(rc.top, work.top);
    EXPECT_LE(rc.right, work.right);
    EXPECT_LE(rc.bottom, work.bottom);
    // Centred on the work area.
    EXPECT_NEAR((rc.left + rc.right) / 2, (work.left + work.right) / 2, 1);
    ::SendMessageW(box, WM_CLOSE, 0, 0);
    test_support::pump_pending();
  }
  // Without an anchor: over the owner, even when the owner sits in the corner.
  ::SetWindowPos(owner_, nullptr, work.right - 100, work.bottom - 80, 300, 200, SWP_NOZORDER);
  // The owner is 300 by 200 and starts 100 left of and 80 above the corner, so its centre lies 50
  // past the right edge and 20 past the bottom. A box merely centred there would stick out, so
  // this checks that it is pushed back inside.
  HWND box = ShowExitQuestion(true);
  RECT rc{};
  ::GetWindowRect(box, &rc);
  EXPECT_LE(rc.right, work.right);
  EXPECT_LE(rc.bottom, work.bottom);
  ::SendMessageW(box, WM_CLOSE, 0, 0);
}

TEST_F(MsgboxTest, LongTextsGrowTheBoxAndClassesRestyleButtons) {
  std::wstring longer;
  // The sentence has 48 characters with its trailing space, so the text reaches 1920 characters
  // and must wrap over many lines.
  for (int i = 0; i < 40; ++i) longer += L"A rather long sentence that needs its own room. ";
  HWND box = msgbox::show(owner_, nullptr, nullptr, false, L"Big", longer, L"T", L"Yes", L"No", L"", L"btn_secondary",
                          L"btn_primary");
  ASSERT_NE(box, nullptr);
  RECT rc{};
  ::GetWindowRect(box, &rc);
  EXPECT_GT(rc.bottom - rc.top, 190);
  // The classes were passed the other way round, so each button must show the colour of the class
  // it was given, not its usual one.
  EXPECT_EQ(Find(box, L"btn_yes")->GetBkColor(), 0xFFF2F3F5u);
  EXPECT_EQ(Find(box, L"btn_no")->GetBkColor(), 0xFF2F6FEDu);
  Click(box, L"btn_yes");  // no callback: nothing to call
  test_support::pump_pending();
  EXPECT_FALSE(::IsWindow(box));
}

// Writes the box's picture as PNG (to the file in TESSARINE_MSGBOX_SHOT when set) and checks that it shows the
// buttons; with TESSARINE_MSGBOX_SHOT_WAIT_MS the box stays on screen that long for a screen capture.
TEST_F(MsgboxTest, Screenshot) {
  const POINT anchor{400, 300};
  HWND box = ShowExitQuestion(true, &anchor);
  ASSERT_NE(box, nullptr);
  ::UpdateWindow(box);
  // Pumping during the wait keeps the box painting and responsive. A value that is not a number
  // becomes 0, which skips the wait.
  if (const char* wait = std::getenv("TESSARINE_MSGBOX_SHOT_WAIT_MS")) {
    const DWORD until = ::GetTickCount() + static_cast<DWORD>(std::atoi(wait));
    while (::GetTickCount() < until) {
      test_support::pump_pending();
      ::Sleep(20);
    }
  }
  RECT rc{};
  ::GetWindowRect(box, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with it would lose the colours.
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  // The previous bitmap is kept so it can be selected back, since a bitmap still selected into a
  // DC cannot be deleted.
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ASSERT_TRUE(::PrintWindow(box, mem, 0));
  const RECT yes = Find(box, L"btn_yes")->GetPos();
  // Samples the fill 3 pixels in from the left edge at mid-height. The button's position serves
  // directly as a bitmap coordinate, which works only while the client area starts at the window's
  // corner.
  EXPECT_EQ(::GetPixel(mem, yes.left + 3, (yes.top + yes.bottom) / 2), RGB(0x2F, 0x6F, 0xED));
  EXPECT_EQ(::GetPixel(mem, w / 2, h - 2), RGB(0xFF, 0xFF, 0xFF));
  ::SelectObject(mem, old);
  const char* out = std::getenv("TESSARINE_MSGBOX_SHOT");
  const std::wstring path = out ? std::wstring(out, out + std::strlen(out)) : test_support::scratch_dir() + L"\\msgbox.png";
  EXPECT_TRUE(test_support::save_png(bmp, path));
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  // Answers the box so that the owner is enabled again; the pump in TearDown completes the
  // closing.
  Click(box, L"btn_no");
}

}  // namespace
}  // namespace frame
