#pragma once
// What the shell's menu handlers may ask of a box while its shell menu is open: the stand-in view objects
// (shell_view_objects.h) reach the box only through this interface, through a weak reference, and only on the
// UI thread. folder_view implements it.
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <vector>

#include "items/shell_pidl.h"

class ShellBrowser {
 public:
  virtual ~ShellBrowser() = default;
  // The id of the box the view shows now (a reused view shows another).
  virtual std::uint32_t shell_box_id() = 0;
  // The window that hosts the view.
  virtual HWND shell_host_window() = 0;
  // A copy of the PIDL of the box's folder; null when it has none.
  virtual unique_pidl shell_directory_pidl() = 0;
  // The shell asks to select these items (absolute PIDLs, valid for the call).
  virtual void shell_select_items(const std::vector<LPCITEMIDLIST>& items) = 0;
  // The shell created an item (absolute PIDL, valid for the call) that the box is to select and rename; the
  // screen point where the menu was opened, or null.
  virtual void shell_new_item(LPCITEMIDLIST item, const POINT* screen_point) = 0;
};
