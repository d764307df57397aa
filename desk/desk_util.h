#pragma once
// Small system helpers of the desktop side: the clipboard's cut files, a monitor's scale, and messages to the
// shell's windows and the clipboard viewers that never wait on a hung program.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "items/shell_helpers.h"

namespace desk {

// The file names of CF_HDROP on the clipboard, only when "Preferred DropEffect" is there too and (with a
// non-zero mask) its effect shares a bit with the mask; otherwise empty. Blocks another program left malformed
// (too short, a file list that does not end inside its block) count as absent. No value when another program held
// the clipboard open for all of `open_wait_ms` (what it holds is not known).
std::optional<std::vector<std::wstring>> read_clipboard_files(DWORD effect_mask,
                                                              DWORD open_wait_ms = win::kClipboardOpenWaitMs);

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

}  // namespace desk
