#include "setup/remover_finish.h"

#include <tlhelp32.h>

#include <cwchar>
#include <vector>

#include "frame/app_paths.h"
#include "frame/registry.h"
#include "setup/folder_lock.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/item_path.h"
#include "setup/registration.h"
#include "setup/running_copies.h"
#include "setup/setup_options.h"
#include "win/handle.h"
#include "win/registry.h"

namespace setup {
namespace {

DWORD parent_process_id() {
  win::unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W e{};
  e.dwSize = sizeof(e);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &e); more; more = ::Process32NextW(snapshot.get(), &e))
    if (e.th32ProcessID == self) return e.th32ParentProcessID;
  return 0;
}

std::wstring image_of(HANDLE process) {
  std::vector<wchar_t> path(MAX_PATH * 4);
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  return std::wstring(path.data(), size);
}

bool names_folder(const wchar_t* key, const wchar_t* value, const std::wstring& dir) {
  win::reg_key k;
  std::wstring text;
  if (!k.open(HKEY_CURRENT_USER, key, KEY_READ) || !k.query_string(value, text)) return false;
  const std::wstring a = full_folder_path(text), b = full_folder_path(dir);
  return !a.empty() && ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The Uninstall and App Paths entries, each only while it names `dir`.
void delete_entries_naming(const std::wstring& dir) {
  if (names_folder(k_uninstall_key, L"InstallLocation", dir)) frame::reg_delete_tree(HKEY_CURRENT_USER, k_uninstall_key);
  if (names_folder(frame::k_app_paths_key, L"Path", dir)) frame::reg_delete_tree(HKEY_CURRENT_USER, frame::k_app_paths_key);
}

}  // namespace

std::wstring finish_arguments(HANDLE waited_process, const std::wstring& install_dir, bool remove_folder) {
  return std::wstring(remove_folder ? L"-mfinish,folder" : L"-mfinish") + L" -w" +
         std::to_wstring(reinterpret_cast<uintptr_t>(waited_process)) + L" -i" + quoted_folder_argument(install_dir);
}

bool start_remover_finisher(const std::wstring& file, bool remove_folder) {
  const DWORD parent = parent_process_id();
  if (!parent) return false;
  // Inherited by the finisher, which waits on it.
  win::unique_handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, parent));
  if (!process || !same_full_path(image_of(process.get()), file)) return false;
  const std::wstring folder = folder_of_file(file);
  if (folder.empty()) return false;
  std::wstring line = quoted(frame::module_path()) + L" " + finish_arguments(process.get(), folder, remove_folder);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // It runs beside this copy, outside the folder it is to delete.
  const std::wstring outside = folder_of_file(frame::module_path());
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        outside.empty() ? nullptr : outside.c_str(), &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

int run_remover_finisher(const setup_options& options, DWORD wait_ms) {
  const std::wstring dir = options.install_dir_option();
  if (dir.empty()) return 1;
  const std::wstring file = remover_path(dir);
  // Only the file of the process it was given to wait for: started by anyone else, it deletes nothing.
  const HANDLE waited = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(options.w.c_str(), nullptr, 10)));
  if (!waited || !same_full_path(image_of(waited), file)) return 1;
  if (::WaitForSingleObject(waited, wait_ms) != WAIT_OBJECT_0) return 1;
  ::CloseHandle(waited);
  // The removal that started it may still be at its last steps; an installation of the folder that began meanwhile
  // writes a remover of its own there.
  const folder_lock lock(dir, wait_ms);
  if (!lock.held()) return 1;
  // The removal deleted the record before it left the remover: a record there now is a new installation's.
  if (path_exists(record_path(dir))) return 1;
  // The file of a process that has ended is free a moment later.
  for (int attempt = 0; attempt < 50 && path_exists(file); ++attempt) {
    clear_read_only(file, ::GetFileAttributesW(file.c_str()));
    if (!::DeleteFileW(file.c_str()) && path_exists(file)) ::Sleep(100);
  }
  if (options.finish_takes_folder()) ::RemoveDirectoryW(dir.c_str());
  if (path_exists(file)) return 1;
  // The removal kept the entries that run this remover while it was there; they go with it.
  delete_entries_naming(dir);
  return 0;
}

}  // namespace setup
