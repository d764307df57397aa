#pragma once
// The per-user registration of an installation, all under HKEY_CURRENT_USER: the Uninstall entry, the App Paths
// entry ("tessarine.exe", although the installed file is "tessarine-x64.exe"), the Run value, and the rule for a
// scheduled task that an earlier installation left behind.
#include <windows.h>

#include <cstdint>
#include <string>

namespace setup {

// The values of the Uninstall entry, in the order they are written.
struct uninstall_entry {
  std::wstring display_icon;      // the main program
  std::wstring display_version;   // the installer's own version
  DWORD estimated_size = 0;       // KiB
  std::wstring install_date;      // "yyyymmdd", UTC
  std::wstring install_location;  // the install folder
  std::wstring uninstall_string;  // the quoted remover path
};

// The entry for an installation in `install_dir`, measured and dated now.
uninstall_entry make_uninstall_entry(const std::wstring& install_dir, const std::wstring& main_exe,
                                     const std::wstring& version);

// Writes every value of the entry (DisplayName, NoModify, NoRepair, Publisher and the web addresses included);
// a failed write does not stop the others. True when all were written.
bool write_uninstall_entry(HKEY root, const uninstall_entry& entry);

// App Paths default value and "Path" (unless portable), then the Run value "Tessarine" = "\"<main>\" -fboot".
// True when every value was written.
bool write_app_paths_and_run(HKEY root, const std::wstring& main_exe, const std::wstring& install_dir,
                             bool portable);

// The sum of the low 32 bits of the sizes of all files below a folder, wrapping at 32 bits; 0 for a folder that
// cannot be listed.
uint32_t folder_size(const std::wstring& dir);
// "EstimatedSize": the folder size in KiB (shifted right by 10).
DWORD estimated_size_kib(uint32_t folder_bytes);
// "InstallDate" of a UTC time: "%04d%02d%02d".
std::wstring install_date(const FILETIME& utc);
// "\"<path>\"".
std::wstring quoted(const std::wstring& path);
// The Run value's command: "\"<main>\" -fboot".
std::wstring boot_command(const std::wstring& main_exe);

// Whether the scheduled task whose first action runs `task_program` goes after an installation of `new_main`:
// only a task that names an existing file other than the new main program (compared without regard to case).
bool stale_task_goes(const std::wstring& task_program, bool task_program_exists, const std::wstring& new_main);

}  // namespace setup
