// The quick box window in this process: made hidden with its class, title and stored rectangle; the quick box
// message shows it centred, hides it, and brings a covered one back; Esc hides it; a move ended across the left
// edge docks it with autohide on (and not with it off or while pinned); the mouse on the strip slides it in and
// leaving it slides it out; losing the focus hides a floating one; the messages with an address are honoured
// only from this thread's own sends.
#include "desk/smart_box.h"

#include <gtest/gtest.h>

#include <json/json.h>
#include <dbt.h>

#include <atomic>
#include <thread>
#include <vector>

#include "desk/private_messages.h"
#include "desk/quick_box_logic.h"
#include "frame/configure.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "testing/desk/quick_box_test_support.h"
#include "testing/pump.h"
#include "xlib/xregistry.h"
#include "win/own_messages.h"
#include "win/timers.h"

namespace {

using desk::SmartBox;
using test_support::pump_until;

RECT rect_of(HWND h) {
  RECT rc{};
  GetWindowRect(h, &rc);
  return rc;
}

using desk_test::recording_content;

class QuickBoxWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tessarine");
    // Keep the cursor away from where the window appears.
    SetCursorPos(5, 5);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    test_support::pump_pending();
  }
  HWND make(int mode) {
    hwnd_ = SmartBox::create(mode);
    box_ = SmartBox::from_hwnd(hwnd_);
    return hwnd_;
  }
  void toggle(WPARAM mode) { SendMessageW(hwnd_, desk::kMsgQuickBox, mode, 0); }
  // Moves the window as the user's drag would and ends the move.
  void drop_at(int x, int y) {
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(hwnd_, WM_EXITSIZEMOVE, 0, 0);
  }

  HWND hwnd_ = nullptr;
  SmartBox* box_ = nullptr;
};

TEST_F(QuickBoxWindow, IsMadeHiddenAtItsStoredRectangle) {
  frame::configure::instance().set_quick_rect(RECT{100, 120, 700, 520});
  ASSERT_NE(make(10), nullptr);
  ASSERT_NE(box_, nullptr);
  wchar_t name[64] = {};
  GetClassNameW(hwnd_, name, 64);
  EXPECT_STREQ(name, L"_cls_desk_");
  GetWindowTextW(hwnd_, name, 64);
  EXPECT_STREQ(name, L"_name_smart_");
  EXPECT_EQ(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_LAYERED),
            WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  EXPECT_TRUE(GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_POPUP);
  EXPECT_EQ(GetParent(hwnd_), nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  const RECT rc = rect_of(hwnd_);
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.top, 120);
  EXPECT_EQ(rc.right, 700);
  EXPECT_EQ(rc.bottom, 520);
  ASSERT_NE(box_->root_element(), nullptr);
  EXPECT_EQ(box_->root_element()->get_name(), L"_name_quick_root_");
  ASSERT_NE(box_->root_element()->content(), nullptr);
  EXPECT_EQ(box_->root_element()->content()->get_name(), L"_name_smart_container_");
  // Its hit test: caption band, client, a corner.
  EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(400, 130)), HTCAPTION);
  EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(400, 300)), HTCLIENT);
  EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(101, 121)), HTTOPLEFT);
}

TEST_F(QuickBoxWindow, ShowsCentredHidesAndComesBackWhenCovered) {
  ASSERT_NE(make(10), nullptr);
  toggle(desk::kQuickToggle);
  ASSERT_TRUE(IsWindowVisible(hwnd_));
  POINT cursor{};
  GetCursorPos(&cursor);
  const RECT work = frame::monitor_work_area_of_point(cursor);
  const POINT centred = desk::quick_box::centre_in(work, SIZE{800, 500});
  RECT rc = rect_of(hwnd_);
  EXPECT_EQ(rc.left, centred.x);
  EXPECT_EQ(rc.top, centred.y);
  EXPECT_EQ(rc.right - rc.left, 800);
  // Shown and uncovered: the hot key hides it.
  ASSERT_TRUE(pump_until([&] { return WindowFromPoint(POINT{rc.left + 20, rc.top + 20}) == hwnd_; }, 10000));
  toggle(desk::kQuickToggle);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  // Moved aside and covered at a corner: the hot key brings it back centred instead.
  toggle(desk::kQuickShowCentred);
  SetWindowPos(hwnd_, nullptr, work.left + 50, work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  rc = rect_of(hwnd_);
  HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE | SS_NOTIFY, rc.right - 40,
                               rc.bottom - 40, 80, 80, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] { return WindowFromPoint(POINT{rc.right - 15, rc.bottom - 15}) == cover; }, 10000));
  toggle(desk::kQuickToggle);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_EQ(rect_of(hwnd_).left, centred.x);
  DestroyWindow(cover);
  // Esc hides it; mode 10 and other modes hide it too.
  SendMessageW(hwnd_, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  toggle(desk::kQuickShowCentred);
  toggle(desk::kQuickCreateHidden);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
}

TEST_F(QuickBoxWindow, DocksAtTheLeftEdgeSlidesInAndOut) {
  frame::scenter::instance().topbox()->set_autohide(true);
  ASSERT_NE(make(5), nullptr);
  const RECT work = frame::monitor_work_area_of_window(hwnd_);
  drop_at(work.left - 10, work.top + 100);
  EXPECT_EQ(box_->dock_edge(), desk::quick_box::kLeft);
  EXPECT_EQ(box_->slide_state(), desk::quick_box::kDockedOut);
  RECT rc = rect_of(hwnd_);
  EXPECT_EQ(rc.right, work.left + 3) << "a strip of 3 pixels stays";
  EXPECT_EQ(frame::configure::instance().quick_mode(), 1);
  const RECT stored = frame::configure::instance().quick_rect();
  EXPECT_EQ(stored.left, work.left + 3 - 800);
  EXPECT_EQ(stored.top, work.top + 100);
  EXPECT_EQ(stored.right, work.left + 3);

  // The mouse on the strip slides it in (timer 1).
  SendMessageW(hwnd_, WM_NCMOUSEMOVE, HTRIGHT, MAKELPARAM(work.left + 1, work.top + 300));
  EXPECT_EQ(box_->slide_state(), desk::quick_box::kSlidingIn);
  ASSERT_TRUE(pump_until([&] { return box_->slide_state() == desk::quick_box::kShown; }));
  EXPECT_EQ(rect_of(hwnd_).left, work.left);
  // The mouse leaves while the window itself is in front: timer 2 finds the cursor outside and docks it.
  SetCursorPos(work.right - 5, work.bottom - 5);
  SendMessageW(hwnd_, WM_NCMOUSELEAVE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return box_->slide_state() == desk::quick_box::kDockedOut; }));
  EXPECT_EQ(rect_of(hwnd_).right, work.left + 3);

  // Any 3057 starts the slide-in of a docked window; a second one while shown docks it again.
  toggle(desk::kQuickToggle);
  ASSERT_TRUE(pump_until([&] { return box_->slide_state() == desk::quick_box::kShown; }));
  toggle(desk::kQuickToggle);
  EXPECT_EQ(box_->slide_state(), desk::quick_box::kDockedOut);
  // Esc hides even the strip; the next 3057 shows it again.
  SendMessageW(hwnd_, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindowVisible(hwnd_));

  // Dropped inside the work area it floats again.
  toggle(desk::kQuickToggle);
  ASSERT_TRUE(pump_until([&] { return box_->slide_state() == desk::quick_box::kShown; }));
  drop_at(work.left + 200, work.top + 100);
  EXPECT_EQ(box_->dock_edge(), desk::quick_box::kNoEdge);
  EXPECT_EQ(frame::configure::instance().quick_mode(), 0);
  EXPECT_EQ(frame::configure::instance().quick_rect().left, work.left + 200);
}

TEST_F(QuickBoxWindow, WithoutAutohideOrWhilePinnedItDoesNotDock) {
  ASSERT_NE(make(5), nullptr);
  const RECT work = frame::monitor_work_area_of_window(hwnd_);
  drop_at(work.left - 10, work.top + 100);
  EXPECT_EQ(box_->dock_edge(), desk::quick_box::kNoEdge);
  EXPECT_EQ(frame::configure::instance().quick_mode(), 0);
  EXPECT_EQ(frame::configure::instance().quick_rect().left, work.left - 10) << "the rectangle is stored";

  // A double click on a title strip pins the window; another hit code is not consumed.
  frame::scenter::instance().topbox()->set_autohide(true);
  EXPECT_EQ(SendMessageW(hwnd_, desk::kMsgQuickTitleDoubleClick, HTCLIENT, 0), 0);
  EXPECT_TRUE(box_->autohide_armed());
  EXPECT_EQ(SendMessageW(hwnd_, desk::kMsgQuickTitleDoubleClick, HTCAPTION, 0), static_cast<LRESULT>(E_ABORT));
  EXPECT_FALSE(box_->autohide_armed());
  drop_at(work.left - 20, work.top + 100);
  EXPECT_EQ(box_->dock_edge(), desk::quick_box::kNoEdge);
  EXPECT_EQ(rect_of(hwnd_).left, work.left - 20);
  // The next hide re-arms it.
  ShowWindow(hwnd_, SW_HIDE);
  EXPECT_TRUE(box_->autohide_armed());
  toggle(desk::kQuickShowCentred);
  drop_at(work.left - 20, work.top + 100);
  EXPECT_EQ(box_->dock_edge(), desk::quick_box::kLeft);
}

TEST_F(QuickBoxWindow, HidesWhenAnotherWindowKeepsTheFocusOnlyIfItIsNotItsOwn) {
  ASSERT_NE(make(5), nullptr);
  ASSERT_TRUE(IsWindowVisible(hwnd_));
  // Another window of this process in front (a menu, the settings window): timer 4 keeps polling.
  HWND own = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                             nullptr);
  frame::force_foreground(own);
  SendMessageW(hwnd_, WM_KILLFOCUS, 0, 0);
  ASSERT_TRUE(win::make_timer_due(hwnd_, SmartBox::kFocusTimer));
  SendMessageW(hwnd_, WM_TIMER, SmartBox::kFocusTimer, 0);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  // The program's desktop window in front hides it (the desktop window is the module's, here `own`).
  frame::app_module().set_desk_hwnd(own);
  ASSERT_TRUE(win::make_timer_due(hwnd_, SmartBox::kFocusTimer));
  SendMessageW(hwnd_, WM_TIMER, SmartBox::kFocusTimer, 0);
  frame::app_module().set_desk_hwnd(nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  DestroyWindow(own);
  // Switched off, losing the focus keeps it.
  frame::scenter::instance().topbox()->set_autohide_focus(false);
  toggle(desk::kQuickShowCentred);
  SendMessageW(hwnd_, WM_KILLFOCUS, 0, 0);
  test_support::pump_for(300);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
}

TEST_F(QuickBoxWindow, HandsItsMessagesToTheContentAndAddressesOnlyFromItsOwnSends) {
  auto content = std::make_shared<recording_content>();
  hwnd_ = SmartBox::create(10, [&] { return content; });
  ASSERT_NE(hwnd_, nullptr);
  box_ = SmartBox::from_hwnd(hwnd_);
  EXPECT_EQ(box_->root_element()->content(), content);
  EXPECT_EQ(content->get_name(), L"_name_smart_container_");
  test_support::pump_pending();  // the clipboard chain's first notice
  content->seen.clear();
  Json::Value doc;
  const LPARAM address = reinterpret_cast<LPARAM>(&doc);
  // Dropped: a post with an address, an unmarked send, a send from another thread, and a volume's coming or going
  // that is not the desk container's own.
  PostMessageW(hwnd_, desk::kMsgQuickSave, 0, address);
  PostMessageW(hwnd_, desk::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, 4);
  SendMessageW(hwnd_, desk::kMsgVolume, DBT_DEVICEREMOVECOMPLETE, 4);
  test_support::pump_pending();
  SendMessageW(hwnd_, desk::kMsgQuickLoad, 0, address);
  SendMessageW(hwnd_, desk::kMsgApplyBoxLook, 0, address);
  std::atomic<bool> sent{false};
  std::thread other([&] {
    SendMessageW(hwnd_, desk::kMsgBoxLooks, 0, address);
    sent = true;
  });
  EXPECT_TRUE(pump_until([&] { return sent.load(); }));
  other.join();
  EXPECT_TRUE(content->seen.empty());
  // Passed: a marked send of this thread, the program's own volume message, the messages without an address,
  // 3035; 3057 is the window's own.
  desk::send_with_pointer(hwnd_, desk::kMsgQuickSave, 0, &doc);
  win::send_own(hwnd_, desk::kMsgVolume, DBT_DEVICEARRIVAL, 4);
  SendMessageW(hwnd_, desk::kMsgSessionEnd, 0, 0);
  SendMessageW(hwnd_, desk::kMsgShellState, 0, 0);
  toggle(desk::kQuickCreateHidden);
  const std::vector<recording_content::call> want = {
      {desk::kMsgQuickSave, 0, address}, {desk::kMsgVolume, DBT_DEVICEARRIVAL, 4}, {desk::kMsgSessionEnd, 0, 0},
      {desk::kMsgShellState, 0, 0}};
  EXPECT_EQ(content->seen, want);
  // A clipboard change reaches the content as the cut-marks message.
  content->seen.clear();
  SendMessageW(hwnd_, WM_DRAWCLIPBOARD, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !content->seen.empty(); }, 10000));
  EXPECT_EQ(content->seen[0].msg, desk::kMsgCutMarks);
}

// Another program posts the clipboard chain's messages so that the quick box would be its own next viewer: the
// system only ever sends them, and the posts reach nothing; a notice sent as the system sends it reaches the content
// once instead of being passed to the window itself without end.
TEST_F(QuickBoxWindow, APostedChainChangeNeverMakesTheWindowItsOwnNextViewer) {
  auto content = std::make_shared<recording_content>();
  const HWND head = GetClipboardViewer();  // the one the quick box will pass notices on to
  hwnd_ = SmartBox::create(10, [&] { return content; });
  ASSERT_NE(hwnd_, nullptr);
  test_support::pump_pending();
  content->seen.clear();
  PostMessageW(hwnd_, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(head), reinterpret_cast<LPARAM>(hwnd_));
  PostMessageW(hwnd_, WM_CHANGECBCHAIN, 0, reinterpret_cast<LPARAM>(hwnd_));
  PostMessageW(hwnd_, WM_DRAWCLIPBOARD, 0, 0);
  test_support::pump_pending();
  SendMessageW(hwnd_, WM_DRAWCLIPBOARD, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !content->seen.empty(); }, 10000));
  test_support::pump_pending();
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_EQ(content->seen[0].msg, desk::kMsgCutMarks);
  // Once for the notice (another test's clipboard change may add one), not once a turn of a loop.
  EXPECT_LE(content->seen.size(), 2u) << "the notice went round and round";
}

}  // namespace
