#pragma once
// The private messages of the desktop side (3024 to 3095, WM_USER + 2000 to WM_USER + 2071): a table that says for
// each one who passes it on and whether it carries an address, and the rule by which the real windows (desk window,
// message window) decide whether to honour a message that carries an address. The numbers and the marked send
// (send_with_pointer) are the program's (frame/private_messages.h): the settings window speaks them too.
//
// A pointer in lParam points into the sender's memory and is good only during a synchronous send from this
// process's own UI thread. The senders in this program send such messages through send_with_pointer(), which
// marks the address as in flight; the receiving window honours the message only when it was sent from its own
// thread and the address was marked, so another process or thread (or a post) cannot make it read or write an
// address of its choosing.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "frame/private_messages.h"
#include "win/outside_messages.h"
#include "win/own_messages.h"

namespace desk {

using frame::private_message;
using enum frame::private_message;
using frame::kFirstPrivateMessage;
using frame::kLastPrivateMessage;

// Element message 776 (WM_DRAWCLIPBOARD reused): the clipboard changed / mark an item cut.
inline constexpr UINT kMsgCutMarks = WM_DRAWCLIPBOARD;
// Mode values of 3057 and the "switched off" lParam.
inline constexpr WPARAM kQuickToggle = 1;
inline constexpr WPARAM kQuickShowCentred = 5;
inline constexpr WPARAM kQuickCreateHidden = 10;
inline constexpr LPARAM kQuickSwitchedOff = 18;
// Hot key ids of the message window.
inline constexpr int kHotkeyDoubleAlt = 1000;
inline constexpr int kHotkeyQuick = 1001;
inline constexpr int kHotkeyPeek = 1002;
inline constexpr int kHotkeyOrganize = 1003;

// When a message carries an address in lParam.
enum class pointer_use : std::uint8_t {
  none,          // never
  always,        // always (a null address is ignored by the handler)
  when_wparam0,  // only when wParam is 0 (3043: the query form)
};

// One row of the table.
struct message_info {
  UINT number;
  pointer_use pointer;
  bool forwarded_by_desk_wnd;  // the desk window sends it on to the container and answers 0
  bool handled_by_desk_wnd;    // the desk window handles it itself
  // It changes what the user made (settings, files on disk, layouts, the watches of the boxes): honoured only as
  // the program's own send or post (win::send_own, win::post_own).
  bool own_only = false;
  // Another program may send or post it to the desk window or the quick box: it saves, shows again what the
  // settings hold, or opens a dialog the user answers (win/outside_messages.h). Every other one acts only as the
  // program's own.
  bool outside = false;
};

// Every message of the range that some part of the program sends, in number order.
const std::vector<message_info>& message_table();
// The row of a message; null for a number nobody sends.
const message_info* find_message(UINT number);

// True when the message, with these parameters, carries an address.
bool carries_pointer(UINT number, WPARAM wparam, LPARAM lparam);
// True when the desk window passes the message on to the container.
bool is_forwarded_by_desk_wnd(UINT number);
// True when another program may send or post the message with these parameters (the table's `outside`; 3057's
// "switched off" only ever comes from the program, which switched the quick box off first).
bool taken_from_outside(UINT number, WPARAM wparam, LPARAM lparam);
// The rows the desk window and the quick box share in what they take from another program (win/outside_messages.h):
// a close request, the clipboard chain's notices (sent, as the system sends them) and the private messages another
// program may send (taken_from_outside).
bool desk_windows_take(UINT msg, WPARAM wparam, LPARAM lparam, win::from how);

// True for the desktop menu's commands (WM_COMMAND ids) that the desk window passes on to the container: the
// settings and the exit (which asks first). Each may come from any sender. The recent files box (10024), which adds
// a box, and a box's removals (10028 to 10030) are commands of a box's own menu, which reach the container inside
// the program: from the window they act on nothing.
bool is_desktop_menu_command(WORD id);

// The check of a real window (`hwnd`) that receives a private message: one that carries an address passes only
// when it was sent from this thread (not posted, not from another thread or process) with the address marked by
// send_with_pointer; one that changes what the user made (own_only) only as the program's own send or post to
// that window; the rest from anybody. Consumes the mark.
bool private_message_allowed(HWND hwnd, UINT number, WPARAM wparam, LPARAM lparam);

// Sends a private message whose lParam is an address to a window of this thread, marking the address as in
// flight for that one send.
using frame::send_with_pointer;

}  // namespace desk
