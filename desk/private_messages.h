#pragma once
// The private messages of the desktop side (3024 to 3095, WM_USER + 2000 to WM_USER + 2071): their numbers, a
// table that says for each one who passes it on and whether it carries an address, and the rule by which the
// real windows (desk window, message window) decide whether to honour a message that carries an address.
//
// A pointer in lParam points into the sender's memory and is good only during a synchronous send from this
// process's own UI thread. The senders in this program send such messages through send_with_pointer(), which
// marks the address as in flight; the receiving window honours the message only when it was sent from its own
// thread and the address was marked, so another process or thread (or a post) cannot make it read or write an
// address of its choosing.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace desk {

enum private_message : UINT {
  kMsgSettingChange = 3024,     // wParam SPI_SETDESKWALLPAPER (20) or SPI_SETCLIENTAREAANIMATION (4163)
  kMsgCanBuffer = 3025,         // host query (desktop window library)
  kMsgBoxRename = 3026,         // box view internal
  kMsgIconRequest = 3027,       // lParam icon_request*
  kMsgOrganize = 3028,          // wParam box id, lParam 1 user / 0 automatic
  kMsgRemoveBox = 3029,         // wParam element id, lParam command
  kMsgNewBox = 3030,            // wParam box id, lParam client point
  kMsgNewFolderBox = 3031,      // wParam element id, lParam screen point
  kMsgTitleLayout = 3032,       // element internal
  kMsgSessionEnd = 3035,        // snapshot and cache save
  kMsgDoubleClickSwitch = 3043, // wParam 1 switch / 0 query (lParam bool*)
  kMsgToggleBoxes = 3044,       // double click on an empty desktop view
  kMsgDetachTab = 3046,         // wParam element id, lParam command
  kMsgApplyBoxLook = 3049,      // lParam look record*
  kMsgAutoExpand = 3050,
  kMsgOpenItem = 3051,          // wParam element id, lParam shared app_data*
  kMsgDisplayChange = 3052,     // wParam 0 or 3063
  kMsgSaveLater = 3053,         // (re)starts the 5 s save timer
  kMsgAutoTab = 3054,
  kMsgBoxLooks = 3055,          // lParam list*
  kMsgMoveBox = 3056,           // wParam target << 16 | moved, lParam tab index
  kMsgQuickBox = 3057,          // wParam mode, lParam 18 = switched off
  kMsgDoubleAlt = 3059,         // wParam 1 register / 0 unregister
  kMsgEnumFolderBox = 3060,     // wParam element id
  kMsgHotkey = 3061,            // wParam hot key id, lParam code / -1
  kMsgSaveLayout = 3062,        // lParam 1 user / 0 automatic (to the settings window: name*)
  kMsgApplyLayout = 3063,       // lParam const wchar_t*
  kMsgCategoryBoxes = 3074,     // lParam list*
  kMsgPeek = 3077,
  kMsgBlurChanged = 3079,
  kMsgShellState = 3080,
  kMsgColorTheme = 3081,
  kMsgNewItem = 3082,           // lParam const wchar_t* path
  kMsgRecentBox = 3083,         // wParam element id, lParam screen point
  kMsgQuickSave = 3084,         // lParam Json::Value*
  kMsgQuickLoad = 3085,         // lParam Json::Value*
  kMsgOrganizeAll = 3086,
  kMsgBackup = 3087,            // lParam 1 export / 0 import
  kMsgAnimation = 3089,
  kMsgMenuEntry = 3091,         // lParam int*
  kMsgVolume = 3092,            // wParam DBT event, lParam unit mask
  kMsgIconLooks = 3093,         // lParam list*
  kMsgApplyIconLook = 3094,     // lParam look record*
  kMsgExpectRenames = 3095,     // lParam count
};

inline constexpr UINT kFirstPrivateMessage = 3024;
inline constexpr UINT kLastPrivateMessage = 3095;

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
};

// Every message of the range that some part of the program sends, in number order.
const std::vector<message_info>& message_table();
// The row of a message; null for a number nobody sends.
const message_info* find_message(UINT number);

// True when the message, with these parameters, carries an address.
bool carries_pointer(UINT number, WPARAM wparam, LPARAM lparam);
// True when the desk window passes the message on to the container.
bool is_forwarded_by_desk_wnd(UINT number);

// The check of a real window that receives a private message: messages without an address always pass; one
// that carries an address passes only when it was sent from this thread (not posted, not from another thread or
// process) with the address marked by send_with_pointer. Consumes the mark.
bool private_message_allowed(UINT number, WPARAM wparam, LPARAM lparam);

// Sends a private message whose lParam is an address to a window of this thread, marking the address as in
// flight for that one send.
LRESULT send_with_pointer(HWND hwnd, UINT number, WPARAM wparam, const void* pointer);

}  // namespace desk
