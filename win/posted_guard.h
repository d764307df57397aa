#pragma once
// System messages that carry an address (WM_NOTIFY's header, WM_DPICHANGED's suggested rectangle, the blocks of
// WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_DRAWITEM, WM_MEASUREITEM, WM_DEVICECHANGE, ...) are only ever sent
// by the system. Another program can post them to any window of ours with an address of its choosing, and the
// window would read (or write) there. WM_DESTROY and WM_NCDESTROY are only ever sent too (by DestroyWindow); a
// posted one would free a window's object or empty it while the window lives on. `posted_message_guard` watches
// every message this thread takes out of its queue, in any message loop (ours, a menu's, a dialog's, a drag's),
// and defuses those posts before a window procedure sees them.
#include <windows.h>

#include "win/handle.h"

namespace win {

// A posted message defused in place: a system message that is only ever sent with an address, and a posted
// WM_DESTROY or WM_NCDESTROY, becomes WM_NULL
// (with both parameters cleared); WM_DEVICECHANGE and WM_SETTINGCHANGE, which may come as notices without a block,
// keep their event and lose the address. True when the message was changed.
bool defuse_posted_message(MSG& msg);

// Defuses posted system messages on the thread that made it, for as long as it lives.
class posted_message_guard {
 public:
  posted_message_guard();
  ~posted_message_guard();
  posted_message_guard(const posted_message_guard&) = delete;
  posted_message_guard& operator=(const posted_message_guard&) = delete;

  bool active() const { return static_cast<bool>(hook_); }

 private:
  unique_hhook hook_;
};

}  // namespace win
