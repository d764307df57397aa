#pragma once
// Message numbers of the desktop window library, the record that carries an element message through its
// host window, the record of a drag message, and the bookkeeping that makes the host trust a pointer only when
// this program's own UI thread put it into the message.
#include <windows.h>
#include <ole2.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/private_messages.h"

// Host window messages (wParam / lParam as commented). 2049 to 2052 change the host's state and are honoured only
// when the library sends them as the program's own (win::send_own); anybody else's are ignored.
enum : UINT {
  XM_ELEMENT = 2048,       // xmsg*, the element's lParam: delivers an element message
  XM_ADD_TOP = 2049,       // 0, id: append to the top-level list
  XM_REMOVE_TOP = 2050,    // 0, id: remove one occurrence from the top-level list
  XM_SET_FOCUS = 2051,     // 0, id
  XM_CAPTURE = 2052,       // 0 release / 1 capture / other: non-client capture with that hit code, id
  XM_GET_CAPTURE = 2053,   // 0, int* result
  XM_SET_TIP = 2055,       // 0 (1: the same tip's new text, shown in place), const wchar_t* text or null
  XM_HIT_POINT = 2062,     // int* result, screen x/y as low/high 16 bits
  XM_GET_BACKEND = 2083,   // 0, int* result: 2 Direct2D, 1 GDI
  XM_GET_FOCUS = 2099,     // 0, int* result
  XM_CAN_BUFFER = frame::kMsgCanBuffer,    // 0, int* result: 1 when buffered painting is available
  XM_APPLY_THEME = frame::kMsgColorTheme,   // 0, 0
};

// Element messages (delivered through XM_ELEMENT).
enum : UINT {
  XM_SNAP_QUERY = 2054,      // id list* same-edge, id list* adjoining
  XM_SET_TEXT = 2056,        // 0 or 2096, const wchar_t*
  XM_DRAG_ENTER = 2057,      // xdrag_info*, screen point
  XM_DRAG_LEAVE = 2059,
  XM_DRAG_OVER = 2060,       // xdrag_info*, screen point
  XM_DROP = 2061,            // xdrag_info*, screen point
  XM_SELECT_TAB = 2063,      // page id
  XM_DRAG_STEP = 2075,       // hit code, client point; XM_VETO vetoes
  XM_DRAG_END = 2076,
  XM_LAYOUT = 2079,
  XM_NCPAINT_D2D = 2080,     // render target, RECT*
  XM_PAINT_D2D = 2081,       // render target, RECT*
  XM_RELEASE_CACHE = 2082,
  XM_SET_BOX_TEXT = 2084,    // as XM_SET_TEXT
  XM_SET_CURRENT_TAB_TEXT = 2085,
  XM_EXPAND_CHANGED = 2086,
  XM_HOLD = 2089,            // 1 query / other set, nonzero holds
  XM_TAB_DRAG = 2090,
  XM_TAB_DRAG_END = 2091,
  XM_FIRST_PAINT = 2092,
  XM_TAB_TEXT = 2096,
  XM_EXPAND_DONE = 2097,
  XM_TITLE_RENAME = frame::kMsgTitleLayout,
};

// Result of XM_DRAG_STEP / XM_TAB_DRAG that refuses the step.
constexpr LRESULT XM_VETO = static_cast<LRESULT>(static_cast<int32_t>(0x8000000B));

// One element message on its way through the host window (wParam of XM_ELEMENT).
struct xmsg {
  int32_t owned = 0;  // 1: allocated for a post, freed by the host
  uint32_t msg = 0;
  WPARAM wParam = 0;
  int32_t id = 0;     // the addressee
};

// wParam of the drag messages; lives on the host's stack for the duration of the send.
struct xdrag_info {
  IDataObject* data = nullptr;  // not referenced for the element
  DWORD key_state = 0;
  DWORD* effect = nullptr;      // the element writes the effect it accepts
  int32_t source_id = 0;        // the element that started the drag in this process, 0 from outside
  POINTL point{};               // screen coordinates
};

// --- Trusted pointers -----------------------------------------------------------------------------------------
// The host honours a message that carries an address only when this thread's library code put that address
// into the message it is sending right now (an `xmsg_pass` is alive for it, and is good for one receipt), or
// when it is a posted record that the library made for this very host and that has not been delivered yet.
// So a message sent or posted by another process or thread cannot make the program read, write or free an
// address of its choosing.

// The bookkeeping itself is the program's marked send (frame/private_messages.h), shared with the windows of the
// other layers.
using xmsg_pass = frame::pointer_pass;

// True when the message being handled was not sent from another thread or process (for system messages
// whose pointers the library does not hand out itself).
inline bool xmsg_from_own_thread() { return win::sent_from_own_thread(); }
// True, once, when `p` is in flight through an xmsg_pass of this thread.
inline bool xmsg_is_passed(const void* p) { return frame::pointer_passed(p); }

// Sends a host message whose lParam or wParam is `p` with `p` marked as trusted.
LRESULT xmsg_send_trusted(HWND host, UINT msg, WPARAM wparam, LPARAM lparam, const void* p);


// --- Posted records -------------------------------------------------------------------------------------------
// Allocates a record for a post to `host`, posts XM_ELEMENT and keeps the record on the list of pending
// records. False (and the record freed) when the host is closed, gone or refuses the post.
bool xmsg_post(HWND host, int id, UINT msg, WPARAM wparam, LPARAM lparam);
// Takes a pending record of `host` off the list; the caller owns it. Null when `p` is no such record (a
// foreign or replayed address).
std::unique_ptr<xmsg> xmsg_claim_posted(HWND host, const void* p);
// Pending records addressed to element `id` deliver nothing any more (the element is gone; its id may be
// handed out again before they arrive).
void xmsg_cancel_element(int id);
// A host window is going away: its queued XM_ELEMENT posts are taken out of the queue and every pending record
// of the host is freed; later posts to it are refused. Returns the number of records freed.
size_t xmsg_close_host(HWND host);
// A new host window (whose handle may be the one of a closed host) takes posts again.
void xmsg_open_host(HWND host);
// Number of pending posted records (all hosts).
size_t xmsg_pending_count();
