// A box's menu offers Paste and Paste shortcut by what its container's clipboard lane last read: the clipboard's
// owner renders its formats only when asked, and one that hangs would hold whoever asks. The right click comes
// through the host window, with the wait guard on; the menu is read and closed by a popup driver.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <json/json.h>

#include "desk/cache_files.h"
#include "desk/desk_document.h"
#include "desk/private_messages.h"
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

// Where the box is: its host window, its container's clipboard notice and whether a read is under way.
struct place {
  HWND host = nullptr;
  desk::view_ptr box;  // shows the bench's local folder's file "c1.txt"
  std::function<void()> notice;
  std::function<bool()> reading;
};

// A box of the file on the desktop.
place on_the_desktop(road_bench& b) {
  auto c = b.start();
  place at;
  at.host = b.rig().host();
  at.box = desk_test::box_of_files(*c, c->desktop_views()[0], RECT{10, 10, 280, 330}, b.files, {L"c1.txt"});
  at.notice = [c] { c->post_message(desk::kMsgCutMarks, 0, 0); };
  at.reading = [c] { return c->reading_clipboard(); };
  return at;
}

// The quick box's folder tab of the file's folder (its stored content).
place in_the_quick_box(road_bench& b) {
  test_support::write_file(b.files + L"\\c1.txt", "x");
  Json::Value doc(Json::objectValue);
  doc[desk::kQuickMember] = desk_test::quick_part(b.files);
  EXPECT_TRUE(desk_test::save_document(b.cache + L"\\" + desk::kQuickCacheFile, doc, frame::cache_document_key()));
  auto c = b.start();
  EXPECT_TRUE(c->open_quick_box(static_cast<int>(desk::kQuickCreateHidden)));
  place at;
  EXPECT_TRUE(pump_until([&] {
    desk::SmartContainer* q = road_bench::quick_content(*c);
    const desk::view_ptr folder = q && !q->start_looks_pending() ? q->find_directory_view(b.files) : nullptr;
    at.box = folder ? desk::find_child_by_tag(folder, desk::Ibox_view::kLeaderTag) : nullptr;
    return at.box && desk_test::entry_at(at.box, 0);
  })) << "the quick box did not show its folder tab";
  desk::SmartContainer* q = road_bench::quick_content(*c);
  at.host = c->quick_hwnd();
  at.notice = [q] { q->post_message(desk::kMsgCutMarks, 0, 0); };
  at.reading = [q] { return q->reading_clipboard(); };
  return at;
}

struct row {
  const char* name;
  place (*make)(road_bench&);
};

class BoxMenuClipboard : public ::testing::TestWithParam<row> {};

TEST_P(BoxMenuClipboard, ARightClickWhileTheClipboardsOwnerHangsOffersWhatWasLastRead) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  road_bench b;
  const place at = GetParam().make(b);
  ASSERT_TRUE(at.box && desk_test::entry_at(at.box, 0));
  // Text on the clipboard, nothing a box takes; the clipboard's notice is read on the lane.
  ASSERT_TRUE(test_support::put_text_on_clipboard(L"text"));
  at.notice();
  ASSERT_TRUE(pump_until([&] { return !at.reading(); }));
  // Another program cuts the file, to be rendered when asked, and hangs; the right click comes before its notice.
  desk_test::slow_clipboard_owner owner({b.files + L"\\c1.txt"});
  ASSERT_TRUE(owner.owns()) << test_support::clipboard_report();
  b.watch();
  EXPECT_FALSE(right_click_offers_paste(at.host, at.box)) << "the last read found nothing to paste";
  // Its notice is read on the lane, which waits for the owner; the next menu offers what that read found.
  at.notice();
  ASSERT_TRUE(pump_until([&] { return owner.asked(); })) << "the clipboard was not read";
  owner.answer();
  ASSERT_TRUE(pump_until([&] { return owner.answered() && !at.reading(); })) << "the read did not end";
  EXPECT_TRUE(right_click_offers_paste(at.host, at.box)) << "the read found the cut file";

  const std::wstring looks = win::wait_guard::describe(b.looks());
  EXPECT_TRUE(looks.empty()) << "looks on a UI thread:\n" << std::string(looks.begin(), looks.end());
  EXPECT_LT(b.longest_ms(), road_bench::kShareHoldMs / 2)
      << "the desktop's thread waited (message 0x" << std::hex << b.longest_message() << ")";
}

const row kRows[] = {
    {"OnTheDesktop", &on_the_desktop},
    {"InTheQuickBox", &in_the_quick_box},
};
INSTANTIATE_TEST_SUITE_P(Boxes, BoxMenuClipboard, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
