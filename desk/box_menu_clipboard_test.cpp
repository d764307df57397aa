// A box's menu offers Paste and Paste shortcut by what its container's clipboard lane last read: the clipboard's
// owner renders its formats only when asked, and one that hangs would hold whoever asks. The right click comes
// through the host window, with the wait guard on; the menu is read and closed by a popup driver.
#include <gtest/gtest.h>

#include <string>

#include "items/box_menus.h"
#include "testing/clipboard.h"
#include "testing/desk/slow_clipboard_owner.h"
#include "testing/desk/ui_rule_roads.h"
#include "testing/popup_driver.h"

namespace {

using desk_test::road_bench;
using test_support::pump_until;

// A right click on the box's empty area, through its host window: whether the menu offered Paste (the box's
// 10018; the shell's own "Paste shortcut" of Wine's background menu is not the box's to decide).
bool right_click_offers_paste(HWND host, const desk::view_ptr& box) {
  RECT rc{};
  EXPECT_TRUE(box->element().get_window_rect(rc));
  POINT p{(rc.left + rc.right) / 2, rc.bottom - 12};  // below its one item
  ::ScreenToClient(host, &p);
  const LPARAM at = MAKELPARAM(p.x, p.y);
  UINT paste = static_cast<UINT>(-1);
  test_support::popup_driver driver([&](HMENU menu) {
    paste = ::GetMenuState(menu, kCmdPaste, MF_BYCOMMAND);
    return 0u;
  });
  ::PostMessageW(host, WM_RBUTTONDOWN, MK_RBUTTON, at);
  ::PostMessageW(host, WM_RBUTTONUP, 0, at);
  EXPECT_TRUE(pump_until([&] { return driver.seen() != nullptr; })) << "no menu";
  EXPECT_NE(paste, static_cast<UINT>(-1)) << "the menu has no Paste of the box's";
  return paste != static_cast<UINT>(-1) && !(paste & MF_GRAYED);
}

TEST(BoxMenuClipboard, ARightClickWhileTheClipboardsOwnerHangsOffersWhatWasLastRead) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  road_bench b;
  auto c = b.start();
  const desk::view_ptr box =
      desk_test::box_of_files(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, b.files, {L"c1.txt"});
  ASSERT_TRUE(desk_test::entry_at(box, 0));
  // Text on the clipboard, nothing a box takes; the clipboard's notice is read on the lane.
  ASSERT_TRUE(test_support::put_text_on_clipboard(L"text"));
  c->post_message(desk::kMsgCutMarks, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !c->reading_clipboard(); }));
  // Another program cuts a file, to be rendered when asked, and hangs; the right click comes before its notice.
  desk_test::slow_clipboard_owner owner({b.files + L"\\c1.txt"});
  ASSERT_TRUE(owner.owns()) << test_support::clipboard_report();
  b.watch();
  EXPECT_FALSE(right_click_offers_paste(b.rig().host(), box)) << "the last read found nothing to paste";
  // Its notice is read on the lane, which waits for the owner; the next menu offers what that read found.
  c->post_message(desk::kMsgCutMarks, 0, 0);
  ASSERT_TRUE(pump_until([&] { return owner.asked(); })) << "the clipboard was not read";
  owner.answer();
  ASSERT_TRUE(pump_until([&] { return !c->reading_clipboard() && desk_test::entry_at(box, 0)->cut; }))
      << "the cut file was not marked";
  EXPECT_TRUE(right_click_offers_paste(b.rig().host(), box)) << "the read found the cut file";

  const std::wstring looks = win::wait_guard::describe(b.looks());
  EXPECT_TRUE(looks.empty()) << "looks on a UI thread:\n" << std::string(looks.begin(), looks.end());
  EXPECT_LT(b.longest_ms(), road_bench::kShareHoldMs / 2)
      << "the desktop's thread waited (message 0x" << std::hex << b.longest_message() << ")";
}

}  // namespace
