#pragma once
// The private window messages between the program's windows (3024 to 3095, WM_USER + 2000 to WM_USER + 2071),
// the records some of them point to, and the marked send by which the program hands an address to one of its own
// windows. The desktop (desk/) and the settings window (settings/) both speak them, so they live here, below both.
//
// A pointer in lParam points into the sender's memory and is good only during a synchronous send from this
// process's own UI thread. A sender of this program marks the address as in flight (pointer_pass, or
// send_with_pointer for the whole send); the receiving window honours the message only when it was sent from its
// own thread and the address was marked (pointer_passed), so another process or thread, or a post, cannot make it
// read or write an address of its choosing.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "win/own_messages.h"

namespace frame {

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
  kMsgDoubleClickSwitch = 3043, // wParam 1 switch / 0 query (lParam: the first byte of a cleared 32-bit value)
  kMsgToggleBoxes = 3044,       // double click on an empty desktop view
  kMsgDetachTab = 3046,         // wParam element id, lParam command
  kMsgJoinBox = 3047,           // wParam element id of the box joined, lParam element id of the box it joins
  kMsgApplyBoxLook = 3049,      // lParam look record*
  kMsgAutoExpand = 3050,
  kMsgOpenItem = 3051,          // wParam element id, lParam shared app_data*
  kMsgDisplayChange = 3052,     // wParam 0 or 3063
  kMsgSaveLater = 3053,         // (re)starts the 5 s save timer
  kMsgAutoTab = 3054,
  kMsgBoxLooks = 3055,          // lParam list*
  kMsgMoveBox = 3056,           // wParam target << 16 | moved, lParam tab index
  kMsgQuickBox = 3057,          // wParam mode, lParam 18 = switched off
  kMsgDoubleAlt = 3059,         // wParam 1 register / 0 unregister; answers 0 or why not
  kMsgEnumFolderBox = 3060,     // wParam element id
  kMsgHotkey = 3061,            // wParam hot key id, lParam code (the program's own send only) / -1 / -2 (why not in force)
  kMsgSaveLayout = 3062,        // wParam the layout page's token, lParam 1 user / 0 automatic; answers
                                // kLayoutSaveStarted or why not (to the settings window: const wchar_t* name)
  kMsgApplyLayout = 3063,       // wParam the layout page's token, lParam const wchar_t*; answers
                                // kLayoutApplyStarted or 0 (refused)
  kMsgCategoryBoxes = 3074,     // lParam box_list*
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
  kMsgExpectRenames = 3095,     // wParam kRenamesExpected/Withdrawn, lParam const std::vector<std::wstring>* old paths
                                // (in-process only)
};
// kMsgExpectRenames' wParam: the renames are about to be made, or one of them failed.
inline constexpr WPARAM kRenamesExpected = 0;
inline constexpr WPARAM kRenamesWithdrawn = 1;

inline constexpr UINT kFirstPrivateMessage = 3024;
inline constexpr UINT kLastPrivateMessage = 3095;

// Answers of 3062 (lParam 1) sent by the layout page: the layout was saved, or why not (no name of this moment or
// the next ones is free; its file could not be written: the folder cannot be made or written, or the disk is full).
inline constexpr LRESULT kLayoutSaved = 1;
inline constexpr LRESULT kLayoutNoFreeName = 2;
inline constexpr LRESULT kLayoutNotWritten = 3;
// The save was started: its outcome comes later to the settings window (kMsgLayoutSaveAnswer).
inline constexpr LRESULT kLayoutSaveStarted = 4;
// To the settings window, sent as its own (win::send_own) from the desktop's thread when a save the layout page asked
// for is done: wParam the token the page's 3062 carried, lParam kLayoutSaved or why not.
inline constexpr UINT kMsgLayoutSaveAnswer = WM_APP + 0x41;

// Answers of 3063 sent by the layout page: the layout's file is being read and the outcome comes later to the
// settings window (kMsgLayoutApplyAnswer), or 0: refused at once (no layout by that name), the desktop stays as
// it was.
inline constexpr LRESULT kLayoutApplyStarted = 4;
// Outcomes of an apply: applied; refused (no such file, not readable or not a layout: the desktop stays as it was);
// the chosen layout folder cannot be reached.
inline constexpr LRESULT kLayoutRefused = 0;
inline constexpr LRESULT kLayoutApplied = 1;
inline constexpr LRESULT kLayoutApplyFolderAway = 2;
// To the settings window, sent as its own (win::send_own) from the desktop's thread when an apply the layout page asked
// for is done: wParam the token the page's 3063 carried, lParam the outcome. An apply overtaken by a later one
// before its file was read is not applied and not answered.
inline constexpr UINT kMsgLayoutApplyAnswer = WM_APP + 0x42;

// Menu command of the desktop (and of the quick box) that opens the settings window; lParam the screen point
// (x low, y high, both signed 16-bit), none from the quick box.
inline constexpr UINT kCmdOpenSettings = 10026;
inline constexpr UINT kCmdExit = 10027;  // the desktop menu's exit (asks first unless told not to)

// One box the category page can bind a rule to (3074 fills a box_list, keyed by box id).
struct box_list_entry {
  std::uint32_t box_id = 0;
  std::wstring title;
  std::int32_t category_type = 0;

  bool operator==(const box_list_entry&) const = default;
};
using box_list = std::map<std::uint32_t, box_list_entry>;

// --- The marked send ------------------------------------------------------------------------------------------

// Marks an address as legitimately in flight for one synchronous send on this thread (nested sends stack up).
class pointer_pass {
 public:
  explicit pointer_pass(const void* p);
  ~pointer_pass();
  pointer_pass(const pointer_pass&) = delete;
  pointer_pass& operator=(const pointer_pass&) = delete;

 private:
  const void* p_;
};

// True, once, when `p` is in flight through a pointer_pass of this thread. A same-thread send reaches the window
// procedure at once, so the first receipt of a passed address is the sender's own; a later message with the same
// address is not honoured.
bool pointer_passed(const void* p);
// The check of a window that receives an address in lParam: the first receipt of an address marked on this thread,
// also when the thread is answering another thread's send meanwhile. Consumes the mark. A null address never passes.
bool marked_pointer_allowed(LPARAM lparam);

// Sends a message whose lParam is an address to a window of this thread, marking the address for that one send.
LRESULT send_with_pointer(HWND hwnd, UINT number, WPARAM wparam, const void* pointer);

}  // namespace frame
