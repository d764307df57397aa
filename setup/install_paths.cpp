#include "setup/install_paths.h"

#include <windows.h>
#include <shlwapi.h>

#include "frame/app_paths.h"
#include "frame/registry.h"
#include "frame/system_info.h"
#include "setup/item_path.h"

namespace setup {

std::wstring join_path(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  if (dir.back() == L'\\' || dir.back() == L'/') return dir + name;
  return dir + L"\\" + name;
}

bool path_exists(const std::wstring& path) {
  return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

presence presence_of(const std::wstring& path, bool folder) {
  if (path.empty()) return presence::not_known;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  if (attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder)
    return presence::there;
  if (attributes == INVALID_FILE_ATTRIBUTES && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    return presence::not_known;
  // Not found (or the other kind stands there): gone only when the folder it would lie in answers, or the one above
  // that.
  for (std::wstring above = folder_of_file(full_folder_path(path)); !above.empty();) {
    if (::GetFileAttributesW(above.c_str()) != INVALID_FILE_ATTRIBUTES) return presence::gone;
    const DWORD why = ::GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) return presence::not_known;
    // A drive's root or a share that does not answer says nothing of what lies below it.
    if (::PathIsRootW(above.c_str())) break;
    above = folder_of_file(above);
  }
  return presence::not_known;
}

std::wstring choose_install_dir(const std::wstring& registered, const std::wstring& option_dir,
                                const std::wstring& default_dir, const path_exists_fn& exists) {
  // A folder named on purpose (the updater names the folder of the copy that runs) is the one worked on, or none:
  // a typo or a copy already gone must never turn into the registered installation.
  if (!option_dir.empty()) return option_dir;
  if (!registered.empty() && exists(registered)) return registered;
  return default_dir;
}

std::wstring default_install_dir() { return frame::appdata_path(frame::k_product_folder); }

std::wstring find_install_dir(const std::wstring& option_dir) {
  std::wstring registered;
  frame::reg_read_string(HKEY_CURRENT_USER, frame::k_app_paths_key, L"Path", registered);
  return choose_install_dir(registered, option_dir, default_install_dir(), path_exists);
}

std::wstring picked_install_dir(const std::wstring& parent) { return join_path(parent, frame::k_product_folder); }

std::wstring main_exe_path(const std::wstring& dir, bool native_64bit) {
  return join_path(dir, native_64bit ? k_main_exe_x64 : k_main_exe_x86);
}

std::wstring main_exe_path(const std::wstring& dir) {
  return main_exe_path(dir, frame::is_native_64bit(::GetCurrentProcess()));
}

std::wstring installed_main_exe(const std::wstring& dir) {
  const std::wstring x64 = join_path(dir, k_main_exe_x64);
  return path_exists(x64) ? x64 : join_path(dir, k_main_exe_x86);
}

std::wstring remover_path(const std::wstring& dir) { return join_path(dir, k_remover_exe); }

std::wstring folder_of_file(const std::wstring& file) {
  const size_t slash = file.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  std::wstring folder = file.substr(0, slash);
  // A drive root keeps its separator.
  if (folder.size() == 2 && folder[1] == L':') folder.push_back(L'\\');
  return folder;
}

std::wstring quoted_folder_argument(const std::wstring& folder) {
  std::wstring text = L"\"" + folder;
  for (size_t i = folder.size(); i > 0 && folder[i - 1] == L'\\'; --i) text.push_back(L'\\');
  return text + L"\"";
}

}  // namespace setup
