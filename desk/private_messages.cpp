/*
 * Answers, from one static table, how each private message may travel: whether its lParam is an
 * address, whether the desk window forwards it, and who may send it. The small predicates look up
 * a row and read one property, and a number without a row gets a default answer. Two gates build
 * on them: desk_windows_take decides what is accepted from other programs, and
 * private_message_allowed decides whether a receiving window honours a message.
 */
#include "desk/private_messages.h"

#include <algorithm>

#include "items/box_menus.h"

namespace desk {

namespace {

constexpr pointer_use no = pointer_use::none;
constexpr pointer_use ptr = pointer_use::always;
// Both constants are true and differ only by column: own fills the fifth field and anyone the
// sixth. A row using anyone must therefore spell out the fifth field as false first.
constexpr bool own = true;    // own only
constexpr bool anyone = true;  // from outside too

}  // namespace

// Rows must stay in ascending number order, because find_message does a binary search. Trailing
// fields left out of a row default to false, so a new message is closed to other programs unless
// its row says otherwise.
const std::vector<message_info>& message_table() {
  // number, address in lParam, forwarded by the desk window, handled by the desk window itself, own only, from
  // outside too
  static const std::vector<message_info> table = {
      {kMsgSettingChange, no, false, true, false, anyone},
      {kMsgCanBuffer, ptr, false, false},
      {kMsgBoxRename, no, false, false},
      {kMsgIconRequest, ptr, false, false},
      {kMsgOrganize, no, false, false},
      {kMsgRemoveBox, no, false, false},
      {kMsgNewBox, no, false, false},
      {kMsgNewFolderBox, no, false, false},
      {kMsgTitleLayout, no, false, false},
      {kMsgSessionEnd, no, true, false, false, anyone},
      {kMsgDoubleClickSwitch, pointer_use::when_wparam0, true, false, own},
      {kMsgToggleBoxes, no, false, false},
      {kMsgDetachTab, no, false, false},
      {kMsgJoinBox, no, false, false},
      {kMsgApplyBoxLook, ptr, true, false},
      {kMsgAutoExpand, no, true, false, false, anyone},
      {kMsgOpenItem, ptr, false, false},
      {kMsgDisplayChange, no, true, false, false, anyone},
      {kMsgSaveLater, no, false, false},
      {kMsgAutoTab, no, true, false, false, anyone},
      {kMsgBoxLooks, ptr, true, false},
      {kMsgMoveBox, no, false, false},
      {kMsgQuickBox, no, true, false, false, anyone},
      {kMsgDoubleAlt, no, false, false},
      {kMsgEnumFolderBox, no, false, false},
      {kMsgHotkey, no, false, false},
      {kMsgSaveLayout, no, true, false, own},
      {kMsgApplyLayout, ptr, true, false},
      {kMsgCategoryBoxes, ptr, true, false},
      {kMsgPeek, no, false, true, false, anyone},
      {kMsgBlurChanged, no, true, false, false, anyone},
      {kMsgShellState, no, true, false, false, anyone},
      {kMsgColorTheme, no, false, false, false, anyone},
      {kMsgNewItem, ptr, false, false},
      {kMsgRecentBox, no, false, false},
      {kMsgQuickSave, ptr, false, false},
      {kMsgQuickLoad, ptr, false, false},
      {kMsgOrganizeAll, no, true, false, own},
      {kMsgBackup, no, true, false, false, anyone},
      {kMsgAnimation, no, true, false, false, anyone},
      {kMsgMenuEntry, ptr, false, false},
      {kMsgVolume, no, true, false, own},
      {kMsgIconLooks, ptr, true, false},
      {kMsgApplyIconLook, ptr, true, false},
      {kMsgExpectRenames, ptr, false, false},
  };
  return table;
}

const message_info* find_message(UINT number) {
  const auto& table = message_table();
  auto it = std::lower_bound(table.begin(), table.end(), number,
                             [](const message_info& row, UINT n) { return row.number < n; });
  // lower_bound stops at the first row not below the number, so equality must still be checked.
  // With rows 10, 20 and 30, looking up 25 stops at 30 and returns null. The pointer stays valid
  // because the table is static and const.
  return it != table.end() && it->number == number ? &*it : nullptr;
}

bool carries_pointer(UINT number, WPARAM wparam, LPARAM lparam) {
  const message_info* row = find_message(number);
  // A zero lParam counts as no address even for rows marked always, so such a message is judged by
  // the ordinary rules.
  if (!row || lparam == 0) return false;
  switch (row->pointer) {
    case pointer_use::always:
      return true;
    case pointer_use::when_wparam0:
      return wparam == 0;
    default:
      return false;
  }
}

bool is_forwarded_by_desk_wnd(UINT number) {
  const message_info* row = find_message(number);
  return row && row->forwarded_by_desk_wnd;
}

bool taken_from_outside(UINT number, WPARAM, LPARAM lparam) {
  const message_info* row = find_message(number);
  if (!row || !row->outside) return false;
  // The quick box message is the one case where the row is not enough: with lParam 18 it is
  // refused, with other values it is taken.
  return number != kMsgQuickBox || lparam != kQuickSwitchedOff;
}

bool desk_windows_take(UINT msg, WPARAM wparam, LPARAM lparam, win::from how) {
  static const win::outside_row rows[] = {
      {WM_CLOSE, WM_CLOSE, win::from::sent_or_posted},
      {WM_DRAWCLIPBOARD, WM_DRAWCLIPBOARD, win::from::sent},
      {WM_CHANGECBCHAIN, WM_CHANGECBCHAIN, win::from::sent},
      {kFirstPrivateMessage, kLastPrivateMessage, win::from::sent_or_posted},
  };
  // The first gate matches the number range and the way the message arrived. Its last row admits
  // the whole private range, which the next line narrows message by message.
  if (!win::table_takes(rows, msg, wparam, lparam, how)) return false;
  // WM_CLOSE and the clipboard messages lie below the private range and pass here without a
  // lookup. They have no row in the message table, so taken_from_outside would refuse them.
  return msg < kFirstPrivateMessage || msg > kLastPrivateMessage || taken_from_outside(msg, wparam, lparam);
}

bool is_desktop_menu_command(WORD id) {
  switch (id) {
    case frame::kCmdOpenSettings:
    case frame::kCmdExit:
      return true;
    default:
      return false;
  }
}

bool private_message_allowed(HWND hwnd, UINT number, WPARAM wparam, LPARAM lparam) {
  // The address check comes first and its answer is final. The double click switch with wParam 0
  // and a non-zero lParam is decided by the mark alone, while with wParam 1 it falls through to
  // the own_only test.
  if (carries_pointer(number, wparam, lparam)) return frame::marked_pointer_allowed(lparam);
  const message_info* row = find_message(number);
  // A number without a row passes, so this test restricts only messages that the table marks
  // own_only.
  return !row || !row->own_only || win::is_own_message(hwnd, number, wparam, lparam);
}

}  // namespace desk
