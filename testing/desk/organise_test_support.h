#pragma once
// Test aids of the organise by the category rules: files on the user's Desktop of this process alone, a folder on
// another drive, a directory box whose tab a rule is bound to, and removing what a test made when it ends.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "desk/desk_container.h"
#include "desk/organizer.h"
#include "frame/scategory.h"
#include "frame/scenter.h"
#include "items/category_data.h"
#include "testing/test_support.h"

namespace desk_test {

using test_support::remove_tree;

// A path directly in the user's Desktop folder, of this process alone (the folder is the prefix's, shared by the
// tests running at the same time): the process id goes into the name, before its extension.
inline std::wstring on_desktop_path(const std::wstring& name) {
  const std::size_t dot = name.find(L'.');
  const std::wstring unique = name.substr(0, dot) + L" " + std::to_wstring(GetCurrentProcessId()) +
                              (dot == std::wstring::npos ? L"" : name.substr(dot));
  return std::wstring(user_desktop_path()) + L"\\" + unique;
}

// The folder of this process on another drive than the desktop's (the prefix's drive; the host's root is another).
inline std::wstring other_drive_folder_path() {
  wchar_t other[MAX_PATH]{};
  swprintf(other, MAX_PATH, L"Z:\\tmp\\tessarine-organise-%lu", GetCurrentProcessId());
  return other;
}
// That folder made, when it lies on another drive than the desktop and takes the rules' moves; else empty. The
// caller removes other_drive_folder_path() when it ends.
inline std::wstring other_drive_folder() {
  const std::wstring folder = other_drive_folder_path();
  CreateDirectoryW(folder.c_str(), nullptr);
  wchar_t here[MAX_PATH]{}, there[MAX_PATH]{};
  if (!GetVolumePathNameW(user_desktop_path(), here, MAX_PATH) || !GetVolumePathNameW(folder.c_str(), there, MAX_PATH) ||
      _wcsicmp(here, there) == 0 || !desk::folder_takes_moved_files(folder)) {
    return {};
  }
  return folder;
}

// A directory box on the view `on` mapping `folder`, with a category tab "Logs" bound to a new rule for ".log",
// first in the rules' list (ahead of "Others"); answers the tab, and the box in `dir_box` when given.
inline desk::view_ptr bound_tab(desk::desk_container& c, const desk::view_ptr& on, const std::wstring& folder,
                                desk::view_ptr* dir_box = nullptr) {
  desk::view_ptr d = c.create_view(L"", 0, RECT{10, 10, 280, 330}, on->element_id(), category_data::type_folder,
                                   folder, folder.c_str());
  desk::view_ptr tab = c.create_view(L"Logs", 0, RECT{}, d->element_id(), category_data::type_category, L"__logs_",
                                     folder.c_str());
  frame::scategory& rules = *frame::scenter::instance().category();
  rules.add_rule(50, static_cast<int>(tab->box_id()), L"", L"Logs", L".log", L"*", 1);
  rules.move_rule(50, true);
  if (dir_box) *dir_box = d;
  return tab;
}

}  // namespace desk_test
