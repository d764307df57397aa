/*
 * Exercises skinned windows from outside, through real window messages, and checks the centring
 * arithmetic on its own. The fixture makes a visible owner window; most tests open a TestWindow
 * over it with OpenModal, send input, then destroy or close it. Because the window deletes itself,
 * what happened to it is read from a Record kept in the fixture and not from the window. Closing
 * may finish only when messages are pumped, so the closing tests call Pump before they check that
 * the window is gone.
 */
#include "ui/window.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/box.h"
#include "ui/controls.h"
#include "testing/pump.h"
#include "testing/ui/ui_test_support.h"
#include "ui/window_impl_base.h"

namespace ui {
namespace {

// Outlives the window under test, which writes its destruction and its close codes here.
struct Record {
  bool deleted = false;
  std::vector<UINT> closes;
};

class TestWindow : public WindowImplBase {
 public:
  // record is borrowed and must outlive the window, since even the destructor writes to it.
  TestWindow(Record* record, std::wstring skin_file = L"test.xml") : record_(record), skin_file_(std::move(skin_file)) {}
  ~TestWindow() override { record_->deleted = true; }
  std::wstring GetWindowClassName() const override { return L"_cls_ui_test_"; }
  std::wstring GetSkinFolder() override { return L"test"; }
  std::wstring GetSkinFile() override { return skin_file_; }
  // Notes the code first and then does the real closing, so a test can check both how often and
  // with what code the window was closed.
  void Close(UINT code) override {
    record_->closes.push_back(code);
    WindowImplBase::Close(code);
  }

 private:
  Record* record_;
  std::wstring skin_file_;
};

class WindowTest : public ui_test::ToolkitTest {
 protected:
  void SetUp() override {
    ui_test::ToolkitTest::SetUp();
    owner_ = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // Lets pending closes finish while the owner still exists.
    ui_test::Pump();
    if (::IsWindow(owner_)) ::DestroyWindow(owner_);
    ui_test::ToolkitTest::TearDown();
  }
  // A window of the test layout owned by owner_, shown with the modal look.
  TestWindow* OpenModal() {
    auto* w = new TestWindow(&record_);
    // After a failed Create the object has already deleted itself, so w must not be touched or
    // deleted here.
    if (!w->Create(owner_, L"test", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0)) return nullptr;
    w->CenterWindow();
    w->ShowModalFake(owner_);
    return w;
  }

  HWND owner_ = nullptr;
  Record record_;
};

TEST_F(WindowTest, TheLayoutGivesSizeTextsAndControls) {
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  RECT rc{};
  ::GetWindowRect(w->GetHWND(), &rc);
  // The size comes from the layout: Create is given none, and OnCreate resizes to the layout's
  // initial size.
  EXPECT_EQ(rc.right - rc.left, 400);
  EXPECT_EQ(rc.bottom - rc.top, 300);
  ::GetClientRect(w->GetHWND(), &rc);
  EXPECT_EQ(rc.right, 400);  // the layout draws the frame: all of it is client area
  ASSERT_NE(w->FindControl(L"btn_ok"), nullptr);
  EXPECT_EQ(w->FindControl(L"title")->GetText(), L"Test window");
  // Control positions are meaningful only after a layout pass, so it is forced before GetPos.
  w->EnsureLayout();
  EXPECT_EQ(w->FindControl(L"closebtn")->GetPos().right, 400);
  ::DestroyWindow(w->GetHWND());
  EXPECT_TRUE(record_.deleted);
}

TEST_F(WindowTest, CloseButtonClosesWithCodeEightReenablesTheOwnerAndDeletesTheWindow) {
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  const HWND hwnd = w->GetHWND();
  EXPECT_FALSE(::IsWindowEnabled(owner_));
  ui_test::Click(hwnd, w->FindControl(L"closebtn"));
  // The owner is enabled and the window hidden before any pumping; only the destruction waits for
  // Pump. If the owner came back later, the system could activate another program's window.
  EXPECT_TRUE(::IsWindowEnabled(owner_));
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  ui_test::Pump();
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(record_.deleted);
  // Compares the whole list, so a second Close call would fail the test as well as a wrong code.
  EXPECT_EQ(record_.closes, std::vector<UINT>{IDCLOSE});
}

TEST_F(WindowTest, EveryWayOfClosingGivesTheOwnerBack) {
  enum How { kClose, kSystemMenu, kAltF4, kDestroy };
  for (How how : {kClose, kSystemMenu, kAltF4, kDestroy}) {
    // Starts each round afresh; otherwise deleted would still be true from the round before and
    // prove nothing.
    record_ = Record();
    TestWindow* w = OpenModal();
    ASSERT_NE(w, nullptr);
    const HWND hwnd = w->GetHWND();
    ASSERT_FALSE(::IsWindowEnabled(owner_));
    switch (how) {
      case kClose: w->Close(42); break;
      case kSystemMenu: ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); break;
      // The default handling of Alt+F4 ends in WM_CLOSE, which is sent directly here.
      case kAltF4: ::SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
      // Skips Close altogether, so the owner has to be given back during destruction too.
      case kDestroy: ::DestroyWindow(hwnd); break;
    }
    ui_test::Pump();
    EXPECT_TRUE(::IsWindowEnabled(owner_)) << how;
    EXPECT_FALSE(::IsWindow(hwnd)) << how;
    EXPECT_TRUE(record_.deleted) << how;
  }
}

// The owner is disabled before the window opens, so closing must restore the state it found and
// not simply enable the owner.
TEST_F(WindowTest, AnOwnerDisabledByAnotherStaysDisabled) {
  ::EnableWindow(owner_, FALSE);
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  w->Close(IDOK);
  ui_test::Pump();
  EXPECT_FALSE(::IsWindowEnabled(owner_));
  ::EnableWindow(owner_, TRUE);
}

// The missing file leaves OnCreate without a root, its -1 aborts the creation, and the final
// message deletes the object before Create returns.
TEST_F(WindowTest, AWindowWhoseLayoutIsMissingIsNotCreatedAndIsDeleted) {
  auto* w = new TestWindow(&record_, L"missing.xml");
  EXPECT_EQ(w->Create(owner_, L"test", WS_CAPTION | WS_SYSMENU, 0), nullptr);
  EXPECT_TRUE(record_.deleted);
}

TEST_F(WindowTest, MouseMessagesClickButtonsAndToggleCheckBoxes) {
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  const HWND hwnd = w->GetHWND();
  w->EnsureLayout();
  int clicks = 0;
  Control* ok = w->FindControl(L"btn_ok");
  // The comma expression counts the click and returns true in one statement.
  ok->AttachClick([&](const EventArgs&) { return ++clicks, true; });
  ui_test::Click(hwnd, ok);
  EXPECT_EQ(clicks, 1);
  // Pressed on the button, released elsewhere: no click.
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, ui_test::ClientPoint(ui_test::CenterOf(ok)));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 299));
  // The release was at (1, 299), the bottom left pixel of the 400 by 300 client area, far from the
  // button.
  EXPECT_EQ(clicks, 1);
  // Enter on the focused button clicks it too.
  w->SetFocusControl(ok);
  ::SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(clicks, 2);
  auto* flag = dynamic_cast<CheckBox*>(w->FindControl(L"cb_flag"));
  ui_test::Click(hwnd, flag);
  EXPECT_TRUE(flag->IsSelected());
  ui_test::Click(hwnd, flag);
  EXPECT_FALSE(flag->IsSelected());
  auto* b = dynamic_cast<Option*>(w->FindControl(L"opt_b"));
  ui_test::Click(hwnd, b);
  // Tab indexes count from zero, so choosing the second option shows page 1.
  EXPECT_EQ(dynamic_cast<TabBox*>(w->FindControl(L"tabs"))->GetCurSel(), 1);
  ::DestroyWindow(hwnd);
}

TEST_F(WindowTest, TheCaptionDragsExceptOverButtons) {
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  const HWND hwnd = w->GetHWND();
  w->EnsureLayout();
  // WM_NCHITTEST carries screen coordinates, while the tests think in client ones.
  auto hit = [&](POINT client) {
    ::ClientToScreen(hwnd, &client);
    return ::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
  };
  EXPECT_EQ(hit(POINT{20, 10}), HTCAPTION);
  // The button lies inside the caption strip, yet it must count as client area to receive its
  // clicks.
  EXPECT_EQ(hit(ui_test::CenterOf(w->FindControl(L"closebtn"))), HTCLIENT);
  EXPECT_EQ(hit(POINT{20, 100}), HTCLIENT);
  ::DestroyWindow(hwnd);
}

// Takes the wheel and the keys, as a list or an edit would.
class InputTaker : public Control {
 public:
  bool OnMouseWheel(int delta, POINT) override {
    wheel += delta;
    return true;
  }
  // Takes characters only; other key messages are reported as not taken.
  bool OnKey(UINT msg, WPARAM wparam, LPARAM) override {
    if (msg == WM_CHAR) chars += static_cast<wchar_t>(wparam);
    return msg == WM_CHAR;
  }
  bool IsFocusable() const override { return true; }
  int wheel = 0;
  std::wstring chars;
};

// A box that takes the wheel itself, to show that a wheel turn over its child reaches it.
class WheelBox : public Box {
 public:
  bool OnMouseWheel(int delta, POINT) override {
    wheel += delta;
    return true;
  }
  int wheel = 0;
};

TEST_F(WindowTest, WheelKeysAndTipsReachTheControlsThatTakeThem) {
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  const HWND hwnd = w->GetHWND();
  auto* page = dynamic_cast<Box*>(w->FindControl(L"page_a"));
  auto* taker = new InputTaker();
  page->Add(taker);
  auto* inner = new Label();  // the wheel over a child goes on to the box that takes it
  auto* holder = new WheelBox();
  holder->SetFixedHeight(20);
  holder->Add(inner);
  page->Add(holder);
  // The new controls have no positions until this pass, and the wheel messages below are aimed at
  // their centres.
  w->EnsureLayout();
  POINT at = ui_test::CenterOf(taker);
  ::ClientToScreen(hwnd, &at);
  ::SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_EQ(taker->wheel, WHEEL_DELTA);
  at = ui_test::CenterOf(inner);
  ::ClientToScreen(hwnd, &at);
  ::SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  EXPECT_EQ(holder->wheel, -WHEEL_DELTA);
  // The second turn went to the box alone: the first control still holds the single step from
  // before.
  EXPECT_EQ(taker->wheel, WHEEL_DELTA);
  w->SetFocusControl(taker);
  ::SendMessageW(hwnd, WM_CHAR, L'x', 0);
  ::SendMessageW(hwnd, WM_CHAR, L'y', 0);
  EXPECT_EQ(taker->chars, L"xy");

  // Hovering a control with a tip puts the tip on the window.
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, ui_test::ClientPoint(ui_test::CenterOf(w->FindControl(L"closebtn"))));
  // Passing the last window found back in continues the search after it, so the loop walks the
  // top-level tooltips until one is owned by this window.
  HWND tip = nullptr;
  while ((tip = ::FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) != nullptr)
    if (::GetWindow(tip, GW_OWNER) == hwnd) break;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  // The tip takes its own messages (many of which carry an address) only from this thread, and no close request.
  std::atomic<LRESULT> asked{-1};
  ASSERT_TRUE(test_support::run_on_another_thread([&] {
    asked = ::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
    ::SendMessageW(tip, WM_CLOSE, 0, 0);
  }));
  // asked starts at -1, so 0 shows that the send came back with an empty answer, although the same
  // question from this thread gives 1.
  EXPECT_EQ(asked.load(), 0) << "another thread's question was answered";
  EXPECT_TRUE(::IsWindow(tip));
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 100));
  // Moving to a spot without a tip takes the tool away again, while the tooltip window was found
  // only once.
  EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
  ::DestroyWindow(hwnd);
}

// Claims a single message and answers it with a number that is easy to recognise.
class Filter : public IUIMessageFilter {
 public:
  LRESULT MessageHandler(UINT msg, WPARAM, LPARAM, bool& handled) override {
    handled = msg == WM_USER + 5;
    return handled ? 77 : 0;
  }
};

TEST_F(WindowTest, MessageFiltersSeeMessagesFirst) {
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  Filter filter;
  EXPECT_TRUE(w->AddMessageFilter(&filter));
  // The same filter is accepted only once, so a single removal is enough to silence it.
  EXPECT_FALSE(w->AddMessageFilter(&filter));
  EXPECT_EQ(::SendMessageW(w->GetHWND(), WM_USER + 5, 0, 0), 77);
  // The filter lives on the stack and has to be taken out before the test returns.
  EXPECT_TRUE(w->RemoveMessageFilter(&filter));
  EXPECT_EQ(::SendMessageW(w->GetHWND(), WM_USER + 5, 0, 0), 0);
  ::DestroyWindow(w->GetHWND());
}

TEST_F(WindowTest, PaintsItsControls) {
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  const HWND hwnd = w->GetHWND();
  w->EnsureLayout();
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  // Made from the screen DC: a fresh memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours checked below.
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, 400, 300);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ::SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  const RECT bar = w->FindControl(L"progress")->GetPos();
  // Samples two pixels in from each end at mid height: the left one lies in the filled part, the
  // right one in the empty part.
  EXPECT_EQ(::GetPixel(mem, bar.left + 2, (bar.top + bar.bottom) / 2), RGB(0x2F, 0x6F, 0xED));  // filled 40 %
  EXPECT_EQ(::GetPixel(mem, bar.right - 2, (bar.top + bar.bottom) / 2), RGB(0xFF, 0xFF, 0xFF));
  ::SelectObject(mem, old);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  ::DestroyWindow(hwnd);
}

// Needs no window or fixture, as the function works on plain rectangles.
TEST(CenterRectInArea, CentresAndKeepsInsideTheWorkArea) {
  const RECT work{0, 0, 1000, 700};
  struct Case {
    RECT reference;
    SIZE size;
    POINT expected;
  } cases[] = {
      {{0, 0, 1000, 700}, {400, 200}, {300, 250}},        // centred on the work area
      {{100, 100, 300, 300}, {100, 50}, {150, 175}},      // centred on an owner
      {{900, 600, 1100, 800}, {400, 200}, {600, 500}},    // owner in the corner: pushed back inside
      {{-300, -300, -100, -100}, {400, 200}, {0, 0}},     // owner off the top left
      {{0, 0, 1000, 700}, {1200, 900}, {0, 0}},           // larger than the work area: top left stays inside
  };
  // In the third case the owner's centre is (1000, 700), so a 400 by 200 window would start at
  // (800, 600); the work area allows at most 1000 - 400 = 600 and 700 - 200 = 500.
  for (const Case& c : cases) {
    const POINT at = CenterRectInArea(c.size, c.reference, work);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
  const RECT second{1000, 40, 1800, 640};  // a monitor to the right with a top bar
  // The centre (1800, 650) would put the window at (1650, 600); the limits are 1800 - 300 = 1500
  // and 640 - 100 = 540.
  const POINT at = CenterRectInArea(SIZE{300, 100}, RECT{1700, 600, 1900, 700}, second);
  EXPECT_EQ(at.x, 1500);
  EXPECT_EQ(at.y, 540);
}

TEST_F(WindowTest, CentringOverAnOwnerNearTheScreensCornerStaysInsideTheWorkArea) {
  const RECT work = WorkAreaOfWindow(owner_);
  ::SetWindowPos(owner_, nullptr, work.right - 60, work.bottom - 40, 200, 150, SWP_NOZORDER);
  TestWindow* w = OpenModal();
  ASSERT_NE(w, nullptr);
  RECT rc{};
  ::GetWindowRect(w->GetHWND(), &rc);
  // The owner's centre is 40 pixels right of the work area and 35 below it, so plain centring of
  // the 400 wide window would overshoot the right side by 240.
  EXPECT_GE(rc.left, work.left);
  EXPECT_GE(rc.top, work.top);
  EXPECT_LE(rc.right, work.right);
  EXPECT_LE(rc.bottom, work.bottom);
  ::DestroyWindow(w->GetHWND());
}

}  // namespace
}  // namespace ui
