#include "settings/setting_wnd.h"

#include <gtest/gtest.h>

#include <thread>

#include "frame/app_paths.h"
#include "frame/scategory.h"
#include "testing/settings/settings_test_support.h"
#include "testing/test_window.h"
#include "win/registry.h"
#include "win/timers.h"

namespace settings {
namespace {

using settings_test::settings_window_test;

// Each handle found is passed back as the place to search on from, so the loop walks all top-level
// windows of the class. The process id is compared because another running process may have a
// window of the same class.
int windows_of_this_process() {
  int count = 0;
  for (HWND w = ::FindWindowExW(nullptr, nullptr, k_setting_wnd_class, nullptr); w;
       w = ::FindWindowExW(nullptr, w, k_setting_wnd_class, nullptr)) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    if (pid == ::GetCurrentProcessId()) ++count;
  }
  return count;
}

RECT window_rect(HWND hwnd) {
  RECT rc{};
  ::GetWindowRect(hwnd, &rc);
  return rc;
}

// The rules as the registry has them now.
std::list<frame::category_rule> stored_rules() {
  // A fresh object is loaded instead of asking frame::scenter, whose rules in memory would hide a
  // save that never happened. The ids come first so that they are destroyed after the object built
  // on them.
  frame::category_ids ids;
  frame::scategory stored(ids);
  stored.load();
  return stored.rules();
}

bool category_key_exists() {
  win::reg_key key;
  return key.open(HKEY_CURRENT_USER, frame::scenter::instance().category()->key_path(), KEY_READ);
}

using WindowRules = settings_window_test;

TEST_F(WindowRules, ASecondOpeningBringsTheFirstToTheFrontAtItsPlace) {
  HWND first = open();
  ASSERT_NE(first, nullptr);
  wchar_t title[64] = {};
  ::GetWindowTextW(first, title, 64);
  EXPECT_STREQ(title, L"Settings");
  EXPECT_EQ(::GetWindow(first, GW_OWNER), desk_.hwnd());
  EXPECT_TRUE(::IsWindowVisible(first));
  EXPECT_TRUE(::IsWindowEnabled(desk_.hwnd()));  // not modal
  ::SetWindowPos(first, nullptr, 37, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const RECT before = window_rect(first);
  const POINT elsewhere{900, 700};
  EXPECT_EQ(open_setting_wnd(desk_.hwnd(), &elsewhere), first);
  EXPECT_EQ(open_setting_wnd(desk_.hwnd(), nullptr), first);
  const RECT after = window_rect(first);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(windows_of_this_process(), 1);
}

TEST_F(WindowRules, APointOnAnotherWorkAreaCentresTheWindowThereAndATallWindowKeepsItsTopInside) {
  const RECT primary{0, 0, 1600, 860};
  const RECT second{1600, 40, 3520, 1080};
  const RECT small{-1024, 100, -24, 500};  // shorter than the window
  services_->work_areas = {primary, second, small};
  HWND w = open(POINT{2500, 300});
  ASSERT_NE(w, nullptr);
  RECT rc = window_rect(w);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  // The second area is 3520 - 1600 = 1920 wide and 1080 - 40 = 1040 high. A window 800 wide would
  // start at 1600 + (1920 - 800) / 2 = 2160.
  EXPECT_EQ(rc.left, second.left + (1920 - width) / 2);
  EXPECT_EQ(rc.top, second.top + (1040 - height) / 2);
  ::DestroyWindow(w);
  driver_.pump();

  const POINT on_small{-500, 300};
  w = driver_.open(desk_.hwnd(), &on_small);
  ASSERT_NE(w, nullptr);
  rc = window_rect(w);
  // The next check means something only if the window is taller than this area's 400. With a
  // height of 600, plain centring would give 100 + (400 - 600) / 2 = 0, which is above the area's
  // top of 100.
  ASSERT_GT(height, small.bottom - small.top);
  EXPECT_EQ(rc.top, small.top);  // the top edge stays inside, the bottom sticks out
  EXPECT_EQ(rc.left, small.left + (1000 - width) / 2);
}

TEST_F(WindowRules, APageIsBuiltOnceWithTheBoxesOfThatMoment) {
  desk_.boxes = {{1003, {1003, L"Documents", 1}}};
  ASSERT_NE(open(), nullptr);
  EXPECT_TRUE(driver_.window()->page_built(L"vgeneral"));  // the first page shows at once
  EXPECT_FALSE(driver_.window()->page_built(L"vcategory"));
  driver_.show_page(L"category");
  ASSERT_TRUE(driver_.window()->page_built(L"vcategory"));
  ui::ListBox* rows = driver_.window()->category().list();
  ASSERT_NE(rows, nullptr);
  auto* first_box = dynamic_cast<ui::Combo*>(dynamic_cast<ui::Box*>(rows->GetItemAt(0))->FindSubControl(L"cb_box"));
  ASSERT_NE(first_box, nullptr);
  EXPECT_EQ(first_box->GetItemCount(), 1u);
  // Building the page asks the desk window for its boxes once, as a marked message. The count is
  // still 1 after the page is shown again, so the new box stays out of the list.
  ASSERT_EQ(desk_.of(frame::kMsgCategoryBoxes).size(), 1u);
  EXPECT_TRUE(desk_.of(frame::kMsgCategoryBoxes)[0].marked);

  desk_.boxes[1004] = {1004, L"Pictures", 1};  // a box made while the window is open
  driver_.show_page(L"general");
  driver_.show_page(L"category");
  EXPECT_EQ(driver_.window()->category().list(), rows);
  // The same control objects are still there, so the page was kept and not rebuilt with equal
  // contents.
  EXPECT_EQ(rows->GetItemAt(0), dynamic_cast<ui::Control*>(first_box->GetParent()));
  EXPECT_EQ(first_box->GetItemCount(), 1u);
  EXPECT_EQ(desk_.of(frame::kMsgCategoryBoxes).size(), 1u);
}

TEST_F(WindowRules, TheRulesKeptBackAreSavedHoweverTheWindowGoes) {
  enum How { kCloseButton, kSystemMenu, kAltF4, kOwnerGone, kLogOff };
  for (How how : {kCloseButton, kSystemMenu, kAltF4, kOwnerGone, kLogOff}) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, frame::scenter::instance().category()->key_path().c_str());
    HWND owner = test_support::make_plain_window(L"settings_test_owner");
    // Loaded again after the key was deleted, so the rule added in the round before does not stay
    // in memory. Six rules are there without a key, and the added one makes seven.
    frame::scenter::instance().load(frame::scenter::kAll);
    HWND w = driver_.open(how == kOwnerGone ? owner : desk_.hwnd(), nullptr);
    ASSERT_NE(w, nullptr) << how;
    driver_.show_page(L"category");
    driver_.click(L"btn_catg_add");  // a new rule waits for the window to close
    ASSERT_EQ(driver_.window()->category().list()->GetCount(), 7u) << how;
    EXPECT_FALSE(category_key_exists()) << how;
    switch (how) {
      case kCloseButton: driver_.click(L"closebtn"); break;
      case kSystemMenu: ::SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); break;
      case kAltF4: ::SendMessageW(w, WM_CLOSE, 0, 0); break;
      // Windows destroys an owned window together with its owner, so no close request comes first.
      case kOwnerGone: ::DestroyWindow(owner); break;
      case kLogOff: ::SendMessageW(w, WM_ENDSESSION, TRUE, 0); break;
    }
    // The end of the session need not destroy the window, so nothing is waited for: the rules must
    // be stored by the time the send returns.
    if (how != kLogOff) driver_.pump_until_closed();
    const auto rules = stored_rules();
    ASSERT_EQ(rules.size(), 7u) << how;
    EXPECT_EQ(rules.back().title, L"New category") << how;
    if (::IsWindow(w)) ::DestroyWindow(w);
    if (::IsWindow(owner)) ::DestroyWindow(owner);
    driver_.pump();
  }
}

TEST_F(WindowRules, ClosingWithoutShowingTheCategoryPageStillWritesTheRules) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, frame::scenter::instance().category()->key_path().c_str());
  ASSERT_NE(open(), nullptr);
  driver_.close();
  EXPECT_EQ(stored_rules().size(), 6u);
  // Six rules are also what loading gives without a key, so only the key's existence shows that
  // closing wrote them.
  EXPECT_TRUE(category_key_exists());
}

TEST_F(WindowRules, ALayoutNameIsTakenOnlyFromTheProgramsOwnMarkedSend) {
  ASSERT_NE(open(), nullptr);
  const std::wstring name = L"20261214093000";
  HWND w = driver_.hwnd();
  // Before the layout page is built, even the program's own send adds nothing (and breaks nothing).
  frame::send_with_pointer(w, frame::kMsgSaveLayout, 0, name.c_str());
  driver_.show_page(L"layout");
  ui::ListBox* rows = driver_.window()->layouts().list();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->GetCount(), 0u);

  ::PostMessageW(w, frame::kMsgSaveLayout, 0, reinterpret_cast<LPARAM>(name.c_str()));  // posted
  driver_.pump();
  ::SendMessageW(w, frame::kMsgSaveLayout, 0, reinterpret_cast<LPARAM>(name.c_str()));  // sent, not marked
  std::thread other([w] {  // another thread with a bogus address
    DWORD_PTR r = 0;
    ::SendMessageTimeoutW(w, frame::kMsgSaveLayout, 0, 0x1234, SMTO_BLOCK, 10000, &r);
  });
  // The other thread's send is handled only while this thread takes messages. Joining first would
  // leave it waiting until its timeout of 10000 ms. The address 0x1234 is not readable, so the
  // message has to be refused before its pointer is followed.
  test_support::pump_until([&] { return false; }, 300);
  other.join();
  ::SendMessageW(w, frame::kMsgSaveLayout, 0, 0);
  // Posted, sent unmarked, sent from another thread and sent with null: none of the four added a
  // row. The same name sent with the mark then adds exactly one.
  EXPECT_EQ(rows->GetCount(), 0u);

  frame::send_with_pointer(w, frame::kMsgSaveLayout, 0, name.c_str());
  ASSERT_EQ(rows->GetCount(), 1u);
  EXPECT_EQ(rows->GetItemAt(0)->GetDataID(), name);
}

TEST_F(WindowRules, ATipShowsAndItsTimerHidesIt) {
  ASSERT_NE(open(), nullptr);
  ui::Control* tip = driver_.find(L"lb_general_tips");
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->IsVisible());
  driver_.window()->show_tip(nullptr);
  EXPECT_FALSE(tip->IsVisible());
  driver_.window()->show_tip(L"Noted.");
  EXPECT_TRUE(tip->IsVisible());
  EXPECT_EQ(tip->GetText(), L"Noted.");
  // The timer is made due and its message sent by hand, so the test need not wait out the real
  // interval.
  ASSERT_TRUE(win::make_timer_due(driver_.hwnd(), setting_wnd::kTipTimer));
  ::SendMessageW(driver_.hwnd(), WM_TIMER, setting_wnd::kTipTimer, 0);
  EXPECT_FALSE(tip->IsVisible());
}

TEST_F(WindowRules, TheFeedbackLinkOpensTheContactPage) {
  ASSERT_NE(open(), nullptr);
  driver_.click(L"btn_feedback");
  ASSERT_EQ(services_->urls.size(), 1u);
  EXPECT_EQ(services_->urls[0].first, driver_.hwnd());
  EXPECT_EQ(services_->urls[0].second, frame::make_contact_url());
}

}  // namespace
}  // namespace settings
