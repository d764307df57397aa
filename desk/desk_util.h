#pragma once
// Small system helpers of the desktop side: what the clipboard offers the boxes, a monitor's scale, and messages to
// the shell's windows and the clipboard viewers that never wait on a hung program.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "items/shell_helpers.h"

namespace desk {

// What the clipboard offers the boxes, as one read of it found: a format a box takes (their menus' Paste), a
// "Preferred DropEffect" with the link bit (Paste shortcut), and the files of a cut (the names of CF_HDROP under an
// effect with the move bit). Blocks another program left malformed (too short, a file list that does not end
// inside its block) count as absent.
struct clipboard_offer {
  bool paste = false;
  bool paste_link = false;
  std::vector<std::wstring> cut;
};
// Reads it. No value when another program held the clipboard open for all of `open_wait_ms` (what it holds is not
// known). A format that the clipboard's owner renders only when asked is asked of that owner, which may hang: read
// it on a lane (desk/clipboard_cuts.h), never on a UI thread.
std::optional<clipboard_offer> read_clipboard_offer(DWORD open_wait_ms = win::kClipboardOpenWaitMs);

// The monitor's effective DPI as a scale percent (100 at 96 dots per inch), MulDiv-rounded; the screen's DPI
// when per-monitor DPI is not available; 100 on failure.
int monitor_scale_percent(HMONITOR monitor);

// Gives the windows of this thread that `from` owns (a settings window opened from the quick box's menu) to the
// owner `to`, so that destroying `from` does not take them along. The number of windows handed over.
int hand_over_owned_windows(HWND from, HWND to);

// A message to a window of another process (the shell) that gives up after `timeout_ms`, or at once when that
// process does not answer messages (SMTO_ABORTIFHUNG). False when it was not answered.
bool send_to_shell(HWND window, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeout_ms, DWORD_PTR* result = nullptr);

// Passes a clipboard-chain message on to the next viewer (a window of any process): a viewer that does not
// answer messages is given up at once (SMTO_ABORTIFHUNG), a slow one after `timeout_ms`. False when there is no
// such window or it did not answer.
inline constexpr UINT kViewerTimeoutMs = 1000;
bool send_to_next_viewer(HWND next, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeout_ms = kViewerTimeoutMs);

// What a window of the clipboard viewer chain does with WM_DRAWCLIPBOARD and WM_CHANGECBCHAIN, which any program
// can post: a change never makes the window its own next viewer (the message is refused, the next viewer stays),
// a change that names no window removed changes nothing, and a message that comes back to the window while it is
// still passing one on (a loop of the chain) goes no further.
class clipboard_viewer_link {
 public:
  // WM_DRAWCLIPBOARD: passed on to `next`. False when it came back through a loop: the window does nothing else
  // with it either.
  bool draw(HWND next, UINT msg, WPARAM wparam, LPARAM lparam);
  // WM_CHANGECBCHAIN to `self`, whose next viewer is `next`: passed on unless it is about `next`; answers the next
  // viewer after it.
  HWND change(HWND self, HWND next, UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  bool passing_ = false;
};

}  // namespace desk
