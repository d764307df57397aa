#pragma once
// Opening the update window (update.h): silently by the message window's start-up timer, visibly by the about
// page of the settings window.
#include <windows.h>

namespace settings {

// The rule of opening: the silent check runs at most once per process, and not at all once the window was opened
// visibly; the process's open window is shown and brought forward instead of a second one.
class update_opener {
 public:
  // Opens the window (`show`: visibly, over `parent`, but owned by nobody, so that closing `parent` does not end a
  // download), or shows the one that is open. The window, or null when a silent open has nothing to do or the
  // window could not be made.
  HWND open(HWND parent, bool show);

 private:
  bool opened_ = false;
};

// The program's opener.
HWND open_update_wnd(HWND parent, bool show);
// Destroys this process's update window, if one is open (its requests are stopped first); for the shut-down,
// before the HTTP library goes.
void close_update_wnd();

}  // namespace settings
