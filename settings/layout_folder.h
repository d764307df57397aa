#pragma once
// Moving the saved layouts to another folder (the layout page's folder button). The folder the user picks becomes
// the base folder, which holds the layout folder "layout"; the current layout folder is copied there first. The
// new path is stored only when that copy is complete, or when there is nothing to copy; otherwise the stored path,
// the layout files and the page stay as they were.
#include <windows.h>

#include <string>

namespace settings {

class Isetting_services;

enum class layout_folder_change {
  moved,        // copied (or nothing to copy) and stored
  cancelled,    // the picker was cancelled: nothing changes, nothing is said
  same,         // the current base folder: nothing changes
  inside,       // inside the current layout folder (or that folder itself): refused
  unwritable,   // not a folder the program can write: refused
  copy_failed,  // the copy failed or was cancelled: nothing stored
};

// What a chosen folder means, before anything is copied. `current_base` is the base folder now; the layout folder
// is "<current_base>\layout". Paths compare without letter case and trailing separators.
layout_folder_change judge_layout_folder(const std::wstring& current_base, const std::wstring& chosen,
                                         bool writable);

// True when `folder` holds no file or folder, or does not exist.
bool folder_is_empty(const std::wstring& folder);

// The whole change: judges the chosen folder, copies the layout folder into it (when it has anything in it) and
// stores the new path in the layout settings when that worked. `owner` owns the shell's questions.
layout_folder_change change_layout_folder(Isetting_services& services, HWND owner, const std::wstring& chosen);

// The text id of the tip that says why a change did not happen (null for moved and cancelled, and same).
const wchar_t* layout_folder_tip(layout_folder_change change);

}  // namespace settings
